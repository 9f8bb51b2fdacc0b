/* Reading what a theme or a user hands us without hanging or running out of
   memory: only regular files, bounded sizes, pictures measured before they
   are decoded.  Safe to call from worker threads. */
#ifndef IKONEL_IO_SAFE_READ_H
#define IKONEL_IO_SAFE_READ_H

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

/* The largest side of a picture that is decoded. */
constexpr int PICTURE_SIDE_LIMIT = 8192;
/* The most that is read of an index.theme or an .icon data file; installed
   indexes take some tens of kilobytes. */
constexpr gsize TEXT_FILE_LIMIT = gsize(4) << 20;

/* TRUE when path is a regular file (links followed); otherwise the error
   says what it is ("'x' is a FIFO, not a file").  Never blocks, and never
   opens what is not a regular file. */
gboolean check_regular_file(const char *path, GError **error);

/* An open descriptor (O_RDONLY, close-on-exec) of the regular file at path,
   or -1 with the error of check_regular_file; the caller closes it. */
int open_regular_file(const char *path, GError **error);

/* The whole of a regular file of at most limit bytes; a larger one is
   refused with its size in the error. */
gboolean read_regular_file(const char *path, gsize limit, std::string &contents, GError **error);

/* A picture load_picture read and refused for the size it declares. */
#define IKONEL_PICTURE_ERROR (picture_error_quark())
GQuark picture_error_quark(void);
enum PictureError { PICTURE_ERROR_TOO_LARGE, PICTURE_ERROR_EMPTY };

/* The picture at path scaled to fit width by height (keeping its aspect, as
   gdk_pixbuf_new_from_file_at_size does), after checking that path is a
   regular file and that its declared size is within PICTURE_SIDE_LIMIT. */
GdkPixbuf *load_picture(const char *path, int width, int height, GError **error);

/* Why a picture the user handed us is not used, in the user's words, naming
   the file and what to do ("huge.png is larger than 8192 pixels on a side:
   scale it down first."); error is what check_regular_file or load_picture
   gave.  whole_path names the file by its whole path, for a file of a theme. */
std::string picture_refusal(const char *path, const GError *error, bool whole_path = false);

/* Whether an entry is at path, the entry itself (a link counts, whatever it
   points at).  Only "no such file" is ABSENT: a folder on the way that
   cannot be searched is UNKNOWN, with the reason in error. */
enum class Presence { ABSENT, PRESENT, UNKNOWN };
Presence file_presence(const std::string &path, GError **error);

#endif
