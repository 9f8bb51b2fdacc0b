/* Where a Method One save may go, checked before anything is written. */
#include "save/destination.h"

#include <algorithm>

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "io/user_dirs.h"
#include "theme/index_writer.h"
#include "util/glib_holders.h"

// Settles which folder a new theme is made in and words each objection as one sentence, an empty
// string meaning there is none. method_one_place picks the root from the name, the chosen folder
// and the reference, then checks it step by step up to the first refusal; it only looks at the
// disk. writable_refusal is the separate step that makes folders and a probe file, unless asked
// for a dry run. Comparisons with the reference go through resolved(), which also copes with
// folders that do not exist yet.
std::string folder_name_for(const std::string &name)
{
  std::string folder;
  for (char c : name) folder += c == '/' ? '-' : c;
  if (folder.empty() || folder == "." || folder == "..") folder = "icons";
  return folder;
}

std::string theme_name_problem(const std::string &name)
{
  if (name.empty()) return "The new theme needs a name.";
  GCharPtr shown(g_filename_display_name(name.c_str()));
  if (name[0] == '.')
    return std::string("\u201c") + shown.get() +
           "\u201d would be a hidden folder that no one looks in: give the theme a name that "
           "does not start with a dot.";
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 there, below
  // 0x20, and accented letters would be refused.
  for (char c : name)
    if (guchar(c) < 0x20 || c == 0x7f)
      return "The name holds a control character: give the theme a name of plain text.";
  /* the longest file name that the usual file systems take */
  constexpr size_t NAME_BYTES = 255;
  // Measured in bytes, not letters: 128 letters of two bytes each make 256 and are refused. A "/"
  // becomes one "-", so the size stays that of the name.
  if (folder_name_for(name).size() > NAME_BYTES)
    return "The name is longer than a folder's name may be (" + std::to_string(NAME_BYTES) +
           " bytes): give the theme a shorter one.";
  return std::string();
}

namespace {

/* The path with its links resolved as far as it exists, the rest as given. */
std::string resolved(const std::string &path)
{
  GCharPtr canonical(g_canonicalize_filename(path.c_str(), nullptr));
  std::string rest;
  std::string at = canonical.get();
  // realpath fails while the last part does not exist, so parts move from at to rest until it
  // succeeds. With /home/u a link to /data/u and nothing below it, /home/u/new/Blue fails twice,
  // rest becomes /new/Blue and the result is /data/u/new/Blue.
  while (at != "/") {
    GCharPtr real(realpath(at.c_str(), nullptr));
    if (real) return real.get() + rest;
    GCharPtr base(g_path_get_basename(at.c_str()));
    GCharPtr parent(g_path_get_dirname(at.c_str()));
    rest = "/" + std::string(base.get()) + rest;
    at = parent.get();
  }
  return rest.empty() ? "/" : rest;
}

std::string base_name(const std::string &path)
{
  GCharPtr base(g_path_get_basename(path.c_str()));
  return base.get();
}

std::string parent_of(const std::string &path)
{
  GCharPtr parent(g_path_get_dirname(path.c_str()));
  return parent.get();
}

std::string shown_name(const std::string &path)
{
  GCharPtr shown(g_filename_display_basename(path.c_str()));
  return shown.get();
}

bool has_index(const std::string &folder)
{
  struct stat st;
  return lstat((folder + "/index.theme").c_str(), &st) == 0;
}

enum class Holds { NOTHING, OWN_THEME, OTHER_THEME, OTHER_FILES };

/* What a place for the new theme holds now; OWN_THEME is a theme this
   program made from the reference of that folder name. */
Holds what_is_at(const std::string &folder, const std::string &reference_name)
{
  struct stat st;
  // Any lstat failure counts as free here; writable_refusal is what tells the reasons apart. A
  // link is not followed, so even one to a folder is OTHER_FILES.
  if (lstat(folder.c_str(), &st) != 0) return Holds::NOTHING;
  if (!S_ISDIR(st.st_mode)) return Holds::OTHER_FILES;
  if (has_index(folder))
    return theme_written_from(folder) == reference_name ? Holds::OWN_THEME : Holds::OTHER_THEME;
  /* a folder that cannot be read is found out when it is written */
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  // g_dir_read_name leaves out "." and "..", so a single name shows that the folder is not empty.
  return dir && g_dir_read_name(dir.get()) ? Holds::OTHER_FILES : Holds::NOTHING;
}

/* The folders the desktop finds themes in, the user's first. */
std::vector<std::string> installed_theme_folders()
{
  std::vector<std::string> folders = {home_folder() + "/.icons", user_data_folder() + "/icons",
                                      system_icons_folder()};
  const char *dirs = g_getenv("XDG_DATA_DIRS");
  // An empty variable counts as unset and relative entries are skipped, as the XDG base directory
  // rules ask.
  GStrvPtr parts(g_strsplit(dirs && *dirs ? dirs : "/usr/local/share:/usr/share", ":", -1));
  for (gchar **p = parts.get(); *p; ++p)
    if (g_path_is_absolute(*p)) folders.push_back(std::string(*p) + "/icons");
  return folders;
}

/* A theme of this folder name that the user or the system has elsewhere than at root. */
std::optional<std::string> theme_called(const std::string &folder_name, const std::string &root)
{
  // Without this comparison a theme that the save adds to would be found as its own rival.
  const std::string real_root = resolved(root);
  for (const std::string &folder : installed_theme_folders()) {
    std::string theme = folder + "/" + folder_name;
    if (g_file_test((theme + "/index.theme").c_str(), G_FILE_TEST_EXISTS) &&
        resolved(theme) != real_root)
      return theme;
  }
  return std::nullopt;
}

/* The theme that folder lies in, if any. */
std::optional<std::string> theme_around(const std::string &folder)
{
  // Starts at the parent, so an index in folder itself does not count, and gives the nearest theme
  // upwards.
  for (std::string at = parent_of(resolved(folder)); at != "/"; at = parent_of(at))
    if (has_index(at)) return at;
  return std::nullopt;
}

bool refused_for_rights(int error)
{
  return error == EACCES || error == EPERM || error == EROFS;
}

}  // namespace

// A refusal can come with root already filled in, so a caller must look at refusal before it uses
// root.
MethodOnePlace method_one_place(const std::optional<std::string> &chosen, const std::string &name,
                                const std::string &reference)
{
  MethodOnePlace place;
  const std::string folder_name = folder_name_for(name);
  const std::string reference_name = base_name(resolved(reference));
  place.refusal = theme_name_problem(name);
  if (!place.refusal.empty()) return place;
  if (!chosen) {
    place.root = user_icons_folder() + "/" + folder_name;
  } else {
    place.root = *chosen;
    // An empty or absent folder, or a theme made from this reference, leaves root as chosen. Only
    // OTHER_FILES moves it down: the name "Blue/Dark" with /home/u/Pictures chosen gives
    // /home/u/Pictures/Blue-Dark.
    Holds holds = what_is_at(*chosen, reference_name);
    if (holds == Holds::OTHER_THEME) {
      place.refusal = home_relative(*chosen) + " holds another theme: choose another folder.";
      return place;
    }
    if (holds == Holds::OTHER_FILES) {
      place.root = *chosen + "/" + folder_name;
      place.note = "The theme goes into a new folder \u201c" + shown_name(place.root) +
                   "\u201d inside " + shown_name(*chosen) + ".";
    }
  }
  place.refusal = destination_refusal(place.root, reference);
  if (!place.refusal.empty()) return place;
  if (std::optional<std::string> around = theme_around(place.root)) {
    place.refusal = home_relative(place.root) + " lies inside the theme \u201c" +
                    shown_name(*around) + "\u201d: choose another folder.";
    return place;
  }
  /* the desktop takes two themes of one folder name for one, but only where it looks */
  const std::vector<std::string> installed = installed_theme_folders();
  // Only the direct parent counts: with /home/u/.icons in the list, a root /home/u/.icons/Blue is
  // checked for rivals, /home/u/work/Blue is not.
  const bool where_desktop_looks =
      std::find(installed.begin(), installed.end(), parent_of(place.root)) != installed.end();
  if (std::optional<std::string> other =
          where_desktop_looks ? theme_called(folder_name, place.root) : std::nullopt) {
    place.refusal = "There is already a theme \u201c" + shown_name(*other) + "\u201d in " +
                    home_relative(parent_of(*other)) + ": choose another name.";
    return place;
  }
  // Looks again because root may be the sub-folder or the default, neither of which has been
  // looked at yet.
  switch (what_is_at(place.root, reference_name)) {
    case Holds::NOTHING:
      break;
    case Holds::OWN_THEME:
      place.adds_to_own = true;
      // The note spoke of a new folder, but this one exists and is added to.
      place.note.clear();
      break;
    case Holds::OTHER_THEME:
      place.refusal = "There is already a theme \u201c" + shown_name(place.root) + "\u201d in " +
                      home_relative(parent_of(place.root)) + ": choose another name.";
      break;
    case Holds::OTHER_FILES:
      place.refusal = home_relative(place.root) +
                      " is there already and holds no theme of this program: choose another "
                      "name or folder.";
      break;
  }
  return place;
}

std::string writable_refusal(const std::string &root, bool only_check)
{
  /* the folders from the nearest one there is, made here, are taken back on failure */
  std::vector<std::string> missing;
  std::string at = root;
  struct stat st;
  int found = 0, error = 0;
  // Climbs until something exists, noting the missing folders deepest first: for /a/b/c with only
  // /a there, missing holds /a/b/c, /a/b and at is /a. An error other than ENOENT ends the climb,
  // since it does not prove the folder absent.
  while ((found = lstat(at.c_str(), &st)) != 0 && (error = errno) == ENOENT && at != "/") {
    missing.push_back(at);
    at = parent_of(at);
  }
  if (found != 0)
    return refused_for_rights(error) ? "You may not write into " + home_relative(parent_of(at)) +
                                           ": choose another folder."
                                     : home_relative(at) + " cannot be reached (" +
                                           g_strerror(error) + "): choose another folder.";
  // The folders made so far are the last in missing, as making starts from that end. Going forward
  // through them removes a child before its parent, which rmdir needs: with two made, /a/b/c goes
  // before /a/b.
  auto take_back = [&missing](size_t made) {
    for (size_t i = 0; i < made; ++i) g_rmdir(missing[missing.size() - made + i].c_str());
  };
  // With nothing missing, st still describes root. A link is refused too, even one to a folder, as
  // lstat does not follow it.
  if (missing.empty() && !S_ISDIR(st.st_mode))
    return home_relative(root) + " is no folder: choose another folder.";
  if (only_check) {
    /* what making the folders and the probe would meet, nothing made */
    if (!g_file_test(at.c_str(), G_FILE_TEST_IS_DIR))
      return home_relative(at) + " cannot be made (" + g_strerror(ENOTDIR) +
             "): choose another folder.";
    // Asked of at because the missing folders cannot be queried yet. pathconf gives -1 when there
    // is no limit or it cannot tell, and the lengths are then not checked.
    const long name_max = pathconf(at.c_str(), _PC_NAME_MAX);
    for (const std::string &folder : missing)
      if (name_max > 0 && base_name(folder).size() > size_t(name_max))
        return home_relative(folder) + " cannot be made (" + g_strerror(ENAMETOOLONG) +
               "): choose another folder.";
    if (access(at.c_str(), W_OK | X_OK) != 0)
      return refused_for_rights(errno)
                 ? "You may not write into " + home_relative(at) + ": choose another folder."
                 : home_relative(at) + " cannot be written (" + g_strerror(errno) +
                       "): choose another folder.";
    return std::string();
  }
  // Runs from the end of missing, the outermost folder, because mkdir makes one level at a time.
  for (size_t i = missing.size(); i-- > 0;) {
    if (mkdir(missing[i].c_str(), 0755) != 0) {
      // Kept before take_back, whose calls may change errno.
      error = errno;
      take_back(missing.size() - 1 - i);
      if (refused_for_rights(error))
        return "You may not write into " + home_relative(parent_of(missing[i])) +
               ": choose another folder.";
      return home_relative(missing[i]) + " cannot be made (" + g_strerror(error) +
             "): choose another folder.";
    }
  }
  /* a probe file, made where no link can send it elsewhere */
  std::string probe = root + "/.ikonel-write-check-XXXXXX";
  // Making a real file finds what the rights alone do not show, such as a disk with no room for
  // it. The call writes the name it chose over the X's in probe, which g_unlink below relies on.
  int fd = g_mkstemp_full(&probe[0], O_RDWR | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = errno;
    take_back(missing.size());
    if (refused_for_rights(error))
      return "You may not write into " + home_relative(root) + ": choose another folder.";
    return home_relative(root) + " cannot be written (" + g_strerror(error) +
           "): choose another folder.";
  }
  close(fd);
  g_unlink(probe.c_str());
  return std::string();
}

std::string destination_refusal(const std::string &destination, const std::string &reference)
{
  if (destination.empty() || reference.empty()) return std::string();
  std::string into = resolved(destination), from = resolved(reference);
  // The added "/" keeps a neighbour apart: /x/Blue-Dark begins with /x/Blue but not with /x/Blue/.
  if (into == from || g_str_has_prefix(into.c_str(), (from + "/").c_str()))
    return "The new theme cannot be saved into the theme it is made from (" +
           home_relative(destination) + "): choose another place.";
  GCharPtr into_name(g_path_get_basename(into.c_str()));
  GCharPtr from_name(g_path_get_basename(from.c_str()));
  // Two separate places may still share their last name: /home/u/.icons/Blue is refused for the
  // reference /usr/share/icons/Blue.
  if (g_strcmp0(into_name.get(), from_name.get()) == 0)
    return std::string("The new theme needs a folder name other than \"") + from_name.get() +
           "\", the folder of the theme it is made from: change its name or the folder.";
  return std::string();
}
