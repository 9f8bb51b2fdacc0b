/* Work that once ran on the main thread, through the window, beside a bare
   loop of the same work on one thread, with the longest unanswered ping of
   the window meanwhile: the icon cache refresh after a save (a Papirus copy,
   and a theme with a crafted 1 MB icon-theme.cache), Replace by names of a
   10,000-name drop (missing files, then real pictures), and the Open
   dialog's scan of 3,000 themes and of themes whose sample nests <use>.
   Needs a display (xvfb-run bench/bench_main_thread [papirus folder [part...]]);
   parts: refresh, recolour (Enter in the Recolour window on Papirus' folder
   icons, then one Undo and one Redo of it), drop, pictures, folder, context
   (Replace by names of 10,000 pictures in a real theme's 64,000-icon
   context), view-drop, scan, slow-scan (all when none is named). */
#include <ftw.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "bench_files.h"
#include "colour/recolour.h"
#include "io/icon_cache.h"
#include "io/safe_read.h"
#include "theme/theme_index.h"
#include "util/glib_holders.h"
#include "window_probe.h"
#include "work/pool.h"

namespace {

void put(const std::string &path, const std::string &bytes)
{
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  g_mkdir_with_parents(dir.get(), 0755);
  g_file_set_contents(path.c_str(), bytes.data(), gssize(bytes.size()), nullptr);
}

void put_png(const std::string &path)
{
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  g_mkdir_with_parents(dir.get(), 0755);
  GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48));
  gdk_pixbuf_fill(picture.get(), 0x3366ccff);
  gdk_pixbuf_save(picture.get(), path.c_str(), "png", nullptr, nullptr);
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

template <typename Done>
void run_until(Done done)
{
  while (!done()) gtk_main_iteration_do(TRUE);
}

double seconds_since(gint64 start)
{
  return (g_get_monotonic_time() - start) / 1e6;
}

void line(const char *what, double window, double ping, double bare)
{
  printf("%-64s window %7.3f s (longest ping %5.0f ms)   bare loop %7.3f s   ratio %5.2f\n", what,
         window, ping, bare, bare > 0 ? window / bare : 0.0);
  fflush(stdout);
}

/* The tool as the refresh runs it, waited for. */
double bare_refresh(const std::string &theme)
{
  const bool image_data = cache_has_image_data(theme + "/icon-theme.cache");
  std::string command = std::string("gtk-update-icon-cache --force --quiet ") +
                        (image_data ? "--include-image-data '" : "--index-only '") + theme + "'";
  const gint64 start = g_get_monotonic_time();
  if (system(command.c_str()) != 0) printf("(the bare tool failed on %s)\n", theme.c_str());
  return seconds_since(start);
}

void bench_refresh(PingProbeProcess &pings, const char *what, const std::string &theme)
{
  pings.reset();
  const gint64 start = g_get_monotonic_time();
  bool over = false;
  std::string failure;
  refresh_theme_cache_then(theme, [&](const std::string &why) {
    failure = why;
    over = true;
  });
  run_until([&] { return over; });
  const double window = seconds_since(start);
  const double ping = stall_since_reset(pings);
  if (!failure.empty()) printf("(refresh: %s)\n", failure.c_str());
  line(what, window, ping, bare_refresh(theme));
}

/* A cache gtk-update-icon-cache could have written, but for every icon
   naming one list of images as long as the file allows. */
void craft_cache(const std::string &theme, size_t bytes)
{
  std::string cache(bytes, '\0');
  auto card16 = [&](size_t at, guint32 v) {
    cache[at] = char(v >> 8);
    cache[at + 1] = char(v);
  };
  auto card32 = [&](size_t at, guint32 v) {
    for (int i = 0; i < 4; ++i) cache[at + i] = char(v >> (24 - 8 * i));
  };
  const guint32 buckets = 20000, hash = 12, icons = hash + 4 + 4 * buckets;
  const guint32 list = icons + 12 * buckets, name = list - 1;
  card16(0, 1);
  card32(4, hash);
  card32(8, 0);
  card32(hash, buckets);
  for (guint32 b = 0; b < buckets; ++b) {
    card32(hash + 4 + 4 * b, icons + 12 * b);
    card32(icons + 12 * b, 0xffffffff);
    card32(icons + 12 * b + 4, name);
    card32(icons + 12 * b + 8, list);
  }
  card32(list, guint32((bytes - list - 4) / 8));
  put(theme + "/icon-theme.cache", cache);
}

const char places_index[] =
    "[Icon Theme]\nName=T\nDirectories=48x48/places\n\n[48x48/places]\nSize=48\n"
    "Context=Places\nType=Fixed\n";

void fill_rows(int n)
{
  GtkListStore *store = GTK_LIST_STORE(icon_model());
  gtk_list_store_clear(store);
  for (int i = 0; i < n; ++i) {
    std::string name = "icon-" + std::to_string(i), file = name + ".png";
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(store, &iter, -1, C_NAME, file.c_str(), C_SNAME, name.c_str(),
                                      C_SOURCE, ("/nowhere/" + file).c_str(), C_NEW, "", C_USED,
                                      FALSE, -1);
  }
}

/* What the drop asks of the files and the rows, as plainly as it is done. */
double bare_drop(const std::vector<std::string> &files, int rows, bool pictures)
{
  const gint64 start = g_get_monotonic_time();
  std::unordered_map<std::string, int> names;
  for (int i = 0; i < rows; ++i) names.emplace("icon-" + std::to_string(i), i);
  int matched = 0;
  for (const std::string &file : files) {
    if (g_file_test(file.c_str(), G_FILE_TEST_IS_DIR)) continue;
    GCharPtr base(g_path_get_basename(file.c_str()));
    std::string name = base.get();
    name = name.substr(0, name.rfind('.'));
    if (!names.count(name)) continue;
    if (!check_regular_file(file.c_str(), nullptr)) continue;
    if (pictures) {
      GObjectPtr<GdkPixbuf> picture(load_picture(file.c_str(), 48, 48, nullptr));
      matched += picture != nullptr;
    }
  }
  (void)matched;
  return seconds_since(start);
}

/* How the 10,000 files come: names of missing files or of pictures handed
   to Replace by names, their folder handed to it, or a uri-list of the
   pictures dropped onto the view. */
enum class DropAs { MISSING, PICTURES, FOLDER, VIEW };

/* The drop of a uri-list onto the icon view, as the toolkit hands it over. */
void drop_onto_view(const std::vector<std::string> &files)
{
  std::vector<GCharPtr> uris;
  std::vector<gchar *> list;
  for (const std::string &file : files) {
    uris.emplace_back(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    list.push_back(uris.back().get());
  }
  list.push_back(nullptr);
  GtkSelectionData selection = {};
  selection.target = gdk_atom_intern_static_string("text/uri-list");
  gtk_selection_data_set_uris(&selection, list.data());
  GtkWidget *view = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(mwindow), "iconview"));
  /* a drop that needs no answer to its source when it is finished */
  GObjectPtr<GdkDragContext> context(gdk_drag_context_new());
  context->protocol = GDK_DRAG_PROTO_NONE;
  g_signal_emit_by_name(view, "drag-data-received", context.get(), 10, 10, &selection,
                        guint(TARGET_URL), guint(GDK_CURRENT_TIME));
  g_free(selection.data);
}

void bench_drop(PingProbeProcess &pings, const std::string &root, DropAs as)
{
  const int n = 10000;
  const bool pictures = as != DropAs::MISSING;
  std::vector<std::string> files;
  for (int i = 0; i < n; ++i) {
    files.push_back(root + "/drop/icon-" + std::to_string(i) + ".png");
    if (pictures) put_png(files.back());
  }
  fill_rows(n);
  /* the view takes the rows before the measurement */
  for (int i = 0; i < 20; ++i) stall_since_reset(pings);
  pings.reset();
  const gint64 start = g_get_monotonic_time();
  bool over = false;
  if (as == DropAs::VIEW)
    drop_onto_view(files);
  else
    replace_by_names(as == DropAs::FOLDER ? std::vector<std::string>{root + "/drop"} : files,
                     [&](int) { over = true; });
  /* a drop onto the view holds the guard until its bar is up */
  run_until([&] { return as == DropAs::VIEW ? !is_busy() : over; });
  const double window = seconds_since(start);
  const double ping = stall_since_reset(pings);
  const char *what[] = {"a drop of 10,000 missing files", "Replace by names, 10,000 pictures",
                        "Replace by names, a folder of 10,000 pictures",
                        "a uri-list of 10,000 pictures dropped onto the view"};
  line(what[int(as)], window, ping, bare_drop(files, n, pictures));
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  remove_tree(root + "/drop");
}

GtkWidget *dialog_titled(const char *title)
{
  GtkWidget *found = nullptr;
  GList *all = gtk_window_list_toplevels();
  for (GList *l = all; l; l = l->next)
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)) &&
        g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), title) == 0)
      found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

void find_entry(GtkWidget *widget, gpointer found)
{
  if (GTK_IS_ENTRY(widget)) *static_cast<GtkWidget **>(found) = widget;
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), find_entry, found);
}

/* Return pressed in window, as the keyboard gives it. */
void press_return(GtkWidget *window)
{
  g_object_ref(window);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    if (!gtk_widget_get_window(window)) break;
    GdkEvent *event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = GDK_KEY_Return;
    GdkKeymapKey *keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(nullptr, GDK_KEY_Return, &keys, &count) && count > 0)
      event->key.hardware_keycode = keys[0].keycode;
    g_free(keys);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_object_unref(window);
}

/* The folder icons of Papirus' 48 px places (files, not links) as rows. */
std::vector<std::string> fill_folder_rows(const std::string &papirus)
{
  const std::string folder = papirus + "/48x48/places";
  std::vector<std::string> files;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) {
    std::string path = folder + "/" + name;
    if (g_str_has_prefix(name, "folder") && !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK))
      files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  GtkListStore *store = GTK_LIST_STORE(icon_model());
  gtk_list_store_clear(store);
  for (const std::string &path : files) {
    GCharPtr file(g_path_get_basename(path.c_str()));
    std::string name = std::string(file.get()).substr(0, strlen(file.get()) - 4);
    GObjectPtr<GdkPixbuf> shown(load_picture(path.c_str(), 48, 48, nullptr));
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(store, &iter, -1, C_PIXBUF, shown.get(), C_NAME, file.get(),
                                      C_SNAME, name.c_str(), C_SOURCE, path.c_str(), C_NEW, "",
                                      C_USED, FALSE, -1);
  }
  return files;
}

/* The recolour's work on one thread: each icon's family and its picture at 48 px. */
double bare_recolour(const std::vector<std::string> &files, guint32 colour)
{
  const gint64 start = g_get_monotonic_time();
  for (const std::string &file : files) {
    ColourFamily family;
    std::string error;
    if (!icon_family(file, family, error)) continue;
    GObjectPtr<GdkPixbuf> after(
        recoloured_picture(file, ColourMap(family, colour, RecolourMode::MAIN_COLOUR), 48, error));
  }
  return seconds_since(start);
}

/* The rows' pictures put into a list store that no view shows, and back: what
   an Undo and a Redo of them cannot go below. */
double bare_row_changes(size_t rows)
{
  GObjectPtr<GtkListStore> store(
      gtk_list_store_new(3, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_BOOLEAN));
  GObjectPtr<GdkPixbuf> before(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48));
  GObjectPtr<GdkPixbuf> after(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48));
  std::vector<GtkTreeIter> iters(rows);
  for (GtkTreeIter &iter : iters)
    gtk_list_store_insert_with_values(store.get(), &iter, -1, 0, before.get(), 1, "", 2, FALSE, -1);
  const gint64 start = g_get_monotonic_time();
  for (GtkTreeIter &iter : iters)
    gtk_list_store_set(store.get(), &iter, 0, after.get(), 1, "#ff0000", 2, TRUE, -1);
  return seconds_since(start);
}

/* Edit > Undo and Redo of that recolour, one step each: to the window drawn. */
void bench_undo_redo(PingProbeProcess &pings, size_t icons)
{
  for (const char *item : {"menuundo", "menuredo"}) {
    GtkWidget *menu_item = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), item));
    /* the item as the menu shows it, without its mnemonic */
    std::string what = gtk_menu_item_get_label(GTK_MENU_ITEM(menu_item));
    what.erase(std::remove(what.begin(), what.end(), '_'), what.end());
    for (int i = 0; i < 5; ++i) stall_since_reset(pings);
    pings.reset();
    const gint64 start = g_get_monotonic_time();
    gtk_widget_activate(menu_item);
    while (gtk_events_pending()) gtk_main_iteration();
    const double window = seconds_since(start);
    line(what.c_str(), window, stall_since_reset(pings), bare_row_changes(icons));
  }
}

/* Edit > Recolour… on every folder icon, Enter in the window: to the last row changed. */
void bench_recolour(PingProbeProcess &pings, const std::string &papirus)
{
  std::vector<std::string> files = fill_folder_rows(papirus);
  for (int i = 0; i < 20; ++i) stall_since_reset(pings);
  on_recolour_activate(nullptr, nullptr);
  run_until([] { return dialog_titled("Recolour") != nullptr; });
  GtkWidget *dialog = dialog_titled("Recolour");
  GtkWidget *entry = nullptr;
  find_entry(dialog, &entry);
  gtk_entry_set_text(GTK_ENTRY(entry), "#ff0000");
  for (int i = 0; i < 5; ++i) stall_since_reset(pings);
  pings.reset();
  const gint64 start = g_get_monotonic_time();
  press_return(dialog);
  run_until([] { return !is_busy(); });
  const double window = seconds_since(start);
  const double ping = stall_since_reset(pings);
  char what[100];
  snprintf(what, sizeof what, "Recolour, Enter on %zu Papirus folders", files.size());
  line(what, window, ping, bare_recolour(files, 0xff0000));
  bench_undo_redo(pings, files.size());
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
}

/* Replace by names of 10,000 pictures in a context of 64,000 icons of a real
   theme on disk, so that each replaced icon is planned as a save would. */
void bench_context_drop(PingProbeProcess &pings, const std::string &root)
{
  const int n = 10000, icons = 64000;
  const std::string theme = root + "/Large", folder = theme + "/48x48/apps";
  put(theme + "/index.theme",
      "[Icon Theme]\nName=Large\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\n"
      "Context=Applications\nType=Fixed\n");
  put_png(folder + "/icon-0.png");
  gchar *raw = nullptr;
  gsize length = 0;
  g_file_get_contents((folder + "/icon-0.png").c_str(), &raw, &length, nullptr);
  GCharPtr bytes(raw);
  GtkListStore *store = GTK_LIST_STORE(icon_model());
  gtk_list_store_clear(store);
  for (int i = 0; i < icons; ++i) {
    std::string name = "icon-" + std::to_string(i), file = name + ".png";
    if (i > 0)
      g_file_set_contents((folder + "/" + file).c_str(), bytes.get(), gssize(length), nullptr);
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(store, &iter, -1, C_NAME, file.c_str(), C_SNAME, name.c_str(),
                                      C_SOURCE, (folder + "/" + file).c_str(), C_NEW, "", C_USED,
                                      FALSE, -1);
  }
  set_loaded_context(context_of(theme, "Applications", true));
  std::vector<std::string> files;
  for (int i = 0; i < n; ++i) {
    files.push_back(root + "/drop/icon-" + std::to_string(i * (icons / n)) + ".png");
    put_png(files.back());
  }
  for (int i = 0; i < 20; ++i) stall_since_reset(pings);
  pings.reset();
  const gint64 start = g_get_monotonic_time();
  bool over = false;
  replace_by_names(files, [&](int) { over = true; });
  run_until([&] { return over; });
  const double window = seconds_since(start);
  const double ping = stall_since_reset(pings);
  line("Replace by names, 10,000 pictures, a 64,000-icon context", window, ping,
       bare_drop(files, icons, true));
  gtk_list_store_clear(store);
  set_loaded_context(LoadedContext());
  remove_tree(root + "/drop");
  remove_tree(theme);
}

/* File > Open Recipe… of a recipe of n pictures for a theme of n icons:
   from the call to its changes made, beside reading the recipe's and the
   context's pictures on one thread. */
void bench_recipe(PingProbeProcess &pings, const std::string &root, int n)
{
  const std::string theme = root + "/sys/icons/Recipes", folder = theme + "/48x48/apps";
  put(theme + "/index.theme",
      "[Icon Theme]\nName=Recipes\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\n"
      "Context=Applications\nType=Fixed\n");
  std::string recipe = "[Recipe]\nVersion=1\nTheme=Recipes\nContext=Applications\nMethod=Two\n"
                       "[Replace]\n";
  std::vector<std::string> files;
  for (int i = 0; i < n; ++i) {
    const std::string name = "icon-" + std::to_string(i);
    put_png(folder + "/" + name + ".png");
    files.push_back(root + "/pictures/" + name + ".png");
    put_png(files.back());
    recipe += name + "=" + files.back() + "\n";
    files.push_back(folder + "/" + name + ".png");
  }
  const std::string path = root + "/many.ikonel";
  put(path, recipe);
  method1 = FALSE;
  for (int i = 0; i < 5; ++i) stall_since_reset(pings);
  pings.reset();
  const gint64 start = g_get_monotonic_time();
  bool over = false;
  open_recipe(path, [&](bool) { over = true; });
  run_until([&] { return over; });
  const double window = seconds_since(start);
  const double ping = stall_since_reset(pings);
  const gint64 bare = g_get_monotonic_time();
  for (const std::string &file : files)
    GObjectPtr<GdkPixbuf> picture(load_picture(file.c_str(), 48, 48, nullptr));
  char what[100];
  snprintf(what, sizeof what, "File > Open Recipe, %d lines (%d unsaved)", n, unsaved_count());
  line(what, window, ping, seconds_since(bare));
  /* the next part starts from a window without unsaved icons */
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  remove_tree(root + "/pictures");
  remove_tree(theme);
}

/* A sample SVG of nested <use> elements that takes about a second to draw. */
std::string slow_sample()
{
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"32\" height=\"32\"><defs><g id=\"g0\"><rect width=\"1\" height=\"1\" "
      "fill=\"#00ff00\"/></g>";
  for (int level = 1; level <= 6; ++level) {
    svg += "<g id=\"g" + std::to_string(level) + "\">";
    for (int i = 0; i < 8; ++i)
      svg += "<use xlink:href=\"#g" + std::to_string(level - 1) + "\" x=\"" +
             std::to_string(i % 3) + "\"/>";
    svg += "</g>";
  }
  return svg + "</defs><use xlink:href=\"#g6\"/></svg>";
}

GtkWidget *open_dialog()
{
  GtkWidget *found = nullptr;
  GList *all = gtk_window_list_toplevels();
  for (GList *l = all; l; l = l->next)
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)) &&
        g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "Open") == 0)
      found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

/* What the scan reads of each theme, on one thread. */
double bare_scan(const std::string &folder)
{
  const gint64 start = g_get_monotonic_time();
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) {
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    ThemeInfo info;
    if (!read_theme_info(path.get(), info, nullptr)) continue;
    std::vector<IconProperties> table;
    read_icon_theme(table, path.get());
    int valid = 0;
    GCharPtr sample(check_icon_theme(path.get(), &valid));
    if (valid) GObjectPtr<GdkPixbuf> picture(load_picture(sample.get(), 32, 32, nullptr));
  }
  return seconds_since(start);
}

/* folder: a theme folder of XDG_DATA_DIRS */
void bench_scan(PingProbeProcess &pings, const std::string &folder, int themes, bool slow)
{
  const std::string svg = slow_sample();
  for (int i = 0; i < themes; ++i) {
    const std::string theme = folder + "/Theme" + std::to_string(i);
    put(theme + "/index.theme", places_index);
    if (slow)
      put(theme + "/48x48/places/folder.svg", svg);
    else
      put_png(theme + "/48x48/places/folder.png");
  }
  method1 = TRUE;
  pings.reset();
  const gint64 start = g_get_monotonic_time();
  on_open_activate(nullptr, nullptr);
  run_until([] { return open_dialog() != nullptr; });
  const double window = seconds_since(start);
  const double ping = stall_since_reset(pings);
  gtk_widget_destroy(open_dialog());
  char what[100];
  snprintf(what, sizeof what, "Open dialog scan, %d themes%s", themes,
           slow ? " with nested <use> samples" : "");
  snprintf(what + strlen(what), sizeof what - strlen(what), " (%zu listed)", theme_list.size());
  line(what, window, ping, bare_scan(folder));
  /* the samples given up on end on the workers before the next part */
  WorkBatch after;
  after.add([] {}, [] {});
  after.wait();
  g_usleep(G_USEC_PER_SEC * (slow ? themes * 1.2 / worker_count() + 1 : 0));
  remove_tree(folder);
}

}  // namespace

int main(int argc, char **argv)
{
  GCharPtr work(g_dir_make_tmp("ikonel-bench-XXXXXX", nullptr));
  const std::string root = work.get();
  /* GLib reads these once: they are set before anything asks */
  g_setenv("HOME", (root + "/home").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (root + "/data").c_str(), TRUE);
  /* the scanned themes are system themes: as root the home folder is not scanned */
  g_setenv("XDG_DATA_DIRS", (root + "/sys").c_str(), TRUE);
  gtk_disable_setlocale();
  gtk_init(&argc, &argv);
  const std::string papirus = argc > 1 ? argv[1] : "/usr/share/icons/Papirus";
  const std::set<std::string> parts(argv + std::min(argc, 2), argv + argc);
  auto part = [&](const char *name) { return parts.empty() || parts.count(name) > 0; };
  create_main_window();
  gtk_widget_show(mwindow);
  PingProbeProcess pings(GDK_WINDOW_XID(gtk_widget_get_window(mwindow)));
  printf("Main-thread work through the window, %d workers\n", worker_count());

  const std::string copy = root + "/Papirus";
  if (part("refresh") && system(("cp -a '" + papirus + "' '" + copy + "'").c_str()) == 0) {
    bench_refresh(pings, "icon cache refresh, Papirus copy", copy);
    remove_tree(copy);
  }
  if (part("refresh")) {
    const std::string crafted = root + "/Crafted";
    put(crafted + "/index.theme", places_index);
    put_png(crafted + "/48x48/places/folder.png");
    craft_cache(crafted, 1 << 20);
    bench_refresh(pings, "icon cache refresh, crafted 1 MB cache", crafted);
  }

  if (part("recolour")) bench_recolour(pings, papirus);
  if (part("drop")) bench_drop(pings, root, DropAs::MISSING);
  if (part("pictures")) bench_drop(pings, root, DropAs::PICTURES);
  if (part("folder")) bench_drop(pings, root, DropAs::FOLDER);
  if (part("context")) bench_context_drop(pings, root);
  if (part("recipe"))
    for (int n : {2500, 10000}) bench_recipe(pings, root, n);
  if (part("view-drop")) bench_drop(pings, root, DropAs::VIEW);

  if (part("scan")) bench_scan(pings, root + "/sys/icons", 3000, false);
  if (part("slow-scan")) bench_scan(pings, root + "/sys/icons", 30, true);
  remove_tree(root);
  return 0;
}
