/* Hostile theme shapes, as downloaded archives and careless packaging bring
   them, built on disk for the tests: names that lead out of the theme,
   folder links into other themes, FIFOs and devices where files belong,
   pictures that declare a huge size, folders that cannot be searched. */
#ifndef IKONEL_TESTS_HOSTILE_H
#define IKONEL_TESTS_HOSTILE_H

#include <functional>
#include <string>
#include <vector>

#include "support.h"

namespace hostile {

/* A small valid theme <parent>/<name>: Places at 32 and 48 px (Fixed), each
   folder holding folder.png and user-home.png of its size in colour rgba,
   folder.png being the theme's sample, Name the folder's own name.  extra_dirs (",a,b") and
   extra_sections ("[a]\nSize=..\n\n") are added to the index.  Returns the
   theme folder. */
std::string plain_theme(const TempDir &parent, const std::string &name,
                        const std::string &extra_dirs = "", const std::string &extra_sections = "",
                        guint32 rgba = 0x00ff00ff);

/* A theme and the files outside it that a save must never touch. */
struct Escaping {
  std::string theme;
  std::vector<std::string> outside; /* files that must keep their bytes */
};
/* home/.icons/Evil lists, for Places, "32x32/places", "48x48/places" and
   names that lead out: "../Victim/48x48/places" (another theme) and
   "../../Pictures" (the user's own pictures); each holds a folder.png.
   Written with home/save as the save folder, the same names lead out of
   that too.  (An absolute name gives no record: the reader joins it to the
   theme folder.) */
Escaping escaping_directories(const TempDir &home);

/* home/.icons/Child whose 48x48/places is a link to
   ../../Parent/48x48/places, as child themes link their size folders into
   the parent theme; its 32x32/places is its own.  outside: the parent's
   folder.png. */
Escaping folder_link_into_sibling(const TempDir &home);

/* A theme whose 48x48 folder is a link to its 32x32 folder, both listed,
   48x48/places first: one real folder under two names. */
std::string twin_folders(const TempDir &parent);

/* The places where a FIFO stands in a plain theme in place of a file. */
enum class FifoAt {
  INDEX,        /* index.theme */
  SAMPLE_ICON,  /* 48x48/places/folder.png, and 32x32/places/folder.png */
  CONTEXT_ICON, /* 48x48/places/user-home.png */
  ICON_DATA,    /* 48x48/places/folder.icon */
};
/* The theme is parent/name. */
std::string theme_with_fifo(const TempDir &parent, FifoAt where, const std::string &name = "Fifo");
void make_fifo(const std::string &path);

/* A plain theme whose index.theme is a link to /dev/zero. */
std::string dev_zero_index(const TempDir &parent);

/* A PNG of a few dozen bytes whose header declares width by height pixels
   (decoding it would ask for width x height x 3 bytes). */
void declared_huge_png(const std::string &path, int width = 30000, int height = 30000);

/* A plain theme whose 32x32/places has mode (0 or 0644): it cannot be
   searched by its owner, the ordinary user (root searches it all the same;
   see run_as_ordinary_user).  The tree is handed to that user. */
std::string unsearchable_folder(const TempDir &parent, mode_t mode);

/* A plain theme handed to the ordinary user in which 48x48/places/folder.png
   is read-only (0444) and 32x32/places/folder.png belongs to root (0644),
   in folders that user may write: a rename would replace both. */
std::string protected_icons(const TempDir &parent);

/* Rights cases: root may read and write whatever the mode bits say, so
   these run fn in a child process as the ordinary user (as is when the
   tests do not run as root) and gives its result; -1 when the child did not end
   normally.  fn must not touch the toolkit. */
int run_as_ordinary_user(const std::function<int()> &fn);

}  // namespace hostile

#endif
