/* Loading a large context: open_icons into the real model against a bare loop
   that only loads the same files at 48 by 48.

   bench_open_icons [N] [FOLDER...]   (needs a display; N generated SVGs, 4000 by
   default, then each FOLDER, or else the largest context folder under
   /usr/share/icons) */
#include <glib/gstdio.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "util/glib_holders.h"

namespace {

// Compares open_icons with plain GdkPixbuf loads of the same files and prints wall time, processor
// time and peak memory. main builds the window, then passes measure the generated folder, followed
// by the given folders or the largest installed one. measure lists the files once, warms the
// caches and repeats three timed passes: loads dropped at once, loads kept, and open_icons. The
// passes of all rounds share one icon model, which has to be emptied before each round.
const int ROUNDS = 5;

bool is_icon(const char *name)
{
  return g_str_has_suffix(name, ".png") || g_str_has_suffix(name, ".svg");
}

/* The files that get a row: icon files that are not links. */
std::vector<std::string> icon_files(const std::string &folder, size_t *links)
{
  // An unreadable folder gives an empty list and zero links, the same as a folder without icons.
  std::vector<std::string> out;
  *links = 0;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  if (!dir) return out;
  while (const char *name = g_dir_read_name(dir.get())) {
    if (!is_icon(name)) continue;
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    if (g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK))
      ++*links;
    else
      out.push_back(path.get());
  }
  return out;
}

/* Wall time and processor time: other work on the machine moves the first. */
struct Times {
  // Start values far above a real run, so the first round always replaces them.
  double wall = 1e9, cpu = 1e9;
};

double cpu_seconds()
{
  // Counts the processor time of all threads in the process, so work that a pass hands to other
  // threads is included.
  struct timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Each minimum is kept on its own, so the best wall time and the best processor time may come from
// different rounds.
template <typename Work>
void time_best(Times &best, Work work)
{
  GTimerPtr timer(g_timer_new());
  double cpu = cpu_seconds();
  work();
  best.cpu = std::min(best.cpu, cpu_seconds() - cpu);
  best.wall = std::min(best.wall, g_timer_elapsed(timer.get(), nullptr));
}

void bare_loop(const std::vector<std::string> &files)
{
  for (const std::string &file : files) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file_at_size(file.c_str(), 48, 48, nullptr);
    // Freed at once, so only one picture is alive at a time; a file that fails to load gives null
    // and is skipped.
    if (pixbuf) g_object_unref(pixbuf);
  }
}

void pump()
{
  while (gtk_events_pending()) gtk_main_iteration();
}

void measure(const char *label, const std::string &folder)
{
  size_t links = 0;
  std::vector<std::string> files = icon_files(folder, &links);
  current_theme = folder;
  bare_loop(files); /* warms the file cache and the loaders */

  Times bare, keeping, open;
  for (int round = 0; round < ROUNDS; ++round) {
    // Dropping the previous round's rows and draining the events here keeps that work out of the
    // timed passes.
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    pump();
    time_best(bare, [&] { bare_loop(files); });
    // Growing this vector is part of the timed pass; a failed load leaves a null entry.
    std::vector<GObjectPtr<GdkPixbuf>> kept;
    /* the same loads holding every picture, as the model must */
    time_best(keeping, [&] {
      for (const std::string &file : files)
        kept.emplace_back(gdk_pixbuf_new_from_file_at_size(file.c_str(), 48, 48, nullptr));
    });
    // Frees the pictures outside the timing and before open_icons loads its own.
    kept.clear();
    // Only the call itself is timed; the layout done by the pump after it is not.
    time_best(open, [&] { open_icons(folder.c_str()); });
    pump(); /* the view lays the rows out */
  }
  // With a null parent this counts the top-level rows, here those left by the last round.
  int rows = gtk_tree_model_iter_n_children(icon_model(), nullptr);
  printf("%s: %s\n  %zu files, %zu links, %d rows\n", label, folder.c_str(), files.size(), links,
         rows);
  // A ratio above 1 means open_icons was slower: 2.0 s bare and 2.5 s open print 1.250.
  printf("  wall:      bare loop %.3f s, open_icons %.3f s, ratio %.3f (best of %d)\n", bare.wall,
         open.wall, open.wall / bare.wall, ROUNDS);
  printf("  processor: bare loop %.3f s, open_icons %.3f s, ratio %.3f (best of %d)\n", bare.cpu,
         open.cpu, open.cpu / bare.cpu, ROUNDS);
  printf("  processor: bare loop holding the pictures %.3f s, ratio to the bare loop %.3f\n",
         keeping.cpu, keeping.cpu / bare.cpu);
}

std::string generate_svgs(int count)
{
  GCharPtr dir(g_dir_make_tmp("ikonel-bench-XXXXXX", nullptr));
  for (int i = 0; i < count; ++i) {
    // The numbers vary the pictures: i = 1 gives the colours #001eef and #019919, both path
    // heights 21 and radius 5. The shape repeats every 60 files, but the colours go on changing.
    GCharPtr text(g_strdup_printf(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" "
        "viewBox=\"0 0 48 48\">\n"
        "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
        "<stop offset=\"0\" stop-color=\"#%06x\"/><stop offset=\"1\" stop-color=\"#%06x\"/>"
        "</linearGradient></defs>\n"
        "<rect x=\"4\" y=\"6\" width=\"40\" height=\"36\" rx=\"5\" fill=\"url(#g)\"/>\n"
        "<path d=\"M12 %d L24 12 L36 %d Z\" fill=\"#ffffff\" opacity=\"0.8\"/>\n"
        "<circle cx=\"24\" cy=\"30\" r=\"%d\" fill=\"none\" stroke=\"#202020\" "
        "stroke-width=\"2\"/>\n</svg>\n",
        (i * 7919) & 0xffffff, (i * 104729) & 0xffffff, 20 + i % 10, 20 + i % 12, 4 + i % 6));
    GCharPtr name(g_strdup_printf("%s/icon-%05d.svg", dir.get(), i));
    g_file_set_contents(name.get(), text.get(), -1, nullptr);
  }
  // The return value copies the path before the holder frees it.
  return dir.get();
}

void remove_generated(const std::string &folder)
{
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) {
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    g_remove(path.get());
  }
  // Closes the folder before removing it; g_rmdir succeeds only on an empty folder, so the files
  // go first.
  dir.reset();
  g_rmdir(folder.c_str());
}

/* The context folder (theme/size/context) with the most icon entries. */
std::string largest_system_context()
{
  std::string best;
  size_t best_count = 0;
  GDirPtr themes(g_dir_open("/usr/share/icons", 0, nullptr));
  // A plain file at any of the three levels cannot be opened as a folder, so its holder is null
  // and its loop ends at once.
  while (const char *theme = themes ? g_dir_read_name(themes.get()) : nullptr) {
    GCharPtr theme_path(g_build_filename("/usr/share/icons", theme, nullptr));
    GDirPtr sizes(g_dir_open(theme_path.get(), 0, nullptr));
    while (const char *size = sizes ? g_dir_read_name(sizes.get()) : nullptr) {
      GCharPtr size_path(g_build_filename(theme_path.get(), size, nullptr));
      GDirPtr contexts(g_dir_open(size_path.get(), 0, nullptr));
      while (const char *context = contexts ? g_dir_read_name(contexts.get()) : nullptr) {
        GCharPtr path(g_build_filename(size_path.get(), context, nullptr));
        if (g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK))
          continue; /* themes that share their folders */
        GDirPtr entries(g_dir_open(path.get(), 0, nullptr));
        size_t count = 0;
        // Links count here, although icon_files leaves them out, so the chosen folder may have
        // fewer files to load than entries.
        while (const char *name = entries ? g_dir_read_name(entries.get()) : nullptr)
          count += is_icon(name);
        // On a tie the folder found first stays; without any icons the result is empty, which main
        // reports.
        if (count > best_count) {
          best_count = count;
          best = path.get();
        }
      }
    }
  }
  return best;
}

}  // namespace

int main(int argc, char *argv[])
{
  // Must come before gtk_init, which would otherwise set the user's locale and could change the
  // decimal point in the printed figures.
  gtk_disable_setlocale();
  gtk_init(&argc, &argv);
  // Text that is not a number reads as 0, which generates no files.
  int count = argc > 1 ? atoi(argv[1]) : 4000;
  create_main_window();
  pump();

  std::string generated = generate_svgs(count);
  measure("generated SVGs", generated);
  remove_generated(generated);

  if (argc > 2) {
    for (int i = 2; i < argc; ++i) measure("given folder", argv[i]);
  } else {
    std::string largest = largest_system_context();
    if (largest.empty())
      printf("no context folder under /usr/share/icons\n");
    else
      measure("largest installed context", largest);
  }

  struct rusage usage;
  // The peak covers the whole process, including the passes that hold every picture. Linux reports
  // it in KiB, so 204800 prints as 200.0 MiB.
  getrusage(RUSAGE_SELF, &usage);
  printf("peak memory (max RSS): %.1f MiB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
