/* Writing icon files atomically: PNGs from a picture, SVG copies and data files. */
#include "io/file_output.h"

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "io/safe_read.h"
#include "util/glib_holders.h"

namespace {

/* Named temporaries are ".ikonel-<pid>-XXXXXX": short whatever the icon's
   name, hidden, without an icon's suffix, and telling which process made
   them, so that one left by a killed process can be told from one in use. */
constexpr char TEMP_PREFIX[] = ".ikonel-";

void set_errno_error(GError **error, int saved_errno, const char *format, const char *path)
{
  GCharPtr display(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved_errno), format, display.get(),
              g_strerror(saved_errno));
}

/* The umask as the kernel tells it: setting it to read it back would, for
   that moment, give every file that another thread makes the wrong mode. */
mode_t current_umask()
{
  GCharPtr status;
  if (g_file_get_contents("/proc/self/status", out_ptr(status), nullptr, nullptr))
    if (const char *line = strstr(status.get(), "\nUmask:"))
      return mode_t(strtoul(line + 7, nullptr, 8)) & 0777;
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

mode_t default_mode()
{
  static const mode_t mode = 0666 & ~current_umask();
  return mode;
}

/* Removes the named temporaries that processes which no longer run left in
   folder, as a kill in the middle of a save leaves them. */
void remove_stale_temporaries(const std::string &folder)
{
  Fd dir{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return;
  GDirPtr listing(g_dir_open(folder.c_str(), 0, nullptr));
  while (const char *name = listing ? g_dir_read_name(listing.get()) : nullptr) {
    if (!g_str_has_prefix(name, TEMP_PREFIX)) continue;
    char *end = nullptr;
    long pid = strtol(name + sizeof TEMP_PREFIX - 1, &end, 10);
    if (pid <= 0 || *end != '-' || pid == getpid()) continue;
    if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat entry;
    if (fstatat(dir.fd, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISREG(entry.st_mode) || S_ISLNK(entry.st_mode)))
      unlinkat(dir.fd, name, 0);
  }
}

/* A name for a named temporary in folder that nothing has yet. */
std::string temp_template(const std::string &folder)
{
  return folder + "/" + TEMP_PREFIX + std::to_string(getpid()) + "-XXXXXX";
}

}  // namespace

gboolean sync_folder(const std::string &folder, GError **error)
{
  Fd dir{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0 || (fsync(dir.fd) != 0 && errno != EINVAL)) {
    set_errno_error(error, errno, "Could not write the folder '%s' to disk: %s", folder.c_str());
    return FALSE;
  }
  return TRUE;
}

/* A new file beside its destination, without a name until it is complete
   where the file system allows (O_TMPFILE), else under a short named
   temporary; removed unless put in place. */
class TempFile {
 public:
  explicit TempFile(const char *dest) : dest_(dest)
  {
    GCharPtr dir(g_path_get_dirname(dest));
    folder_ = dir.get();
  }
  ~TempFile()
  {
    if (fd_ >= 0) close(fd_);
    if (!tmp_.empty()) g_unlink(tmp_.c_str());
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  const std::string &dest() const { return dest_; }
  /* Permission bits for the new file, in place of those FileMode gives. */
  void set_bits(mode_t bits) { bits_ = int(bits); }
  const std::string &folder() const { return folder_; }

  /* With KeepExisting, a file that the user may not write is refused before
     anything is written: a rename would replace it all the same. */
  gboolean open(FileMode mode, GError **error)
  {
    struct stat old;
    if (lstat(dest_.c_str(), &old) == 0) {
      replacing_ = true;
      if (S_ISREG(old.st_mode)) {
        old_ = old;
        keep_old_ = mode == FileMode::KeepExisting;
      }
    }
    if (keep_old_ && faccessat(AT_FDCWD, dest_.c_str(), W_OK, AT_EACCESS) != 0) {
      set_errno_error(error, errno, "Could not replace '%s': you may not write it (%s)",
                      dest_.c_str());
      return FALSE;
    }
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return TRUE;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      set_errno_error(error, errno, "Could not create a file in '%s': %s", folder_.c_str());
      return FALSE;
    }
    std::string tmpl = temp_template(folder_);
    fd_ = g_mkstemp_full(&tmpl[0], O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      set_errno_error(error, errno, "Could not create a file in '%s': %s", folder_.c_str());
      return FALSE;
    }
    tmp_ = tmpl;
    return TRUE;
  }

  gboolean write(const char *data, gsize length, GError **error)
  {
    while (length > 0) {
      ssize_t done = ::write(fd_, data, length);
      if (done < 0) {
        if (errno == EINTR) continue;
        set_errno_error(error, errno, "Could not write '%s': %s", dest_.c_str());
        return FALSE;
      }
      data += done;
      length -= done;
    }
    return TRUE;
  }

  gboolean write_png(GdkPixbuf *pixbuf, GError **error)
  {
    return gdk_pixbuf_save_to_callback(pixbuf, write_chunk, this, "png", error, "compression", "9",
                                       nullptr);
  }

  gboolean copy_from(const char *source, GError **error, std::string *digest = nullptr)
  {
    Fd in{open_regular_file(source, error)};
    if (in.fd < 0) return FALSE;
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(
        digest ? g_checksum_new(G_CHECKSUM_SHA256) : nullptr, g_checksum_free);
    char buf[65536];
    for (;;) {
      ssize_t got = read(in.fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        set_errno_error(error, errno, "Could not read '%s': %s", source);
        return FALSE;
      }
      if (got == 0) break;
      if (!write(buf, got, error)) return FALSE;
      if (sum) g_checksum_update(sum.get(), reinterpret_cast<const guchar *>(buf), got);
    }
    if (sum) *digest = g_checksum_get_string(sum.get());
    return TRUE;
  }

  /* Gives the file its permission bits and owner and, unless the flush is
     left for later, puts its contents on disk. */
  gboolean finish(GError **error, bool flush_now = true)
  {
    mode_t bits = bits_ >= 0 ? mode_t(bits_) : keep_old_ ? (old_.st_mode & 0777) : default_mode();
    if (fchmod(fd_, bits) != 0) {
      set_errno_error(error, errno, "Could not set the permissions of '%s': %s", dest_.c_str());
      return FALSE;
    }
    if (keep_old_ && (old_.st_uid != geteuid() || old_.st_gid != getegid()) &&
        fchown(fd_, old_.st_uid, old_.st_gid) != 0) {
      set_errno_error(error, errno,
                      "Could not replace '%s': it belongs to another user or group, which the new "
                      "file could not keep (%s)",
                      dest_.c_str());
      return FALSE;
    }
    if (flush_now) return flush(error);
    /* the disk starts on it now; flush() only waits (its errors come there) */
    sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    return TRUE;
  }

  /* Puts the contents on disk; a named temporary is closed here, a nameless
     one stays open until it gets its name. */
  gboolean flush(GError **error)
  {
    if (fdatasync(fd_) != 0) {
      set_errno_error(error, errno, "Could not write '%s': %s", dest_.c_str());
      return FALSE;
    }
    if (tmp_.empty()) return TRUE;
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
      set_errno_error(error, errno, "Could not write '%s': %s", dest_.c_str());
      return FALSE;
    }
    return TRUE;
  }

  gboolean put_in_place(GError **error)
  {
    if (tmp_.empty() && !name_nameless(error)) return FALSE;
    if (!tmp_.empty() && g_rename(tmp_.c_str(), dest_.c_str()) != 0) {
      set_errno_error(error, errno, "Could not replace '%s': %s", dest_.c_str());
      return FALSE;
    }
    tmp_.clear();
    return TRUE;
  }

 private:
  static gboolean write_chunk(const gchar *buf, gsize count, GError **error, gpointer data)
  {
    return static_cast<TempFile *>(data)->write(buf, count, error);
  }

  /* A new name is linked straight to the complete file; an old one is
     replaced through a named temporary, which lives only for the rename. */
  gboolean name_nameless(GError **error)
  {
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (!replacing_) {
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, dest_.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return close_nameless(error);
      if (errno != EEXIST) {
        set_errno_error(error, errno, "Could not write '%s': %s", dest_.c_str());
        return FALSE;
      }
    }
    for (int attempt = 0;; attempt++) {
      std::string tmpl = temp_template(folder_);
      for (size_t i = tmpl.size() - 6; i < tmpl.size(); i++)
        tmpl[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[g_random_int_range(0, 36)];
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmpl.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        tmp_ = tmpl;
        break;
      }
      if (errno != EEXIST || attempt == 100) {
        set_errno_error(error, errno, "Could not write '%s': %s", dest_.c_str());
        return FALSE;
      }
    }
    return close_nameless(error);
  }

  gboolean close_nameless(GError **error)
  {
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
      set_errno_error(error, errno, "Could not write '%s': %s", dest_.c_str());
      return FALSE;
    }
    return TRUE;
  }

  std::string dest_;
  std::string folder_;
  std::string tmp_; /* the named temporary, while there is one */
  int fd_ = -1;
  int bits_ = -1;
  bool replacing_ = false; /* something stands at dest */
  bool keep_old_ = false;  /* a regular file whose bits and owner the new one keeps */
  struct stat old_ = {};
};

namespace {

gboolean write_one(const char *path, FileMode mode, GError **error,
                   const std::function<gboolean(TempFile &, GError **)> &contents)
{
  TempFile out(path);
  remove_stale_temporaries(out.folder());
  return out.open(mode, error) && contents(out, error) && out.finish(error) &&
         out.put_in_place(error) && sync_folder(out.folder(), error);
}

}  // namespace

gboolean write_png_file(GdkPixbuf *pixbuf, const char *path, FileMode mode, GError **error)
{
  return write_one(path, mode, error,
                   [pixbuf](TempFile &out, GError **e) { return out.write_png(pixbuf, e); });
}

gboolean copy_file_atomic(const char *source, const char *path, FileMode mode, GError **error)
{
  return write_one(path, mode, error,
                   [source](TempFile &out, GError **e) { return out.copy_from(source, e); });
}

gboolean write_data_file(const char *path, const char *data, gsize length, FileMode mode,
                         GError **error)
{
  return write_one(path, mode, error, [data, length](TempFile &out, GError **e) {
    return out.write(data, length, e);
  });
}

OutputBatch::OutputBatch() = default;
OutputBatch::~OutputBatch() = default;

gboolean OutputBatch::stage(std::unique_ptr<TempFile> out, FileMode mode, GError **error,
                            const std::function<gboolean(TempFile &, GError **)> &contents)
{
  if (tidied_.insert(out->folder()).second) remove_stale_temporaries(out->folder());
  if (!out->open(mode, error) || !contents(*out, error) || !out->finish(error, false)) return FALSE;
  staged_.push_back(std::move(out));
  return TRUE;
}

gboolean OutputBatch::add_png(GdkPixbuf *pixbuf, const char *path, FileMode mode, GError **error)
{
  return stage(std::make_unique<TempFile>(path), mode, error,
               [pixbuf](TempFile &out, GError **e) { return out.write_png(pixbuf, e); });
}

gboolean OutputBatch::add_copy(const char *source, const char *path, FileMode mode, GError **error,
                               std::string *digest)
{
  return stage(
      std::make_unique<TempFile>(path), mode, error,
      [source, digest](TempFile &out, GError **e) { return out.copy_from(source, e, digest); });
}

gboolean OutputBatch::add_copy_with_bits(const char *source, const char *path, mode_t bits,
                                         GError **error)
{
  auto out = std::make_unique<TempFile>(path);
  out->set_bits(bits);
  return stage(std::move(out), FileMode::Default, error,
               [source](TempFile &out, GError **e) { return out.copy_from(source, e); });
}

void OutputBatch::drop(const std::string &path)
{
  for (size_t i = staged_.size(); i-- > 0;)
    if (staged_[i]->dest() == path) {
      staged_.erase(staged_.begin() + i);
      if (i < flushed_) --flushed_;
    }
}

gboolean OutputBatch::add_data(const char *path, const char *data, gsize length, FileMode mode,
                               GError **error)
{
  return stage(std::make_unique<TempFile>(path), mode, error,
               [data, length](TempFile &out, GError **e) { return out.write(data, length, e); });
}

void OutputBatch::flush(const std::function<void(const std::string &, const char *)> &failed)
{
  /* Every file to disk before any takes an old file's place.  Flushed one
     after another, while the disk was already writing them all, the first
     flush's journal commit covers the others too; flushing each as it was
     written would make one commit per file, each waiting for whatever
     other programs are writing.  The folders follow, likewise. */
  for (size_t i = flushed_; i < staged_.size();) {
    GErrorPtr error;
    if (staged_[i]->flush(out_ptr(error))) {
      ++i;
      continue;
    }
    failed(staged_[i]->dest(), error->message);
    staged_.erase(staged_.begin() + i);
  }
  flushed_ = staged_.size();
}

void OutputBatch::commit(const std::function<void(const std::string &, const char *)> &failed)
{
  flush(failed);
  std::vector<std::unique_ptr<TempFile>> staged;
  staged.swap(staged_);
  flushed_ = 0;
  std::set<std::string> folders;
  for (const auto &out : staged) {
    GErrorPtr error;
    if (out->put_in_place(out_ptr(error)))
      folders.insert(out->folder());
    else
      failed(out->dest(), error->message);
  }
  for (const std::string &folder : folders) {
    GErrorPtr error;
    if (sync_folder(folder, out_ptr(error))) continue;
    for (const auto &out : staged)
      if (out->folder() == folder) failed(out->dest(), error->message);
  }
}

void FailedOutputs::add(const std::string &what, const char *message)
{
  if (count++ == 0) first = what + ": " + message;
}

std::string FailedOutputs::summary() const
{
  GCharPtr head(count == 1 ? g_strdup("1 icon could not be saved.")
                           : g_strdup_printf("%d icons could not be saved.", count));
  return std::string(head.get()) + "\nThe first: " + first;
}

gboolean check_readable(const char *path, GError **error)
{
  std::string contents;
  return read_regular_file(path, TEXT_FILE_LIMIT, contents, error);
}
