/* The user's folders for icon themes. */
#include "io/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "util/glib_holders.h"

namespace {

// Finds the folders that hold icon themes, asking the environment on each call; the only state
// kept here is the set of test overrides. The user's paths build on one another: home_folder feeds
// user_data_folder, and both feed user_icons_folder and theme_search_folders. The latter adds the
// system's folders and drops repeats by real path. home_relative is the exception: it takes the
// home folder from GLib, which remembers its first answer.
const char SYSTEM_ICONS[] = "/usr/share/icons";

/* What the tests put in place of the real account and system folder. */
struct Overrides {
  std::optional<std::string> login, home, system_icons;
};

Overrides &overrides()
{
  // Built on the first call, so it is ready whenever another function here asks for it.
  static Overrides held;
  return held;
}

std::string login_name()
{
  return overrides().login ? *overrides().login : g_get_user_name();
}

/* GLib caches the home folder it found first, so the user database is asked itself. */
std::string account_home()
{
  if (overrides().home) return *overrides().home;
  // getpwuid gives null for a user without an entry, and its record may be overwritten by the next
  // lookup, so the folder is copied out at once.
  struct passwd *entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "/";
}

std::string joined(const std::string &folder, const char *name)
{
  GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
  return path.get();
}

/* A folder of ~/.icons that has an index.theme. */
bool holds_a_theme(const std::string &folder)
{
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  if (!dir) return false;
  while (const char *name = g_dir_read_name(dir.get())) {
    GCharPtr index(g_build_filename(folder.c_str(), name, "index.theme", nullptr));
    // The test follows links, so a linked theme counts too; one hit is enough to end the scan.
    if (g_file_test(index.get(), G_FILE_TEST_IS_REGULAR)) return true;
  }
  return false;
}

std::string real_path_or_self(const std::string &path)
{
  // realpath fails for a folder that does not exist; the path then stands for itself.
  char *real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out(real);
  free(real);
  return out;
}

}  // namespace

std::string home_folder(void)
{
  const char *home = g_getenv("HOME");
  return home && *home ? home : account_home();
}

std::string user_data_folder(void)
{
  const char *data = g_getenv("XDG_DATA_HOME");
  if (data && g_path_is_absolute(data)) return data;
  GCharPtr path(g_build_filename(home_folder().c_str(), ".local", "share", nullptr));
  return path.get();
}

std::string user_icons_folder(void)
{
  std::string dot_icons = joined(home_folder(), ".icons");
  if (holds_a_theme(dot_icons)) return dot_icons;
  return joined(user_data_folder(), "icons");
}

std::string overlay_root(const std::string &theme_dir)
{
  // Tidies "." and ".." by text alone, following no link: "/usr/share/icons/A/../B" gives the name
  // "B", and a linked theme keeps the link's name.
  GCharPtr canonical(g_canonicalize_filename(theme_dir.c_str(), "/"));
  GCharPtr name(g_path_get_basename(canonical.get()));
  GCharPtr path(g_build_filename(user_data_folder().c_str(), "icons", name.get(), nullptr));
  return path.get();
}

bool saves_into_user_copy(const std::string &theme_dir, bool method_one)
{
  // access also fails for a folder that is missing, so that counts as not writable; an empty path
  // means no theme and gives false.
  return !method_one && !theme_dir.empty() && access(theme_dir.c_str(), W_OK) != 0;
}

std::vector<std::string> system_theme_folders(void)
{
  if (overrides().system_icons) return {*overrides().system_icons};
  const char *dirs = g_getenv("XDG_DATA_DIRS");
  if (!dirs || !*dirs) dirs = "/usr/local/share/:/usr/share/";
  std::vector<std::string> folders;
  GStrvPtr parts(g_strsplit(dirs, ":", -1));
  for (gchar **p = parts.get(); *p; ++p)
    if (g_path_is_absolute(*p)) folders.push_back(joined(*p, "icons"));
  return folders;
}

std::vector<std::string> theme_search_folders(bool method_one)
{
  const bool root = login_name() == "root";
  std::vector<std::string> candidates;
  if (!root) {
    candidates.push_back(joined(home_folder(), ".icons"));
    candidates.push_back(joined(user_data_folder(), "icons"));
  }
  /* Method Two saves a theme the user cannot write into the user's own copy */
  for (const std::string &folder : system_theme_folders()) candidates.push_back(folder);
  if (method_one || root) candidates.push_back(system_icons_folder());

  /* one folder reached twice (a link, or XDG_DATA_HOME pointing at it) is scanned once */
  std::vector<std::string> folders, seen;
  for (const std::string &folder : candidates) {
    std::string real = real_path_or_self(folder);
    // The first path to reach a folder wins, so the search order holds; the list gets the path as
    // it was written, not the real one.
    if (std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
    seen.push_back(real);
    folders.push_back(folder);
  }
  return folders;
}

std::string system_icons_folder(void)
{
  return overrides().system_icons ? *overrides().system_icons : SYSTEM_ICONS;
}

void set_account_for_tests(const char *login_name, const char *home_folder)
{
  overrides().login = login_name ? std::optional<std::string>(login_name) : std::nullopt;
  overrides().home = home_folder ? std::optional<std::string>(home_folder) : std::nullopt;
}

void set_system_icons_for_tests(const char *folder)
{
  overrides().system_icons = folder ? std::optional<std::string>(folder) : std::nullopt;
}

std::string home_relative(const std::string &path)
{
  std::string home = g_get_home_dir();
  std::string shown = path;
  // The added "/" keeps "/home/ann" from matching "/home/anna/x"; "/home/ann/x" becomes "~/x",
  // while the home folder itself stays in full.
  if (!home.empty() && home != "/" && g_str_has_prefix(path.c_str(), (home + "/").c_str()))
    shown = "~" + path.substr(home.size());
  // Bytes that are no valid UTF-8 are replaced here, so the result is for display and may no
  // longer open the file.
  GCharPtr text(g_filename_display_name(shown.c_str()));
  return text.get();
}
