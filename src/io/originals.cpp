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

#include "io/file_output.h"
#include "io/safe_read.h"
#include "io/store_files.h"
#include "io/user_dirs.h"
#include "util/glib_holders.h"

namespace {

/* The store of a theme, made with its record the first time. */
gboolean open_store(const std::string &theme_real, std::string &store, GError **error)
{
  // The store folder's name comes from the theme's real path, so theme_real has to be resolved
  // already: sound_theme works the name out again from the recorded path and rejects a store where
  // the two differ.
  store = theme_store(theme_real);
  return write_record(store + "/theme", theme_real, error);
}
/* Folders whose real place was looked up, for the many files of one folder. */
class FolderCheck {
 public:
  // root must be a real path without links, as inside compares it with what realpath returns.
  explicit FolderCheck(std::string root) : root_(std::move(root)) {}
  /* The folder of root/rel is root or lies inside it, on disk. */
  bool inside(const std::string &rel)
  {
    // The name itself is checked before the disk is asked: an absolute name, or one with a ".."
    // part such as "a/../../b", is refused even where it would lead back into root.
    if (g_path_is_absolute(rel.c_str())) return false;
    GStrvPtr parts(g_strsplit(rel.c_str(), "/", -1));
    for (gchar **part = parts.get(); *part; ++part)
      if (g_strcmp0(*part, "..") == 0) return false;
    // Only the folder is resolved, not the last name, so a file that is itself a link is judged by
    // where the link lies. For "48/apps/a.png" the folder root/48/apps is looked up once, and
    // "48/apps/b.png" then gets its answer from seen_.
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
    // An answer is never looked up again, so an object should live no longer than one pass over a
    // store, as in read_store.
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
  // The recorded path has to equal its own real path: a record that reaches the theme through a
  // link is refused, even when the theme is there.
  std::string real;
  if (!g_path_is_absolute(theme_dir.c_str()) || !real_path(theme_dir, real, nullptr) ||
      real != theme_dir || !is_real_folder(theme_dir))
    return false;
  if (!g_file_test((theme_dir + "/index.theme").c_str(), G_FILE_TEST_IS_REGULAR)) return false;
  // A theme record copied into another store folder fails here, because the key worked out from
  // its path names a different folder.
  return theme_store(theme_dir) == store;
}

/* The theme of one store folder with what it can put back; records that
   fail their checks are counted in left_out. */
bool read_store(const std::string &store, KeptTheme &theme, int &left_out)
{
  // A store whose theme fails its checks counts as one record left out, however many files it
  // holds. A false from the last line, on the other hand, means only that there is nothing to
  // list.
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

  // A file of the copy can be in both folders, once as written by a save and once with its own
  // original kept. The set makes one entry of it: a and b in one folder with b and c in the other
  // give three files, not four.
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
    // The recorded folder must be the one overlay_root gives now, and the id of the folder must be
    // on record too. If either fails, the whole copy is dropped and each of its entries counted,
    // while the files of the theme itself stay listed.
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

KeptOriginals::KeptOriginals(std::string theme_dir) : theme_dir_(std::move(theme_dir)) {}

gboolean KeptOriginals::resolve(GError **error)
{
  // A filled theme_real_ marks the lookup as done, and the copy is looked up only along with it. A
  // copy made after the first add or note_saved of this object is therefore not seen by it, so
  // prepare_user_copy has to come first. A missing copy is no error.
  if (!theme_real_.empty()) return TRUE;
  if (!real_path(theme_dir_, theme_real_, error)) return FALSE;
  if (!real_path(overlay_root(theme_dir_), copy_real_, nullptr)) copy_real_.clear();
  return TRUE;
}

/* Which of the theme's folders holds path, and its name relative to that
   folder, keyed by where the file really is (a folder listed through a
   link and the folder itself share one original). */
KeptOriginals::Place KeptOriginals::place_of(const std::string &path, std::string &rel)
{
  // The folder is resolved and the name put back after it. With the theme at /t and /t/48 a link
  // to /t/large, the file /t/48/a.png gets the name "large/a.png"; a file directly in /t is just
  // its own name. A folder that cannot be resolved counts as NEITHER, and rel then means nothing
  // to the caller.
  const std::string folder = dirname_of(path);
  auto found = folders_.find(folder);
  if (found == folders_.end()) {
    std::string real, below;
    Place place = Place::NEITHER;
    if (real_path(folder, real, nullptr)) {
      if (real == theme_real_ || relative_below(theme_real_, real, below))
        place = Place::THEME;
      else if (!copy_real_.empty() &&
               (real == copy_real_ || relative_below(copy_real_, real, below)))
        place = Place::COPY;
    }
    found = folders_.emplace(folder, std::make_pair(place, below)).first;
  }
  const std::string name = basename_of(path);
  rel = found->second.second.empty() ? name : found->second.second + "/" + name;
  return found->second.first;
}

gboolean KeptOriginals::add(const std::string &file, GError **error)
{
  if (!resolve(error)) return FALSE;
  std::string path = g_path_is_absolute(file.c_str()) ? file : theme_dir_ + "/" + file;

  struct stat st;
  if (g_lstat(path.c_str(), &st) != 0) {
    // A file that is not there yet has nothing to lose, so the save may go on and create it.
    if (errno == ENOENT) return TRUE;
    return set_errno_error(error, errno, "Could not read", path);
  }
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return check_regular_file(path.c_str(), error);

  std::string rel;
  Place place = place_of(path, rel);
  if (place == Place::NEITHER) {
    GCharPtr shown(g_filename_display_name(path.c_str()));
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "'%s' is not inside the theme's folder",
                shown.get());
    return FALSE;
  }
  // The store is opened only once a file is known to exist and to belong to the theme or its copy,
  // so a refused path leaves no store behind.
  if (store_.empty() && !open_store(theme_real_, store_, error)) return FALSE;
  struct stat kept_st;
  /* in the copy, what ikonel wrote itself is no original */
  if (place == Place::COPY && g_lstat((store_ + "/overlay-files/" + rel).c_str(), &kept_st) == 0)
    return TRUE;
  // On a second save, path holds what the first save wrote. Keeping that in place of the earlier
  // entry would lose the true original.
  std::string kept = store_ + (place == Place::THEME ? "/files/" : "/overlay-kept/") + rel;
  if (g_lstat(kept.c_str(), &kept_st) == 0) return TRUE; /* the first original stays */
  std::string kept_dir = dirname_of(kept);
  if (made_.count(kept_dir) == 0) {
    if (!make_store_folders(kept_dir, error)) return FALSE;
    made_.insert(kept_dir);
  }
  // A link is kept as a link with the same target text. A plain file gets a second name if it can;
  // when linkat fails, as it does across file systems, the last branch copies it. Both names share
  // one content, so the file must later be replaced by rename: writing into it in place would
  // change the kept original too.
  if (S_ISLNK(st.st_mode)) {
    std::string target;
    if (!read_link(path, target, error) || !place_link(target, kept, error)) return FALSE;
  } else if (st.st_nlink == 1 && st.st_uid == geteuid() &&
             linkat(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), 0) == 0) {
    /* only the file looked at, not one that took its name meanwhile */
    if (g_lstat(kept.c_str(), &kept_st) != 0 || kept_st.st_ino != st.st_ino ||
        kept_st.st_dev != st.st_dev) {
      // linkat takes whatever bears the name at that moment. If inode or device differ from the
      // file examined above, the new name is removed and the caller gets an error instead of a
      // wrong original.
      g_unlink(kept.c_str());
      return set_errno_error(error, EAGAIN, "Could not keep", path);
    }
    // Only second names are remembered here, since not_replaced has nothing to undo for a copy or
    // a kept link.
    linked_[path] = kept;
  } else if (!copies_.add_copy_with_bits(path.c_str(), kept.c_str(), st.st_mode & 07777, error)) {
    return FALSE;
  }
  // A new name in a folder is sure to outlast a crash only once the folder itself is flushed,
  // which commit does once per folder: 200 files in two folders cost two folder flushes.
  unsynced_.insert(kept_dir);
  added_.emplace_back(path, kept);
  return TRUE;
}

void KeptOriginals::commit(
    const std::function<void(const std::string &file, const char *message)> &failed)
{
  // A file whose copy failed is not reported again when the flush of its folder fails as well.
  std::set<std::string> lost; /* kept paths not on disk */
  // The copies go first, so that the folder flushes below cover their names. The batch knows only
  // the kept paths; added_ leads back to the file that the caller asked about.
  copies_.commit([&](const std::string &kept, const char *message) {
    lost.insert(kept);
    for (const auto &[file, at] : added_)
      if (at == kept) failed(file, message);
  });
  for (const std::string &folder : unsynced_) {
    GErrorPtr error;
    if (sync_path(folder, O_DIRECTORY, out_ptr(error))) continue;
    for (const auto &[file, kept] : added_)
      if (dirname_of(kept) == folder && lost.insert(kept).second) failed(file, error->message);
  }
  // The object can take another round of add and commit. linked_ stays, because not_replaced is
  // called after the commit, when a replacement has failed.
  unsynced_.clear();
  added_.clear();
}

void KeptOriginals::not_replaced(const std::string &file)
{
  // The key is the absolute path that add worked out, so file has to be given in that form to be
  // found.
  auto found = linked_.find(file);
  if (found == linked_.end()) return;
  // The same inode under both names means the file was never replaced, and removing the kept name
  // leaves the file untouched. If they differ, the kept name is the only one left for the old
  // content and stays.
  struct stat a, b;
  if (g_lstat(file.c_str(), &a) == 0 && g_lstat(found->second.c_str(), &b) == 0 &&
      a.st_ino == b.st_ino && a.st_dev == b.st_dev)
    g_unlink(found->second.c_str());
  linked_.erase(found);
}

void KeptOriginals::note_saved(const std::string &file, const std::string &digest)
{
  std::string rel;
  GErrorPtr error;
  if (!resolve(out_ptr(error))) {
    g_message("The saved file '%s' is not recorded: %s", file.c_str(), error->message);
    return;
  }
  Place place = place_of(file, rel);
  if (place == Place::NEITHER) {
    g_message("'%s' is not in the theme '%s' nor in its copy", file.c_str(), theme_dir_.c_str());
    return;
  }
  if (store_.empty() && !open_store(theme_real_, store_, out_ptr(error))) {
    g_message("The saved file '%s' is not recorded: %s", file.c_str(), error->message);
    return;
  }
  /* a file that had no original has nothing to put back */
  struct stat st;
  if (place == Place::THEME && g_lstat((store_ + "/files/" + rel).c_str(), &st) != 0) return;
  // A mark in /overlay-files makes add treat the file as ikonel's own from then on, so in the copy
  // add has to come before this call, or an original there would not be kept. In the theme the
  // order matters as well: without an entry in /files no mark is written.
  const std::string mark = store_ + (place == Place::THEME ? "/saved/" : "/overlay-files/") + rel;
  const std::string folder = dirname_of(mark);
  gboolean ok = made_.count(folder) || make_store_folders(folder, out_ptr(error));
  if (ok) {
    made_.insert(folder);
    ok = write_mark(mark, digest, out_ptr(error), true);
  }
  if (!ok) g_message("The saved file '%s' is not recorded: %s", file.c_str(), error->message);
}

gboolean keep_original(const std::string &theme_dir, const std::string &file, GError **error)
{
  KeptOriginals originals(theme_dir);
  if (!originals.add(file, error)) return FALSE;
  gboolean kept = TRUE;
  originals.commit([&](const std::string &, const char *message) {
    // commit may report more than once, but a GError may be set only once, so the first reason is
    // the one returned.
    if (kept) g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, message);
    kept = FALSE;
  });
  return kept;
}

void note_saved_file(const std::string &theme_dir, const std::string &file)
{
  // The digest is taken from the file as it is on disk now, so the call belongs after the new file
  // is in place.
  KeptOriginals(theme_dir).note_saved(file, entry_digest(file));
}

void note_saved_files(const std::string &theme_dir, const std::vector<std::string> &files)
{
  KeptOriginals originals(theme_dir);
  for (const std::string &file : files) originals.note_saved(file, entry_digest(file));
}

void note_overlay_file(const std::string &theme_dir, const std::string &overlay_file)
{
  note_saved_file(theme_dir, overlay_file);
}

bool prepare_user_copy(const std::string &theme_dir, std::string &refusal, bool only_check)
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
    // The path alone does not prove whose folder it is: the recorded id must fit the folder there
    // now, so another folder put in the place of ikonel's copy is refused.
    store = theme_store(theme_real);
    if (store_root_sound() && read_record(store + "/overlay", recorded) && recorded == root &&
        read_record(store + "/overlay-made", made) && is_folder_of_id(root, made))
      return true;
    refusal = shown +
              " is a folder that ikonel did not make: rename it to save into your own "
              "copy.";
    return false;
  }
  // errno is still that of the g_lstat above, as each path through the block before returns.
  if (errno != ENOENT) {
    refusal = shown + " cannot be read: " + g_strerror(errno) + ".";
    return false;
  }
  /* the user's icons folder is the user's to place; the copy in it is ikonel's */
  std::string parent = dirname_of(root);
  if (only_check) {
    // Climbs to the nearest folder that exists, since a real save would make the missing ones
    // below it. If neither icons nor share exists in ~/.local/share/icons, ~/.local is the one
    // tested; making an entry there needs both write and search permission.
    std::string at = parent;
    while (g_lstat(at.c_str(), &st) != 0 && errno == ENOENT && at != "/") at = dirname_of(at);
    if (access(at.c_str(), W_OK | X_OK) == 0) return true;
    refusal = shown + " cannot be made: " + g_strerror(errno) + ".";
    return false;
  }
  // The parents may exist already, but the copy itself may not: g_mkdir fails if something took
  // the name since the check, so only a folder made here is recorded as ikonel's.
  if (g_mkdir_with_parents(parent.c_str(), 0755) != 0 || g_mkdir(root.c_str(), 0755) != 0) {
    refusal = shown + " cannot be made: " + g_strerror(errno) + ".";
    return false;
  }
  if (!open_store(theme_real, store, out_ptr(error)) ||
      !write_record(store + "/overlay", root, out_ptr(error)) ||
      !write_record(store + "/overlay-made", folder_id(root), out_ptr(error))) {
    // The id can be recorded only once the folder exists, so a failed record has to undo the
    // folder. Left behind, it would be refused by the next save as one that ikonel did not make.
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
  // A store that does not exist yet gives no folder to read: the list is empty and nothing is
  // counted as left out.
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
    // Only the presence of entries is looked at and no record is checked, so this can be true
    // while kept_themes lists nothing, for example after the theme was removed. /saved is not
    // asked, as it holds marks and no originals.
    for (const char *folder : {"/files", "/overlay-files", "/overlay-kept"})
      if (has_entries(store + folder)) return true;
  }
  return false;
}

void tidy_theme_store(const std::string &theme_dir)
{
  std::string real;
  if (!store_root_sound() || !real_path(theme_dir, real, nullptr)) return;
  remove_store_temporaries(theme_store(real));
}
