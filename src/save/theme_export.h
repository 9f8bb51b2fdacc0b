/* A theme as one .tar.xz archive that another user unpacks into ~/.icons or
   ~/.local/share/icons, and that works there at once. */
#ifndef IKONEL_SAVE_THEME_EXPORT_H
#define IKONEL_SAVE_THEME_EXPORT_H

#include <glib.h>

#include <string>

/* The folder of the theme named by text: a folder with an index.theme, or
   the folder name or Name of one of the user's own themes (or of the user's
   copy of a system theme); empty when there is none. */
std::string find_export_theme(const std::string &text);

/* Writes the theme in folder into archive (atomically, never through a link)
   under the theme's folder name: links that stay inside the theme become
   relative, links that lead out of it are replaced by what they lead to, and
   the index.theme is complete (the system theme's for a copy that has none,
   Inherits at least hicolor).  No icon cache, nothing of the exporting
   user's home, owners zero.  FALSE with the reason. */
gboolean export_theme(const std::string &folder, const std::string &archive, GError **error);

#endif
