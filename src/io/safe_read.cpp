/* Reading what a theme or a user hands us, safely. */
#include "io/safe_read.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "util/glib_holders.h"

namespace {

void set_errno_error(GError **error, int saved_errno, const char *format, const char *path)
{
  GCharPtr shown(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved_errno), format, shown.get(),
              g_strerror(saved_errno));
}

/* What a non-regular entry is, for "is a FIFO, not a file". */
const char *kind_of(mode_t mode)
{
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

gboolean refuse_kind(const char *path, mode_t mode, GError **error)
{
  GCharPtr shown(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, S_ISDIR(mode) ? G_FILE_ERROR_ISDIR : G_FILE_ERROR_INVAL,
              "'%s' is %s, not a file", shown.get(), kind_of(mode));
  return FALSE;
}

struct FdCloser {
  int fd;
  ~FdCloser()
  {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

/* The entry is looked at before it is opened, so a device is never opened,
   and again after, so what was swapped in between is refused too;
   O_NONBLOCK keeps a FIFO swapped in from holding the open. */
int open_regular_file(const char *path, GError **error)
{
  struct stat before;
  if (stat(path, &before) != 0) {
    set_errno_error(error, errno, "Failed to open file '%s': %s", path);
    return -1;
  }
  if (!S_ISREG(before.st_mode)) {
    refuse_kind(path, before.st_mode, error);
    return -1;
  }
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    set_errno_error(error, errno, "Failed to open file '%s': %s", path);
    return -1;
  }
  struct stat after;
  if (fstat(fd, &after) != 0) {
    int saved = errno;
    close(fd);
    set_errno_error(error, saved, "Failed to open file '%s': %s", path);
    return -1;
  }
  if (!S_ISREG(after.st_mode)) {
    close(fd);
    refuse_kind(path, after.st_mode, error);
    return -1;
  }
  /* reads of a regular file never wait, but keep the flag out of later ones */
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

namespace {

gboolean refuse_size(const char *path, guint64 size, gsize limit, GError **error)
{
  GCharPtr shown(g_filename_display_name(path));
  GCharPtr has(g_format_size_full(size, G_FORMAT_SIZE_LONG_FORMAT));
  GCharPtr most(g_format_size_full(limit, G_FORMAT_SIZE_LONG_FORMAT));
  g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
              "'%s' is too large to read: %s, where at most %s are read", shown.get(), has.get(),
              most.get());
  return FALSE;
}

}  // namespace

gboolean check_regular_file(const char *path, GError **error)
{
  struct stat info;
  if (stat(path, &info) != 0) {
    set_errno_error(error, errno, "Failed to open file '%s': %s", path);
    return FALSE;
  }
  return S_ISREG(info.st_mode) ? TRUE : refuse_kind(path, info.st_mode, error);
}

gboolean read_regular_file(const char *path, gsize limit, std::string &contents, GError **error)
{
  FdCloser file{open_regular_file(path, error)};
  if (file.fd < 0) return FALSE;
  struct stat info;
  if (fstat(file.fd, &info) == 0 && guint64(info.st_size) > limit)
    return refuse_size(path, info.st_size, limit, error);

  try {
    std::string data;
    data.reserve(info.st_size > 0 ? size_t(info.st_size) : 0);
    char buf[65536];
    for (;;) {
      ssize_t got = read(file.fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        set_errno_error(error, errno, "Failed to read from file '%s': %s", path);
        return FALSE;
      }
      if (got == 0) break;
      /* it may have grown since it was measured */
      if (data.size() + size_t(got) > limit)
        return refuse_size(path, data.size() + size_t(got), limit, error);
      data.append(buf, got);
    }
    contents.swap(data);
    return TRUE;
  } catch (const std::bad_alloc &) {
    set_errno_error(error, ENOMEM, "Failed to read from file '%s': %s", path);
    return FALSE;
  }
}

namespace {

/* One picture on its way through a loader: the box it is to fit into, and
   what its header declared. */
struct PictureLoad {
  int width, height;
  int declared_width = 0, declared_height = 0;
  bool refused = false;
};

void on_size_prepared(GdkPixbufLoader *loader, int width, int height, gpointer data)
{
  PictureLoad *load = static_cast<PictureLoad *>(data);
  load->declared_width = width;
  load->declared_height = height;
  /* a picture of no size has nothing to show (the toolkit would make a
     pixel of it, and complain) */
  if (width > PICTURE_SIDE_LIMIT || height > PICTURE_SIDE_LIMIT || width <= 0 || height <= 0) {
    /* a size of nothing makes the loader stop before it allocates */
    load->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  /* the scaling of gdk_pixbuf_new_from_file_at_size, to give the same pixels */
  if (load->width > 0 || load->height > 0) {
    if (load->width < 0) {
      width = int(width * double(load->height) / double(height));
      height = load->height;
    } else if (load->height < 0) {
      height = int(height * double(load->width) / double(width));
      width = load->width;
    } else if (double(height) * double(load->width) > double(width) * double(load->height)) {
      width = int(0.5 + double(width) * double(load->height) / double(height));
      height = load->height;
    } else {
      height = int(0.5 + double(height) * double(load->width) / double(width));
      width = load->width;
    }
  }
  gdk_pixbuf_loader_set_size(loader, MAX(width, 1), MAX(height, 1));
}

/* The loader of a PNG or an SVG by its first bytes: guessing the type from
   the content database takes a lock that every thread waits on, and costs
   more than decoding a small PNG.  Any other file is left to the guess. */
GdkPixbufLoader *loader_for(const guchar *head, gsize size, const char *path)
{
  static const guchar png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const char *type = nullptr;
  if (size >= sizeof png && memcmp(head, png, sizeof png) == 0)
    type = "png";
  else if (g_str_has_suffix(path, ".svg")) {
    gsize at = size >= 3 && memcmp(head, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
    while (at < size && g_ascii_isspace(head[at])) ++at;
    if (at < size && head[at] == '<') type = "svg";
  }
  GdkPixbufLoader *loader = type ? gdk_pixbuf_loader_new_with_type(type, nullptr) : nullptr;
  return loader ? loader : gdk_pixbuf_loader_new();
}

}  // namespace

/* One pass through the loader: the declared size is checked as the header
   arrives, so a picture is parsed once (an SVG's size is known only once it
   is parsed) and one that is too large is never decoded. */
GdkPixbuf *load_picture(const char *path, int width, int height, GError **error)
{
  FdCloser file{open_regular_file(path, error)};
  if (file.fd < 0) return nullptr;
  GCharPtr shown(g_filename_display_name(path));
  GObjectPtr<GdkPixbufLoader> loader;
  PictureLoad load{width, height};

  GErrorPtr failure;
  bool empty = true;
  guchar buf[65536];
  for (;;) {
    ssize_t got = read(file.fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      set_errno_error(error, errno, "Failed to read from file '%s': %s", path);
      if (loader) gdk_pixbuf_loader_close(loader.get(), nullptr);
      return nullptr;
    }
    if (!loader) {
      loader.reset(loader_for(buf, got > 0 ? gsize(got) : 0, path));
      g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &load);
    }
    if (got == 0) break;
    empty = false;
    if (!gdk_pixbuf_loader_write(loader.get(), buf, gsize(got), out_ptr(failure)) || load.refused)
      break;
  }
  if (failure || load.refused || empty)
    gdk_pixbuf_loader_close(loader.get(), nullptr);
  else
    gdk_pixbuf_loader_close(loader.get(), out_ptr(failure));

  if (load.refused && (load.declared_width <= 0 || load.declared_height <= 0)) {
    g_set_error(error, IKONEL_PICTURE_ERROR, PICTURE_ERROR_EMPTY,
                "'%s' declares a picture of %d by %d pixels, which has nothing to show",
                shown.get(), load.declared_width, load.declared_height);
    return nullptr;
  }
  if (load.refused) {
    g_set_error(error, IKONEL_PICTURE_ERROR, PICTURE_ERROR_TOO_LARGE,
                "'%s' declares a picture of %d by %d pixels; at most %d pixels a side are loaded",
                shown.get(), load.declared_width, load.declared_height, PICTURE_SIDE_LIMIT);
    return nullptr;
  }
  GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (empty) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "Image file '%s' contains no data", shown.get());
    return nullptr;
  }
  if (failure || !pixbuf) {
    g_set_error(error, GDK_PIXBUF_ERROR,
                failure && failure->domain == GDK_PIXBUF_ERROR ? failure->code
                                                               : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "Failed to load image '%s': %s", shown.get(),
                failure ? failure->message : "the loader gave no picture");
    return nullptr;
  }
  return GDK_PIXBUF(g_object_ref(pixbuf));
}

GQuark picture_error_quark(void)
{
  return g_quark_from_static_string("ikonel-picture-error-quark");
}

std::string picture_refusal(const char *path, const GError *error, bool whole_path)
{
  GCharPtr name(whole_path ? g_filename_display_name(path) : g_filename_display_basename(path));
  const std::string file = name.get();
  if (error && error->domain == IKONEL_PICTURE_ERROR)
    return error->code == PICTURE_ERROR_TOO_LARGE
               ? file + " is larger than " + std::to_string(PICTURE_SIDE_LIMIT) +
                     " pixels on a side: scale it down first."
               : file + " has no pixels to show: save it again from a drawing program.";
  if (error && error->domain == G_FILE_ERROR) switch (error->code) {
      case G_FILE_ERROR_ACCES:
      case G_FILE_ERROR_PERM:
        return "You may not read " + file + ".";
      case G_FILE_ERROR_NOENT:
        return file + " is not there any more.";
      case G_FILE_ERROR_ISDIR:
        return file + " is a folder, not a picture file.";
      case G_FILE_ERROR_INVAL:
        return file + " is not a picture file.";
      default:
        return file + " could not be read: " + error->message;
    }
  return file + " is not a picture ikonel can read.";
}

Presence file_presence(const std::string &path, GError **error)
{
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) return Presence::PRESENT;
  int saved = errno;
  if (saved == ENOENT || saved == ENOTDIR) return Presence::ABSENT;
  set_errno_error(error, saved, "Could not look for '%s': %s", path.c_str());
  return Presence::UNKNOWN;
}
