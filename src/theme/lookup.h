/* The icon theme lookup rules as the desktop applies them: what an icon is
   called, which folder serves which size, what a folder should hold. */
#ifndef IKONEL_THEME_LOOKUP_H
#define IKONEL_THEME_LOOKUP_H

#include <string>
#include <vector>

#include "theme/theme_index.h"

/* An icon's name: its file name without a final ".png", ".svg" or ".icon";
   every other dot stays ("org.gnome.Usage.svg" is "org.gnome.Usage"). */
std::string icon_name(const char *file_name);

/* A folder's keys with the Icon Theme Specification's defaults. */
int dir_size(const IconProperties &dir);
int dir_scale(const IconProperties &dir);     /* 1 */
int dir_min_size(const IconProperties &dir);  /* Size */
int dir_max_size(const IconProperties &dir);  /* Size */
int dir_threshold(const IconProperties &dir); /* 2 */
bool dir_is_scalable(const IconProperties &dir);

/* The side in pixels of a PNG written into this folder for a picture whose
   own larger side is picture_size: Size x Scale for Fixed and Threshold
   folders; for Scalable ones MaxSize x Scale, but not more than the picture
   has and never less than Size x Scale. */
int render_pixels(const IconProperties &dir, int picture_size);

/* The folder of the context whose icons are shown: the one the lookup picks
   for 48 px at scale 1, scalable folders included; nullptr when the context
   has none. */
const IconProperties *display_folder(const std::vector<IconProperties> &table,
                                     const std::string &context);

#endif
