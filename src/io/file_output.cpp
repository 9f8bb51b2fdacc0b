/* Writing icon files atomically: PNGs from a picture, SVG copies and data files. */
#include "io/file_output.h"

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/glib_holders.h"

namespace {

void set_errno_error(GError **error, int saved_errno, const char *format, const char *path)
{
  GCharPtr display(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved_errno), format, display.get(),
              g_strerror(saved_errno));
}

mode_t default_mode()
{
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
  }();
  return mode;
}

}  // namespace

/* A temporary file beside its destination; removed unless put in place. */
class TempFile {
 public:
  explicit TempFile(const char *dest) : dest_(dest) {}
  ~TempFile()
  {
    if (fd_ >= 0) close(fd_);
    if (!tmp_.empty()) g_unlink(tmp_.c_str());
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  const std::string &dest() const { return dest_; }
  bool replacing() const { return replacing_; }

  gboolean open(GError **error)
  {
    GCharPtr dir(g_path_get_dirname(dest_.c_str()));
    GCharPtr base(g_path_get_basename(dest_.c_str()));
    /* hidden and without the icon's suffix, so a leftover is never taken for an icon */
    GCharPtr tmpl(g_strdup_printf("%s/.%s.XXXXXX", dir.get(), base.get()));
    fd_ = g_mkstemp_full(tmpl.get(), O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      set_errno_error(error, errno, "Could not create a temporary file in '%s': %s", dir.get());
      return FALSE;
    }
    tmp_ = tmpl.get();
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

  gboolean copy_from(const char *source, GError **error)
  {
    int in = ::g_open(source, O_RDONLY | O_CLOEXEC, 0);
    if (in < 0) {
      set_errno_error(error, errno, "Could not open '%s': %s", source);
      return FALSE;
    }
    struct FdCloser {
      int fd;
      ~FdCloser() { close(fd); }
    } closer{in};
    char buf[65536];
    for (;;) {
      ssize_t got = read(in, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        set_errno_error(error, errno, "Could not read '%s': %s", source);
        return FALSE;
      }
      if (got == 0) return TRUE;
      if (!write(buf, got, error)) return FALSE;
    }
  }

  /* Gives the file its permission bits and closes it; with sync, its
     contents are on disk first when it is to replace a file. */
  gboolean finish(FileMode mode, bool sync, GError **error)
  {
    struct stat old;
    replacing_ = g_stat(dest_.c_str(), &old) == 0;
    mode_t bits =
        (mode == FileMode::KeepExisting && replacing_) ? (old.st_mode & 0777) : default_mode();
    if (fchmod(fd_, bits) != 0) {
      set_errno_error(error, errno, "Could not set the permissions of '%s': %s", dest_.c_str());
      return FALSE;
    }
    if (sync && replacing_ && fsync(fd_) != 0) {
      set_errno_error(error, errno, "Could not write '%s': %s", dest_.c_str());
      return FALSE;
    }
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
    if (g_rename(tmp_.c_str(), dest_.c_str()) != 0) {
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

  std::string dest_;
  std::string tmp_;
  int fd_ = -1;
  bool replacing_ = false;
};

gboolean write_png_file(GdkPixbuf *pixbuf, const char *path, FileMode mode, GError **error)
{
  TempFile out(path);
  return out.open(error) && out.write_png(pixbuf, error) && out.finish(mode, true, error) &&
         out.put_in_place(error);
}

gboolean copy_file_atomic(const char *source, const char *path, FileMode mode, GError **error)
{
  TempFile out(path);
  return out.open(error) && out.copy_from(source, error) && out.finish(mode, true, error) &&
         out.put_in_place(error);
}

gboolean write_data_file(const char *path, const char *data, gsize length, FileMode mode,
                         GError **error)
{
  TempFile out(path);
  return out.open(error) && out.write(data, length, error) && out.finish(mode, true, error) &&
         out.put_in_place(error);
}

OutputBatch::OutputBatch() = default;
OutputBatch::~OutputBatch() = default;

gboolean OutputBatch::add_png(GdkPixbuf *pixbuf, const char *path, FileMode mode, GError **error)
{
  auto out = std::make_unique<TempFile>(path);
  if (!out->open(error) || !out->write_png(pixbuf, error) || !out->finish(mode, false, error))
    return FALSE;
  staged_.push_back(std::move(out));
  return TRUE;
}

gboolean OutputBatch::add_copy(const char *source, const char *path, FileMode mode, GError **error)
{
  auto out = std::make_unique<TempFile>(path);
  if (!out->open(error) || !out->copy_from(source, error) || !out->finish(mode, false, error))
    return FALSE;
  staged_.push_back(std::move(out));
  return TRUE;
}

void OutputBatch::commit(const std::function<void(const std::string &, const char *)> &failed)
{
  std::vector<std::unique_ptr<TempFile>> staged;
  staged.swap(staged_);
  /* one flush for the whole batch: the new contents are on disk before any
     of them takes an old file's place */
  for (const auto &out : staged) {
    if (!out->replacing()) continue;
    GCharPtr dir(g_path_get_dirname(out->dest().c_str()));
    int fd = ::g_open(dir.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    int saved = 0;
    if (fd < 0 || syncfs(fd) != 0) saved = errno;
    if (fd >= 0) close(fd);
    if (saved != 0) {
      for (const auto &each : staged) failed(each->dest(), g_strerror(saved));
      return;
    }
    break;
  }
  for (const auto &out : staged) {
    GErrorPtr error;
    if (!out->put_in_place(out_ptr(error))) failed(out->dest(), error->message);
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
  gchar *contents = nullptr;
  gboolean ok = g_file_get_contents(path, &contents, nullptr, error);
  g_free(contents);
  return ok;
}
