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
#include <set>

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

/* path with the home folder shown as "~". */
std::string shown_path(const std::string &path)
{
  std::string rel, home = home_folder();
  GCharPtr shown(g_filename_display_name(
      relative_below(home, path, rel) ? ("~/" + rel).c_str() : path.c_str()));
  return shown.get();
}

/* Where a file of the theme (or of its copy) is kept, by its place below root. */
enum class Place { THEME, COPY, NEITHER };

/* Which of the theme's folders holds path, and its name relative to that
   folder, keyed by where the file really is (a folder listed through a
   link and the folder itself share one original). */
Place place_of(const std::string &theme_real, const std::string &theme_dir,
               const std::string &path, std::string &rel)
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
  } else if (!copy_with_mode(path, kept, st.st_mode & 07777, error) ||
             !sync_path(kept, 0, error)) {
    g_unlink(kept.c_str());
    return FALSE;
  }
  return sync_path(kept_dir, O_DIRECTORY, error);
}

/* The file at path is the kept one already: a save that failed before it
   wrote this file kept it all the same, and a folder that cannot be written
   now must not stand in the way of forgetting it. */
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
  return entry_digest(kept) == entry_digest(path);
}

/* Writes the kept file back at path, never through a link, and forgets it. */
gboolean put_back(const std::string &kept, const std::string &kept_root, const std::string &path,
                  GError **error)
{
  struct stat st;
  if (g_lstat(kept.c_str(), &st) != 0) return set_errno_error(error, errno, "Could not read", kept);
  std::string target;
  gboolean done = already_in_place(kept, st, path) ||
                  (S_ISLNK(st.st_mode)
                       ? read_link(kept, target, error) && place_link(target, path, error)
                       : S_ISREG(st.st_mode) && copy_with_mode(kept, path, st.st_mode & 07777, error));
  if (!done) {
    if (error && !*error) set_errno_error(error, EINVAL, "Could not read", kept);
    return FALSE;
  }
  g_unlink(kept.c_str());
  remove_empty_folders(dirname_of(kept), kept_root);
  return TRUE;
}

/* The folder of path as it was when the file was kept: no link on the way. */
gboolean folder_unchanged(const std::string &path, GError **error)
{
  std::string folder_real;
  if (!real_path(dirname_of(path), folder_real, error)) return FALSE;
  if (folder_real == dirname_of(path)) return TRUE;
  GCharPtr shown(g_filename_display_name(path.c_str()));
  g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL,
              "'%s' is not put back: its folder is a link now", shown.get());
  return FALSE;
}

void forget(const std::string &record, const std::string &root)
{
  g_unlink(record.c_str());
  remove_empty_folders(dirname_of(record), root);
}

gboolean put_back_original(const KeptTheme &theme, const std::string &store,
                           const std::string &rel, GError **error)
{
  std::string path = theme.theme_dir + "/" + rel;
  if (!folder_unchanged(path, error) ||
      !put_back(store + "/files/" + rel, store + "/files", path, error))
    return FALSE;
  forget(store + "/saved/" + rel, store + "/saved");
  return TRUE;
}

/* The originals of one theme written back in batches: each batch's files
   go to disk with one flush, instead of two flushes for every file. */
class OriginalsBack {
 public:
  OriginalsBack(const KeptTheme &theme, const std::string &store, RestoreResult &result)
      : theme_(theme), store_(store), result_(result)
  {
  }

  void add(const KeptFile *file, const std::string &rel)
  {
    std::string path = theme_.theme_dir + "/" + rel, kept = store_ + "/files/" + rel;
    GErrorPtr error;
    struct stat st;
    if (!folder_unchanged(path, out_ptr(error))) {
      result_.failed.push_back(error->message);
      return;
    }
    if (g_lstat(kept.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
      set_errno_error(out_ptr(error), g_lstat(kept.c_str(), &st) != 0 ? errno : EINVAL,
                      "Could not read", kept);
      result_.failed.push_back(error->message);
      return;
    }
    if (S_ISLNK(st.st_mode) || already_in_place(kept, st, path)) {
      if (put_back_original(theme_, store_, rel, out_ptr(error)))
        result_.done.push_back(file);
      else
        result_.failed.push_back(error->message);
      return;
    }
    if (!batch_.add_copy(kept.c_str(), path.c_str(), FileMode::KeepExisting, out_ptr(error))) {
      result_.failed.push_back(error->message);
      return;
    }
    staged_.push_back({file, rel, mode_t(st.st_mode & 07777)});
    if (staged_.size() >= BATCH_FILES) commit();
  }

  void commit()
  {
    std::set<std::string> failed;
    batch_.commit([&](const std::string &path, const char *message) {
      failed.insert(path);
      GCharPtr shown(g_filename_display_name(path.c_str()));
      result_.failed.push_back(std::string("'") + shown.get() + "': " + message);
    });
    for (const Staged &each : staged_) {
      std::string path = theme_.theme_dir + "/" + each.rel;
      if (failed.count(path)) continue;
      GErrorPtr error;
      if (!set_mode(path, each.mode, out_ptr(error))) {
        result_.failed.push_back(error->message);
        continue;
      }
      forget(store_ + "/files/" + each.rel, store_ + "/files");
      forget(store_ + "/saved/" + each.rel, store_ + "/saved");
      result_.done.push_back(each.file);
    }
    staged_.clear();
  }

 private:
  /* Files staged at once: each holds a descriptor until the batch is put in place. */
  static constexpr size_t BATCH_FILES = 64;
  struct Staged {
    const KeptFile *file;
    std::string rel;
    mode_t mode;
  };
  const KeptTheme &theme_;
  const std::string &store_;
  RestoreResult &result_;
  OutputBatch batch_;
  std::vector<Staged> staged_;
};

/* A file of the user's copy: its own original put back, or removed. */
gboolean restore_copy_file(const KeptTheme &theme, const std::string &store,
                           const std::string &rel, GError **error)
{
  std::string path = theme.overlay_root + "/" + rel;
  std::string kept = store + "/overlay-kept/" + rel;
  struct stat st;
  if (g_lstat(kept.c_str(), &st) == 0) {
    if (!folder_unchanged(path, error) || !put_back(kept, store + "/overlay-kept", path, error))
      return FALSE;
  } else if (g_lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    GCharPtr shown(g_filename_display_name(path.c_str()));
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_ISDIR, "'%s' is a folder now, not removed",
                shown.get());
    return FALSE;
  } else if (is_real_folder(dirname_of(path))) {
    if (!folder_unchanged(path, error)) return FALSE;
    if (g_unlink(path.c_str()) != 0 && errno != ENOENT)
      return set_errno_error(error, errno, "Could not remove", path);
    remove_empty_folders(dirname_of(path), theme.overlay_root);
  }
  forget(store + "/overlay-files/" + rel, store + "/overlay-files");
  return TRUE;
}

/* Once nothing is left to put back the store forgets the theme, but for
   the record of a user's copy that is still the one ikonel made. */
void forget_store_if_empty(const std::string &store)
{
  for (const char *folder : {"/files", "/overlay-files", "/overlay-kept"})
    if (has_entries(store + folder)) return;
  std::vector<std::string> digests;
  list_entries(store + "/saved", "", digests);
  for (const std::string &rel : digests) forget(store + "/saved/" + rel, store + "/saved");
  for (const char *folder : {"files", "overlay-files", "overlay-kept", "saved"})
    g_rmdir((store + "/" + folder).c_str());
  std::string copy, made;
  if (read_record(store + "/overlay", copy) && read_record(store + "/overlay-made", made) &&
      folder_id(copy) == made)
    return;
  for (const char *record : {"theme", "overlay", "overlay-made"})
    g_unlink((store + "/" + record).c_str());
  g_rmdir(store.c_str());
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

/* The name of a file below the theme folder or below its copy. */
bool name_in(const KeptTheme &theme, const KeptFile &file, std::string &rel)
{
  return relative_below(file.overlay ? theme.overlay_root : theme.theme_dir, file.path, rel);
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
    g_warning("The saved file '%s' is not recorded: %s", file.c_str(), error->message);
    return;
  }
  Place place = place_of(theme_real, theme_dir, file, rel);
  if (place == Place::NEITHER) {
    g_warning("'%s' is not in the theme '%s' nor in its copy", file.c_str(), theme_dir.c_str());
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
  if (!ok) g_warning("The saved file '%s' is not recorded: %s", file.c_str(), error->message);
}

void note_overlay_file(const std::string &theme_dir, const std::string &overlay_file)
{
  note_saved_file(theme_dir, overlay_file);
}

bool prepare_user_copy(const std::string &theme_dir, std::string &refusal)
{
  const std::string root = overlay_root(theme_dir);
  const std::string shown = shown_path(root);
  const std::string todo = ", not a copy made by ikonel: remove or rename it to save into your "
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
    if (read_record(store + "/overlay", recorded) && recorded == root &&
        read_record(store + "/overlay-made", made) && made == folder_id(root))
      return true;
    refusal = shown + " is a folder that ikonel did not make: rename it to save into your own "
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

bool changed_since_save(const KeptTheme &theme, const KeptFile &file)
{
  std::string rel, saved;
  if (!name_in(theme, file, rel)) return false;
  std::string store = theme_store(theme.theme_dir);
  std::string record = store + (file.overlay ? "/overlay-files/" : "/saved/") + rel;
  /* what no save recorded (a save that stopped before this file) is no change */
  if (!read_record(record, saved) || saved.empty()) return false;
  std::string now = entry_digest(file.path);
  return !now.empty() && now != saved;
}

void restore_kept_files(const KeptTheme &theme, const std::vector<const KeptFile *> &files,
                        bool even_if_changed, RestoreResult &result)
{
  const std::string store = theme_store(theme.theme_dir);
  /* a copy swapped for a link, or for another folder, is not ikonel's to empty */
  bool copy_sound = !theme.overlay_root.empty() && folder_id(theme.overlay_root) == theme.overlay_id;
  bool copy_refused = false;
  OriginalsBack back(theme, store, result);
  for (const KeptFile *file : files) {
    std::string rel;
    GErrorPtr error;
    if (!name_in(theme, *file, rel)) {
      GCharPtr shown(g_filename_display_name(file->path.c_str()));
      result.failed.push_back(std::string("'") + shown.get() + "' is not in the theme");
      continue;
    }
    if (file->overlay && !copy_sound) {
      if (!copy_refused) {
        struct stat st;
        bool link = g_lstat(theme.overlay_root.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        result.failed.push_back(
            shown_path(theme.overlay_root) +
            (link ? " is a link now, not the copy ikonel made: nothing behind it was removed."
                  : " is not the copy ikonel made any more: nothing in it was removed."));
        copy_refused = true;
      }
      continue;
    }
    if (!even_if_changed && changed_since_save(theme, *file)) {
      result.changed.push_back(file);
      continue;
    }
    if (!file->overlay) {
      back.add(file, rel);
      continue;
    }
    if (restore_copy_file(theme, store, rel, out_ptr(error)))
      result.done.push_back(file);
    else
      result.failed.push_back(error->message);
  }
  back.commit();
  forget_store_if_empty(store);
}

gboolean restore_kept_file(const KeptTheme &theme, const KeptFile &file, GError **error)
{
  RestoreResult result;
  restore_kept_files(theme, {&file}, true, result);
  if (result.failed.empty()) return TRUE;
  g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, result.failed[0].c_str());
  return FALSE;
}
