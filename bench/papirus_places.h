/* A copy of Papirus's Places, as the save benchmarks write into it: SVGs in
   every size, aliases, and the size folders that are links. */
#ifndef IKONEL_BENCH_PAPIRUS_PLACES_H
#define IKONEL_BENCH_PAPIRUS_PLACES_H

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/glib_holders.h"

inline const char PAPIRUS[] = "/usr/share/icons/Papirus";

/* index.theme, the Places folders and the size links of Papirus, no cache. */
inline void copy_papirus(const std::string &to)
{
  std::string command = "mkdir -p '" + to + "' && cd " + PAPIRUS + " && cp -a index.theme *@2x '" +
                        to + "' && for d in */places; do mkdir -p \"" + to +
                        "/$(dirname $d)\" && cp -a $d \"" + to + "/$d\"; done";
  if (system(command.c_str()) != 0) fprintf(stderr, "could not copy %s\n", PAPIRUS);
}

/* The first count icons of 48x48/places that are files, not links. */
inline std::vector<std::string> papirus_names(size_t count)
{
  std::vector<std::string> names;
  GDirPtr dir(g_dir_open((std::string(PAPIRUS) + "/48x48/places").c_str(), 0, nullptr));
  while (const char *entry = dir ? g_dir_read_name(dir.get()) : nullptr) {
    std::string path = std::string(PAPIRUS) + "/48x48/places/" + entry;
    if (g_str_has_suffix(entry, ".svg") && !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK))
      names.push_back(std::string(entry).substr(0, strlen(entry) - 4));
  }
  std::sort(names.begin(), names.end());
  names.resize(std::min(names.size(), count));
  return names;
}

#endif
