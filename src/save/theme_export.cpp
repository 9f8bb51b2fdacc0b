/* Exporting a theme: a clean copy made in a temporary folder, then packed
   by tar and xz. */
#include "save/theme_export.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "io/file_output.h"
#include "io/user_dirs.h"
#include "theme/index_writer.h"
#include "util/glib_holders.h"

namespace {

/* Folders that links lead into are copied at most this deep. */
constexpr int MAX_DEPTH = 16;

// The result is always FALSE, so a caller can set the error and leave in one return statement. The
// literal form keeps a % in a path from being read as a format.
gboolean fail(GError **error, const std::string &message)
{
  g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, message.c_str());
  return FALSE;
}

// Returns the empty string when the path cannot be resolved, as for a dangling link or a loop of
// links. realpath allocates the result, so it is freed here.
std::string real_path(const std::string &path)
{
  char *resolved = realpath(path.c_str(), nullptr);
  std::string result = resolved ? resolved : "";
  free(resolved);
  return result;
}

bool inside(const std::string &path, const std::string &root)
{
  // The slash after the root matters: "/t/Foo2/a" starts with "/t/Foo" but is not inside it, while
  // "/t/Foo/a" is.
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

/* target as seen from the folder from, both real paths. */
std::string relative_path(const std::string &from, const std::string &target)
{
  std::vector<std::string> a, b;
  for (auto [path, parts] : {std::pair{&from, &a}, {&target, &b}}) {
    GStrvPtr split(g_strsplit(path->c_str(), "/", -1));
    // Empty pieces, such as the one before the leading slash, are dropped.
    for (gchar **p = split.get(); *p; ++p)
      if (**p) parts->push_back(*p);
  }
  size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  std::string rel;
  // One step up for each part of from that is not shared, then down the rest of target: from
  // "/t/16/apps" to "/t/16/places/x.png" shares two parts and gives "../places/x.png".
  for (size_t i = common; i < a.size(); ++i) rel += "../";
  for (size_t i = common; i < b.size(); ++i) rel += b[i] + (i + 1 < b.size() ? "/" : "");
  return rel.empty() ? "." : rel;
}

// Without the overwrite flag an existing destination is an error. The mode is then set to 0644,
// whatever the source file had.
gboolean copy_file(const std::string &from, const std::string &to, GError **error)
{
  GObjectPtr<GFile> source(g_file_new_for_path(from.c_str()));
  GObjectPtr<GFile> dest(g_file_new_for_path(to.c_str()));
  if (!g_file_copy(source.get(), dest.get(), G_FILE_COPY_NOFOLLOW_SYMLINKS, nullptr, nullptr,
                   nullptr, error))
    return FALSE;
  g_chmod(to.c_str(), 0644);
  return TRUE;
}

/* Copies the folder from (a real path) into to: what its links lead to
   inside root stays a relative link, the rest is copied. */
gboolean copy_tree(const std::string &from, const std::string &to, const std::string &root,
                   int depth, GError **error)
{
  // Deeper folders are left out without an error. This also ends the descent when links outside
  // the root lead back to a folder above them.
  if (depth > MAX_DEPTH) return TRUE;
  if (g_mkdir_with_parents(to.c_str(), 0755) != 0)
    return fail(error, "cannot make " + to + ": " + g_strerror(errno));
  GDirPtr dir(g_dir_open(from.c_str(), 0, error));
  if (!dir) return FALSE;
  while (const char *name = g_dir_read_name(dir.get())) {
    // GTK's cache describes the original folder and can be generated again; it is skipped at the
    // top level only.
    if (depth == 0 && g_str_equal(name, "icon-theme.cache")) continue;
    const std::string source = from + "/" + name, dest = to + "/" + name;
    struct stat st;
    // lstat looks at the link itself, not its target. An entry that has vanished meanwhile is
    // skipped.
    if (lstat(source.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      const std::string target = real_path(source);
      if (target.empty()) continue; /* a link that leads nowhere */
      // Both ends must be inside the root. In a folder copied from outside, from is not where the
      // copy will lie, so a relative path worked out from it would lead astray; such targets are
      // copied instead. As target is fully resolved, a chain of links becomes one direct link.
      if (inside(target, root) && inside(from, root)) {
        if (symlink(relative_path(from, target).c_str(), dest.c_str()) != 0)
          return fail(error, "cannot make the link " + dest + ": " + g_strerror(errno));
        continue;
      }
      // st now describes the target instead of the link. Targets that are neither folders nor
      // regular files are left out.
      if (stat(target.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (!copy_tree(target, dest, root, depth + 1, error)) return FALSE;
      } else if (S_ISREG(st.st_mode) && !copy_file(target, dest, error)) {
        return FALSE;
      }
    } else if (S_ISDIR(st.st_mode)) {
      if (!copy_tree(source, dest, root, depth + 1, error)) return FALSE;
    } else if (S_ISREG(st.st_mode) && !copy_file(source, dest, error)) {
      return FALSE;
    }
  }
  return TRUE;
}

/* The system theme of the same folder name, for a user's copy. */
std::string system_twin(const std::string &folder)
{
  GCharPtr base(g_path_get_basename(folder.c_str()));
  for (const std::string &icons : system_theme_folders()) {
    std::string twin = icons + "/" + base.get();
    // A system theme must not be found as its own twin. The first match in the order of
    // system_theme_folders is taken.
    if (twin != folder && g_file_test((twin + "/index.theme").c_str(), G_FILE_TEST_IS_REGULAR))
      return twin;
  }
  return std::string();
}

/* The archive's index.theme: the theme's own (or its system twin's), with
   Inherits, and no value that names the exporting user's home. */
gboolean write_export_index(const std::string &folder, const std::string &to, GError **error)
{
  std::string index = folder + "/index.theme";
  if (!g_file_test(index.c_str(), G_FILE_TEST_IS_REGULAR)) {
    std::string twin = system_twin(folder);
    if (twin.empty()) return fail(error, folder + " has no index.theme");
    index = twin + "/index.theme";
  }
  GCharPtr text;
  if (!g_file_get_contents(index.c_str(), out_ptr(text), nullptr, error)) return FALSE;
  std::vector<IndexSection> sections = parse_index(text.get());
  if (sections.empty() || sections[0].name != "Icon Theme")
    return fail(error, index + " is not an icon theme's index");
  IndexSection &head = sections[0];
  GCharPtr base(g_path_get_basename(folder.c_str()));
  if (!head.get("Name")) head.set("Name", base.get());
  const std::string *inherits = head.get("Inherits");
  // An Inherits key with no value counts as missing.
  if (!inherits || inherits->empty()) head.set("Inherits", "hicolor");
  const std::string home = home_folder();
  for (IndexSection &section : sections)
    for (auto &[key, value] : section.keys)
      if (!home.empty() && value.find(home) != std::string::npos) value.clear();
  std::string formatted = format_index(sections);
  // Replaces the index that copy_tree may have put there, and needs the folder that it made.
  return write_data_file((to + "/index.theme").c_str(), formatted.data(), formatted.size(),
                         FileMode::Default, error);
}

/* Removes a folder tree that this file made; links are removed, not followed. */
void remove_tree(const std::string &path)
{
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // The contents go first because g_rmdir removes only empty folders. Failures are ignored here.
    if (GDirPtr dir{g_dir_open(path.c_str(), 0, nullptr)})
      while (const char *name = g_dir_read_name(dir.get())) remove_tree(path + "/" + name);
    g_rmdir(path.c_str());
  } else {
    g_unlink(path.c_str());
  }
}

}  // namespace

// Reads text as a path first, then as a folder name, then as a display name, and returns the empty
// string if none fits.
std::string find_export_theme(const std::string &text)
{
  if (g_file_test((text + "/index.theme").c_str(), G_FILE_TEST_IS_REGULAR)) {
    std::string real = real_path(text);
    return real.empty() ? text : real;
  }
  std::vector<std::string> places = {home_folder() + "/.icons", user_data_folder() + "/icons"};
  for (const std::string &place : places) {
    std::string folder = place + "/" + text;
    // An index.theme is not required here, because write_export_index can take that of the system
    // theme of the same name.
    if (text.find('/') == std::string::npos && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
      return folder;
  }
  for (const std::string &place : places) {
    GDirPtr dir(g_dir_open(place.c_str(), 0, nullptr));
    // A place that does not exist gives a null dir, and the loop ends at once.
    while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) {
      std::string folder = place + "/" + name;
      if (g_file_test((folder + "/index.theme").c_str(), G_FILE_TEST_IS_REGULAR) &&
          theme_display_name(folder) == text)
        return folder;
    }
  }
  return std::string();
}

// Builds the copy in a temporary folder, packs it into a partial file and renames that to the
// archive, so a failed export leaves an existing archive as it was.
gboolean export_theme(const std::string &folder_given, const std::string &archive, GError **error)
{
  // copy_tree compares resolved link targets with this path, so it must be a real path itself.
  const std::string folder = real_path(folder_given);
  if (folder.empty() || !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
    return fail(error, "there is no theme folder " + folder_given);
  GCharPtr staging_raw(g_dir_make_tmp("ikonel-export-XXXXXX", error));
  if (!staging_raw) return FALSE;
  const std::string staging = staging_raw.get();
  GCharPtr base(g_path_get_basename(folder.c_str()));
  const std::string top = staging + "/" + base.get();

  GCharPtr archive_dir(g_path_get_dirname(archive.c_str()));
  GCharPtr archive_base(g_path_get_basename(archive.c_str()));
  // In the archive's own folder, so that the rename stays on one file system: "/x/Foo.tar.xz" is
  // first written as "/x/.Foo.tar.xz.part".
  const std::string partial = std::string(archive_dir.get()) + "/." + archive_base.get() + ".part";
  gboolean ok = copy_tree(folder, top, folder, 0, error) && write_export_index(folder, top, error);
  if (ok) {
    /* no owner of this machine in it, the same archive for the same theme */
    const char *argv[] = {"tar",           "--create",        "--xz",          "--file",
                          partial.c_str(), "--directory",     staging.c_str(), "--owner=0",
                          "--group=0",     "--numeric-owner", "--sort=name",   base.get(),
                          nullptr};
    GCharPtr err;
    gint status = 0;
    // Clears away what an interrupted export may have left.
    g_unlink(partial.c_str());
    // g_spawn_sync returns TRUE once tar has run, even if tar failed, so its exit status is
    // checked separately. That check gets no error pointer, which leaves the error free for fail
    // to set with what tar printed.
    ok = g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                      nullptr, nullptr, out_ptr(err), &status, error) &&
         (g_spawn_check_wait_status(status, nullptr) ||
          fail(error, std::string("tar could not pack the theme: ") + (err ? err.get() : "")));
    if (ok && g_rename(partial.c_str(), archive.c_str()) != 0)
      ok = fail(error, "cannot write " + archive + ": " + g_strerror(errno));
    if (!ok) g_unlink(partial.c_str());
  }
  // Reached after success and failure alike; tar has ended by now, as the spawn waits for it.
  remove_tree(staging);
  return ok;
}
