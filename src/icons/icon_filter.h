/* The icon view's name filter, its tooltips and its empty-view hint. */
#ifndef IKONEL_ICONS_ICON_FILTER_H
#define IKONEL_ICONS_ICON_FILTER_H

#include <string>

/* Connects the filter bar, type-ahead, tooltips and the hint; once, from
   setup_find_replace. */
void setup_icon_filter(void);

/* How a folder of the context in use reads to the user by its size: "48",
   "24@2x", "scalable", "symbolic"; the folder's name when the index does not
   list it. */
std::string folder_size_text(const std::string &directory);

/* The side in pixels at which the desktop shows the icons of a folder of the
   context in use (Size x Scale); 0 when the index does not list it. */
int folder_shown_pixels(const std::string &directory);

#endif
