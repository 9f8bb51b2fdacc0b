/* The benchmarks' own folders, removed when a run is done with them. */
#ifndef IKONEL_BENCH_FILES_H
#define IKONEL_BENCH_FILES_H

#include <ftw.h>

#include <cstdio>
#include <string>

inline int remove_bench_entry(const char *path, const struct stat *, int, struct FTW *)
{
  return remove(path);
}

/* Everything below path and path itself; links are removed, never followed. */
inline void remove_tree(const std::string &path)
{
  nftw(path.c_str(), remove_bench_entry, 16, FTW_DEPTH | FTW_PHYS);
}

#endif
