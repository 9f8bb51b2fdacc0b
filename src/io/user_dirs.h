/* The user's folders for icon themes, after the freedesktop base directories.
   Each call reads the environment afresh (tests change it, and GLib caches
   what it read first). */
#ifndef IKONEL_IO_USER_DIRS_H
#define IKONEL_IO_USER_DIRS_H

#include <string>
#include <vector>

/* The home folder: $HOME, or the account's home folder when it is unset. */
std::string home_folder(void);

/* $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute. */
std::string user_data_folder(void);

/* Where the user's own themes go: $XDG_DATA_HOME/icons, unless the user
   already keeps themes in ~/.icons (then that). */
std::string user_icons_folder(void);

/* The per-user folder that the desktop searches before the system's for the
   theme of theme_dir: $XDG_DATA_HOME/icons/<the theme's folder name>. */
std::string overlay_root(const std::string &theme_dir);

/* path with the home folder shown as "~". */
std::string home_relative(const std::string &path);

/* Whether a save of theme_dir goes into the user's own copy (overlay_root):
   in Method Two, when the user cannot write the theme's folder. */
bool saves_into_user_copy(const std::string &theme_dir, bool method_one);

/* The folders of the system's themes as the desktop searches them:
   $XDG_DATA_DIRS/icons, each in its order (/usr/local/share and /usr/share
   when it is unset). */
std::vector<std::string> system_theme_folders(void);

/* The folders the Open dialog scans for themes, in this order, each once:
   ~/.icons and $XDG_DATA_HOME/icons for every user but root, the system's
   folders of $XDG_DATA_DIRS, and "/usr/share/icons" in Method One and
   always for root. */
std::vector<std::string> theme_search_folders(bool method_one);

/* The folder of the system's themes, "/usr/share/icons". */
std::string system_icons_folder(void);

/* The program always uses the real account and "/usr/share/icons"; only the
   tests point these at fixture folders.  nullptr restores the real ones. */
void set_account_for_tests(const char *login_name, const char *home_folder);
void set_system_icons_for_tests(const char *folder);

#endif
