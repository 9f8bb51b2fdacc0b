/* Telling the desktop that a theme folder changed: its icon cache rebuilt
   and its modification time, which running programs compare, set to now. */
#include "io/icon_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/glib_holders.h"
#include "io/safe_read.h"

namespace {

/* Long enough for the largest installed theme with image data. */
constexpr unsigned CACHE_TOOL_SECONDS = 120;

struct MappedFileDeleter {
  void operator()(GMappedFile *f) const { g_mapped_file_unref(f); }
};
using GMappedFilePtr = std::unique_ptr<GMappedFile, MappedFileDeleter>;

/* The big-endian numbers of a cache file, read with their bounds checked. */
class CacheReader {
 public:
  CacheReader(const char *data, gsize size) : data_(reinterpret_cast<const guint8 *>(data)), size_(size) {}

  bool card16(guint32 offset, guint32 &value) const
  {
    if (offset > size_ || size_ - offset < 2) return false;
    value = guint32(data_[offset]) << 8 | data_[offset + 1];
    return true;
  }
  bool card32(guint32 offset, guint32 &value) const
  {
    if (offset > size_ || size_ - offset < 4) return false;
    value = guint32(data_[offset]) << 24 | guint32(data_[offset + 1]) << 16 |
            guint32(data_[offset + 2]) << 8 | data_[offset + 3];
    return true;
  }
  gsize size() const { return size_; }

 private:
  const guint8 *data_;
  gsize size_;
};

/* TRUE when an image of the icon at icon_offset carries its pixels. */
bool icon_has_pixels(const CacheReader &cache, guint32 icon_offset)
{
  guint32 list = 0, images = 0;
  if (!cache.card32(icon_offset + 8, list) || !cache.card32(list, images)) return false;
  for (guint32 i = 0; i < images && i < cache.size() / 8; ++i) {
    guint32 image_data = 0, pixels = 0;
    if (!cache.card32(list + 4 + 8 * i + 4, image_data)) return false;
    if (image_data != 0 && cache.card32(image_data, pixels) && pixels != 0) return true;
  }
  return false;
}

}  // namespace

gboolean cache_has_image_data(const std::string &path)
{
  if (!check_regular_file(path.c_str(), nullptr)) return FALSE;
  GMappedFilePtr file(g_mapped_file_new(path.c_str(), FALSE, nullptr));
  if (!file) return false;
  CacheReader cache(g_mapped_file_get_contents(file.get()), g_mapped_file_get_length(file.get()));
  guint32 major = 0, hash = 0, buckets = 0;
  if (!cache.card16(0, major) || major != 1 || !cache.card32(4, hash) ||
      !cache.card32(hash, buckets))
    return false;
  /* a hostile cache may chain icons in a circle: no walk is longer than the file */
  guint32 steps = guint32(std::min<gsize>(cache.size() / 4, G_MAXUINT32));
  for (guint32 b = 0; b < buckets && b < cache.size() / 4; ++b) {
    guint32 icon = 0;
    if (!cache.card32(hash + 4 + 4 * b, icon)) return false;
    while (icon != 0xffffffff && steps-- > 0) {
      if (icon_has_pixels(cache, icon)) return true;
      if (!cache.card32(icon, icon)) return false;
    }
  }
  return false;
}

namespace {

void stop_after_time_limit(gpointer)
{
  /* survives the exec; the tool does not catch it */
  alarm(CACHE_TOOL_SECONDS);
}

gboolean rebuild_cache(const std::string &theme_dir, bool image_data, GError **error)
{
  GCharPtr index(g_build_filename(theme_dir.c_str(), "index.theme", nullptr));
  std::vector<const char *> argv = {"gtk-update-icon-cache", "--force", "--quiet",
                                    image_data ? "--include-image-data" : "--index-only"};
  if (!g_file_test(index.get(), G_FILE_TEST_EXISTS)) argv.push_back("--ignore-theme-index");
  argv.push_back(theme_dir.c_str());
  argv.push_back(nullptr);

  GCharPtr out, err;
  int status = 0;
  if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH,
                    stop_after_time_limit, nullptr, out_ptr(out), out_ptr(err), &status, error))
    return FALSE;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    g_set_error(error, G_SPAWN_ERROR, G_SPAWN_ERROR_FAILED,
                "The icon cache was not rebuilt: gtk-update-icon-cache took more than %u s",
                CACHE_TOOL_SECONDS);
    return FALSE;
  }
  GErrorPtr failed;
  if (g_spawn_check_wait_status(status, out_ptr(failed))) return TRUE;
  std::string said = err ? g_strstrip(err.get()) : "";
  if (said.empty() && out) said = g_strstrip(out.get());
  g_set_error(error, G_SPAWN_ERROR, G_SPAWN_ERROR_FAILED, "The icon cache was not rebuilt: %s",
              said.empty() ? failed->message : said.c_str());
  return FALSE;
}

/* Sets path's times to t seconds; FALSE with the reason. */
gboolean set_time(const std::string &path, time_t t, GError **error)
{
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) == 0) return TRUE;
  int saved = errno;
  GCharPtr shown(g_filename_display_name(path.c_str()));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved),
              "Could not tell the desktop that '%s' changed: %s", shown.get(), g_strerror(saved));
  return FALSE;
}

}  // namespace

gboolean refresh_theme_cache(const std::string &theme_dir, GError **error)
{
  /* Programs compare the folder's time in whole seconds, and take a cache
     that is not older than the folder.  So the new time is later than the
     folder's and the old cache's, even when the last save was this very
     second (ahead of the clock only while saves come faster than one a
     second); it is set first, so that a program
     looking meanwhile passes the old cache over, and once more on the
     folder and the new cache when the tool is done. */
  GCharPtr cache(g_build_filename(theme_dir.c_str(), "icon-theme.cache", nullptr));
  struct stat st;
  time_t t = time(nullptr);
  if (stat(theme_dir.c_str(), &st) == 0) t = std::max(t, st.st_mtime + 1);
  const bool cached = lstat(cache.get(), &st) == 0;
  if (cached) t = std::max(t, st.st_mtime + 1);
  if (!set_time(theme_dir, t, error)) return FALSE;
  if (!cached) return TRUE;
  if (!rebuild_cache(theme_dir, cache_has_image_data(cache.get()), error)) return FALSE;
  return set_time(cache.get(), t, error) && set_time(theme_dir, t, error);
}
