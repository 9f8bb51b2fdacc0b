/* The previews of theme icons kept between runs, one pack per context folder. */
#include "io/preview_cache.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <libdeflate.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "util/glib_holders.h"

namespace {

/* A pack starts with this; the tag marks a folder this program made. */
const char PACK_MAGIC[16] = {'I', 'K', 'O', 'N', 'E', 'L', ' ', 'P',
                             'R', 'E', 'V', 'I', 'E', 'W', 'S', '\n'};
constexpr guint32 PACK_VERSION = 1;
const char PACK_SUFFIX[] = ".ikpack";
const char TAG_NAME[] = "CACHEDIR.TAG";
const char TAG_TEXT[] =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# The previews of ikonel: its own packs only, rebuilt when missing.\n";
constexpr gsize PATH_LIMIT = 4096;

/* The fixed parts of a pack and of each of its entries. */
struct PackHeader {
  char magic[16];
  guint32 version;
  guint32 count;
  guint64 length; /* of the whole file: a truncated pack is known at once */
};
struct EntryHeader {
  guint32 path_length;
  guint32 data_length;
  gint64 size, mtime_sec, mtime_nsec;
  guint16 width, height;
  guint8 alpha;
  guint8 padding[3];
};

/* A folder inside parent, opened without following a link; made when absent
   and create; made tells whether it was. */
int open_folder_at(int parent, const char *name, bool create, bool &made)
{
  made = false;
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create && mkdirat(parent, name, 0700) == 0) {
    made = true;
    fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return fd;
}

bool has_tag(int dir)
{
  Fd tag(openat(dir, TAG_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (tag.fd < 0 || fstat(tag.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char text[sizeof TAG_TEXT];
  const ssize_t got = read(tag.fd, text, sizeof text);
  return got == ssize_t(sizeof TAG_TEXT - 1) && memcmp(text, TAG_TEXT, sizeof TAG_TEXT - 1) == 0;
}

/* The cache folder, when it is this program's: its parent and itself real
   folders (a link at either is never followed), itself owned by the user and
   tagged as made by this program.  -1 otherwise.  With create, made as
   needed. */
int open_cache(const std::string &cache, bool create)
{
  GCharPtr parent(g_path_get_dirname(cache.c_str()));
  GCharPtr name(g_path_get_basename(cache.c_str()));
  GCharPtr root(g_path_get_dirname(parent.get()));
  GCharPtr parent_name(g_path_get_basename(parent.get()));
  if (create) g_mkdir_with_parents(root.get(), 0700);
  Fd top(open(root.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (top.fd < 0) return -1;
  bool made = false;
  Fd middle(open_folder_at(top.fd, parent_name.get(), create, made));
  if (middle.fd < 0) return -1;
  int dir = open_folder_at(middle.fd, name.get(), create, made);
  if (dir < 0) return -1;
  struct stat st;
  if (made) {
    Fd tag(openat(dir, TAG_NAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (tag.fd >= 0 && write(tag.fd, TAG_TEXT, sizeof TAG_TEXT - 1) != ssize_t(sizeof TAG_TEXT - 1))
      unlinkat(dir, TAG_NAME, 0);
  }
  if (fstat(dir, &st) != 0 || st.st_uid != geteuid() || !has_tag(dir)) {
    close(dir);
    return -1;
  }
  return dir;
}

std::string pack_name(const std::string &folder)
{
  GCharPtr sum(g_compute_checksum_for_string(G_CHECKSUM_MD5, folder.c_str(), -1));
  return std::string(sum.get()) + PACK_SUFFIX;
}

/* The names the cache writes: 32 hex digits and the suffix, and the
   temporaries of a write, that name and a dot and digits. */
bool is_pack_name(const char *name)
{
  for (int i = 0; i < 32; ++i)
    if (!g_ascii_isxdigit(name[i]) || g_ascii_isupper(name[i])) return false;
  const char *rest = name + 32;
  if (strncmp(rest, PACK_SUFFIX, sizeof PACK_SUFFIX - 1) != 0) return false;
  rest += sizeof PACK_SUFFIX - 1;
  if (*rest == '\0') return true;
  if (*rest++ != '.' || !*rest) return false;
  for (; *rest; ++rest)
    if (!g_ascii_isdigit(*rest)) return false;
  return true;
}

bool starts_as_pack(int dir, const char *name)
{
  Fd fd(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  char magic[sizeof PACK_MAGIC];
  return fd.fd >= 0 && read(fd.fd, magic, sizeof magic) == ssize_t(sizeof magic) &&
         memcmp(magic, PACK_MAGIC, sizeof magic) == 0;
}

/* The whole file in pages of their own, taken from the system in one go
   rather than one fault at a time as they are read into; nullptr when it
   is no regular file, is larger than limit or cannot be read. */
char *read_all(int fd, gsize limit, gsize &size)
{
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || guint64(st.st_size) > limit)
    return nullptr;
  size = gsize(st.st_size);
  void *pages = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (pages == MAP_FAILED) return nullptr;
  char *data = static_cast<char *>(pages);
  for (gsize at = 0; at < size;) {
    const ssize_t got = read(fd, data + at, size - at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      munmap(pages, size);
      return nullptr;
    }
    at += gsize(got);
  }
  return data;
}

/* One compressor and one decompressor a thread, kept: none is taken from
   the allocator and given back for each of thousands of previews, the
   workers waiting on it for one another.  The packs are zlib streams;
   libdeflate unpacks them in less than half zlib's time. */
struct Coders {
  libdeflate_compressor *compressor = nullptr;
  libdeflate_decompressor *decompressor = nullptr;
  ~Coders()
  {
    if (compressor) libdeflate_free_compressor(compressor);
    if (decompressor) libdeflate_free_decompressor(decompressor);
  }
};
thread_local Coders coders;

bool deflate_pixels(const guchar *in, gsize length, std::string &out)
{
  if (!coders.compressor) coders.compressor = libdeflate_alloc_compressor(1);
  if (!coders.compressor) return false;
  out.resize(libdeflate_zlib_compress_bound(coders.compressor, length));
  const size_t written =
      libdeflate_zlib_compress(coders.compressor, in, length, &out[0], out.size());
  out.resize(written);
  return written > 0;
}

bool inflate_pixels(const char *in, gsize length, guchar *out, gsize expected)
{
  if (!coders.decompressor) coders.decompressor = libdeflate_alloc_decompressor();
  if (!coders.decompressor) return false;
  /* the stream's own checksum is checked; it must fill out exactly and end
     where the entry ends */
  size_t read = 0;
  return libdeflate_zlib_decompress_ex(coders.decompressor, in, length, out, expected, &read,
                                       nullptr) == LIBDEFLATE_SUCCESS &&
         read == length;
}

/* The rows of a picture of width start this far apart, as gdk_pixbuf_new
   would have them. */
int rowstride_of(int width, bool alpha)
{
  return (width * (alpha ? 4 : 3) + 3) & ~3;
}

/* The pixels of every preview of a pack, unpacked side by side into one
   mapping of their own, each at its place.  Thousands of pictures taken
   from the allocator one by one would wait on its locks from every worker,
   and on the kernel as it grew the heap; the pages of one mapping are
   touched by all the workers at once.  Mapped while one of its pictures
   lives; the system takes it back whole. */
struct PixelArea {
  char *base = nullptr;
  gsize size = 0;
  std::atomic<int> refs{1};

  static void release(guchar *, gpointer data) { static_cast<PixelArea *>(data)->unref(); }
  void unref()
  {
    if (--refs > 0) return;
    munmap(base, size);
    delete this;
  }
};

}  // namespace

std::string preview_cache_folder(void)
{
  const char *cache = g_getenv("XDG_CACHE_HOME");
  GCharPtr folder;
  /* a relative XDG_CACHE_HOME names no folder: the home's .cache is used then */
  if (cache && g_path_is_absolute(cache))
    folder.reset(g_build_filename(cache, "ikonel", "previews", nullptr));
  else
    folder.reset(g_build_filename(g_get_home_dir(), ".cache", "ikonel", "previews", nullptr));
  return folder.get();
}

gboolean preview_key(const char *path, PreviewKey &key, const std::string &real)
{
  GStatBuf st;
  if (g_stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
  if (real.empty()) {
    GCharPtr resolved(realpath(path, nullptr));
    if (!resolved) return FALSE;
    key.real_path = resolved.get();
  } else {
    key.real_path = real;
  }
  key.size = st.st_size;
  key.mtime_sec = st.st_mtim.tv_sec;
  key.mtime_nsec = st.st_mtim.tv_nsec;
  return TRUE;
}

PreviewPack::PreviewPack(const std::string &cache, const std::string &folder)
{
  Fd dir(open_cache(cache, false));
  if (dir.fd < 0) return;
  Fd pack(
      openat(dir.fd, pack_name(folder).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (pack.fd < 0) return;
  gsize size = 0;
  char *data = read_all(pack.fd, gsize(PREVIEW_CACHE_LIMIT), size);
  if (!data) return;
  /* every length is checked against what is left before it is used; any
     fault and the whole pack is left unused */
  PackHeader header;
  bool sound = size >= sizeof header;
  if (sound) memcpy(&header, data, sizeof header);
  sound = sound && memcmp(header.magic, PACK_MAGIC, sizeof PACK_MAGIC) == 0 &&
          header.version == PACK_VERSION && header.length == size &&
          header.count <= size / sizeof(EntryHeader);
  gsize at = sizeof header;
  if (sound) index_.reserve(header.count);
  guint32 read_entries = 0;
  for (; sound && read_entries < header.count; ++read_entries) {
    EntryHeader entry;
    if (size - at < sizeof entry) break;
    memcpy(&entry, data + at, sizeof entry);
    at += sizeof entry;
    if (entry.path_length == 0 || entry.path_length > PATH_LIMIT ||
        size - at < gsize(entry.path_length) + entry.data_length || entry.width == 0 ||
        entry.height == 0 || entry.width > PREVIEW_SIDE || entry.height > PREVIEW_SIDE ||
        entry.alpha > 1)
      break;
    std::string path(data + at, entry.path_length);
    at += entry.path_length;
    Entry &indexed = index_[path];
    indexed.size = entry.size;
    indexed.mtime_sec = entry.mtime_sec;
    indexed.mtime_nsec = entry.mtime_nsec;
    indexed.width = entry.width;
    indexed.height = entry.height;
    indexed.alpha = entry.alpha == 1;
    indexed.data = at;
    indexed.length = entry.data_length;
    at += entry.data_length;
  }
  if (!sound || read_entries != header.count || at != size) {
    index_.clear();
    munmap(data, size);
    return;
  }
  data_ = data;
  size_ = size;
  /* a place for each preview, on cache lines of its own: the pictures
     unpacked on two workers never share one */
  auto place_of = [](const Entry &entry) {
    return (gsize(rowstride_of(entry.width, entry.alpha)) * entry.height + 63) & ~gsize(63);
  };
  gsize pixels = 0;
  for (const auto &[path, entry] : index_) pixels += place_of(entry);
  /* nothing is taken from the system before a page is first written */
  void *pages = pixels ? mmap(nullptr, pixels, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                       : MAP_FAILED;
  if (pages == MAP_FAILED) return;
  PixelArea *area = new PixelArea;
  area->base = static_cast<char *>(pages);
  area->size = pixels;
  /* the pictures are made here, on one thread, while the folder is listed:
     made on every worker at once, they would wait on GObject's locks for
     one another */
  gsize place = 0;
  for (auto &[path, entry] : index_) {
    ++area->refs;
    entry.picture.reset(
        gdk_pixbuf_new_from_data(reinterpret_cast<guchar *>(area->base + place), GDK_COLORSPACE_RGB,
                                 entry.alpha, 8, entry.width, entry.height,
                                 rowstride_of(entry.width, entry.alpha), PixelArea::release, area));
    if (!entry.picture) area->unref();
    place += place_of(entry);
  }
  area->unref();
}

guint32 PreviewPack::count(const std::string &cache, const std::string &folder)
{
  Fd dir(open_cache(cache, false));
  if (dir.fd < 0) return 0;
  Fd pack(
      openat(dir.fd, pack_name(folder).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  PackHeader header;
  if (pack.fd < 0 || pread(pack.fd, &header, sizeof header, 0) != ssize_t(sizeof header) ||
      memcmp(header.magic, PACK_MAGIC, sizeof PACK_MAGIC) != 0 || header.version != PACK_VERSION)
    return 0;
  return header.count;
}

PreviewPack::~PreviewPack()
{
  if (data_) munmap(data_, size_);
}

GdkPixbuf *PreviewPack::find(const PreviewKey &key) const
{
  auto found = index_.find(key.real_path);
  if (found == index_.end()) return nullptr;
  const Entry &entry = found->second;
  if (entry.size != key.size || entry.mtime_sec != key.mtime_sec ||
      entry.mtime_nsec != key.mtime_nsec)
    return nullptr;
  const int channels = entry.alpha ? 4 : 3;
  const gsize row = gsize(entry.width) * channels;
  /* the picture made for the preview, unless another file of the same path
     took it already */
  GObjectPtr<GdkPixbuf> pixbuf;
  if (entry.picture && !entry.taken.exchange(true)) {
    pixbuf = ref_object(entry.picture.get());
  } else {
    pixbuf.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, entry.alpha, 8, entry.width, entry.height));
  }
  if (!pixbuf) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  guchar *pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const gsize expected = row * entry.height;
  if (gsize(stride) == row)
    return inflate_pixels(data_ + entry.data, entry.length, pixels, expected) ? pixbuf.release()
                                                                              : nullptr;
  std::string tight(expected, '\0');
  if (!inflate_pixels(data_ + entry.data, entry.length, reinterpret_cast<guchar *>(&tight[0]),
                      expected))
    return nullptr;
  for (int y = 0; y < entry.height; ++y) memcpy(pixels + y * stride, &tight[y * row], row);
  return pixbuf.release();
}

gboolean write_preview_pack(const std::string &cache, const std::string &folder,
                            const std::vector<PackedPreview> &previews, GError **error)
{
  if (previews.empty()) return TRUE;
  Fd dir(open_cache(cache, true));
  if (dir.fd < 0) {
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_PERM,
                "%s is not a folder of previews that this program made: nothing is written there",
                cache.c_str());
    return FALSE;
  }
  /* written under a name of its own, then renamed over the former pack: a
     reader sees the old pack or the new one, never a part */
  const std::string name = pack_name(folder);
  const std::string part = name + "." + std::to_string(getpid());
  Fd fd(openat(dir.fd, part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  int failed = fd.fd < 0 ? errno : 0;
  const char *why = nullptr;
  /* in pieces of a MiB: a pack of tens of them is never whole in memory */
  std::string out(sizeof(PackHeader), '\0');
  guint64 length = 0;
  auto flush = [&] {
    for (gsize at = 0; !failed && at < out.size();) {
      const ssize_t put = write(fd.fd, out.data() + at, out.size() - at);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0)
        failed = put < 0 ? errno : ENOSPC;
      else
        at += gsize(put);
    }
    length += out.size();
    out.clear();
  };
  guint32 count = 0;
  std::string tight, packed;
  for (size_t i = 0; !failed && i < previews.size(); ++i) {
    const PackedPreview &preview = previews[i];
    GdkPixbuf *pixbuf = preview.preview;
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels != (alpha ? 4 : 3) || width < 1 ||
        height < 1 || width > PREVIEW_SIDE || height > PREVIEW_SIDE ||
        preview.key.real_path.empty() || preview.key.real_path.size() > PATH_LIMIT)
      continue;
    const gsize row = gsize(width) * channels;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
    tight.resize(row * height);
    for (int y = 0; y < height; ++y) memcpy(&tight[y * row], pixels + y * stride, row);
    if (!deflate_pixels(reinterpret_cast<const guchar *>(tight.data()), tight.size(), packed))
      continue;
    EntryHeader entry = {};
    entry.path_length = guint32(preview.key.real_path.size());
    entry.data_length = guint32(packed.size());
    entry.size = preview.key.size;
    entry.mtime_sec = preview.key.mtime_sec;
    entry.mtime_nsec = preview.key.mtime_nsec;
    entry.width = guint16(width);
    entry.height = guint16(height);
    entry.alpha = alpha ? 1 : 0;
    out.append(reinterpret_cast<const char *>(&entry), sizeof entry);
    out += preview.key.real_path;
    out += packed;
    ++count;
    /* a pack the limit would remove at once is not written */
    if (gint64(length + out.size()) > PREVIEW_CACHE_LIMIT / 4 * 3) {
      failed = ENOSPC;
      why = "the previews take more than the cache may hold";
    }
    if (out.size() > 1024 * 1024) flush();
  }
  if (!failed) flush();
  PackHeader header = {};
  memcpy(header.magic, PACK_MAGIC, sizeof PACK_MAGIC);
  header.version = PACK_VERSION;
  header.count = count;
  header.length = length;
  if (!failed && pwrite(fd.fd, &header, sizeof header, 0) != ssize_t(sizeof header))
    failed = errno ? errno : ENOSPC;
  if (!failed && renameat(dir.fd, part.c_str(), dir.fd, name.c_str()) != 0) failed = errno;
  if (failed) {
    if (fd.fd >= 0) unlinkat(dir.fd, part.c_str(), 0);
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(failed), "%s/%s: %s", cache.c_str(),
                name.c_str(), why ? why : g_strerror(failed));
    return FALSE;
  }
  trim_previews(cache, PREVIEW_CACHE_LIMIT);
  return TRUE;
}

void trim_previews(const std::string &cache, gint64 limit)
{
  Fd dir(open_cache(cache, false));
  if (dir.fd < 0) return;
  struct Pack {
    std::string name;
    gint64 space;
    gint64 written;
  };
  std::vector<Pack> packs;
  gint64 total = 0;
  DIR *listing = fdopendir(dup(dir.fd));
  while (struct dirent *item = listing ? readdir(listing) : nullptr) {
    struct stat st;
    if (!is_pack_name(item->d_name) ||
        fstatat(dir.fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        !starts_as_pack(dir.fd, item->d_name))
      continue;
    /* what the file takes on disk, not its length */
    packs.push_back({item->d_name, gint64(st.st_blocks) * 512, gint64(st.st_mtime)});
    total += packs.back().space;
  }
  if (listing) closedir(listing);
  if (total <= limit) return;
  std::sort(packs.begin(), packs.end(),
            [](const Pack &a, const Pack &b) { return a.written < b.written; });
  for (const Pack &pack : packs) {
    if (total <= limit / 4 * 3) break;
    if (unlinkat(dir.fd, pack.name.c_str(), 0) == 0) total -= pack.space;
  }
}
