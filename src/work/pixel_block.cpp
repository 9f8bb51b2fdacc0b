/* One mapping for the pixels of a load's pictures. */
#include "work/pixel_block.h"

#include <string.h>
#include <sys/mman.h>

#include <algorithm>

namespace {

/* where each picture's pixels start: the alignment the allocator gives */
constexpr size_t ALIGN = 16;
constexpr size_t RELEASED_AT_ONCE = size_t(16) << 20;

}  // namespace

PixelBlock *PixelBlock::create(size_t count, int side)
{
  if (count == 0 || side < 1) return nullptr;
  const size_t room = (size_t(side) * 4 * size_t(side) + ALIGN) * count;
  /* only the pages the pictures fill are taken from the system */
  void *base = mmap(nullptr, room, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  return new PixelBlock(static_cast<guchar *>(base), room);
}

void PixelBlock::unref()
{
  if (refs_.fetch_sub(1) != 1) return;
  /* the pages go back a part at a time first: unmapping hundreds of
     megabytes at once holds the process's mappings locked meanwhile, and
     every other thread, the window's too, would wait to take a page */
  const size_t used = std::min(used_.load(), length_);
  for (size_t at = 0; at < used; at += RELEASED_AT_ONCE)
    madvise(base_ + at, std::min(RELEASED_AT_ONCE, used - at), MADV_DONTNEED);
  munmap(base_, length_);
  delete this;
}

void PixelBlock::release(guchar *, gpointer block)
{
  static_cast<PixelBlock *>(block)->unref();
}

GdkPixbuf *PixelBlock::picture(gboolean alpha, int width, int height)
{
  if (width < 1 || height < 1) return nullptr;
  const size_t row = (size_t(width) * (alpha ? 4 : 3) + 3) & ~size_t(3);
  const size_t length = (row * size_t(height) + ALIGN - 1) & ~(ALIGN - 1);
  const size_t at = used_.fetch_add(length);
  if (at + length > length_) return nullptr;
  refs_.fetch_add(1);
  return gdk_pixbuf_new_from_data(base_ + at, GDK_COLORSPACE_RGB, alpha, 8, width, height, int(row),
                                  release, this);
}

GdkPixbuf *PixelBlock::adopt(GdkPixbuf *picture)
{
  const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const gboolean alpha = gdk_pixbuf_get_has_alpha(picture);
  GdkPixbuf *copy = gdk_pixbuf_get_colorspace(picture) == GDK_COLORSPACE_RGB &&
                            gdk_pixbuf_get_bits_per_sample(picture) == 8 &&
                            channels == (alpha ? 4 : 3)
                        ? this->picture(alpha, width, height)
                        : nullptr;
  if (!copy) return GDK_PIXBUF(g_object_ref(picture));
  guchar *pixels = gdk_pixbuf_get_pixels(copy);
  const guchar *from = gdk_pixbuf_read_pixels(picture);
  const size_t stride = size_t(gdk_pixbuf_get_rowstride(picture));
  const size_t row = size_t(gdk_pixbuf_get_rowstride(copy));
  const size_t used_row = size_t(width) * size_t(channels);
  for (int y = 0; y < height; ++y)
    memcpy(pixels + size_t(y) * row, from + size_t(y) * stride, used_row);
  return copy;
}
