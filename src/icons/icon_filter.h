/* The icon view's name filter, its tooltips and its empty-view hint. */
#ifndef IKONEL_ICONS_ICON_FILTER_H
#define IKONEL_ICONS_ICON_FILTER_H

#include <gtk/gtk.h>

#include <string>

/* Connects the filter bar, type-ahead, tooltips and the hint; once, from
   setup_find_replace. */
void setup_icon_filter(void);

/* Starts filling the view's rows anew from the store; fill_icon_view goes on
   until the monotonic time until (0: to the end), and is TRUE once the view
   shows them.  attach_icon_view_model does both, in slices at idle. */
void refill_icon_view(void);
gboolean fill_icon_view(gint64 until);

/* What kind of file an icon's picture is, as its tooltip and the preview
   pane say it: "SVG, 48×48 pixels", "PNG, 16×16 pixels, symbolic"; empty for
   a file that is neither. */
std::string icon_file_kind(const std::string &path);

/* How a folder of the context in use reads to the user by its size: "48",
   "24@2x", "scalable", "symbolic"; the folder's name when the index does not
   list it. */
std::string folder_size_text(const std::string &directory);

/* The side in pixels at which the desktop shows the icons of a folder of the
   context in use (Size x Scale); 0 when the index does not list it. */
int folder_shown_pixels(const std::string &directory);

#endif
