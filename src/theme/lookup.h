/* The icon theme lookup rules as the desktop applies them: what an icon is
   called, which folder serves which size, what a folder should hold. */
#ifndef IKONEL_THEME_LOOKUP_H
#define IKONEL_THEME_LOOKUP_H

#include <string>
#include <vector>

#include "theme/theme_index.h"

/* An icon's name: its file name without a final ".symbolic.png", ".png",
   ".svg" or ".icon"; every other dot stays ("org.gnome.Usage.svg" is
   "org.gnome.Usage", "folder-symbolic.symbolic.png" is "folder-symbolic"). */
std::string icon_name(const char *file_name);

/* TRUE when two context names are one context: themes spell a context in
   more than one case ("MimeTypes", "Mimetypes"), and the lookup takes
   neither into account. */
bool same_context(const std::string &a, const std::string &b);

/* A folder's keys with the defaults of the freedesktop icon lookup.  Size is read
   as atoi does; the other keys must be whole numbers (blanks around them
   allowed), and one that is not takes its default, as does a Scale below 1. */
int dir_size(const IconProperties &dir);
int dir_scale(const IconProperties &dir);     /* 1 */
int dir_min_size(const IconProperties &dir);  /* Size */
int dir_max_size(const IconProperties &dir);  /* Size */
int dir_threshold(const IconProperties &dir); /* 2 */
bool dir_is_scalable(const IconProperties &dir);

/* The largest side, after scale, of an icon that a save renders: more than
   any desktop draws.  A folder whose Size x Scale is larger gets no file. */
constexpr int LARGEST_ICON_PIXELS = 1024;

/* Size x Scale of the folder, without overflow whatever its index says. */
long long dir_pixels(const IconProperties &dir);

/* The side in pixels of a PNG written into this folder for a picture whose
   own larger side is picture_size: Size x Scale for Fixed and Threshold
   folders; for Scalable ones MaxSize x Scale, but not more than the picture
   has, nor than LARGEST_ICON_PIXELS, and never less than Size x Scale.
   0 when Size x Scale is not a usable side: not positive, or larger than
   LARGEST_ICON_PIXELS (see size_refusal). */
int render_pixels(const IconProperties &dir, int picture_size);

/* Why no picture is rendered for the folder, in a sentence; empty when one is. */
std::string size_refusal(const IconProperties &dir);

/* The folder of the context whose icons are shown: the one the lookup picks
   for 48 px at scale 1, scalable folders included (a folder whose sizes take
   48 px, else the nearest; on a tie the first listed, a folder of scale 1
   before others); nullptr when the context has none.  Given the theme's
   folder, folders that hold only symbolic icons are passed over while the
   context has others. */
const IconProperties *display_folder(const std::vector<IconProperties> &table,
                                     const std::string &context, const char *icon_theme = nullptr);

/* TRUE when the name is that of a symbolic icon: it ends in "-symbolic", or
   in ".symbolic" (a PNG drawn for recolouring, "x-symbolic.symbolic.png"). */
bool is_symbolic_name(const std::string &name);

/* TRUE when the folder holds icon files (.png, .svg, links among them) and
   every one of them is symbolic; an empty or unreadable folder is not. */
bool folder_is_symbolic_only(const char *folder_path);

/* Whether a replacement for the icon named icon belongs in this folder of
   the theme: a folder of symbolic icons takes only symbolic ones.  A folder
   with no icons yet counts as symbolic when its listed name ends in
   "symbolic" ("places/symbolic", "scalable-symbolic"). */
bool folder_takes_icon(const IconProperties &dir, const char *folder_path, const std::string &icon);

#endif
