/* Saving 50 replaced icons (half SVG, half PNG) into a context of eight sizes
   and a scalable folder, by both writers, each beside a bare GdkPixbuf loop
   on one thread that does the same loads, PNG saves and copies.  Method One
   is also run with every picture rendered on the main thread, and its files
   must equal those of the save on the workers.  Then both writers save 50
   icons of a copy of Papirus's Places (its aliases and its linked size
   folders with it), beside a bare loop on one thread that writes the same
   files, each as GLib writes a file whole, and for Method Two first keeps
   a copy of each file it replaces.  Needs a display, and
   /usr/share/icons/Papirus for the second part
   (xvfb-run bench/bench_save [runs]). */
#include <fcntl.h>
#include <ftw.h>
#include <gdk/gdkx.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "bench_files.h"
#include "bench_pictures.h"
#include "papirus_places.h"
#include "save/save_run.h"
#include "ui/writers.h"
#include "util/glib_holders.h"
#include "window_probe.h"
#include "work/pool.h"

namespace {

const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
const int icons = 50;

std::string fixed_dir(int size)
{
  return std::to_string(size) + "x" + std::to_string(size) + "/places";
}

std::string icon_name(int i)
{
  return "icon-" + std::to_string(i);
}

void write_svg(const std::string &path, int size)
{
  GCharPtr text(g_strdup_printf(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\">"
      "<circle cx=\"%d\" cy=\"%d\" r=\"%d\" fill=\"#3465a4\"/>"
      "<rect x=\"4\" y=\"4\" width=\"%d\" height=\"%d\" fill=\"#f57900\" opacity=\"0.5\"/></svg>\n",
      size, size, size / 2, size / 2, size / 3, size / 2, size / 3));
  g_file_set_contents(path.c_str(), text.get(), -1, nullptr);
}

/* A reference theme with every icon in every folder. */
void make_theme(const std::string &root)
{
  std::string dirs, sections;
  for (int size : sizes) {
    dirs += fixed_dir(size) + ",";
    sections += "[" + fixed_dir(size) + "]\nSize=" + std::to_string(size) +
                "\nContext=Places\nType=Fixed\n\n";
    g_mkdir_with_parents((root + "/" + fixed_dir(size)).c_str(), 0755);
    for (int i = 0; i < icons; ++i)
      write_png(root + "/" + fixed_dir(size) + "/" + icon_name(i) + ".png", size, 0x202020ff);
  }
  dirs += "scalable/places";
  sections += "[scalable/places]\nSize=256\nContext=Places\nType=Scalable\n";
  g_mkdir_with_parents((root + "/scalable/places").c_str(), 0755);
  for (int i = 0; i < icons; ++i) write_svg(root + "/scalable/places/" + icon_name(i) + ".svg", 48);
  std::string index = "[Icon Theme]\nName=Bench\nDirectories=" + dirs + "\n\n" + sections;
  g_file_set_contents((root + "/index.theme").c_str(), index.c_str(), -1, nullptr);
}

/* The replacements: even icons get an SVG, odd ones a PNG. */
std::vector<std::string> make_replacements(const std::string &root)
{
  std::vector<std::string> paths;
  g_mkdir_with_parents(root.c_str(), 0755);
  for (int i = 0; i < icons; ++i) {
    std::string path = root + "/" + icon_name(i) + (i % 2 ? ".png" : ".svg");
    if (i % 2)
      write_png(path, 256, 0xc0c000ff);
    else
      write_svg(path, 64);
    paths.push_back(path);
  }
  return paths;
}

/* The icons called names (files name + suffix) replaced by replacements. */
void fill_model(const std::vector<std::string> &names, const char *suffix,
                const std::vector<std::string> &replacements)
{
  GtkListStore *store = GTK_LIST_STORE(icon_model());
  gtk_list_store_clear(store);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string file = names[i] + suffix;
    gtk_list_store_insert_with_values(store, nullptr, -1, C_NAME, file.c_str(), C_SNAME,
                                      names[i].c_str(), C_NEW, replacements[i].c_str(), C_USED,
                                      TRUE, -1);
  }
}

void fill_model(const std::vector<std::string> &replacements)
{
  std::vector<std::string> names;
  for (int i = 0; i < icons; ++i) names.push_back(icon_name(i));
  fill_model(names, ".png", replacements);
}

/* The same loads, PNG saves and copies as a writer, without anything around them. */
void bare_loop(const std::string &reference, const std::string &out,
               const std::vector<std::string> &replacements, bool create_folders,
               bool only_existing)
{
  std::vector<std::pair<std::string, int>> records;
  for (int size : sizes) records.emplace_back(fixed_dir(size), size);
  records.emplace_back("scalable/places", 256);
  for (const auto &[dir, size] : records) {
    std::string target = out + "/" + dir;
    if (create_folders) g_mkdir_with_parents(target.c_str(), 0775);
    for (int i = 0; i < icons; ++i) {
      std::string svg = reference + "/" + dir + "/" + icon_name(i) + ".svg";
      bool svg_there = g_file_test(svg.c_str(), G_FILE_TEST_EXISTS);
      bool svg_new = g_str_has_suffix(replacements[i].c_str(), ".svg");
      if (svg_there && (svg_new || only_existing)) {
        if (!svg_new) continue;
        GObjectPtr<GFile> from(g_file_new_for_path(replacements[i].c_str()));
        GObjectPtr<GFile> to(g_file_new_for_path((target + "/" + icon_name(i) + ".svg").c_str()));
        g_file_copy(from.get(), to.get(), G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr,
                    nullptr);
        continue;
      }
      GObjectPtr<GdkPixbuf> p(
          gdk_pixbuf_new_from_file_at_size(replacements[i].c_str(), size, size, nullptr));
      if (p)
        gdk_pixbuf_save(p.get(), (target + "/" + icon_name(i) + ".png").c_str(), "png", nullptr,
                        "compression", "9", nullptr);
    }
  }
}

/* Seconds that fn takes, with its standard output thrown away. */
double timed(const std::function<void()> &fn)
{
  fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  GTimerPtr timer(g_timer_new());
  fn();
  double seconds = g_timer_elapsed(timer.get(), nullptr);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return seconds;
}

/* Every entry below root by its path: the bytes of a file, the text of a link. */
void read_tree(const std::string &root, const std::string &rel,
               std::vector<std::pair<std::string, std::string>> &out)
{
  GDirPtr dir(g_dir_open((root + "/" + rel).c_str(), 0, nullptr));
  if (!dir) return;
  while (const char *name = g_dir_read_name(dir.get())) {
    std::string entry = rel.empty() ? name : rel + "/" + name;
    std::string path = root + "/" + entry;
    GCharPtr link(g_file_read_link(path.c_str(), nullptr));
    if (link) {
      out.emplace_back(entry, std::string("-> ") + link.get());
    } else if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      read_tree(root, entry, out);
    } else {
      GCharPtr bytes;
      gsize length = 0;
      g_file_get_contents(path.c_str(), out_ptr(bytes), &length, nullptr);
      out.emplace_back(entry, std::string(bytes.get() ? bytes.get() : "", length));
    }
  }
}

bool same_tree(const std::string &a, const std::string &b, std::string &first_difference)
{
  std::vector<std::pair<std::string, std::string>> left, right;
  read_tree(a, "", left);
  read_tree(b, "", right);
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    if (i < left.size() && i < right.size() && left[i] == right[i]) continue;
    first_difference = i < left.size() ? left[i].first : right[i].first;
    return false;
  }
  return !left.empty();
}

/* The longest time the main loop did not run a 5 ms timeout, as the window
   answers the window manager's pings. */
class AnswerProbe {
 public:
  AnswerProbe() : last_(g_get_monotonic_time()) { id_ = g_timeout_add(5, tick, this); }
  ~AnswerProbe() { g_source_remove(id_); }
  double longest_ms()
  {
    note();
    return longest_ / 1000.0;
  }

 private:
  static gboolean tick(gpointer self)
  {
    static_cast<AnswerProbe *>(self)->note();
    return TRUE;
  }
  void note()
  {
    gint64 now = g_get_monotonic_time();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  gint64 last_, longest_ = 0;
  guint id_ = 0;
};

/* The longest unanswered ping since the probe's reset, once the main loop
   has had the time to answer the ping on its way. */
double stall_since_reset(PingProbeProcess &pings)
{
  const gint64 end = g_get_monotonic_time() + 50 * 1000;
  while (g_get_monotonic_time() < end) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(1000);
  }
  return pings.report();
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string file_bytes(const std::string &path)
{
  GCharPtr bytes;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), out_ptr(bytes), &length, nullptr)) return std::string();
  return std::string(bytes.get(), length);
}

/* A file written whole as a plain program writes it: GLib's own atomic
   replace, flushed when it replaces a file. */
void put_file(const std::string &path, const std::string &bytes)
{
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  g_mkdir_with_parents(dir.get(), 0755);
  g_file_set_contents(path.c_str(), bytes.data(), gssize(bytes.size()), nullptr);
}

/* One entry that a save wrote, as the bare loop writes it again. */
struct WrittenEntry {
  std::string rel;
  std::string link; /* the link's text; empty: a file */
  int pixels = 0;   /* a PNG's size */
  int icon = -1;    /* the replaced icon it shows; -1: the reference's own file */
};

/* Every file and link below root/rel that a Method One save wrote, with what
   the bare loop needs to write it again. */
void written_entries(const std::string &root, const std::string &rel,
                     const std::vector<std::string> &names, std::vector<WrittenEntry> &out)
{
  GDirPtr dir(g_dir_open((root + "/" + rel).c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) {
    WrittenEntry entry;
    entry.rel = rel.empty() ? name : rel + "/" + name;
    std::string path = root + "/" + entry.rel;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      written_entries(root, entry.rel, names, out);
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      GCharPtr text(g_file_read_link(path.c_str(), nullptr));
      entry.link = text ? text.get() : "";
    } else {
      std::string icon = std::string(name).substr(0, strlen(name) - 4);
      auto found = std::find(names.begin(), names.end(), icon);
      if (found != names.end()) entry.icon = int(found - names.begin());
      if (g_str_has_suffix(name, ".png"))
        gdk_pixbuf_get_file_info(path.c_str(), &entry.pixels, nullptr);
    }
    out.push_back(entry);
  }
}

/* Method One's files again: each picture rendered or copied, each link made,
   each of the reference's own files copied. */
void bare_method_one(const std::string &reference, const std::string &out,
                     const std::vector<WrittenEntry> &entries,
                     const std::vector<std::string> &replacements)
{
  for (const WrittenEntry &entry : entries) {
    std::string path = out + "/" + entry.rel;
    GCharPtr dir(g_path_get_dirname(path.c_str()));
    g_mkdir_with_parents(dir.get(), 0755);
    if (!entry.link.empty()) {
      if (symlink(entry.link.c_str(), path.c_str()) != 0) perror(path.c_str());
    } else if (entry.icon < 0) {
      put_file(path, file_bytes(reference + "/" + entry.rel));
    } else if (entry.pixels > 0) {
      GObjectPtr<GdkPixbuf> p(gdk_pixbuf_new_from_file_at_size(
          replacements[entry.icon].c_str(), entry.pixels, entry.pixels, nullptr));
      if (p) gdk_pixbuf_save(p.get(), path.c_str(), "png", nullptr, "compression", "9", nullptr);
    } else {
      put_file(path, file_bytes(replacements[entry.icon]));
    }
  }
}

/* Method Two's files again: in each Places folder of the theme (a linked
   size folder once), each replaced icon's file first kept in store, then
   written over by its replacement. */
void bare_method_two(const std::string &theme, const std::string &store,
                     const std::vector<std::string> &names,
                     const std::vector<std::string> &replacements)
{
  std::vector<std::string> done;
  GDirPtr dir(g_dir_open(theme.c_str(), 0, nullptr));
  while (const char *size = dir ? g_dir_read_name(dir.get()) : nullptr) {
    std::string folder = theme + "/" + size + "/places";
    char *real = realpath(folder.c_str(), nullptr);
    if (!real) continue;
    std::string real_folder = real;
    free(real);
    if (std::find(done.begin(), done.end(), real_folder) != done.end()) continue;
    done.push_back(real_folder);
    for (size_t i = 0; i < names.size(); ++i) {
      std::string file = real_folder + "/" + names[i] + ".svg";
      struct stat st;
      if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      put_file(store + file, file_bytes(file));
      put_file(file, file_bytes(replacements[i]));
    }
  }
}

}  // namespace

int main(int argc, char **argv)
{
  gtk_disable_setlocale();
  gtk_init(&argc, &argv);
  int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

  GCharPtr work(g_dir_make_tmp("ikonel-bench-XXXXXX", nullptr));
  std::string root = work.get();
  /* the originals and recipes that Method Two saves keep stay in the bench's own folder */
  g_setenv("XDG_DATA_HOME", (root + "/data").c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), TRUE);
  std::string reference = root + "/reference";
  make_theme(reference);
  std::vector<std::string> replacements = make_replacements(root + "/drops");

  create_main_window();
  method1 = TRUE;
  current_context = "Places";

  std::vector<double> one, one_single, one_bare, two, two_bare, one_unanswered, two_unanswered;
  /* the same from outside: pings every 10 ms, as a window manager sends them */
  std::vector<double> one_pings, two_pings;
  PingProbeProcess pings(GDK_WINDOW_XID(gtk_widget_get_window(mwindow)));
  bool identical = true;
  std::string difference;
  for (int run = 0; run < runs; ++run) {
    std::string out = root + "/set-" + std::to_string(run);
    std::string single_out = root + "/single-" + std::to_string(run);
    std::string bare_out = root + "/bare-" + std::to_string(run);
    set_loaded_context(context_of(reference, "Places", true));
    fill_model(replacements);
    pings.reset();
    one.push_back(timed([&] {
      AnswerProbe probe;
      save_method_one("Bench custom", reference, out);
      one_unanswered.push_back(probe.longest_ms());
    }));
    one_pings.push_back(stall_since_reset(pings));
    fill_model(replacements);
    one_single.push_back(timed([&] {
      SaveInputs inputs;
      inputs.method_one = true;
      inputs.theme = reference;
      inputs.context = current_context;
      inputs.destination = single_out;
      SaveRun single(inputs, replaced_icons());
      single.render_on_main_thread();
      single.execute();
    }));
    one_bare.push_back(timed([&] { bare_loop(reference, bare_out, replacements, true, false); }));
    /* the index is the writer's own addition: the icon files are compared */
    remove((out + "/index.theme").c_str());
    if (!same_tree(out, single_out, difference)) identical = false;
    remove_tree(out);
    remove_tree(single_out);
    remove_tree(bare_out);

    /* Method Two rewrites a theme in place: one fresh copy for each side */
    method1 = FALSE;
    std::string theme = root + "/theme-" + std::to_string(run);
    std::string bare_theme = root + "/bare-theme-" + std::to_string(run);
    make_theme(theme);
    make_theme(bare_theme);
    set_loaded_context(context_of(theme, "Places", false));
    fill_model(replacements);
    pings.reset();
    two.push_back(timed([&] {
      AnswerProbe probe;
      save_method_two();
      two_unanswered.push_back(probe.longest_ms());
    }));
    two_pings.push_back(stall_since_reset(pings));
    two_bare.push_back(
        timed([&] { bare_loop(bare_theme, bare_theme, replacements, false, true); }));
    remove_tree(theme);
    remove_tree(bare_theme);
    method1 = TRUE;
    if (has_unsaved()) fprintf(stderr, "a save failed: icons are left unsaved\n");
  }

  /* a copy of Papirus's Places: SVGs in every size, aliases, size folders that are links */
  std::vector<double> p_one, p_one_bare, p_two, p_two_bare, p_one_pings, p_two_pings;
  std::vector<double> p_one_unanswered, p_two_unanswered;
  bool papirus = g_file_test(PAPIRUS, G_FILE_TEST_IS_DIR);
  bool p_one_same = true, p_two_same = true;
  int p_one_files = 0, p_two_files = 0;
  std::vector<std::string> p_names = papirus ? papirus_names(icons) : std::vector<std::string>();
  std::vector<std::string> p_drops = make_replacements(root + "/p-drops");
  std::vector<std::string> p_svg_drops;
  for (int i = 0; i < icons; ++i) {
    p_svg_drops.push_back(root + "/p-drops/svg-" + std::to_string(i) + ".svg");
    write_svg(p_svg_drops.back(), 40 + i);
  }
  p_drops.resize(p_names.size());
  p_svg_drops.resize(p_names.size());
  for (int run = 0; papirus && run < runs; ++run) {
    std::string pristine = root + "/papirus-" + std::to_string(run);
    copy_papirus(pristine);
    std::string out = root + "/p-set-" + std::to_string(run);
    std::string bare_out = root + "/p-bare-" + std::to_string(run);
    set_loaded_context(context_of(pristine, "Places", true));
    fill_model(p_names, ".svg", p_drops);
    pings.reset();
    p_one.push_back(timed([&] {
      AnswerProbe probe;
      save_method_one("Bench custom", pristine, out);
      p_one_unanswered.push_back(probe.longest_ms());
    }));
    p_one_pings.push_back(stall_since_reset(pings));
    remove((out + "/index.theme").c_str());
    std::vector<WrittenEntry> entries;
    written_entries(out, "", p_names, entries);
    p_one_files = int(entries.size());
    p_one_bare.push_back(timed([&] { bare_method_one(pristine, bare_out, entries, p_drops); }));
    std::vector<WrittenEntry> bare_entries;
    written_entries(bare_out, "", p_names, bare_entries);
    p_one_same = p_one_same && bare_entries.size() == entries.size();
    remove_tree(out);
    remove_tree(bare_out);

    method1 = FALSE;
    std::string theme = root + "/p-theme-" + std::to_string(run);
    std::string bare_theme = root + "/p-bare-theme-" + std::to_string(run);
    copy_papirus(theme);
    copy_papirus(bare_theme);
    set_loaded_context(context_of(theme, "Places", false));
    fill_model(p_names, ".svg", p_svg_drops);
    pings.reset();
    p_two.push_back(timed([&] {
      AnswerProbe probe;
      save_method_two();
      p_two_unanswered.push_back(probe.longest_ms());
    }));
    p_two_pings.push_back(stall_since_reset(pings));
    std::string bare_store = root + "/p-bare-store-" + std::to_string(run);
    p_two_bare.push_back(
        timed([&] { bare_method_two(bare_theme, bare_store, p_names, p_svg_drops); }));
    std::vector<std::pair<std::string, std::string>> kept;
    read_tree(bare_store, "", kept);
    p_two_files = int(kept.size());
    p_two_same = p_two_same && same_tree(theme, bare_theme, difference);
    if (!p_two_same)
      fprintf(stderr, "Method Two and its bare loop differ at %s\n", difference.c_str());
    method1 = TRUE;
    if (has_unsaved()) fprintf(stderr, "a save on Papirus failed: icons are left unsaved\n");
    remove_tree(theme);
    remove_tree(bare_theme);
    remove_tree(bare_store);
    remove_tree(pristine);
    remove_tree(root + "/data/ikonel/originals");
  }

  printf(
      "saving %d icons (half SVG, half PNG) into %zu sizes and a scalable folder, "
      "median of %d runs, %d workers\n",
      icons, G_N_ELEMENTS(sizes), runs, worker_count());
  printf("Method One               %8.3f s   bare loop %8.3f s   ratio %.2f\n", median(one),
         median(one_bare), median(one) / median(one_bare));
  printf("Method One, one thread   %8.3f s   bare loop %8.3f s   ratio %.2f\n", median(one_single),
         median(one_bare), median(one_single) / median(one_bare));
  printf("Method Two               %8.3f s   bare loop %8.3f s   ratio %.2f\n", median(two),
         median(two_bare), median(two) / median(two_bare));
  printf("longest time the window did not answer: Method One %.0f ms, Method Two %.0f ms\n",
         median(one_unanswered), median(two_unanswered));
  printf(
      "longest unanswered ping (every 10 ms, from another process): Method One %.0f ms, "
      "Method Two %.0f ms (-1: no probe)\n",
      median(one_pings), median(two_pings));
  if (papirus) {
    printf(
        "on a copy of Papirus Places, %zu icons (Method One: half SVG, half PNG, %d files and "
        "links; Method Two: SVGs, %d files replaced and kept)\n",
        p_names.size(), p_one_files, p_two_files);
    printf("Method One               %8.3f s   bare loop %8.3f s   ratio %.2f\n", median(p_one),
           median(p_one_bare), median(p_one) / median(p_one_bare));
    printf("Method Two               %8.3f s   bare loop %8.3f s   ratio %.2f\n", median(p_two),
           median(p_two_bare), median(p_two) / median(p_two_bare));
    printf("longest time the window did not answer: Method One %.0f ms, Method Two %.0f ms\n",
           median(p_one_unanswered), median(p_two_unanswered));
    printf("longest unanswered ping: Method One %.0f ms, Method Two %.0f ms\n", median(p_one_pings),
           median(p_two_pings));
    printf("the bare loops wrote the same entries: Method One %s, Method Two %s\n",
           p_one_same ? "yes" : "NO", p_two_same ? "yes" : "NO");
  }
  if (identical)
    printf("Method One on the workers wrote the same files as on one thread\n");
  else
    printf("Method One on the workers and on one thread DIFFER, first at %s\n", difference.c_str());
  remove_tree(root);
  return identical && p_one_same && p_two_same ? 0 : 1;
}
