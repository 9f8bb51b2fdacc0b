/* The user's themes that this program made. */
#include "save/my_themes.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <stdlib.h>

#include <algorithm>
#include <set>

#include "io/file_output.h"
#include "io/user_dirs.h"
#include "save/destination.h"
#include "theme/index_writer.h"
#include "util/glib_holders.h"

namespace {

/* Folders are walked at most this deep (links to folders are not followed). */
constexpr int MAX_DEPTH = 4;

/* The names of the icons under folder: files and links without their suffix. */
void add_icon_names(const std::string &folder, int depth, std::set<std::string> &names)
{
  // The theme's own folder is depth 0, so 48x48/apps is at 2, and files up to four folders down
  // are counted.
  if (depth > MAX_DEPTH) return;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  while (const char *entry = dir ? g_dir_read_name(dir.get()) : nullptr) {
    const std::string path = folder + "/" + entry;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) &&
        !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) {
      add_icon_names(path, depth + 1, names);
      continue;
    }
    // Each suffix here has four characters, which the fixed cut of 4 relies on. The set keeps one
    // entry for edit-copy.png and edit-copy.svg, in however many sizes.
    for (const char *suffix : {".png", ".svg", ".xpm"})
      if (g_str_has_suffix(entry, suffix)) names.insert(std::string(entry, strlen(entry) - 4));
  }
}

gboolean fail(GError **error, const std::string &message)
{
  // The literal form takes the message as it is, so a "%" in a path is not read as a format.
  g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, message.c_str());
  return FALSE;
}

}  // namespace

std::vector<MyTheme> list_my_themes(void)
{
  std::vector<MyTheme> themes;
  std::set<std::string> seen;
  for (const std::string &place : {home_folder() + "/.icons", user_data_folder() + "/icons"}) {
    GDirPtr dir(g_dir_open(place.c_str(), 0, nullptr));
    while (const char *entry = dir ? g_dir_read_name(dir.get()) : nullptr) {
      const std::string folder = place + "/" + entry;
      std::optional<std::string> reference = theme_written_from(folder);
      // Both places can be the same path when the data folder is set so, and seen then keeps a
      // theme from being listed twice.
      if (!reference || g_file_test(folder.c_str(), G_FILE_TEST_IS_SYMLINK) ||
          !seen.insert(folder).second)
        continue;
      std::set<std::string> names;
      add_icon_names(folder, 0, names);
      themes.push_back({folder, theme_display_name(folder), *reference, int(names.size())});
    }
  }
  std::sort(themes.begin(), themes.end(), [](const MyTheme &a, const MyTheme &b) {
    return g_ascii_strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  return themes;
}

std::optional<std::string> reference_of_my_theme(const std::string &folder)
{
  std::optional<std::string> name = theme_written_from(folder);
  // The name becomes one part of the paths below, so a "/" in it would lead to some other folder.
  if (!name || name->empty() || name->find('/') != std::string::npos) return std::nullopt;
  GCharPtr own(realpath(folder.c_str(), nullptr));
  std::vector<std::string> places = system_theme_folders();
  places.push_back(system_icons_folder());
  places.push_back(home_folder() + "/.icons");
  places.push_back(user_data_folder() + "/icons");
  for (const std::string &place : places) {
    const std::string theme = place + "/" + *name;
    GCharPtr real(realpath(theme.c_str(), nullptr));
    // A theme may bear the folder name of its reference, and comparing real paths keeps it from
    // being taken for its own. When folder itself cannot be resolved, own is null and that
    // comparison is skipped.
    if (real && (!own || g_strcmp0(real.get(), own.get()) != 0) &&
        g_file_test((theme + "/index.theme").c_str(), G_FILE_TEST_IS_REGULAR))
      return theme;
  }
  return std::nullopt;
}

gboolean rename_my_theme(const std::string &folder, const std::string &name, std::string &renamed,
                         GError **error)
{
  // g_strstrip works inside the string it is given and returns the same pointer, so it gets a
  // copy, which stripped then owns.
  GCharPtr stripped(g_strstrip(g_strdup(name.c_str())));
  if (!*stripped.get()) return fail(error, "A theme needs a name.");
  const std::string path = folder + "/index.theme";
  GCharPtr text;
  if (!g_file_get_contents(path.c_str(), out_ptr(text), nullptr, error)) return FALSE;
  std::vector<IndexSection> sections = parse_index(text.get());
  if (sections.empty()) return fail(error, path + " is not an icon theme's index");
  sections[0].set("Name", stripped.get());
  GCharPtr parent(g_path_get_dirname(folder.c_str()));
  // The name "Blue/Dark" stays so in the index while the folder becomes Blue-Dark.
  std::string target = std::string(parent.get()) + "/" + folder_name_for(stripped.get());
  /* the folder keeps its name when another theme has the new one */
  if (target != folder && g_file_test(target.c_str(), G_FILE_TEST_EXISTS)) target = folder;
  std::string formatted = format_index(sections);
  // Written before the folder moves, because path lies under the old folder name; a failure here
  // leaves the folder where it was.
  if (!write_data_file(path.c_str(), formatted.data(), formatted.size(), FileMode::KeepExisting,
                       error))
    return FALSE;
  // The new Name is on disk by now, so a failed move is no error: the theme keeps its old folder
  // and renamed reports that one.
  if (target != folder && g_rename(folder.c_str(), target.c_str()) != 0) target = folder;
  renamed = target;
  return TRUE;
}

gboolean trash_my_theme(const std::string &folder, GError **error)
{
  GObjectPtr<GFile> file(g_file_new_for_path(folder.c_str()));
  // A failure is only reported through error; nothing here falls back to deleting the folder
  // outright.
  return g_file_trash(file.get(), nullptr, error);
}
