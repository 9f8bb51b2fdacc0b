/* The themes that this program made (by Method One) among the user's own
   icon themes: listed, renamed and removed to the desktop's trash. */
#ifndef IKONEL_SAVE_MY_THEMES_H
#define IKONEL_SAVE_MY_THEMES_H

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

struct MyTheme {
  std::string folder;    /* where it lives */
  std::string name;      /* as its index.theme names it */
  std::string reference; /* the folder name of the theme it was made from */
  int icons = 0;         /* the icon names it has, in any size */
};

/* The themes of ~/.icons and $XDG_DATA_HOME/icons that this program made,
   by name. */
std::vector<MyTheme> list_my_themes(void);

/* The reference that this program made the theme at folder from, found
as the desktop would find the theme that it inherits: the system's
folders first, then the user's; none for another theme, or when the
reference is not installed. */
std::optional<std::string> reference_of_my_theme(const std::string &folder);

/* Gives the theme the name (its Name and, when that is free, its folder's
   name); the folder it is in afterwards in renamed.  FALSE with the reason,
   nothing changed. */
gboolean rename_my_theme(const std::string &folder, const std::string &name, std::string &renamed,
                         GError **error);

/* Moves the theme's folder into the desktop's trash; FALSE with the reason
   (a folder where the desktop has no trash stays). */
gboolean trash_my_theme(const std::string &folder, GError **error);

#endif
