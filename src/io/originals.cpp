/* The store of originals and of the files written into the user's copy of
   a theme (the layout is in io/store_files.h).  Every record is checked
   before it is trusted: a store is a folder in the user's data folder that
   anyone who can write there can fill. */
#include "io/originals.h"

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "app/glib_holders.h"
#include "io/file_output.h"
#include "io/safe_read.h"
#include "io/store_files.h"
#include "io/user_dirs.h"

namespace {

/* The store of a theme, made with its record the first time. */
gboolean open_store(const std::string &theme_real, std::string &store, GError **error)
{
  store = theme_store(theme_real);
  return write_record(store + "/theme", theme_real, error);
}
/* Where a file of the theme (or of its copy) is kept, by its place below root. */
enum class Place { THEME, COPY, NEITHER };

/* Which of the theme's folders holds path, and its name relative to that
   folder, keyed by where the file really is (a folder listed through a
   link and the folder itself share one original). */
Place place_of(const std::string &theme_real, const std::string &theme_dir, const std::string &path,
               std::string &rel)
{
  std::string folder_real;
  if (!real_path(dirname_of(path), folder_real, nullptr)) return Place::NEITHER;
  const std::string name = basename_of(path);
  auto below = [&](const std::string &root) {
    if (folder_real == root) {
      rel = name;
      return true;
    }
    if (!relative_below(root, folder_real, rel)) return false;
    rel += "/" + name;
    return true;
  };
  if (below(theme_real)) return Place::THEME;
  std::string copy_real;
  if (real_path(overlay_root(theme_dir), copy_real, nullptr) && below(copy_real))
    return Place::COPY;
  return Place::NEITHER;
}

/* Copies the file or link at path to kept, in a folder of the store. */
gboolean copy_in(const std::string &path, const struct stat &st, const std::string &kept,
                 GError **error)
{
  std::string kept_dir = dirname_of(kept);
  if (!make_store_folders(kept_dir, error)) return FALSE;
  if (S_ISLNK(st.st_mode)) {
    std::string target;
    if (!read_link(path, target, error) || !place_link(target, kept, error)) return FALSE;
  } else if (!copy_with_mode(path, kept, st.st_mode & 07777, error) || !sync_path(kept, 0, error)) {
    g_unlink(kept.c_str());
    return FALSE;
  }
  return sync_path(kept_dir, O_DIRECTORY, error);
}
/* Folders whose real place was looked up, for the many files of one folder. */
class FolderCheck {
 public:
  explicit FolderCheck(std::string root) : root_(std::move(root)) {}
  /* The folder of root/rel is root or lies inside it, on disk. */
  bool inside(const std::string &rel)
  {
    if (g_path_is_absolute(rel.c_str())) return false;
    GStrvPtr parts(g_strsplit(rel.c_str(), "/", -1));
    for (gchar **part = parts.get(); *part; ++part)
      if (g_strcmp0(*part, "..") == 0) return false;
    std::string folder = dirname_of(root_ + "/" + rel);
    auto found = seen_.find(folder);
    if (found != seen_.end()) return found->second;
    std::string below;
    bool ok;
    char *real = realpath(folder.c_str(), nullptr);
    if (!real)
      ok = errno == ENOENT; /* gone: putting it back fails with the reason */
    else
      ok = real == root_ || relative_below(root_, real, below);
    free(real);
    seen_[folder] = ok;
    return ok;
  }

 private:
  std::string root_;
  std::map<std::string, bool> seen_;
};

/* A theme record the store may hold: a real theme folder that its key names. */
bool sound_theme(const std::string &store, const std::string &theme_dir)
{
  std::string real;
  if (!g_path_is_absolute(theme_dir.c_str()) || !real_path(theme_dir, real, nullptr) ||
      real != theme_dir || !is_real_folder(theme_dir))
    return false;
  if (!g_file_test((theme_dir + "/index.theme").c_str(), G_FILE_TEST_IS_REGULAR)) return false;
  return theme_store(theme_dir) == store;
}

/* The theme of one store folder with what it can put back; records that
   fail their checks are counted in left_out. */
bool read_store(const std::string &store, KeptTheme &theme, int &left_out)
{
  if (!is_real_folder(store)) {
    ++left_out;
    return false;
  }
  if (!read_record(store + "/theme", theme.theme_dir) || !sound_theme(store, theme.theme_dir)) {
    ++left_out;
    return false;
  }
  /* a folder of the store that is a link leads anywhere: what it holds is no record */
  for (const char *folder : {"/files", "/saved", "/overlay-files", "/overlay-kept"}) {
    struct stat st;
    if (g_lstat((store + folder).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ++left_out;
  }
  std::vector<std::string> rels;
  list_entries(store + "/files", "", rels);
  FolderCheck in_theme(theme.theme_dir);
  for (const std::string &rel : rels) {
    if (in_theme.inside(rel))
      theme.files.push_back({theme.theme_dir + "/" + rel, false});
    else
      ++left_out;
  }

  std::set<std::string> copy_rels;
  rels.clear();
  list_entries(store + "/overlay-files", "", rels);
  copy_rels.insert(rels.begin(), rels.end());
  rels.clear();
  list_entries(store + "/overlay-kept", "", rels);
  copy_rels.insert(rels.begin(), rels.end());
  if (!copy_rels.empty()) {
    /* only the copy ikonel made, where the desktop looks for this theme */
    std::string root;
    bool sound = read_record(store + "/overlay", root) && root == overlay_root(theme.theme_dir) &&
                 read_record(store + "/overlay-made", theme.overlay_id) &&
                 !theme.overlay_id.empty();
    if (sound) {
      theme.overlay_root = root;
      for (const std::string &rel : copy_rels) theme.files.push_back({root + "/" + rel, true});
    } else {
      theme.overlay_id.clear();
      left_out += int(copy_rels.size());
    }
  }
  std::sort(theme.files.begin(), theme.files.end(),
            [](const KeptFile &a, const KeptFile &b) { return a.path < b.path; });
  return !theme.files.empty();
}
}  // namespace

gboolean keep_original(const std::string &theme_dir, const std::string &file, GError **error)
{
  std::string theme_real;
  if (!real_path(theme_dir, theme_real, error)) return FALSE;
  std::string path = g_path_is_absolute(file.c_str()) ? file : theme_dir + "/" + file;

  struct stat st;
  if (g_lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return TRUE;
    return set_errno_error(error, errno, "Could not read", path);
  }
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return check_regular_file(path.c_str(), error);

  std::string rel;
  Place place = place_of(theme_real, theme_dir, path, rel);
  if (place == Place::NEITHER) {
    GCharPtr shown(g_filename_display_name(path.c_str()));
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "'%s' is not inside the theme's folder",
                shown.get());
    return FALSE;
  }
  std::string store;
  if (!open_store(theme_real, store, error)) return FALSE;
  struct stat kept_st;
  /* in the copy, what ikonel wrote itself is no original */
  if (place == Place::COPY && g_lstat((store + "/overlay-files/" + rel).c_str(), &kept_st) == 0)
    return TRUE;
  std::string kept = store + (place == Place::THEME ? "/files/" : "/overlay-kept/") + rel;
  if (g_lstat(kept.c_str(), &kept_st) == 0) return TRUE; /* the first original stays */
  return copy_in(path, st, kept, error);
}

void note_saved_file(const std::string &theme_dir, const std::string &file)
{
  std::string theme_real, rel, store;
  GErrorPtr error;
  if (!real_path(theme_dir, theme_real, out_ptr(error))) {
    g_message("The saved file '%s' is not recorded: %s", file.c_str(), error->message);
    return;
  }
  Place place = place_of(theme_real, theme_dir, file, rel);
  if (place == Place::NEITHER) {
    g_message("'%s' is not in the theme '%s' nor in its copy", file.c_str(), theme_dir.c_str());
    return;
  }
  std::string digest = entry_digest(file);
  gboolean ok = open_store(theme_real, store, out_ptr(error));
  if (ok && place == Place::THEME) {
    /* a file that had no original has nothing to put back */
    struct stat st;
    if (g_lstat((store + "/files/" + rel).c_str(), &st) == 0)
      ok = write_mark(store + "/saved/" + rel, digest, out_ptr(error));
  } else if (ok) {
    ok = write_mark(store + "/overlay-files/" + rel, digest, out_ptr(error));
  }
  if (!ok) g_message("The saved file '%s' is not recorded: %s", file.c_str(), error->message);
}

void note_overlay_file(const std::string &theme_dir, const std::string &overlay_file)
{
  note_saved_file(theme_dir, overlay_file);
}

bool prepare_user_copy(const std::string &theme_dir, std::string &refusal)
{
  const std::string root = overlay_root(theme_dir);
  const std::string shown = shown_path(root);
  const std::string todo =
      ", not a copy made by ikonel: remove or rename it to save into your "
      "own copy.";
  std::string theme_real, store;
  GErrorPtr error;
  if (!real_path(theme_dir, theme_real, out_ptr(error))) {
    refusal = std::string(error->message) + ".";
    return false;
  }
  struct stat st;
  if (g_lstat(root.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      std::string target;
      read_link(root, target, nullptr);
      refusal = shown + " is a link to " + shown_path(target) + todo;
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      refusal = shown + " is a file" + todo;
      return false;
    }
    std::string recorded, made;
    store = theme_store(theme_real);
    if (store_root_sound() && read_record(store + "/overlay", recorded) && recorded == root &&
        read_record(store + "/overlay-made", made) && made == folder_id(root))
      return true;
    refusal = shown +
              " is a folder that ikonel did not make: rename it to save into your own "
              "copy.";
    return false;
  }
  if (errno != ENOENT) {
    refusal = shown + " cannot be read: " + g_strerror(errno) + ".";
    return false;
  }
  /* the user's icons folder is the user's to place; the copy in it is ikonel's */
  std::string parent = dirname_of(root);
  if (g_mkdir_with_parents(parent.c_str(), 0755) != 0 || g_mkdir(root.c_str(), 0755) != 0) {
    refusal = shown + " cannot be made: " + g_strerror(errno) + ".";
    return false;
  }
  if (!open_store(theme_real, store, out_ptr(error)) ||
      !write_record(store + "/overlay", root, out_ptr(error)) ||
      !write_record(store + "/overlay-made", folder_id(root), out_ptr(error))) {
    g_rmdir(root.c_str());
    refusal = shown + " is not made: ikonel cannot record it as its own (" + error->message + ").";
    return false;
  }
  return true;
}

std::vector<KeptTheme> kept_themes(int *left_out)
{
  std::vector<KeptTheme> themes;
  int bad = 0;
  std::string root = store_root();
  if (!store_root_sound()) {
    if (left_out) *left_out = 1;
    return themes;
  }
  GDirPtr dir(is_real_folder(root) ? g_dir_open(root.c_str(), 0, nullptr) : nullptr);
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) {
    KeptTheme theme;
    if (read_store(root + "/" + name, theme, bad)) themes.push_back(std::move(theme));
  }
  std::sort(themes.begin(), themes.end(),
            [](const KeptTheme &a, const KeptTheme &b) { return a.theme_dir < b.theme_dir; });
  if (left_out) *left_out = bad;
  return themes;
}

bool store_has_kept(void)
{
  std::string root = store_root();
  if (!store_root_sound() || !is_real_folder(root)) return false;
  GDirPtr dir(g_dir_open(root.c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) {
    std::string store = root + "/" + name;
    for (const char *folder : {"/files", "/overlay-files", "/overlay-kept"})
      if (has_entries(store + folder)) return true;
  }
  return false;
}
