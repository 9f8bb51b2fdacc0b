/* Times the theme index reader on a generated index of 100,000 directories
   and on the largest index.theme installed on this machine. */
#include <ftw.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <string>

#include "bench_files.h"
#include "theme/theme_index.h"
#include "util/glib_holders.h"

namespace {

const int DIRECTORIES = 100000;
const int ROUNDS = 5;

/* Best time of a few reads, and the records of one. */
void time_reads(const char *what, const std::string &theme)
{
  double best = 0;
  size_t records = 0;
  for (int round = 0; round < ROUNDS; round++) {
    std::vector<IconProperties> table;
    table.reserve(1);
    GTimerPtr timer(g_timer_new());
    read_icon_theme(table, theme.c_str());
    double elapsed = g_timer_elapsed(timer.get(), nullptr);
    if (round == 0 || elapsed < best) best = elapsed;
    records = table.size();
  }
  printf("%s: %zu records in %.1f ms (best of %d)\n", what, records, best * 1000, ROUNDS);
}

/* One folder and one section per directory; the sections stand in reverse
   list order, so no header is found among the first names. */
void generated_index()
{
  GErrorPtr error;
  GCharPtr dir(g_dir_make_tmp("ikonel-bench-XXXXXX", out_ptr(error)));
  if (!dir) {
    printf("no temporary folder: %s\n", error->message);
    return;
  }
  std::string theme = dir.get();

  std::string list = "[Icon Theme]\nName=Generated\nDirectories=";
  std::string sections;
  for (int i = 0; i < DIRECTORIES; i++) {
    char name[32];
    snprintf(name, sizeof name, "%dx%d/d%06d", 16 + i % 8 * 16, 16 + i % 8 * 16, i);
    list += name;
    list += i + 1 < DIRECTORIES ? "," : "\n\n";
    GCharPtr path(g_build_filename(theme.c_str(), name, nullptr));
    g_mkdir_with_parents(path.get(), 0755);
  }
  for (int i = DIRECTORIES - 1; i >= 0; i--) {
    char section[128];
    snprintf(section, sizeof section,
             "[%dx%d/d%06d]\nSize=%d\nContext=Applications\nType=Fixed\n\n", 16 + i % 8 * 16,
             16 + i % 8 * 16, i, 16 + i % 8 * 16);
    sections += section;
  }
  std::string index = list + sections;
  GCharPtr path(g_build_filename(theme.c_str(), "index.theme", nullptr));
  if (!g_file_set_contents(path.get(), index.data(), index.size(), out_ptr(error)))
    printf("cannot write %s: %s\n", path.get(), error->message);
  else
    time_reads("generated index, 100000 directories and sections", theme);

  remove_tree(theme);
}

/* The biggest index.theme under the system's and the user's icon folders. */
std::string largest_installed_theme()
{
  GCharPtr home_icons(g_build_filename(g_get_home_dir(), ".icons", nullptr));
  const char *roots[] = {"/usr/share/icons", home_icons.get()};
  std::string best;
  goffset best_size = -1;
  for (const char *root : roots) {
    GDirPtr dir(g_dir_open(root, 0, nullptr));
    if (!dir) continue;
    while (const char *name = g_dir_read_name(dir.get())) {
      GCharPtr theme(g_build_filename(root, name, nullptr));
      GCharPtr index(g_build_filename(theme.get(), "index.theme", nullptr));
      GStatBuf st;
      if (g_stat(index.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > best_size) {
        best_size = st.st_size;
        best = theme.get();
      }
    }
  }
  return best;
}

}  // namespace

int main()
{
  generated_index();

  std::string theme = largest_installed_theme();
  if (theme.empty()) {
    printf("no installed theme with an index.theme\n");
    return 0;
  }
  std::string what = "largest installed index, " + theme;
  time_reads(what.c_str(), theme);
  return 0;
}
