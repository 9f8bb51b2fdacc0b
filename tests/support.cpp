/* Shared test support: log capture, event pumping, themes on disk, the main window. */
#include "support.h"

#include <ftw.h>
#include <glib/gstdio.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "app/settings.h"
#include "theme/index_writer.h"
#include "theme/lookup.h"
#include "ui/open_dialog.h"
#include "util/glib_holders.h"

namespace {

// Runs the GTK tests in one process and gives them their tools. Before any test starts, main moves
// the home folders into a temporary folder, sends GLib log records to capture_log and opens the
// display. Records collect in the list below, shared by the whole process, and the fixtures'
// teardown turns whatever a test has not taken into failures. The window fixture builds and
// destroys the real main window around each test; the helpers then drive its widgets and models
// through the GTK main loop and read results back. Watching icons from outside is left to a child
// process whose output is read through a pipe.
std::vector<std::string> captured;

void capture_log(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
  /* the program's own messages report bad data in the user's files */
  const bool own_message =
      (level & G_LOG_LEVEL_MESSAGE) && domain && strcmp(domain, G_LOG_DOMAIN) == 0;
  // Messages from other domains, and info or debug records, fall through to GLib's default handler
  // and can't fail a test.
  if (own_message || (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR))) {
    std::string text = std::string(domain ? domain : "") + ": " + (message ? message : "");
    captured.push_back(text);
    // GLib aborts the process once the handler returns from an error-level record, so no test
    // would get to report it; stderr is the one place it can still be read.
    if (level & G_LOG_LEVEL_ERROR) fprintf(stderr, "fatal log record: %s\n", text.c_str());
    return;
  }
  g_log_default_handler(domain, level, message, nullptr);
}

void check_no_logs()
{
  // Taking the records also empties the list, so one test's leftovers are not reported again by
  // the next.
  std::vector<std::string> left = take_logs();
  for (const std::string &text : left) ADD_FAILURE() << "unexpected log record: " << text;
}

/* a test may leave read-only folders behind */
int make_writable(const char *path, const struct stat *st, int type, struct FTW *)
{
  // Entries can be unlinked only from a folder that is writable and searchable. Links are not
  // touched, because the walk with FTW_PHYS reports them as links and chmod would act on their
  // targets.
  if (type == FTW_D || type == FTW_DNR) chmod(path, st->st_mode | S_IRWXU);
  return 0;
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
  // A non-zero result stops the walk. remove() deletes a folder only when it is empty, which is
  // why the walk that calls this must visit contents first.
  return remove(path);
}

void make_parents(const std::string &path)
{
  // Folders that already exist count as success, so callers need not check first.
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  g_mkdir_with_parents(dir.get(), 0755);
}

}  // namespace

std::string test_script(const char *name)
{
  const char *helpers = g_getenv("IKONEL_TEST_HELPERS");
  // The failure is recorded but the function goes on with "." as the folder, so callers always get
  // a usable string.
  if (!helpers) ADD_FAILURE() << "IKONEL_TEST_HELPERS is not set";
  return std::string(helpers ? helpers : ".") + "/" + name;
}

std::vector<std::string> take_logs()
{
  std::vector<std::string> out;
  // The swap leaves the shared list empty, so a second call returns only what was logged in
  // between.
  out.swap(captured);
  return out;
}

// This doesn't wait for timeouts that are not yet due, and an idle handler that stays installed
// would keep it from returning; use run_until to wait for something.
void pump_events()
{
  while (gtk_events_pending()) gtk_main_iteration();
}

bool run_until(const std::function<bool()> &pred, int timeout_ms)
{
  GTimerPtr timer(g_timer_new());
  while (!pred()) {
    // The predicate is asked once more at the deadline, so a condition met by the last event
    // handled still counts.
    if (g_timer_elapsed(timer.get(), nullptr) * 1000 > timeout_ms) return pred();
    // gtk_main_iteration blocks when nothing is pending, which would ignore the timeout; hence the
    // 2 ms sleep instead.
    if (gtk_events_pending())
      gtk_main_iteration();
    else
      g_usleep(2000);
  }
  return true;
}

int replaced_by_names(const std::vector<std::string> &files)
{
  int replaced = -1;
  // Completion has its own flag, so the wait ends on the callback itself and not on the value of
  // the count; 0 replaced icons is a result distinct from -1.
  bool over = false;
  if (!replace_by_names(files, [&](int count) {
        replaced = count;
        over = true;
      }))
    return -1;
  return run_until([&] { return over; }, 30000) ? replaced : -1;
}

void run_later(std::function<void()> fn, int delay_ms)
{
  // The callable must outlive this call, so it moves to the heap and belongs to the timeout
  // source. The source's destroy notify deletes it, after the single run or if the source is
  // removed earlier. Modal dialogs run a nested main loop, which dispatches the timeout too.
  auto *held = new std::function<void()>(std::move(fn));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay_ms,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()> *>(data))();
        // FALSE removes the source, so fn runs once.
        return FALSE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

std::vector<GtkWidget *> toplevels_of_type(GType type, const char *title)
{
  std::vector<GtkWidget *> out;
  GList *all = gtk_window_list_toplevels();
  for (GList *l = all; l; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    // The type check accepts subclasses: asking for GTK_TYPE_WINDOW finds dialogs as well.
    if (!G_TYPE_CHECK_INSTANCE_TYPE(w, type) || !gtk_widget_get_visible(w)) continue;
    const char *t = gtk_window_get_title(GTK_WINDOW(w));
    if (title && g_strcmp0(t, title) != 0) continue;
    out.push_back(w);
  }
  // Only the list is freed. The returned widgets carry no reference, so they are valid until their
  // windows are destroyed.
  g_list_free(all);
  return out;
}

TempDir::TempDir()
{
  GErrorPtr error;
  GCharPtr dir(g_dir_make_tmp("ikonel-test-XXXXXX", out_ptr(error)));
  if (!dir)
    ADD_FAILURE() << "no temporary folder: " << error->message;
  else
    root_ = dir.get();
}

TempDir::~TempDir()
{
  // The root is empty when the folder could not be made; there is nothing to remove then.
  if (root_.empty()) return;
  // Two walks are needed: the first goes from the top down to restore the owner's permissions, the
  // second from the bottom up so that each folder is empty when its turn comes. FTW_PHYS keeps
  // both from following links out of the tree.
  nftw(root_.c_str(), make_writable, 16, FTW_PHYS);
  nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::path(const std::string &rel) const
{
  return rel.empty() ? root_ : root_ + "/" + rel;
}

void TempDir::mkdir(const std::string &rel) const
{
  g_mkdir_with_parents(path(rel).c_str(), 0755);
}

void TempDir::write_file(const std::string &rel, const std::string &contents) const
{
  make_parents(path(rel));
  GErrorPtr error;
  // The length is passed along, so contents may hold NUL bytes.
  if (!g_file_set_contents(path(rel).c_str(), contents.data(), contents.size(), out_ptr(error)))
    ADD_FAILURE() << "cannot write " << rel << ": " << error->message;
}

void TempDir::png(const std::string &rel, int w, int h, guint32 rgba) const
{
  make_parents(path(rel));
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h));
  gdk_pixbuf_fill(pixbuf.get(), rgba);
  GErrorPtr error;
  if (!gdk_pixbuf_save(pixbuf.get(), path(rel).c_str(), "png", out_ptr(error), nullptr))
    ADD_FAILURE() << "cannot write " << rel << ": " << error->message;
}

void TempDir::svg(const std::string &rel, int w, int h, const char *fill) const
{
  GCharPtr text(
      g_strdup_printf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\">"
                      "<rect width=\"%d\" height=\"%d\" fill=\"%s\"/></svg>\n",
                      w, h, w, h, fill));
  write_file(rel, text.get());
}

void TempDir::symlink(const std::string &rel, const std::string &target) const
{
  make_parents(path(rel));
  // The global qualifier is required, since the member of the same name hides the system call. The
  // target is stored as given: it may be relative to the link's folder or point at nothing.
  if (::symlink(target.c_str(), path(rel).c_str()) != 0)
    ADD_FAILURE() << "cannot link " << rel << ": " << g_strerror(errno);
}

std::string read_file(const std::string &path)
{
  gchar *text = nullptr;
  gsize len = 0;
  // A file that can't be read gives the same empty string as an empty file.
  if (!g_file_get_contents(path.c_str(), &text, &len, nullptr)) return std::string();
  GCharPtr held(text);
  // Building the string from the length keeps NUL bytes, which matters for images and checksums.
  return std::string(text, len);
}

std::pair<int, int> image_size(const std::string &path)
{
  int w = 0, h = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &w, &h)) return {0, 0};
  return {w, h};
}

bool is_symlink(const std::string &path)
{
  // True for a dangling link as well, since the link itself is tested.
  return g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK);
}

std::string link_text(const std::string &path)
{
  // This is the stored text, not a resolved path; anything that is not a link gives an empty
  // string.
  GCharPtr text(g_file_read_link(path.c_str(), nullptr));
  return text ? text.get() : "";
}

void show_context(const std::string &theme, const std::string &context)
{
  set_loaded_context(context_of(theme, context, method1));
}

void show_context()
{
  show_context(current_theme, current_context);
}

void press_open_ok(const std::string &theme, const std::string &context)
{
  GObjectPtr<GtkListStore> contexts(gtk_list_store_new(1, G_TYPE_STRING));
  GtkTreeIter iter;
  gtk_list_store_insert_with_values(contexts.get(), &iter, -1, 0, context.c_str(), -1);
  GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(contexts.get()));
  // A new widget has a floating reference. Sinking it gives this function one of its own, so the
  // combo stays valid through gtk_widget_destroy until the unref below.
  g_object_ref_sink(combo);
  gtk_combo_box_set_active_iter(GTK_COMBO_BOX(combo), &iter);
  set_picked_theme(combo, theme);
  open_icon_theme(nullptr, combo);
  gtk_widget_destroy(combo);
  g_object_unref(combo);
}

void remember_save_folder(const std::string &folder, const std::string &name)
{
  const std::string &reference = loaded_context().reference;
  // An empty name becomes the reference's display name plus " custom". The key is the reference of
  // the loaded context, so a context must be on view first.
  remember_save(reference,
                {name.empty() ? theme_display_name(reference) + " custom" : name, folder});
}

void reset_app_state()
{
  free_globals();
  method1 = FALSE;
}

void MainWindowTest::SetUp()
{
  // Records logged before this test, for instance while an earlier one was shutting down, are
  // dropped so that they are not charged to it.
  take_logs();
  reset_app_state();
  /* as in a process of its own: no settings that an earlier test saved */
  GCharPtr settings(
      g_build_filename(g_getenv("XDG_CONFIG_HOME"), "ikonel", "settings.ini", nullptr));
  // XDG_CONFIG_HOME points into the temporary home made in main, so the settings file removed here
  // is the tests' own.
  g_remove(settings.get());
  create_main_window();
  pump_events();
}

void MainWindowTest::TearDown()
{
  pump_events();
  if (mwindow) {
    // gtk_main_quit logs a critical when no main loop is running, and check_no_logs would report
    // it; the handler has to go before the window is destroyed.
    g_signal_handlers_disconnect_by_func(mwindow, (gpointer)gtk_main_quit, nullptr);
    gtk_widget_destroy(mwindow);
    mwindow = nullptr;
  }
  /* secondary windows that are not transient for the main window */
  GList *all = gtk_window_list_toplevels();
  // The list holds no references, and destroying one window can take others with it. The extra
  // references keep each pointer valid until the list is freed.
  for (GList *l = all; l; l = l->next) g_object_ref(l->data);
  for (GList *l = all; l; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    // Popup windows such as menus and tooltips belong to other widgets, which dispose of them.
    if (gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_TOPLEVEL) gtk_widget_destroy(w);
  }
  g_list_free_full(all, g_object_unref);
  pump_events();
  reset_app_state();
  // The check comes last so that warnings raised by the teardown itself also fail the test.
  check_no_logs();
}

GtkWidget *MainWindowTest::registered(const char *key) const
{
  // Gives nullptr when nothing is stored on the main window under this key.
  return GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), key));
}

std::string MainWindowTest::title() const
{
  return gtk_window_get_title(GTK_WINDOW(mwindow));
}

void add_icon_rows(const std::vector<std::string> &paths)
{
  GtkListStore *store = GTK_LIST_STORE(icon_model());
  for (const std::string &path : paths) {
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file_at_size(path.c_str(), 48, 48, nullptr));
    GCharPtr name(g_path_get_basename(path.c_str()));
    std::string sname = icon_name(name.get());
    // The store takes its own reference to the picture and copies the strings, so the holders may
    // free theirs at the end of each round. A file that doesn't load still gets a row, with no
    // picture.
    gtk_list_store_insert_with_values(store, nullptr, -1, C_PIXBUF, pixbuf.get(), C_NAME,
                                      name.get(), C_SNAME, sname.c_str(), C_SOURCE, path.c_str(),
                                      C_NEW, nullptr, C_USED, FALSE, -1);
  }
}

namespace {

/* Index of the item whose cells hold the widget point (x, y), or -1. */
int item_at(GtkIconView *view, int x, int y)
{
  gint bx = 0, by = 0;
  // The hit test below expects bin window coordinates, which differ from the widget's once the
  // view is scrolled.
  gtk_icon_view_convert_widget_to_bin_window_coords(view, x, y, &bx, &by);
  GtkTreePath *path = gtk_icon_view_get_path_at_pos(view, bx, by);
  if (!path) return -1;
  // The model is a flat list, so the first index of the path is the row number.
  int index = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  return index;
}

}  // namespace

GdkPoint item_point(GtkIconView *view, int index, int inset)
{
  GtkAllocation area;
  gtk_widget_get_allocation(GTK_WIDGET(view), &area);
  // Every pixel inside the inset is probed, and those on the item are kept with their bounding
  // box. The middle of that box may itself lie on no cell, so the answer is the hit nearest to it.
  std::vector<GdkPoint> hits;
  int left = area.width, right = -1, top = area.height, bottom = -1;
  for (int y = inset; y < area.height - inset; y++)
    for (int x = inset; x < area.width - inset - 1; x++)
      if (item_at(view, x, y) == index && item_at(view, x + 1, y) == index) {
        hits.push_back({x, y});
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  GdkPoint best = {-1, -1};
  long best_distance = -1;
  for (const GdkPoint &p : hits) {
    // Distances are measured at double scale to keep the middle in whole numbers. With hits from x
    // = 30 to 41 the sum is 71, so x = 35 gives -1 and x = 36 gives 1; on such a tie the earlier
    // hit stays, as the comparison is strict.
    long dx = 2 * p.x - (left + right), dy = 2 * p.y - (top + bottom);
    if (best_distance < 0 || dx * dx + dy * dy < best_distance) {
      best = p;
      best_distance = dx * dx + dy * dy;
    }
  }
  return best;
}

GdkPoint gap_point(GtkIconView *view, int index, int inset)
{
  // The search walks right from a point on the first item, at the same height. If the next item
  // sits in another row it is never met, and the result is {-1, -1}.
  GdkPoint on = item_point(view, index, inset);
  if (on.x < 0) return {-1, -1};
  GtkAllocation area;
  gtk_widget_get_allocation(GTK_WIDGET(view), &area);
  int last_on = -1;
  for (int x = on.x; x < area.width - inset - 1; x++) {
    int at = item_at(view, x, on.y);
    if (at == index)
      last_on = x;
    else if (at == index + 1) {
      // Halfway between the last pixel on this item and the first on the next: 100 and 107 give
      // 103. If the items touch, 100 and 101 give 100, which is still on the item, so the check
      // below rejects it.
      GdkPoint gap = {(last_on + x) / 2, on.y};
      if (item_at(view, gap.x, gap.y) == -1 && item_at(view, gap.x + 1, gap.y) == -1) return gap;
      return {-1, -1};
    }
  }
  return {-1, -1};
}

void add_replaced_row(const std::string &name, const std::string &replacement)
{
  // The source path is a made-up one under /nowhere, so the row suits code that reads names and
  // replacements, not code that opens the source picture.
  GtkListStore *store = GTK_LIST_STORE(icon_model());
  GtkTreeIter iter;
  gtk_list_store_append(store, &iter);
  std::string sname = icon_name(name.c_str());
  gtk_list_store_set(store, &iter, C_NAME, name.c_str(), C_SNAME, sname.c_str(), C_SOURCE,
                     ("/nowhere/" + name).c_str(), C_NEW,
                     replacement.empty() ? nullptr : replacement.c_str(), C_USED,
                     !replacement.empty(), -1);
}

std::string shown_source(const std::string &sname)
{
  std::string source;
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(icon_model(), &iter); more;
       more = gtk_tree_model_iter_next(icon_model(), &iter)) {
    gchar *name = nullptr, *path = nullptr;
    gtk_tree_model_get(icon_model(), &iter, C_SNAME, &name, C_SOURCE, &path, -1);
    // The loop doesn't stop at a match, so with duplicate names the last row decides.
    if (g_strcmp0(name, sname.c_str()) == 0) source = path ? path : "";
    g_free(name);
    g_free(path);
  }
  return source;
}

std::string status_line_text()
{
  std::string text;
  GtkStatusbar *bar = GTK_STATUSBAR(g_object_get_data(G_OBJECT(mwindow), "statusbar"));
  walk_widgets(gtk_statusbar_get_message_area(bar), [&](GtkWidget *w) {
    // With several labels in the message area, the last one visited gives the text.
    if (GTK_IS_LABEL(w)) text = gtk_label_get_text(GTK_LABEL(w));
  });
  return text;
}

GtkWidget *status_line_cancel()
{
  GtkWidget *button = nullptr;
  walk_widgets(GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "statusbar")), [&](GtkWidget *w) {
    // Visibility here is the button's own flag; it doesn't tell whether its parents are shown.
    if (GTK_IS_BUTTON(w) && gtk_widget_get_visible(w)) button = w;
  });
  return button;
}

std::vector<std::string> visible_bars(GtkMessageType type)
{
  std::vector<std::string> out;
  for (const MessageBar &bar : message_bars())
    if (bar.type == type) out.push_back(bar.text);
  return out;
}

void walk_widgets(GtkWidget *root, const std::function<void(GtkWidget *)> &visit)
{
  // Parents are visited before their children. The children are listed after this call, so widgets
  // that visit adds to root are walked too, but visit must not destroy root or a sibling still
  // waiting in a list.
  visit(root);
  if (!GTK_IS_CONTAINER(root)) return;
  GList *children = gtk_container_get_children(GTK_CONTAINER(root));
  for (GList *l = children; l; l = l->next) walk_widgets(GTK_WIDGET(l->data), visit);
  g_list_free(children);
}

GtkWidget *SaveWindow::sizes_label() const
{
  GtkWidget *preview = gtk_file_chooser_get_extra_widget(GTK_FILE_CHOOSER(index_chooser));
  std::vector<GtkWidget *> labels;
  walk_widgets(preview, [&](GtkWidget *w) {
    if (GTK_IS_LABEL(w)) labels.push_back(w);
  });
  // The preview is expected to hold exactly two labels; any other number gives nullptr, so a
  // changed layout shows up at once.
  return labels.size() == 2 ? labels[1] : nullptr;
}

SaveWindow open_save_window()
{
  // A Save window may already be open. Comparing the lists from before and after the call singles
  // out the new one.
  std::vector<GtkWidget *> before = toplevels_of_type(GTK_TYPE_WINDOW, "Save");
  on_save_activate(nullptr, nullptr);
  SaveWindow w;
  for (GtkWidget *t : toplevels_of_type(GTK_TYPE_WINDOW, "Save"))
    if (std::find(before.begin(), before.end(), t) == before.end()) w.window = t;
  // With no new window every control stays nullptr, so callers should check the window first.
  if (!w.window) return w;
  walk_widgets(w.window, [&](GtkWidget *widget) {
    if (GTK_IS_FILE_CHOOSER_BUTTON(widget)) {
      // The two choosers carry no label to tell them apart, but only the folder chooser selects
      // folders.
      bool folders = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(widget)) ==
                     GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
      (folders ? w.folder_chooser : w.index_chooser) = widget;
      return;
    }
    // The walk also goes inside the file chooser buttons, whose inner buttons must not be taken
    // for the window's own.
    if (!GTK_IS_BUTTON(widget) || gtk_widget_get_ancestor(widget, GTK_TYPE_FILE_CHOOSER_BUTTON))
      return;
    // Stock buttons return their stock id as the label, hence names like "gtk-save" below. A
    // button without a label returns null, which becomes an empty string.
    std::string label = gtk_button_get_label(GTK_BUTTON(widget)) ?: "";
    if (label == "gtk-cancel")
      w.cancel = widget;
    else if (label == "gtk-save")
      w.save = widget;
    else if (label == "default")
      w.radio_default = widget;
    else if (label == "custom")
      w.radio_custom = widget;
  });
  return w;
}

void LogCheckedTest::TearDown()
{
  check_no_logs();
}

/* A home folder of the test binary's own: the file chooser keeps its list
   of recently used files there, and no test may touch the real one. */
class TestHome {
 public:
  // GLib looks up the user folders once and remembers them, so this object must exist before
  // anything asks for them. It lives until main returns, and its TempDir then removes the folder.
  TestHome()
  {
    for (const char *dir : {".local/share", ".config", ".cache"}) home_.mkdir(dir);
    g_setenv("HOME", home_.path().c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", home_.path(".local/share").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", home_.path(".config").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", home_.path(".cache").c_str(), TRUE);
  }

 private:
  TempDir home_;
};

int main(int argc, char **argv)
{
  testing::InitGoogleTest(&argc, argv);
  TestHome home;
  g_log_set_default_handler(capture_log, nullptr);
  // Listing the tests needs no display, so it also works where none is available.
  if (!GTEST_FLAG_GET(list_tests)) {
    gtk_disable_setlocale();
    /* a virtual X server that many test processes share, on a loaded
       machine, now and then refuses one connection; the toolkit's own
       complaint would go to the captured log, unseen */
    bool opened = gtk_init_check(&argc, &argv);
    // With the attempt above this makes at most 20 tries and 19 pauses of 250 ms, just under 5
    // seconds in all.
    for (int tries = 1; !opened && tries < 20; ++tries) {
      g_usleep(250 * 1000);
      opened = gtk_init_check(&argc, &argv);
    }
    if (!opened) {
      const char *display = g_getenv("DISPLAY");
      fprintf(stderr, "cannot open the display %s\n", display ? display : "(DISPLAY is not set)");
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}

GtkWidget *find_widget(GtkWidget *root, const char *id)
{
  if (g_strcmp0(gtk_buildable_get_name(GTK_BUILDABLE(root)), id) == 0) return root;
  // A submenu is not a container child of its menu item, so a plain walk over children would miss
  // it.
  if (GTK_IS_MENU_ITEM(root) && gtk_menu_item_get_submenu(GTK_MENU_ITEM(root)))
    return find_widget(gtk_menu_item_get_submenu(GTK_MENU_ITEM(root)), id);
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(root));
  // The search goes depth first and stops at the first match.
  for (GList *l = children; l && !found; l = l->next) found = find_widget(GTK_WIDGET(l->data), id);
  g_list_free(children);
  return found;
}

void send_delete_event(GtkWidget *window)
{
  GdkEvent *event = gdk_event_new(GDK_DELETE);
  // The event owns a reference to its window and gdk_event_free drops it, so one is added here.
  // The window must be realized, or there is no GDK window to send to.
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->any.send_event = TRUE;
  // GTK destroys the window after this event unless a delete-event handler returns TRUE.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void answer_question_later(const char *label, std::string *asked)
{
  // The label is copied because the lambda runs after this function has returned. The string
  // behind asked is not copied and must live until the question is answered. Call this before the
  // step that opens the modal question, since that step blocks.
  std::string wanted = label;
  run_later([wanted, asked] {
    std::vector<GtkWidget *> questions = toplevels_of_type(GTK_TYPE_MESSAGE_DIALOG);
    // A failed assertion leaves only the lambda: the test is marked failed and no button is
    // clicked.
    ASSERT_EQ(questions.size(), 1u) << "one question is up";
    gchar *text = nullptr;
    g_object_get(questions[0], "text", &text, nullptr);
    if (asked) *asked = text ? text : "";
    g_free(text);
    GtkWidget *button = nullptr;
    walk_widgets(gtk_dialog_get_action_area(GTK_DIALOG(questions[0])), [&](GtkWidget *w) {
      // Labels are compared as stored, with the mnemonic underscore or as a stock id.
      if (GTK_IS_BUTTON(w) && wanted == (gtk_button_get_label(GTK_BUTTON(w)) ?: "")) button = w;
    });
    ASSERT_TRUE(button) << wanted;
    gtk_button_clicked(GTK_BUTTON(button));
  });
}

std::vector<MessageBar> message_bars()
{
  std::vector<MessageBar> out;
  GtkWidget *area = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "messagearea"));
  GList *children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList *l = children; l; l = l->next) {
    if (!GTK_IS_INFO_BAR(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    MessageBar bar;
    bar.bar = GTK_WIDGET(l->data);
    bar.type = gtk_info_bar_get_message_type(GTK_INFO_BAR(bar.bar));
    walk_widgets(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar.bar)), [&](GtkWidget *w) {
      if (!GTK_IS_LABEL(w)) return;
      // Labels are joined in walk order, with a line break only between them.
      if (!bar.text.empty()) bar.text += "\n";
      bar.text += gtk_label_get_text(GTK_LABEL(w));
    });
    walk_widgets(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar.bar)), [&](GtkWidget *w) {
      if (GTK_IS_BUTTON(w)) bar.buttons.push_back(w);
    });
    out.push_back(bar);
  }
  g_list_free(children);
  return out;
}

namespace {

void digest_into(const std::string &root, const std::string &rel, std::vector<std::string> &lines)
{
  std::string path = rel.empty() ? root : root + "/" + rel;
  struct stat st;
  // lstat describes a link itself, so a link never reads as the file or folder it points to.
  if (lstat(path.c_str(), &st) != 0) {
    lines.push_back(rel + " missing");
    return;
  }
  char mode[8];
  // The mask keeps the setuid, setgid and sticky bits beside the permissions, giving four octal
  // digits such as 0755.
  snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
  if (S_ISLNK(st.st_mode)) {
    lines.push_back(rel + " link " + link_text(path));
  } else if (S_ISREG(st.st_mode)) {
    std::string contents = read_file(path);
    GCharPtr sum(g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(contents.data()), contents.size()));
    lines.push_back(rel + " file " + mode + " " + sum.get());
  } else if (S_ISDIR(st.st_mode)) {
    lines.push_back(rel + " folder " + mode);
    GDirPtr dir(g_dir_open(path.c_str(), 0, nullptr));
    // A folder that can't be opened adds its own line but no entries.
    while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr)
      digest_into(root, rel.empty() ? name : rel + "/" + name, lines);
  } else {
    lines.push_back(rel + " other " + mode);
  }
}

}  // namespace

std::string tree_digest(const std::string &root)
{
  std::vector<std::string> lines;
  digest_into(root, "", lines);
  // Folders are read in no fixed order; sorting makes equal trees give equal texts. Times and
  // owners are not part of a line, so they make no difference.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string &line : lines) out += line + "\n";
  return out;
}

namespace {

std::vector<std::string> icon_watch_argv(bool once, const std::string &theme,
                                         const std::string &icon, const std::vector<int> &sizes)
{
  // The interpreter is named by its full path because G_SPAWN_DEFAULT doesn't search PATH.
  std::vector<std::string> argv = {"/usr/bin/python3", test_script("icon_watch.py")};
  if (once) argv.push_back("--once");
  argv.push_back(theme);
  argv.push_back(icon);
  for (int size : sizes) argv.push_back(std::to_string(size));
  return argv;
}

// Owns the strings of a null-terminated array for the spawn calls. The pointers lead into texts,
// so texts must not change afterwards, and a copy of the object would still point at the
// original's strings.
struct SpawnText {
  std::vector<std::string> texts;
  std::vector<char *> pointers;

  explicit SpawnText(const std::vector<std::string> &from) : texts(from)
  {
    for (std::string &text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
  }
};

std::vector<std::string> environment_with(const std::vector<std::string> &env)
{
  GStrvPtr base(g_get_environ());
  for (const std::string &entry : env) {
    size_t eq = entry.find('=');
    // g_environ_setenv takes the array over and may return a moved one, hence the release and
    // reset. An entry replaces an inherited variable of the same name, and the split at the first
    // "=" lets values contain more of them.
    base.reset(g_environ_setenv(base.release(), entry.substr(0, eq).c_str(),
                                entry.substr(eq + 1).c_str(), TRUE));
  }
  std::vector<std::string> out;
  for (gchar **e = base.get(); *e; ++e) out.push_back(*e);
  return out;
}

}  // namespace

IconWatch::IconWatch(const std::vector<std::string> &env, const std::string &theme,
                     const std::string &icon, const std::vector<int> &sizes)
    : sizes_(sizes), shown_(sizes.size())
{
  SpawnText argv(icon_watch_argv(false, theme, icon, sizes));
  SpawnText envp(environment_with(env));
  GErrorPtr error;
  // Only the child's standard output is piped. If the start fails, pid_ stays 0 and out_ stays -1,
  // which the other methods check.
  if (!g_spawn_async_with_pipes(nullptr, argv.pointers.data(), envp.pointers.data(),
                                G_SPAWN_DEFAULT, nullptr, nullptr, &pid_, nullptr, &out_, nullptr,
                                out_ptr(error)))
    ADD_FAILURE() << "cannot start the icon watcher: " << error->message;
}

IconWatch::~IconWatch()
{
  // After a failed start pid_ is 0, and kill with 0 would signal the test's own process group.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
  }
  if (out_ >= 0) close(out_);
}

void IconWatch::read_lines()
{
  char buf[4096];
  // This read can block, so wait_for_colour calls it only after poll reports the pipe ready.
  ssize_t got = read(out_, buf, sizeof buf);
  if (got <= 0) return;
  pending_.append(buf, got);
  size_t end;
  // A chunk may end in the middle of a line. With "16 a\\n48 b" the first line is taken and "48 b"
  // stays in pending_ until its line break arrives.
  while ((end = pending_.find('\n')) != std::string::npos) {
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    for (size_t i = 0; i < sizes_.size(); ++i)
      if (line.rfind(std::to_string(sizes_[i]) + " ", 0) == 0) shown_[i] = line;
  }
}

std::vector<std::string> IconWatch::wait_for_colour(const std::string &rrggbb, int timeout_ms)
{
  auto all_show = [&] {
    // An empty colour never matches, so the loop uses up its whole timeout; shown() relies on
    // this.
    if (rrggbb.empty()) return false;
    for (const std::string &line : shown_)
      if (line.size() < rrggbb.size() ||
          line.compare(line.size() - rrggbb.size(), rrggbb.size(), rrggbb) != 0)
        return false;
    return true;
  };
  GTimerPtr timer(g_timer_new());
  while (out_ >= 0 && !all_show()) {
    // poll gets only the time that is left, so a steady flow of lines can't stretch the wait past
    // the timeout.
    int left = timeout_ms - int(g_timer_elapsed(timer.get(), nullptr) * 1000);
    if (left <= 0) break;
    struct pollfd ready = {out_, POLLIN, 0};
    if (poll(&ready, 1, left) > 0) read_lines();
  }
  // On a timeout these are simply the latest lines, so the caller has to compare them itself.
  return shown_;
}

std::vector<std::string> desktop_shows(const std::vector<std::string> &env,
                                       const std::string &theme, const std::string &icon,
                                       const std::vector<int> &sizes)
{
  SpawnText argv(icon_watch_argv(true, theme, icon, sizes));
  SpawnText envp(environment_with(env));
  GCharPtr out;
  GErrorPtr error;
  if (!g_spawn_sync(nullptr, argv.pointers.data(), envp.pointers.data(), G_SPAWN_DEFAULT, nullptr,
                    nullptr, out_ptr(out), nullptr, nullptr, out_ptr(error))) {
    ADD_FAILURE() << "cannot run the icon lookup: " << error->message;
    return {};
  }
  GStrvPtr lines(g_strsplit(out.get(), "\n", -1));
  std::vector<std::string> shown;
  for (gchar **line = lines.get(); *line; ++line)
    if (**line) shown.push_back(*line);
  return shown;
}

guint32 first_pixel(const std::string &path)
{
  GObjectPtr<GdkPixbuf> p(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
  if (!p || !gdk_pixbuf_get_has_alpha(p.get())) return 0;
  const guchar *px = gdk_pixbuf_get_pixels(p.get());
  // Red goes into the highest byte and alpha into the lowest, the form TempDir::png takes: an
  // opaque red pixel gives 0xff0000ff.
  return guint32(px[0]) << 24 | guint32(px[1]) << 16 | guint32(px[2]) << 8 | px[3];
}

void press_key(GtkWidget *window, guint keyval, guint modifiers)
{
  /* the press may close the window: the release then goes nowhere */
  g_object_ref(window);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    if (!gtk_widget_get_window(window)) break;
    GdkEvent *event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = modifiers;
    GdkKeymapKey *keys = nullptr;
    gint count = 0;
    // GTK matches accelerators and key bindings by hardware code and group too, so both are looked
    // up in the default keymap; a keyval that no key produces leaves them 0.
    if (gdk_keymap_get_entries_for_keyval(nullptr, keyval, &keys, &count) && count > 0) {
      event->key.hardware_keycode = keys[0].keycode;
      event->key.group = keys[0].group;
    }
    g_free(keys);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_object_unref(window);
  pump_events();
}

std::string status_line()
{
  GtkStatusbar *bar = GTK_STATUSBAR(g_object_get_data(G_OBJECT(mwindow), "statusbar"));
  GList *children = gtk_container_get_children(GTK_CONTAINER(gtk_statusbar_get_message_area(bar)));
  // Reads the first child of the message area, which has to be a label; status_line_text searches
  // the whole area instead.
  std::string text = gtk_label_get_text(GTK_LABEL(children->data));
  g_list_free(children);
  return text;
}
