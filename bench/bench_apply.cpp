/* ikonel --apply of a recipe of 50 icons on a copy of Papirus's Places,
   beside the window's own save of the same recipe (opened with File > Open
   Recipe, saved with File > Save) on another copy, and a bare loop that
   copies the same pictures into the same files on one thread.  The two
   saves must give the same tree.  Needs a display and
   /usr/share/icons/Papirus (xvfb-run bench/bench_apply IKONEL [runs]). */
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "papirus_places.h"
#include "ui/writers.h"
#include "util/glib_holders.h"

namespace {

// Number of names asked of papirus_names. The report prints names.size() instead, so it states how
// many icons the recipe really holds.
const int icons = 50;

// system() waits for the command to end, so timing this call covers the whole child process.
// Callers put single quotes round their paths themselves.
int shell(const std::string &command)
{
  return system(command.c_str());
}

double seconds_of(const std::function<void()> &fn)
{
  // The monotonic clock counts microseconds and is not moved by changes to the system time;
  // 1500000 becomes 1.5 s.
  gint64 start = g_get_monotonic_time();
  fn();
  return (g_get_monotonic_time() - start) / 1e6;
}

double median(std::vector<double> v)
{
  // v is a copy, so the caller's runs keep their order. An even count takes the upper middle: of 4
  // runs, the third smallest.
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

/* Every file and link under root, with its contents' sum or the link's text. */
std::string digest(const std::string &root)
{
  // Paths are printed relative to root and sorted, so copies in different places compare equal
  // whatever order their folders list entries in.
  std::string command = "cd '" + root +
                        "' && find . -type l -printf '%p -> %l\\n' | sort && "
                        "find . -type f -print0 | sort -z | xargs -0 sha256sum";
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

}  // namespace

int main(int argc, char **argv)
{
  // Has effect only before gtk_init, which would otherwise set the user's locale.
  gtk_disable_setlocale();
  gtk_init(&argc, &argv);
  if (argc < 2 || !g_file_test(PAPIRUS, G_FILE_TEST_IS_DIR)) {
    fprintf(stderr, "usage: bench_apply IKONEL-BINARY [runs]; needs %s\n", PAPIRUS);
    return 2;
  }
  const std::string binary = argv[1];
  // Text that is not a number reads as 0 and is raised to one run.
  int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
  GCharPtr work(g_dir_make_tmp("ikonel-bench-XXXXXX", nullptr));
  const std::string root = work.get();
  // The --apply child inherits these, so both saves see the same empty home inside the temporary
  // folder.
  g_setenv("HOME", (root + "/home").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (root + "/home/.cache").c_str(), TRUE);

  std::vector<std::string> names = papirus_names(icons);
  std::string recipe =
      "[Recipe]\nVersion=1\nTheme=Papirus\nContext=Places\nMethod=Two\n[Replace]\n";
  g_mkdir_with_parents((root + "/pics").c_str(), 0755);
  // Radii run from 10 to 29 and then repeat, so icons 0 and 20 get the same picture. Recipe paths
  // are relative to the recipe's own folder, root.
  for (size_t i = 0; i < names.size(); ++i) {
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
        "<circle cx=\"32\" cy=\"32\" r=\"" +
        std::to_string(10 + i % 20) + "\" fill=\"#f57900\"/></svg>\n";
    g_file_set_contents((root + "/pics/p" + std::to_string(i) + ".svg").c_str(), svg.c_str(), -1,
                        nullptr);
    recipe += names[i] + "=pics/p" + std::to_string(i) + ".svg\n";
  }
  g_file_set_contents((root + "/recipe.ikonel").c_str(), recipe.c_str(), -1, nullptr);

  create_main_window();
  std::vector<double> window_open, window_save, apply, bare;
  bool identical = true, like_bare = true;
  for (int run = 0; run < runs; ++run) {
    const std::string base = root + "/run" + std::to_string(run);
    // Each run starts from three fresh copies, since the writes of the run before would otherwise
    // be its starting point.
    for (const char *copy : {"/window/icons/Papirus", "/cli/icons/Papirus", "/bare/icons/Papirus"})
      copy_papirus(base + copy);

    // Points this process at the window's copy; the command below overrides the variable for its
    // child alone.
    g_setenv("XDG_DATA_DIRS", (base + "/window").c_str(), TRUE);
    method1 = FALSE;
    window_open.push_back(seconds_of([&] { open_recipe(root + "/recipe.ikonel"); }));
    // Saves what open_recipe has just loaded, so the two calls must stay in this order.
    window_save.push_back(seconds_of([&] { save_method_two(); }));

    std::string command = "env -u DISPLAY XDG_DATA_DIRS='" + base + "/cli' '" + binary +
                          "' --apply '" + root + "/recipe.ikonel' >/dev/null";
    apply.push_back(seconds_of([&] { shell(command); }));

    bare.push_back(seconds_of([&] {
      for (size_t i = 0; i < names.size(); ++i) {
        std::string picture = root + "/pics/p" + std::to_string(i) + ".svg";
        GDirPtr dir(g_dir_open((base + "/bare/icons/Papirus").c_str(), 0, nullptr));
        std::string contents;
        GCharPtr bytes;
        gsize length = 0;
        g_file_get_contents(picture.c_str(), out_ptr(bytes), &length, nullptr);
        // Entries that are not size folders, such as index.theme, give a path that does not exist
        // and fail the test below.
        while (const char *size = g_dir_read_name(dir.get())) {
          std::string file = base + "/bare/icons/Papirus/" + size + "/places/" + names[i] + ".svg";
          // The regular-file test follows links, so links need the second test:
          // g_file_set_contents would replace a link with a file and change the tree.
          if (g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR) &&
              !g_file_test(file.c_str(), G_FILE_TEST_IS_SYMLINK))
            g_file_set_contents(file.c_str(), bytes.get(), length, nullptr);
        }
      }
    }));
    const std::string window_tree = digest(base + "/window/icons/Papirus");
    // Once false it stays false, and the digest is no longer computed in later runs.
    identical = identical && window_tree == digest(base + "/cli/icons/Papirus");
    like_bare = like_bare && window_tree == digest(base + "/bare/icons/Papirus");
  }
  printf("%d icons on a copy of Papirus Places, median of %d runs\n", int(names.size()), runs);
  printf("  window: Open Recipe %.3f s, Save %.3f s\n", median(window_open), median(window_save));
  printf("  ikonel --apply (whole process, no display) %.3f s\n", median(apply));
  printf("  bare loop (one thread, the same copies) %.3f s\n", median(bare));
  printf("  trees of the window's save and --apply identical: %s\n", identical ? "yes" : "NO");
  printf("  and equal to the bare loop's: %s\n", like_bare ? "yes" : "no");
  shell("rm -rf '" + root + "'");
  // Only a difference between the two saves fails the run; the bare loop's result is just
  // reported.
  return identical ? 0 : 1;
}
