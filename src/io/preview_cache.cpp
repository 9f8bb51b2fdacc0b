/* The previews of theme icons kept between runs. */
#include "io/preview_cache.h"

#include <errno.h>
#include <glib/gstdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "app/glib_holders.h"
#include "io/safe_read.h"

namespace {

/* An entry is a 48 px PNG of a few KiB; anything much larger is not ours. */
constexpr goffset ENTRY_SIZE_LIMIT = 1024 * 1024;

const char URI_KEY[] = "tEXt::Thumb::URI";
const char MTIME_KEY[] = "tEXt::Thumb::MTime";
const char SIZE_KEY[] = "tEXt::Thumb::Size";
const char NSEC_KEY[] = "tEXt::ikonel::MTimeNSec";

std::string text_of(gint64 value)
{
  return std::to_string(static_cast<long long>(value));
}

std::string entry_uri(const PreviewKey &key)
{
  GCharPtr uri(g_filename_to_uri(key.real_path.c_str(), nullptr, nullptr));
  return uri ? uri.get() : std::string();
}

std::string entry_path(const std::string &folder, const std::string &uri)
{
  GCharPtr sum(g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1));
  GCharPtr name(g_strconcat(sum.get(), ".png", nullptr));
  GCharPtr path(g_build_filename(folder.c_str(), name.get(), nullptr));
  return path.get();
}

bool option_is(GdkPixbuf *pixbuf, const char *key, const std::string &value)
{
  const gchar *stored = gdk_pixbuf_get_option(pixbuf, key);
  return stored && value == stored;
}

bool small_regular_file(const std::string &path)
{
  GStatBuf st;
  return g_lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= ENTRY_SIZE_LIMIT;
}

}  // namespace

std::string preview_cache_folder(void)
{
  const char *cache = g_getenv("XDG_CACHE_HOME");
  GCharPtr folder;
  /* a relative XDG_CACHE_HOME names no folder: the home's .cache is used then */
  if (cache && g_path_is_absolute(cache))
    folder.reset(g_build_filename(cache, "ikonel", "48", nullptr));
  else
    folder.reset(g_build_filename(g_get_home_dir(), ".cache", "ikonel", "48", nullptr));
  return folder.get();
}

gboolean preview_key(const char *path, PreviewKey &key)
{
  GStatBuf st;
  if (g_stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
  GCharPtr real(realpath(path, nullptr));
  if (!real) return FALSE;
  key.real_path = real.get();
  key.size = st.st_size;
  key.mtime_sec = st.st_mtim.tv_sec;
  key.mtime_nsec = st.st_mtim.tv_nsec;
  return TRUE;
}

GdkPixbuf *read_preview(const std::string &folder, const PreviewKey &key)
{
  std::string uri = entry_uri(key);
  if (uri.empty()) return nullptr;
  std::string path = entry_path(folder, uri);
  std::string data;
  if (!small_regular_file(path) ||
      !read_regular_file(path.c_str(), ENTRY_SIZE_LIMIT, data, nullptr))
    return nullptr;

  /* one pass over bytes in memory; a picture of another size is not decoded */
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return nullptr;
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader *self, int width, int height, gpointer) {
                     if (std::max(width, height) != PREVIEW_SIDE)
                       gdk_pixbuf_loader_set_size(self, 0, 0);
                   }),
                   nullptr);
  const bool written = gdk_pixbuf_loader_write(
      loader.get(), reinterpret_cast<const guchar *>(data.data()), data.size(), nullptr);
  if (!gdk_pixbuf_loader_close(loader.get(), nullptr) || !written) return nullptr;
  GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf ||
      std::max(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)) != PREVIEW_SIDE)
    return nullptr;
  if (!option_is(pixbuf, URI_KEY, uri) || !option_is(pixbuf, MTIME_KEY, text_of(key.mtime_sec)) ||
      !option_is(pixbuf, NSEC_KEY, text_of(key.mtime_nsec)) ||
      !option_is(pixbuf, SIZE_KEY, text_of(key.size)))
    return nullptr;
  /* the keys stay with the file: thousands of previews are kept, and each
     would carry its own copy of them */
  return gdk_pixbuf_copy(pixbuf);
}

gboolean write_preview(const std::string &folder, const PreviewKey &key, GdkPixbuf *preview,
                       GError **error)
{
  std::string uri = entry_uri(key);
  if (uri.empty()) {
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "no URI for '%s'", key.real_path.c_str());
    return FALSE;
  }
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    int saved = errno;
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved), "%s: %s", folder.c_str(),
                g_strerror(saved));
    return FALSE;
  }
  GCharPtr data;
  gsize length = 0;
  /* the cache is read far more often than written: speed over size */
  if (!gdk_pixbuf_save_to_buffer(preview, out_ptr(data), &length, "png", error, "compression", "1",
                                 URI_KEY, uri.c_str(), MTIME_KEY, text_of(key.mtime_sec).c_str(),
                                 NSEC_KEY, text_of(key.mtime_nsec).c_str(), SIZE_KEY,
                                 text_of(key.size).c_str(), nullptr))
    return FALSE;
  /* renamed into place, but flushed to disk only over an older entry: a new
     entry lost in a crash is only a miss, and a flush per icon costs seconds */
  const auto flags =
      GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_ONLY_EXISTING);
  return g_file_set_contents_full(entry_path(folder, uri).c_str(), data.get(), length, flags, 0600,
                                  error);
}

void trim_previews(const std::string &folder, gint64 limit)
{
  struct Entry {
    std::string path;
    gint64 size;
    gint64 written;
  };
  std::vector<Entry> entries;
  gint64 total = 0;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) {
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    GStatBuf st;
    if (g_lstat(path.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    entries.push_back({path.get(), gint64(st.st_size), gint64(st.st_mtime)});
    total += st.st_size;
  }
  if (total <= limit) return;
  std::sort(entries.begin(), entries.end(),
            [](const Entry &a, const Entry &b) { return a.written < b.written; });
  for (const Entry &entry : entries) {
    if (total <= limit / 4 * 3) break;
    if (g_unlink(entry.path.c_str()) == 0) total -= entry.size;
  }
}
