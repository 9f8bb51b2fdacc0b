/* Restore Originals of 2,000, 4,000 and 40,000 kept files through the
   window, beside a bare loop that copies the same files back, with the
   longest unanswered ping of the window meanwhile; the largest again with
   the theme on view, so that the list shows every original once more.  Needs a display
   (xvfb-run bench/bench_restore [largest]). */
#include <fcntl.h>
#include <ftw.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "bench_files.h"
#include "io/originals.h"
#include "util/glib_holders.h"
#include "window_probe.h"
#include "work/pool.h"

namespace {

/* Kept files per folder, as a large context holds them. */
constexpr int FILES_PER_FOLDER = 1000;

void put(const std::string &path, const std::string &bytes)
{
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  g_mkdir_with_parents(dir.get(), 0755);
  FILE *out = fopen(path.c_str(), "wb");
  if (!out) return;
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
}

std::string digest(const std::string &bytes)
{
  GCharPtr sum(g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(bytes.data()), bytes.size()));
  return sum.get();
}

std::string rel_of(int i)
{
  return std::to_string(16 + i / FILES_PER_FOLDER) + "x/places/icon-" + std::to_string(i) + ".png";
}

/* A theme of n replaced files and the store of their originals, as Method
   Two leaves them (written directly: keeping 40,000 originals one by one
   would take minutes of flushes). */
void make_saved_theme(const std::string &theme, const std::string &data, int n,
                      const std::string &original)
{
  put(theme + "/index.theme", "[Icon Theme]\nName=Bench\nDirectories=16x/places\n");
  const std::string saved(700, 's');
  GCharPtr real(realpath(theme.c_str(), nullptr));
  GCharPtr sum(g_compute_checksum_for_string(G_CHECKSUM_SHA256, real.get(), -1));
  GCharPtr name(g_path_get_basename(real.get()));
  std::string store = data + "/ikonel/originals/" + name.get() + "-" + std::string(sum.get(), 16);
  put(store + "/theme", real.get());
  for (int i = 0; i < n; ++i) {
    put(theme + "/" + rel_of(i), saved);
    put(store + "/files/" + rel_of(i), original);
    put(store + "/saved/" + rel_of(i), digest(saved));
  }
}

/* A small PNG, the original of every file. */
std::string png_bytes()
{
  GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48));
  gdk_pixbuf_fill(picture.get(), 0x3366ccff);
  GCharPtr bytes;
  gsize length = 0;
  gdk_pixbuf_save_to_buffer(picture.get(), out_ptr(bytes), &length, "png", nullptr, nullptr);
  return std::string(bytes.get(), length);
}

/* The window shows theme with a row for each of its n files. */
void show_theme(const std::string &theme, int n)
{
  current_theme = theme;
  GtkListStore *store = GTK_LIST_STORE(icon_model());
  gtk_list_store_clear(store);
  for (int i = 0; i < n; ++i) {
    const std::string name = "icon-" + std::to_string(i);
    gtk_list_store_insert_with_values(store, nullptr, -1, C_NAME, (name + ".png").c_str(), C_SNAME,
                                      name.c_str(), C_SOURCE, (theme + "/" + rel_of(i)).c_str(),
                                      C_USED, TRUE, -1);
  }
}

/* Copies each original back over its file, as plainly as it can be done. */
void bare_loop(const std::string &from, const std::string &to, int n)
{
  for (int i = 0; i < n; ++i) {
    GCharPtr bytes;
    gsize length = 0;
    if (!g_file_get_contents((from + "/" + rel_of(i)).c_str(), out_ptr(bytes), &length, nullptr))
      continue;
    std::string target = to + "/" + rel_of(i), temp = target + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) continue;
    if (write(fd, bytes.get(), length) < 0) perror("write");
    close(fd);
    rename(temp.c_str(), target.c_str());
  }
}

GtkWidget *restore_window()
{
  GtkWidget *found = nullptr;
  GList *all = gtk_window_list_toplevels();
  for (GList *l = all; l; l = l->next)
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "Restore Originals") == 0 &&
        gtk_widget_get_mapped(GTK_WIDGET(l->data)))
      found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

GtkWidget *find_button(GtkWidget *root, const char *label)
{
  if (GTK_IS_BUTTON(root) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(root)), label) == 0)
    return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(root));
  for (GList *l = children; l && !found; l = l->next)
    found = find_button(GTK_WIDGET(l->data), label);
  g_list_free(children);
  return found;
}

/* Runs the main loop until done holds. */
template <typename Done>
void run_until(Done done)
{
  while (!done()) gtk_main_iteration_do(TRUE);
}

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

}  // namespace

int main(int argc, char **argv)
{
  gtk_disable_setlocale();
  gtk_init(&argc, &argv);
  const int largest = argc > 1 ? std::max(1000, atoi(argv[1])) : 40000;

  GCharPtr work(g_dir_make_tmp("ikonel-bench-XXXXXX", nullptr));
  const std::string root = work.get();
  const std::string data = root + "/data";
  g_setenv("XDG_DATA_HOME", data.c_str(), TRUE);
  create_main_window();
  gtk_widget_show(mwindow);
  PingProbeProcess pings(GDK_WINDOW_XID(gtk_widget_get_window(mwindow)));

  printf("Restore Originals through the window, one theme, %d kept files per folder, %d workers\n",
         FILES_PER_FOLDER, worker_count());
  const std::string original = png_bytes();
  const std::vector<std::pair<int, bool>> rounds = {
      {2000, false}, {4000, false}, {largest, false}, {largest, true}};
  for (const auto &[n, on_view] : rounds) {
    const std::string theme = root + "/theme", bare = root + "/bare";
    make_saved_theme(theme, data, n, original);
    make_saved_theme(bare, root + "/bare-data", n, original);
    sync();
    if (on_view) show_theme(theme, n);

    pings.reset();
    GTimerPtr timer(g_timer_new());
    on_restore_activate(nullptr, nullptr);
    run_until([] { return restore_window() != nullptr; });
    const double shown = g_timer_elapsed(timer.get(), nullptr);
    const double shown_ping = stall_since_reset(pings);
    pings.reset();
    g_timer_start(timer.get());
    gtk_button_clicked(GTK_BUTTON(find_button(restore_window(), "_Restore")));
    run_until([] { return restore_window() == nullptr; });
    const double restored = g_timer_elapsed(timer.get(), nullptr);
    const double restore_ping = stall_since_reset(pings);
    const bool emptied = kept_themes().empty();

    std::string bare_store;
    {
      GCharPtr real(realpath(bare.c_str(), nullptr));
      GCharPtr sum(g_compute_checksum_for_string(G_CHECKSUM_SHA256, real.get(), -1));
      bare_store = root + "/bare-data/ikonel/originals/bare-" + std::string(sum.get(), 16);
    }
    g_timer_start(timer.get());
    bare_loop(bare_store + "/files", bare, n);
    const double bare_seconds = g_timer_elapsed(timer.get(), nullptr);

    printf(
        "%6d originals%s: window open %6.3f s (longest ping %4.0f ms), restore %7.3f s "
        "(longest ping %4.0f ms)   bare copy loop %6.3f s   ratio %5.1f   %s\n",
        n, on_view ? ", theme on view" : "", shown, shown_ping, restored, restore_ping,
        bare_seconds, restored / bare_seconds, emptied ? "store emptied" : "STORE NOT EMPTIED");
    fflush(stdout);
    current_theme.clear();
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    remove_tree(theme);
    remove_tree(bare);
    remove_tree(data);
    remove_tree(root + "/bare-data");
  }
  remove_tree(root);
  return 0;
}
