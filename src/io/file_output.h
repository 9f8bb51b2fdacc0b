/* Writing icon files atomically: PNGs from a picture, SVG copies and data files. */
#ifndef IKONEL_FILE_OUTPUT_H
#define IKONEL_FILE_OUTPUT_H

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

/* Each output is written as a new file in the folder of its name, without a
   name of its own where the file system allows, and takes the name only once
   it is complete and on disk; the folder follows it to disk.  A symbolic link
   at the name is thereby replaced by the new file and what it points at is
   left alone; on any failure the new file is removed and the old file stays
   as it was.  A named temporary (".ikonel-<pid>-XXXXXX") that a killed
   process left is removed by the next write into its folder.  Names may be
   as long as the file system allows. */

/* The permission bits that a new file gets. */
enum class FileMode {
  Default,     /* those of a newly created file (0666 less the umask) */
  KeepExisting /* those of the file that is replaced, Default when there is none;
                  and its owner and group.  A file that the user may not write is
                  not replaced: that is an error, with the reason */
};

/* Saves pixbuf as a PNG with "compression" "9". */
gboolean write_png_file(GdkPixbuf *pixbuf, const char *path, FileMode mode, GError **error);

/* Copies the file source, byte for byte, to path. */
gboolean copy_file_atomic(const char *source, const char *path, FileMode mode, GError **error);

/* Writes length bytes of data to path. */
gboolean write_data_file(const char *path, const char *data, gsize length, FileMode mode,
                         GError **error);

class TempFile;

/* Outputs written in full first and put in place together, with one flush to
   disk for all of them instead of one for each replaced file.  What is staged
   and not put in place is removed with the batch. */
class OutputBatch {
 public:
  OutputBatch();
  ~OutputBatch();
  OutputBatch(const OutputBatch &) = delete;
  OutputBatch &operator=(const OutputBatch &) = delete;

  gboolean add_png(GdkPixbuf *pixbuf, const char *path, FileMode mode, GError **error);
  /* digest, when given, gets the SHA-256 (hex) of the bytes copied. */
  gboolean add_copy(const char *source, const char *path, FileMode mode, GError **error,
                    std::string *digest = nullptr);
  /* The same, the new file getting the permission bits given. */
  gboolean add_copy_with_bits(const char *source, const char *path, mode_t bits, GError **error);
  gboolean add_data(const char *path, const char *data, gsize length, FileMode mode,
                    GError **error);
  /* Forgets the file staged for path, which then keeps what it holds. */
  void drop(const std::string &path);
  /* Puts every file staged so far on disk, without putting any in place
     yet; each that fails goes to failed with its path and error message,
     and is dropped.  Batches flushed together, before any of them commits,
     share the file system's journal commits. */
  void flush(const std::function<void(const std::string &path, const char *message)> &failed);
  /* Puts every staged file on disk (unless flushed), then renames each over
     its name; each that fails goes to failed as above. */
  void commit(const std::function<void(const std::string &path, const char *message)> &failed);

 private:
  gboolean stage(std::unique_ptr<TempFile> out, FileMode mode, GError **error,
                 const std::function<gboolean(TempFile &, GError **)> &contents);

  std::vector<std::unique_ptr<TempFile>> staged_;
  size_t flushed_ = 0;           /* the first files staged that are on disk */
  std::set<std::string> tidied_; /* folders rid of stale temporaries */
};

/* The renames and removals in folder are on disk. */
gboolean sync_folder(const std::string &folder, GError **error);

/* TRUE when the file at path is a regular file that can be read whole
   within TEXT_FILE_LIMIT; the read's error otherwise. */
gboolean check_readable(const char *path, GError **error);

/* The outputs of one save that could not be written: how many, and the first
   of them with its error, for the one message that the user sees. */
struct FailedOutputs {
  int count = 0;
  std::string first;

  void add(const std::string &what, const char *message);
  std::string summary() const;
};

#endif
