/* Writing the index.theme of an icon set that a save made from a reference
   theme, so that the desktop can select it and falls back to the reference. */
#ifndef IKONEL_THEME_INDEX_WRITER_H
#define IKONEL_THEME_INDEX_WRITER_H

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

/* The keys of a directory section that the lookup reads. */
extern const char *const DIRECTORY_KEYS[7];

/* One [group] of an index, its keys in the order written. */
struct IndexSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;

  const std::string *get(const std::string &key) const;
  void set(const std::string &key, const std::string &value);
};

/* The groups of an index text in their order; lines outside groups, blank
   lines and comments are dropped. */
std::vector<IndexSection> parse_index(const std::string &text);
std::string format_index(const std::vector<IndexSection> &sections);

/* The theme's Name, or its folder's name when the index has none. */
std::string theme_display_name(const std::string &theme);

/* The folder name of the reference that this program made the theme in
   folder from, as its index records it; none for any other folder. */
std::optional<std::string> theme_written_from(const std::string &folder);

/* Writes <folder>/index.theme atomically: Name, a Comment, Inherits (the
   reference's folder name, then its own Inherits), the mark of this program
   with the reference's folder name, the reference's other theme-wide keys
   (its sizes for each use, localised keys too), Directories (those of an
   earlier index there, then the new ones) and a section per directory,
   copied from the reference for the new ones.  Earlier sections are kept. */
gboolean write_theme_index(const std::string &folder, const std::string &name,
                           const std::string &reference,
                           const std::vector<std::string> &directories, GError **error);

#endif
