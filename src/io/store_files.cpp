/* The store's files, never through a link. */
#include "io/store_files.h"

#include <algorithm>

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/file_output.h"
#include "io/safe_read.h"
#include "io/user_dirs.h"
#include "util/glib_holders.h"

namespace {

/* The longest part of a theme's name that its store folder's name takes. */
constexpr size_t STORE_NAME_BYTES = 64;
/* A store record (a path, a digest) is never longer. */
constexpr gsize RECORD_LIMIT = 64 * 1024;
/* The prefix of every temporary name written in the store or a theme. */
constexpr char TEMP_PREFIX[] = ".ikonel-";

std::string joined(const std::string &folder, const char *name)
{
  GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
  return path.get();
}

}  // namespace

// Returns FALSE so that a caller can fail in one statement. The errno comes in as an argument
// because cleanup such as g_unlink may overwrite it: a caller that cleans up first saves it
// beforehand.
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

// Resolves through the file system, so path must exist; on failure real keeps what it held.
gboolean real_path(const std::string &path, std::string &real, GError **error)
{
  char *resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return set_errno_error(error, errno, "Could not resolve", path);
  real = resolved;
  // realpath allocates with malloc, so this is free and not g_free.
  free(resolved);
  return TRUE;
}

// Compares text alone: nothing is looked up on disk and no link is resolved, so both paths must be
// spelled the same way. With folder "/a/b", "/a/b/c/d" gives rel "c/d", while "/a/bc" fails on the
// slash that ends the prefix. The folder itself is not below itself, and rel changes only on
// success.
bool relative_below(const std::string &folder, const std::string &path, std::string &rel)
{
  // The root already ends in its slash; a second one would make a prefix "//" that no ordinary
  // path starts with.
  std::string prefix = folder == "/" ? folder : folder + "/";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  rel = path.substr(prefix.size());
  return true;
}

bool is_real_folder(const std::string &path)
{
  struct stat st;
  return g_lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The id is "device:inode", with ":seconds.nanoseconds" of birth added where the file system
// reports one, so it holds one colon or two. A link or a missing folder gives an empty id.
std::string folder_id(const std::string &path)
{
  struct stat st;
  if (g_lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  std::string id = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  /* an inode freed by a removed folder is soon given to a new one: its birth tells them apart */
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME))
    id += ":" + std::to_string(sx.stx_btime.tv_sec) + "." + std::to_string(sx.stx_btime.tv_nsec);
  return id;
}

// An old id "2049:77" matches a folder that is now "2049:77:1700.5", but not "2049:771:1700.5",
// since the colon after the inode is compared too. An empty id matches nothing, not even a missing
// folder.
bool is_folder_of_id(const std::string &path, const std::string &id)
{
  const std::string now = folder_id(path);
  if (id.empty() || now.empty()) return false;
  if (now == id) return true;
  /* an id recorded before births were kept names device and inode alone */
  return std::count(id.begin(), id.end(), ':') == 1 && now.compare(0, id.size() + 1, id + ":") == 0;
}

std::string shown_path(const std::string &path)
{
  std::string rel, home = home_folder();
  // The temporary "~/" string lives until the whole declaration is done, so its c_str() is still
  // valid while the display name is made.
  GCharPtr shown(g_filename_display_name(relative_below(home, path, rel) ? ("~/" + rel).c_str()
                                                                         : path.c_str()));
  return shown.get();
}

std::string store_root(void)
{
  return joined(joined(user_data_folder(), "ikonel"), "originals");
}

/* Named for people who look into it; the hash keeps two themes of one name apart. */
std::string theme_store(const std::string &theme_real)
{
  // The hash is of the whole path, so the caller must pass the resolved one: a theme reached
  // through a link would otherwise get a second store. Changing the hash, its 16 digits or the cut
  // of the name would leave existing stores unfound.
  GCharPtr sum(g_compute_checksum_for_string(G_CHECKSUM_SHA256, theme_real.c_str(), -1));
  std::string name = basename_of(theme_real).substr(0, STORE_NAME_BYTES);
  return store_root() + "/" + name + "-" + std::string(sum.get(), 16);
}

// A folder that does not exist yet counts as sound, because make_store_folders can still create
// it. The data folder above these two is not examined.
bool store_root_sound(void)
{
  for (const std::string &folder : {dirname_of(store_root()), store_root()}) {
    struct stat st;
    if (g_lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

gboolean make_store_folders(const std::string &folder, GError **error)
{
  const std::string base = user_data_folder();
  std::string rel;
  if (!relative_below(base, folder, rel)) {
    GCharPtr shown(g_filename_display_name(folder.c_str()));
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "'%s' is not in the data folder",
                shown.get());
    return FALSE;
  }
  /* the data folder itself is the user's to place, links and all */
  if (g_mkdir_with_parents(base.c_str(), 0700) != 0)
    return set_errno_error(error, errno, "Could not create", base);
  std::string path = base;
  GStrvPtr parts(g_strsplit(rel.c_str(), "/", -1));
  // One level at a time, so that each existing level can be checked for being a link;
  // g_mkdir_with_parents would walk straight through one.
  for (gchar **part = parts.get(); *part; ++part) {
    if (**part == '\0') continue;
    path += "/";
    path += *part;
    // Creating first and examining only on EEXIST copes with another process that makes the same
    // folder meanwhile.
    if (g_mkdir(path.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return set_errno_error(error, errno, "Could not create", path);
    if (!is_real_folder(path)) {
      GCharPtr shown(g_filename_display_name(path.c_str()));
      g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL,
                  "'%s' is a link or a file, not a folder: the store of originals is not "
                  "written through it",
                  shown.get());
      return FALSE;
    }
  }
  return TRUE;
}

// The lstat comes first because read_regular_file follows links. On FALSE, text is left as it was.
gboolean read_record(const std::string &path, std::string &text)
{
  struct stat st;
  if (g_lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
  return read_regular_file(path.c_str(), RECORD_LIMIT, text, nullptr);
}

gboolean write_record(const std::string &path, const std::string &text, GError **error)
{
  std::string old;
  // An unchanged record is not rewritten.
  if (read_record(path, old) && old == text) return TRUE;
  if (!make_store_folders(dirname_of(path), error)) return FALSE;
  return write_data_file(path.c_str(), text.data(), text.size(), FileMode::Default, error);
}

// Writes a temporary file beside path and renames it over path, so a reader finds the old mark or
// the whole new one. folder_made skips the walk over the folders; pass true only when the parent
// already exists.
gboolean write_mark(const std::string &path, const std::string &text, GError **error,
                    bool folder_made)
{
  std::string dir = dirname_of(path);
  if (!folder_made && !make_store_folders(dir, error)) return FALSE;
  std::string temp = dir + "/" + TEMP_PREFIX + std::to_string(getpid()) + "-mark-XXXXXX";
  // g_mkstemp_full replaces the X's inside temp itself, so from here on temp is the real name to
  // unlink or rename.
  Fd out{g_mkstemp_full(&temp[0], O_WRONLY | O_CLOEXEC, 0600)};
  if (out.fd < 0) return set_errno_error(error, errno, "Could not create a file in", dir);
  size_t written = 0;
  // A write may take fewer bytes than asked, or be interrupted by a signal before it takes any.
  while (written < text.size()) {
    ssize_t n = write(out.fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      g_unlink(temp.c_str());
      return set_errno_error(error, saved, "Could not write", temp);
    }
    written += size_t(n);
  }
  if (g_rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    g_unlink(temp.c_str());
    return set_errno_error(error, saved, "Could not write", path);
  }
  return TRUE;
}

// Adds to out, in the order the directory gives them, the files and links below folder, as paths
// that start with prefix. A link to a folder is listed and not entered; an empty folder leaves no
// trace. Start with an empty prefix: "a/b.png" then comes from the inner call with prefix "a".
void list_entries(const std::string &folder, const std::string &prefix,
                  std::vector<std::string> &out)
{
  if (!is_real_folder(folder)) return;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  if (!dir) return;
  while (const char *name = g_dir_read_name(dir.get())) {
    if (g_str_has_prefix(name, TEMP_PREFIX)) continue;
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

// The process number in a temporary's name is not looked at, so this must not run while another
// save writes here: its unfinished files would go too.
void remove_store_temporaries(const std::string &folder)
{
  if (!is_real_folder(folder)) return;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  std::vector<std::string> left, below;
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) {
    std::string path = folder + "/" + name;
    struct stat st;
    if (g_lstat(path.c_str(), &st) != 0) continue;
    if (g_str_has_prefix(name, TEMP_PREFIX) && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
      left.push_back(path);
    else if (S_ISDIR(st.st_mode))
      below.push_back(path);
  }
  // Deleting waits until the listing is done, since removing entries while a directory is being
  // read may upset the reading.
  for (const std::string &path : left) g_unlink(path.c_str());
  for (const std::string &path : below) remove_store_temporaries(path);
}

// Follows the rules of list_entries but stops at the first hit: a tree of empty folders and
// temporaries has no entries.
bool has_entries(const std::string &folder)
{
  if (!is_real_folder(folder)) return false;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) {
    if (g_str_has_prefix(name, TEMP_PREFIX)) continue;
    std::string path = folder + "/" + name;
    struct stat st;
    if (g_lstat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && has_entries(path)))
      return true;
  }
  return false;
}

// A link is digested as its own text, so one to "a.png" hashes "link:a.png" whatever the target
// holds. Permissions are not part of the digest. Empty means that path could not be looked at.
std::string entry_digest(const std::string &path)
{
  struct stat st;
  if (g_lstat(path.c_str(), &st) != 0) return std::string();
  GChecksum *sum = g_checksum_new(G_CHECKSUM_SHA256);
  if (S_ISLNK(st.st_mode)) {
    std::string text;
    g_checksum_update(sum, reinterpret_cast<const guchar *>("link:"), 5);
    if (read_link(path, text, nullptr))
      g_checksum_update(sum, reinterpret_cast<const guchar *>(text.data()), text.size());
  } else if (S_ISREG(st.st_mode)) {
    // Should the file be swapped after the lstat, O_NOFOLLOW refuses a link and O_NONBLOCK keeps a
    // FIFO from holding the open.
    Fd in{g_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0)};
    guchar buffer[64 * 1024];
    ssize_t n;
    while (in.fd >= 0 &&
           ((n = read(in.fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0) g_checksum_update(sum, buffer, gssize(n));
  } else {
    g_checksum_update(sum, reinterpret_cast<const guchar *>("other"), 5);
  }
  // The string belongs to the checksum, so it is copied before the checksum is freed.
  std::string digest = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return digest;
}

// symlink cannot replace an existing entry, so the link is made under a temporary name and renamed
// over path. A name already taken draws a new random one, up to 100 times; any other error ends at
// once.
gboolean place_link(const std::string &text, const std::string &path, GError **error)
{
  std::string dir = dirname_of(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    GCharPtr tmp(
        g_strdup_printf("%s/%s%d-%08x", dir.c_str(), TEMP_PREFIX, int(getpid()), g_random_int()));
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

// Works on an open descriptor, so the mode is compared and changed on the same file, and a link is
// refused. The file must be readable to be opened.
gboolean set_mode(const std::string &path, mode_t mode, GError **error)
{
  Fd file{g_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0)};
  if (file.fd < 0) return set_errno_error(error, errno, "Could not open", path);
  struct stat st;
  int failed = 0;
  if (fstat(file.fd, &st) != 0)
    failed = errno;
  else if ((st.st_mode & 07777) != mode && fchmod(file.fd, mode) != 0)
    failed = errno;
  return failed ? set_errno_error(error, failed, "Could not set the permissions of", path) : TRUE;
}

// The mode is set after the copy is in place, so FALSE can also mean that the new contents are
// there with another mode.
gboolean copy_with_mode(const std::string &from, const std::string &to, mode_t mode, GError **error)
{
  return copy_file_atomic(from.c_str(), to.c_str(), FileMode::KeepExisting, error) &&
         set_mode(to, mode, error);
}

// flags adds to a read-only open, such as O_DIRECTORY for a folder. A rename is recorded in the
// folder, so making one last takes a sync of the folder as well as of the file.
gboolean sync_path(const std::string &path, int flags, GError **error)
{
  Fd file{g_open(path.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0)};
  if (file.fd < 0) return set_errno_error(error, errno, "Could not open", path);
  return fsync(file.fd) != 0 ? set_errno_error(error, errno, "Could not write", path) : TRUE;
}

// Climbs from folder up to and including last. With last "/s/a" and folder "/s/a/b/c" it tries c,
// b, then a. A folder outside last is left alone.
void remove_empty_folders(std::string folder, const std::string &last)
{
  std::string rel;
  while (folder == last || relative_below(last, folder, rel)) {
    // rmdir refuses a folder that still holds something, and that refusal ends the climb.
    if (g_rmdir(folder.c_str()) != 0) return;
    if (folder == last) return;
    folder = dirname_of(folder);
  }
}
