/* The originals that Method Two replaced, kept in the user's data folder
   ($XDG_DATA_HOME/ikonel/originals) so that they can be put back, and the
   files it wrote into the user's own copy of themes that the user cannot
   write.  The store is written and read without following a link in it. */
#ifndef IKONEL_IO_ORIGINALS_H
#define IKONEL_IO_ORIGINALS_H

#include <glib.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "io/file_output.h"

/* Copies the file (or link, with its mode) at file into the store before it
   is replaced for the first time.  file is a path inside the theme folder
   theme_dir (absolute, or relative to theme_dir), or inside the user's copy
   of the theme (overlay_root), where only a file that ikonel did not write
   is kept.  A file that has an original kept already keeps that one, and a
   file that does not exist needs nothing kept.  FALSE when the original
   could not be kept: the file must then not be replaced. */
gboolean keep_original(const std::string &theme_dir, const std::string &file, GError **error);

/* The originals of the files that one save replaces, kept as keep_original
   keeps each, with one flush to disk for all of them: add() each file, then
   commit(), and only then replace the files.  A plain file of the theme that
   the user owns and that has no other name is kept as a second name of
   itself, where the store is on its file system: a file replaced by rename
   leaves the old one as it was.  Anything else is copied.  Not shared
   between threads. */
class KeptOriginals {
 public:
  explicit KeptOriginals(std::string theme_dir);
  KeptOriginals(const KeptOriginals &) = delete;
  KeptOriginals &operator=(const KeptOriginals &) = delete;

  /* FALSE when the original of file cannot be kept: it must not be replaced. */
  gboolean add(const std::string &file, GError **error);
  /* Puts every original added on disk; each file whose original is not there
     goes to failed, with the reason, and must not be replaced. */
  void commit(const std::function<void(const std::string &file, const char *message)> &failed);
  /* file, whose original was kept, could not be replaced after all: an
     original that is a second name of it is let go, as it is no copy. */
  void not_replaced(const std::string &file);
  /* As note_saved_file, with the digest of what the save wrote at file. */
  void note_saved(const std::string &file, const std::string &digest);

 private:
  enum class Place { THEME, COPY, NEITHER };
  gboolean resolve(GError **error);
  Place place_of(const std::string &path, std::string &rel);

  std::string theme_dir_;
  std::string theme_real_;
  std::string copy_real_; /* the user's copy, when it is there */
  std::string store_;
  std::map<std::string, std::pair<Place, std::string>> folders_; /* folder: place, rel */
  std::set<std::string> made_;                                   /* store folders made */
  std::set<std::string> unsynced_;                         /* store folders with new originals */
  std::vector<std::pair<std::string, std::string>> added_; /* file, kept */
  std::map<std::string, std::string> linked_;              /* file, kept as a second name */
  OutputBatch copies_;
};

/* Records what a save wrote at file, in the theme theme_dir or in its
   user's copy, so that Restore can tell a file changed since.  A record
   that cannot be written is logged: the file itself is in place. */
void note_saved_file(const std::string &theme_dir, const std::string &file);
/* The same for many files at once: the theme's places and its store are
   looked up once for all of them. */
void note_saved_files(const std::string &theme_dir, const std::vector<std::string> &files);
/* The same for a file of the user's copy (kept for callers that know it is one). */
void note_overlay_file(const std::string &theme_dir, const std::string &overlay_file);

/* Removes what a save that was killed left in the store of theme_dir (the
   temporaries of its records).  Called by a save that holds the theme's
   save lock, so that no temporary of a running save is taken. */
void tidy_theme_store(const std::string &theme_dir);

/* Before a save writes into the user's copy of theme_dir: makes the copy,
   a real folder, and records it as ikonel's, or finds it is the one ikonel
   made.  FALSE with one plain sentence in refusal (what is there and what to
   do) when something else is there: a link, a file, a folder ikonel did not
   make.  Nothing is written then, nor ever with only_check (a dry run). */
bool prepare_user_copy(const std::string &theme_dir, std::string &refusal, bool only_check = false);

/* One file that Restore can put back. */
struct KeptFile {
  std::string path;     /* where it is: in the theme folder, or in the user's copy */
  bool overlay = false; /* in the user's copy: removed, or its own original put back */
};

/* A theme that has originals kept or files in the user's copy. */
struct KeptTheme {
  std::string theme_dir;       /* its real path */
  std::string overlay_root;    /* the user's copy, if it has files there */
  std::string overlay_id;      /* which folder ikonel made there ("device:inode") */
  std::vector<KeptFile> files; /* sorted by path */
};

/* Every theme of the store that has something to put back, sorted by
   folder.  Each record is checked first: its theme is a real folder with an
   index.theme that the store's key names, each file lies inside it (or
   inside the user's copy that ikonel made), and no folder of the store is a
   link.  left_out, when given, gets how many records failed and are not
   listed. */
std::vector<KeptTheme> kept_themes(int *left_out = nullptr);

/* TRUE when the store has some theme with something to put back (the menu
   item's state: cheaper than listing it all). */
bool store_has_kept(void);

/* TRUE when the file of the theme at file.path is no longer what the save
   wrote there (another program or the user changed it since). */
bool changed_since_save(const KeptTheme &theme, const KeptFile &file);

/* What putting back some files of one theme did. */
struct RestoreResult {
  std::vector<const KeptFile *> done;
  std::vector<const KeptFile *> changed; /* left alone: changed since the save */
  std::vector<std::string> failed;       /* one message each */
};

/* Puts back the files of the theme, each as restore_kept_file does, and
   tidies the store once at the end.  Unless even_if_changed, a file changed
   since the save is left as it is and listed in changed.  Safe to run on a
   worker: nothing here touches the toolkit. */
void restore_kept_files(const KeptTheme &theme, const std::vector<const KeptFile *> &files,
                        bool even_if_changed, RestoreResult &result);

/* Puts back one file of the theme: the original, written atomically and never
   through a link, or, for a file of the user's copy that had no original,
   removes it (and the folders of the copy it leaves empty).  Nothing is
   removed behind a copy that is no longer the folder ikonel made.  The store
   then forgets the file. */
gboolean restore_kept_file(const KeptTheme &theme, const KeptFile &file, GError **error);

#endif
