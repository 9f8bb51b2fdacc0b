/* The originals that Method Two replaced, kept in the user's data folder
   ($XDG_DATA_HOME/ikonel/originals) so that they can be put back, and the
   overlay files it wrote for themes that the user cannot write. */
#ifndef IKONEL_IO_ORIGINALS_H
#define IKONEL_IO_ORIGINALS_H

#include <glib.h>

#include <string>
#include <vector>

/* Copies the file (or link, with its mode) at file, a path inside the theme
   folder theme_dir (absolute, or relative to theme_dir), into the store
   before it is replaced for the first time; a file that has an original kept
   already keeps that one, and a file that does not exist needs nothing kept.
   FALSE when the original could not be kept: the file must then not be
   replaced. */
gboolean keep_original(const std::string &theme_dir, const std::string &file, GError **error);

/* Records that overlay_file, a path inside overlay_root(theme_dir), was
   written for the theme theme_dir.  A record that cannot be written is
   logged: the overlay file itself is in place. */
void note_overlay_file(const std::string &theme_dir, const std::string &overlay_file);

/* One file that Restore can put back. */
struct KeptFile {
  std::string path;     /* where it is: in the theme folder, or in the overlay */
  bool overlay = false; /* an overlay file, removed instead of put back */
};

/* A theme that has originals kept or overlay files. */
struct KeptTheme {
  std::string theme_dir;       /* its real path */
  std::string overlay_root;    /* the folder of its overlay files, if it has any */
  std::vector<KeptFile> files; /* sorted by path */
};

/* Every theme of the store that has something to put back, sorted by folder. */
std::vector<KeptTheme> kept_themes(void);

/* Puts back one file of the theme: the original, written atomically and never
   through a link, or, for an overlay file, removes it (and the overlay
   folders it leaves empty).  The store then forgets the file. */
gboolean restore_kept_file(const KeptTheme &theme, const KeptFile &file, GError **error);

#endif
