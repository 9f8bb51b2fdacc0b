/* Putting back what the store of originals holds: the originals written
   back in batches with one flush each, the files of the user's copy removed
   or given back their own originals, and the store tidied once at the end. */
#include <errno.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "io/file_output.h"
#include "io/originals.h"
#include "io/store_files.h"
#include "util/glib_holders.h"

namespace {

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
  gboolean done =
      already_in_place(kept, st, path) ||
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

gboolean put_back_original(const KeptTheme &theme, const std::string &store, const std::string &rel,
                           GError **error)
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
gboolean restore_copy_file(const KeptTheme &theme, const std::string &store, const std::string &rel,
                           GError **error)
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
      is_folder_of_id(copy, made))
    return;
  for (const char *record : {"theme", "overlay", "overlay-made"})
    g_unlink((store + "/" + record).c_str());
  g_rmdir(store.c_str());
}
/* The name of a file below the theme folder or below its copy. */
bool name_in(const KeptTheme &theme, const KeptFile &file, std::string &rel)
{
  return relative_below(file.overlay ? theme.overlay_root : theme.theme_dir, file.path, rel);
}
}  // namespace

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
  bool copy_sound =
      !theme.overlay_root.empty() && is_folder_of_id(theme.overlay_root, theme.overlay_id);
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
