/* Telling the desktop that a theme folder changed. */
#ifndef IKONEL_IO_ICON_CACHE_H
#define IKONEL_IO_ICON_CACHE_H

#include <glib.h>

#include <functional>
#include <string>

/* The longest the cache tool may take: long enough for the largest
   installed theme with image data. */
constexpr unsigned CACHE_TOOL_SECONDS = 120;

/* What a refresh gives its caller: empty when it succeeded, the reason otherwise. */
using CacheRefreshDone = std::function<void(const std::string &failure)>;

/* Rebuilds the icon-theme.cache of theme_dir when it has one (with image data
   when the old cache had it), and sets the folder's modification time, which
   running programs watch, to now, or a second past its last one when that is
   not earlier.  The tool runs as a child in a process group of its own, and
   the whole group is ended once it took limit_seconds; done runs in the
   default main context (the main loop's, on the main thread) when the
   refresh is over, never before this returns. */
void refresh_theme_cache_then(const std::string &theme_dir, CacheRefreshDone done,
                              unsigned limit_seconds = CACHE_TOOL_SECONDS);

/* The same, returning once the refresh is over, the main context running
   meanwhile (the window answers).  FALSE with the reason when it failed. */
gboolean refresh_theme_cache(const std::string &theme_dir, GError **error,
                             unsigned limit_seconds = CACHE_TOOL_SECONDS);

/* Whether the cache file at path holds the pictures' pixels, as
   gtk-update-icon-cache --include-image-data builds it; FALSE for a cache
   that cannot be read. */
gboolean cache_has_image_data(const std::string &path);

#endif
