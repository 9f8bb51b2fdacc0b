/* Reading a theme's index.theme into its directory table. */
#ifndef IKONEL_THEME_INDEX_H
#define IKONEL_THEME_INDEX_H

#include <glib.h>

#include <string>
#include <vector>

/* One directory of a theme index, its texts exactly as written in the file.
   size, context and type carry over from the section before when a section
   leaves them out; the keys after them belong to their own section only and
   are empty when it does not set them (see lookup.h for their defaults). */
struct IconProperties {
  /* "= {}": a row may name only some fields, without a warning */
  std::string size = {};
  std::string context = {};
  std::string type = {};
  std::string directory = {};
  std::string scale = {};
  std::string min_size = {};
  std::string max_size = {};
  std::string threshold = {};
};

/* What the [Icon Theme] section says about the theme as a whole. */
struct ThemeInfo {
  std::string name;
  std::vector<std::string> inherits; /* in the order of the file, blanks trimmed */
};

/* Appends the records of <icon_theme>/index.theme to array; TRUE when the
   index holds a directory list line.  FALSE with the error set when the index
   cannot be read or its table is too large to hold. */
int read_icon_theme(std::vector<IconProperties> &array, const char *icon_theme,
                    GError **error = nullptr);

/* As read_icon_theme, but an index without a directory list appends nothing
   and is no error. */
gboolean read_theme_table(std::vector<IconProperties> &array, const char *icon_theme,
                          GError **error);

/* As read_theme_table, then the folders of the index's ScaledDirectories
   line that the directory list lacks, each read from its own section alone
   (nothing carried over), as the desktop reads them: the theme's folders
   wherever it looks for an icon. */
gboolean read_theme_folders(std::vector<IconProperties> &array, const char *icon_theme,
                            GError **error);

/* The sample icon of a candidate theme folder, or nullptr; *is_valid is set on every path. */
char *check_icon_theme(const char *icon_theme, int *is_valid);

/* The Name and Inherits of <icon_theme>/index.theme; FALSE with error when
   the index cannot be read.  A missing key leaves its field empty. */
gboolean read_theme_info(const char *icon_theme, ThemeInfo &info, GError **error);

#endif
