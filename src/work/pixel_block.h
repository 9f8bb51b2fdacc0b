/* The pixels of one load's pictures, packed in one mapping of their own
   apart from the allocator's heap.  A context's pictures come and go
   together, thousands at a time; among the heap's other blocks each load
   left holes behind that the next could not fill, and the program grew with
   each reopening.  The mapping goes back whole with its last picture. */
#ifndef IKONEL_WORK_PIXEL_BLOCK_H
#define IKONEL_WORK_PIXEL_BLOCK_H

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <cstddef>
#include <memory>

class PixelBlock {
 public:
  /* Room for count pictures of at most side x side pixels; nullptr when no
     mapping can be had (the pictures then stay where they are). */
  static PixelBlock *create(size_t count, int side);
  void unref();

  /* A picture whose pixels lie in the block, rows on four bytes as the
     toolkit's own, for the caller to fill; nullptr when the block has no
     room.  Any thread at a time. */
  GdkPixbuf *picture(gboolean alpha, int width, int height);
  /* A copy of picture in the block; a new reference to picture itself when
     the block has no room for it. */
  GdkPixbuf *adopt(GdkPixbuf *picture);

 private:
  PixelBlock(guchar *base, size_t length) : base_(base), length_(length) {}
  static void release(guchar *, gpointer block);

  guchar *base_;
  size_t length_;
  std::atomic<size_t> used_{0};
  std::atomic<size_t> refs_{1}; /* the creator's, and one for each picture */
};

struct PixelBlockUnref {
  void operator()(PixelBlock *block) const
  {
    if (block) block->unref();
  }
};
using PixelBlockPtr = std::unique_ptr<PixelBlock, PixelBlockUnref>;

#endif
