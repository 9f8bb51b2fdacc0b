/* The store of originals and overlay files.  Each theme has a folder of its
   own in the store, named for the theme and a hash of its real path:
     theme              the theme's real path
     files/<rel>        the original of <theme>/<rel>: a copy with its mode, or the link
     overlay            the theme's overlay folder
     overlay-files/<rel>  an empty mark for each file written into the overlay */
#include "io/originals.h"

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/glib_holders.h"
#include "io/file_output.h"
#include "io/safe_read.h"
#include "io/user_dirs.h"

namespace {

/* The longest part of a theme's name that its store folder's name takes. */
constexpr size_t STORE_NAME_BYTES = 64;
/* A store record (a path) is never longer. */
constexpr gsize RECORD_LIMIT = 64 * 1024;

gboolean set_errno_error(GError **error, int saved_errno, const char *what, const std::string &path)
{
  GCharPtr shown(g_filename_display_name(path.c_str()));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved_errno), "%s '%s': %s", what,
              shown.get(), g_strerror(saved_errno));
  return FALSE;
}

std::string dirname_of(const std::string &path)
{
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  return dir.get();
}

std::string basename_of(const std::string &path)
{
  GCharPtr base(g_path_get_basename(path.c_str()));
  return base.get();
}

gboolean real_path(const std::string &path, std::string &real, GError **error)
{
  char *resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return set_errno_error(error, errno, "Could not resolve", path);
  real = resolved;
  free(resolved);
  return TRUE;
}

/* rel when path is folder/rel, a path below folder. */
bool relative_below(const std::string &folder, const std::string &path, std::string &rel)
{
  std::string prefix = folder == "/" ? folder : folder + "/";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  rel = path.substr(prefix.size());
  return true;
}

std::string store_root()
{
  GCharPtr root(g_build_filename(user_data_folder().c_str(), "ikonel", "originals", nullptr));
  return root.get();
}

/* Named for people who look into it; the hash keeps two themes of one name apart. */
std::string theme_store(const std::string &theme_real)
{
  GCharPtr sum(g_compute_checksum_for_string(G_CHECKSUM_SHA256, theme_real.c_str(), -1));
  std::string name = basename_of(theme_real).substr(0, STORE_NAME_BYTES);
  return store_root() + "/" + name + "-" + std::string(sum.get(), 16);
}

gboolean read_record(const std::string &path, std::string &text)
{
  return read_regular_file(path.c_str(), RECORD_LIMIT, text, nullptr);
}

gboolean write_record(const std::string &path, const std::string &text, GError **error)
{
  std::string old;
  if (read_record(path, old) && old == text) return TRUE;
  if (g_mkdir_with_parents(dirname_of(path).c_str(), 0700) != 0)
    return set_errno_error(error, errno, "Could not create", dirname_of(path));
  return write_data_file(path.c_str(), text.data(), text.size(), FileMode::Default, error);
}

/* The store of a theme, made with its record the first time. */
gboolean open_store(const std::string &theme_real, std::string &store, GError **error)
{
  store = theme_store(theme_real);
  return write_record(store + "/theme", theme_real, error);
}

/* The kept file, or the folder that holds it, is on disk before its theme file changes. */
gboolean sync_path(const std::string &path, int flags, GError **error)
{
  int fd = g_open(path.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return set_errno_error(error, errno, "Could not open", path);
  int failed = fsync(fd) != 0 ? errno : 0;
  close(fd);
  return failed ? set_errno_error(error, failed, "Could not write", path) : TRUE;
}

/* Puts a link with this text at path, in one rename, whatever is there. */
gboolean place_link(const std::string &text, const std::string &path, GError **error)
{
  std::string dir = dirname_of(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    GCharPtr tmp(g_strdup_printf("%s/.ikonel-%08x", dir.c_str(), g_random_int()));
    if (symlink(text.c_str(), tmp.get()) != 0) {
      if (errno == EEXIST) continue;
      return set_errno_error(error, errno, "Could not create a link in", dir);
    }
    if (g_rename(tmp.get(), path.c_str()) != 0) {
      int saved = errno;
      g_unlink(tmp.get());
      return set_errno_error(error, saved, "Could not replace", path);
    }
    return TRUE;
  }
  return set_errno_error(error, EEXIST, "Could not create a link in", dir);
}

gboolean read_link(const std::string &path, std::string &text, GError **error)
{
  GCharPtr target(g_file_read_link(path.c_str(), error));
  if (!target) return FALSE;
  text = target.get();
  return TRUE;
}

/* Sets the mode of the file at path, which must not be a link. */
gboolean set_mode(const std::string &path, mode_t mode, GError **error)
{
  int fd = g_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return set_errno_error(error, errno, "Could not open", path);
  struct stat st;
  int failed = 0;
  if (fstat(fd, &st) != 0)
    failed = errno;
  else if ((st.st_mode & 07777) != mode && fchmod(fd, mode) != 0)
    failed = errno;
  close(fd);
  return failed ? set_errno_error(error, failed, "Could not set the permissions of", path) : TRUE;
}

gboolean copy_with_mode(const std::string &from, const std::string &to, mode_t mode,
                        GError **error)
{
  return copy_file_atomic(from.c_str(), to.c_str(), FileMode::KeepExisting, error) &&
         set_mode(to, mode, error);
}

/* Removes the empty folders from folder up to and including last. */
void remove_empty_folders(std::string folder, const std::string &last)
{
  std::string rel;
  while (folder == last || relative_below(last, folder, rel)) {
    if (g_rmdir(folder.c_str()) != 0) return;
    if (folder == last) return;
    folder = dirname_of(folder);
  }
}

/* The regular files and links below folder, as paths relative to it. */
void list_entries(const std::string &folder, const std::string &prefix,
                  std::vector<std::string> &out)
{
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  if (!dir) return;
  while (const char *name = g_dir_read_name(dir.get())) {
    std::string path = folder + "/" + name;
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    struct stat st;
    if (g_lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      list_entries(path, rel, out);
    else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
      out.push_back(rel);
  }
}

bool store_is_empty(const std::string &store)
{
  std::vector<std::string> left;
  list_entries(store + "/files", "", left);
  list_entries(store + "/overlay-files", "", left);
  return left.empty();
}

void forget_store_if_empty(const std::string &store)
{
  if (!store_is_empty(store)) return;
  for (const char *record : {"theme", "overlay"}) g_unlink((store + "/" + record).c_str());
  for (const char *folder : {"files", "overlay-files"}) g_rmdir((store + "/" + folder).c_str());
  g_rmdir(store.c_str());
}

/* The file of the theme that rel names, when its folder still is the one it was. */
gboolean theme_file(const KeptTheme &theme, const std::string &rel, GError **error)
{
  std::string path = theme.theme_dir + "/" + rel;
  std::string folder_real;
  if (!real_path(dirname_of(path), folder_real, error)) return FALSE;
  if (folder_real != dirname_of(path)) {
    GCharPtr shown(g_filename_display_name(path.c_str()));
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL,
                "'%s' is not put back: its folder is a link now", shown.get());
    return FALSE;
  }
  return TRUE;
}

/* The file in the theme is the kept original already: a save that failed
   before it wrote this file kept it all the same, and a folder that cannot be
   written now must not stand in the way of forgetting it. */
bool already_in_place(const std::string &kept, const struct stat &kept_st, const std::string &path)
{
  struct stat st;
  if (g_lstat(path.c_str(), &st) != 0 || (st.st_mode & S_IFMT) != (kept_st.st_mode & S_IFMT))
    return false;
  if (S_ISLNK(st.st_mode)) {
    std::string a, b;
    return read_link(kept, a, nullptr) && read_link(path, b, nullptr) && a == b;
  }
  if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != (kept_st.st_mode & 07777) ||
      st.st_size != kept_st.st_size)
    return false;
  std::string a, b;
  const gsize limit = gsize(kept_st.st_size) + 1;
  return read_regular_file(kept.c_str(), limit, a, nullptr) &&
         read_regular_file(path.c_str(), limit, b, nullptr) && a == b;
}

gboolean put_back_original(const KeptTheme &theme, const std::string &rel, GError **error)
{
  if (!theme_file(theme, rel, error)) return FALSE;
  std::string store = theme_store(theme.theme_dir);
  std::string kept = store + "/files/" + rel;
  std::string path = theme.theme_dir + "/" + rel;
  struct stat st;
  if (g_lstat(kept.c_str(), &st) != 0) return set_errno_error(error, errno, "Could not read", kept);
  std::string target;
  gboolean done = already_in_place(kept, st, path) ||
                  (S_ISLNK(st.st_mode)
                       ? read_link(kept, target, error) && place_link(target, path, error)
                       : copy_with_mode(kept, path, st.st_mode & 07777, error));
  if (!done) return FALSE;
  g_unlink(kept.c_str());
  remove_empty_folders(dirname_of(kept), store + "/files");
  return TRUE;
}

gboolean remove_overlay_file(const KeptTheme &theme, const std::string &path, GError **error)
{
  std::string rel;
  if (!relative_below(theme.overlay_root, path, rel)) {
    GCharPtr shown(g_filename_display_name(path.c_str()));
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "'%s' is not in the theme's overlay",
                shown.get());
    return FALSE;
  }
  struct stat st;
  if (g_lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    GCharPtr shown(g_filename_display_name(path.c_str()));
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_ISDIR, "'%s' is a folder now, not removed",
                shown.get());
    return FALSE;
  }
  if (g_unlink(path.c_str()) != 0 && errno != ENOENT)
    return set_errno_error(error, errno, "Could not remove", path);
  remove_empty_folders(dirname_of(path), theme.overlay_root);

  std::string store = theme_store(theme.theme_dir);
  std::string mark = store + "/overlay-files/" + rel;
  g_unlink(mark.c_str());
  remove_empty_folders(dirname_of(mark), store + "/overlay-files");
  return TRUE;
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

  /* keyed by where the file really is, so that a folder listed through a link
     and the folder itself share one original */
  std::string folder_real, rel;
  if (!real_path(dirname_of(path), folder_real, error)) return FALSE;
  if (folder_real == theme_real)
    rel = basename_of(path);
  else if (relative_below(theme_real, folder_real, rel))
    rel += "/" + basename_of(path);
  else {
    GCharPtr shown(g_filename_display_name(path.c_str()));
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "'%s' is not inside the theme's folder",
                shown.get());
    return FALSE;
  }

  std::string store;
  if (!open_store(theme_real, store, error)) return FALSE;
  std::string kept = store + "/files/" + rel;
  struct stat kept_st;
  if (g_lstat(kept.c_str(), &kept_st) == 0) return TRUE; /* the first original stays */
  std::string kept_dir = dirname_of(kept);
  if (g_mkdir_with_parents(kept_dir.c_str(), 0700) != 0)
    return set_errno_error(error, errno, "Could not create", kept_dir);

  if (S_ISLNK(st.st_mode)) {
    std::string target;
    if (!read_link(path, target, error) || !place_link(target, kept, error)) return FALSE;
  } else if (!copy_with_mode(path, kept, st.st_mode & 07777, error) ||
             !sync_path(kept, 0, error)) {
    g_unlink(kept.c_str());
    return FALSE;
  }
  return sync_path(kept_dir, O_DIRECTORY, error);
}

void note_overlay_file(const std::string &theme_dir, const std::string &overlay_file)
{
  std::string theme_real;
  if (!real_path(theme_dir, theme_real, nullptr)) theme_real = theme_dir;
  std::string root = overlay_root(theme_dir), rel, store;
  GErrorPtr error;
  if (!relative_below(root, overlay_file, rel)) {
    g_warning("'%s' is not in the overlay '%s'", overlay_file.c_str(), root.c_str());
    return;
  }
  std::string mark = theme_store(theme_real) + "/overlay-files/" + rel;
  if (!open_store(theme_real, store, out_ptr(error)) ||
      !write_record(store + "/overlay", root, out_ptr(error)) ||
      !write_record(mark, std::string(), out_ptr(error)))
    g_warning("The overlay file '%s' is not recorded: %s", overlay_file.c_str(), error->message);
}

std::vector<KeptTheme> kept_themes(void)
{
  std::vector<KeptTheme> themes;
  std::string root = store_root();
  GDirPtr dir(g_dir_open(root.c_str(), 0, nullptr));
  if (!dir) return themes;
  while (const char *name = g_dir_read_name(dir.get())) {
    std::string store = root + "/" + name;
    KeptTheme theme;
    if (!read_record(store + "/theme", theme.theme_dir)) continue;
    std::vector<std::string> rels;
    list_entries(store + "/files", "", rels);
    for (const std::string &rel : rels) theme.files.push_back({theme.theme_dir + "/" + rel, false});
    rels.clear();
    if (read_record(store + "/overlay", theme.overlay_root))
      list_entries(store + "/overlay-files", "", rels);
    for (const std::string &rel : rels) theme.files.push_back({theme.overlay_root + "/" + rel, true});
    if (theme.files.empty()) continue;
    std::sort(theme.files.begin(), theme.files.end(),
              [](const KeptFile &a, const KeptFile &b) { return a.path < b.path; });
    themes.push_back(std::move(theme));
  }
  std::sort(themes.begin(), themes.end(),
            [](const KeptTheme &a, const KeptTheme &b) { return a.theme_dir < b.theme_dir; });
  return themes;
}

gboolean restore_kept_file(const KeptTheme &theme, const KeptFile &file, GError **error)
{
  gboolean done;
  std::string rel;
  if (file.overlay)
    done = remove_overlay_file(theme, file.path, error);
  else if (relative_below(theme.theme_dir, file.path, rel))
    done = put_back_original(theme, rel, error);
  else {
    GCharPtr shown(g_filename_display_name(file.path.c_str()));
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "'%s' is not in the theme", shown.get());
    done = FALSE;
  }
  if (done) forget_store_if_empty(theme_store(theme.theme_dir));
  return done;
}
