/* The icon theme of the user's desktop, where the desktop reads it: the
   GNOME, Cinnamon or MATE settings key, Xfce's settings channel, or else the
   toolkits' own settings files of the user (and the file of a running
   xsettingsd, which tells the running programs). */
#ifndef IKONEL_IO_DESKTOP_THEME_H
#define IKONEL_IO_DESKTOP_THEME_H

#include <glib.h>

#include <string>

/* Where the theme is set on this desktop, for messages: "the GNOME
   settings", "Xfce's settings", "~/.config/gtk-3.0/settings.ini and
   ~/.gtkrc-2.0". */
std::string desktop_theme_place(void);

/* The icon theme (a folder name) the desktop uses now; empty when none is set. */
std::string desktop_icon_theme(void);

/* Makes theme (a folder name) the desktop's icon theme; running programs of
   the toolkit change at once where the desktop's settings service tells them,
   and GTK 2 programs are told to read their settings again.  Other settings
   of the files are kept line for line.  An empty theme takes the setting out
   of the files.  FALSE with the reason. */
gboolean set_desktop_icon_theme(const std::string &theme, GError **error);

#endif
