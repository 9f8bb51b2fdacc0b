/* The small previews of theme icons kept between runs, so that a context
   opens the second time without decoding its pictures again.  One pack per
   context folder holds the previews of its icons with their keys (the icon's
   real path, size and modification time); it is read in one go, and an entry
   that does not match its file, or does not unpack, is a miss.  A pack that
   is damaged or not this program's is ignored, and written anew after the
   load.  The cache writes and deletes only its own packs, in a folder it made
   (never through a link).  Safe to call from worker threads. */
#ifndef IKONEL_IO_PREVIEW_CACHE_H
#define IKONEL_IO_PREVIEW_CACHE_H

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/glib_holders.h"

/* What an entry must match: the file that it is the preview of, as it is now. */
struct PreviewKey {
  std::string real_path;
  gint64 size = 0;
  gint64 mtime_sec = 0;
  gint64 mtime_nsec = 0;
};

/* The side of the square that previews fit into. */
constexpr int PREVIEW_SIDE = 48;
/* The disk space the cache folder may take before the oldest packs go. */
constexpr gint64 PREVIEW_CACHE_LIMIT = 64 * 1024 * 1024;

/* The folder of the packs: ikonel/previews under $XDG_CACHE_HOME, or under
   ~/.cache when that is unset.  Read afresh at each call.  Its two last
   parts are used only when they are real folders, never links, and the last
   only when this program made it. */
std::string preview_cache_folder(void);

/* FALSE when path is no regular file (links followed).  real, when given,
   is path with its links resolved, as the caller already knows it. */
gboolean preview_key(const char *path, PreviewKey &key, const std::string &real = std::string());

/* The previews of one context folder, as its pack in the cache holds them. */
class PreviewPack {
 public:
  PreviewPack() = default;
  /* Reads the pack of folder from the cache folder cache, in one go. */
  PreviewPack(const std::string &cache, const std::string &folder);
  ~PreviewPack();
  PreviewPack(const PreviewPack &) = delete;
  PreviewPack &operator=(const PreviewPack &) = delete;

  /* The preview of key's file (a new picture), or nullptr when the pack has
     none that matches the file as it is.  Safe on several threads at once. */
  GdkPixbuf *find(const PreviewKey &key) const;
  /* How many entries the pack of folder holds, as its first bytes say:
     whether it is worth reading can be told at once. */
  static guint32 count(const std::string &cache, const std::string &folder);
  /* How many entries the pack holds. */
  size_t size() const { return index_.size(); }

 private:
  struct Entry {
    gint64 size, mtime_sec, mtime_nsec;
    int width, height;
    bool alpha;
    gsize data, length;            /* the packed pixels in data_ */
    GObjectPtr<GdkPixbuf> picture; /* made ahead, its pixels in the pixel area */
    mutable std::atomic<bool> taken{false};
  };
  /* in pages of its own, which go back to the system with the pack */
  char *data_ = nullptr;
  gsize size_ = 0;
  std::unordered_map<std::string, Entry> index_;
};

/* A preview as a pack holds it. */
struct PackedPreview {
  PreviewKey key;
  GdkPixbuf *preview;
};

/* Writes the pack of folder anew with these previews (atomically), then
   removes the oldest packs while the cache takes more than its limit.
   FALSE with the reason when the cache folder is not the program's own or
   the pack could not be written. */
gboolean write_preview_pack(const std::string &cache, const std::string &folder,
                            const std::vector<PackedPreview> &previews, GError **error);

/* Removes the packs written longest ago until the folder takes at most
   three quarters of limit on disk, once it takes more than limit.  Only
   the program's packs are counted and removed. */
void trim_previews(const std::string &cache, gint64 limit);

#endif
