/* Telling the desktop that a theme folder changed. */
#ifndef IKONEL_IO_ICON_CACHE_H
#define IKONEL_IO_ICON_CACHE_H

#include <glib.h>

#include <string>

/* Rebuilds the icon-theme.cache of theme_dir when it has one (with image data
   when the old cache had it), and sets the folder's modification time, which
   running programs watch, to now, or a second past its last one when that is
   not earlier.  FALSE with the reason when either failed. */
gboolean refresh_theme_cache(const std::string &theme_dir, GError **error);

/* Whether the cache file at path holds the pictures' pixels, as
   gtk-update-icon-cache --include-image-data builds it; FALSE for a cache
   that cannot be read. */
gboolean cache_has_image_data(const std::string &path);

#endif
