/* The files of the store of originals, read and written without following a
   link anywhere below the user's data folder.  Each theme has a folder of its
   own in the store, named for the theme and a hash of its real path:
     theme                the theme's real path
     files/<rel>          the original of <theme>/<rel>: a copy with its mode, or the link
     saved/<rel>          the digest of what a save wrote at <theme>/<rel>
     overlay              the user's copy of the theme, as ikonel made it
     overlay-made         "device:inode" of that folder
     overlay-files/<rel>  the digest of each file a save wrote into the copy
     overlay-kept/<rel>   a file of the user's that was in the copy before a save replaced it */
#ifndef IKONEL_IO_STORE_FILES_H
#define IKONEL_IO_STORE_FILES_H

#include <glib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

/* Fills error from errno as "what 'path': reason"; FALSE. */
gboolean set_errno_error(GError **error, int saved_errno, const char *what,
                         const std::string &path);

std::string dirname_of(const std::string &path);
std::string basename_of(const std::string &path);
/* The real path of path (links followed); FALSE with the error. */
gboolean real_path(const std::string &path, std::string &real, GError **error);
/* rel when path is folder/rel, a path below folder. */
bool relative_below(const std::string &folder, const std::string &path, std::string &rel);
/* A folder that is no link. */
bool is_real_folder(const std::string &path);
/* "device:inode:birth" of the folder at path, itself (no link followed); empty when none. */
std::string folder_id(const std::string &path);
/* The folder at path is the one that folder_id once gave id for. */
bool is_folder_of_id(const std::string &path, const std::string &id);

/* path with the home folder shown as "~", for the user to read. */
std::string shown_path(const std::string &path);

/* $XDG_DATA_HOME/ikonel/originals, and the folder of one theme in it. */
std::string store_root(void);
std::string theme_store(const std::string &theme_real);
/* TRUE when neither the store nor the ikonel folder above it is a link (or
   anything but a folder); absent counts as sound. */
bool store_root_sound(void);

/* Makes folder, which lies below the user's data folder, with every missing
   folder between, one level at a time; a link or a file on the way is an
   error, never followed. */
gboolean make_store_folders(const std::string &folder, GError **error);
/* The text of the store file at path: a regular file, never a link. */
gboolean read_record(const std::string &path, std::string &text);
/* Writes a store file atomically and flushed to disk, unless it holds text already. */
gboolean write_record(const std::string &path, const std::string &text, GError **error);
/* The same, not flushed: what is lost in a crash costs only a question later.
   folder_made: its folder is known to be there, made by make_store_folders. */
gboolean write_mark(const std::string &path, const std::string &text, GError **error,
                    bool folder_made = false);

/* Removes the store's own temporaries (".ikonel-…" files and links) below
   folder, never descending through a link: what a killed save left.  Only
   while no other save of the theme runs. */
void remove_store_temporaries(const std::string &folder);

/* The regular files and links below folder, as paths relative to it, never
   descending through a link; the store's own temporaries are left out. */
void list_entries(const std::string &folder, const std::string &prefix,
                  std::vector<std::string> &out);
/* TRUE when list_entries would list something. */
bool has_entries(const std::string &folder);

/* What is at path now, as one text: the SHA-256 of a file's bytes, or of a
   link's text; empty when nothing is there. */
std::string entry_digest(const std::string &path);

/* Puts a link with this text at path, in one rename, whatever is there. */
gboolean place_link(const std::string &text, const std::string &path, GError **error);
gboolean read_link(const std::string &path, std::string &text, GError **error);
/* Sets the mode of the file at path, which must not be a link. */
gboolean set_mode(const std::string &path, mode_t mode, GError **error);
/* Copies from to to (atomically, never through a link at to) with the mode. */
gboolean copy_with_mode(const std::string &from, const std::string &to, mode_t mode,
                        GError **error);
/* The kept file, or the folder that holds it, is on disk before its theme file changes. */
gboolean sync_path(const std::string &path, int flags, GError **error);
/* Removes the empty folders from folder up to and including last. */
void remove_empty_folders(std::string folder, const std::string &last);

#endif
