/* Reading a theme's index.theme into its directory table. */
#ifndef IKONEL_THEME_INDEX_H
#define IKONEL_THEME_INDEX_H

#include <string>
#include <vector>

/* One directory of a theme index, its texts exactly as written in the file. */
struct IconProperties {
  std::string size;
  std::string context;
  std::string type;
  std::string directory;
};

/* Appends the records of <icon_theme>/index.theme to array; TRUE when the
   index holds a directory list line. */
int read_icon_theme(std::vector<IconProperties> &array, const char *icon_theme);

/* The sample icon of a candidate theme folder, or nullptr; *is_valid is set on every path. */
char *check_icon_theme(const char *icon_theme, int *is_valid);

#endif
