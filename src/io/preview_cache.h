/* The small previews of theme icons kept between runs, so that a context
   opens the second time without decoding its pictures again.  Entries are
   PNGs keyed, as desktop thumbnails are, by the icon's real path, size and
   modification time; an entry that does not match, or does not load, is a
   miss and gets written anew.  Safe to call from worker threads. */
#ifndef IKONEL_IO_PREVIEW_CACHE_H
#define IKONEL_IO_PREVIEW_CACHE_H

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

/* What an entry must match: the file that it is the preview of, as it is now. */
struct PreviewKey {
  std::string real_path;
  gint64 size = 0;
  gint64 mtime_sec = 0;
  gint64 mtime_nsec = 0;
};

/* The side of the square that previews fit into. */
constexpr int PREVIEW_SIDE = 48;
/* What the cache folder may hold before the oldest entries go. */
constexpr gint64 PREVIEW_CACHE_LIMIT = 64 * 1024 * 1024;

/* The folder of the previews: ikonel/48 under $XDG_CACHE_HOME, or under
   ~/.cache when that is unset.  Read afresh at each call. */
std::string preview_cache_folder(void);

/* FALSE when path is no regular file (links followed). */
gboolean preview_key(const char *path, PreviewKey &key);

/* The entry for key, or nullptr when there is none that matches. */
GdkPixbuf *read_preview(const std::string &folder, const PreviewKey &key);

/* Writes preview as the entry for key (atomically: a reader sees the old
   entry or the new one, never a part). */
gboolean write_preview(const std::string &folder, const PreviewKey &key, GdkPixbuf *preview,
                       GError **error);

/* Removes the entries written longest ago until the folder holds at most
   three quarters of limit, once it holds more than limit. */
void trim_previews(const std::string &folder, gint64 limit);

#endif
