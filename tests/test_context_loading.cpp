/* Loading a context: the folder chosen for it, the rows, the links, the title,
   and what a failure leaves behind. */
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "app/callbacks.h"
#include "hostile.h"
#include "icons/icon_filter.h"
#include "icons/view_rows.h"
#include "io/preview_cache.h"
#include "support.h"
#include "theme/lookup.h"
#include "ui/open_dialog.h"
#include "util/glib_holders.h"
#include "work/pool.h"

namespace {

// A copy of one row of the icon model that owns its strings, so a test can keep it and compare it
// after the model has been refilled. A null text column becomes an empty string, and a row without
// a picture gets width and height 0.
struct Row {
  std::string name, sname, source;
  // The new path itself is not kept, only whether the C_NEW column is set; an empty but non-null
  // string there still counts as set.
  bool has_new, used;
  int width, height;
};

// Reads the store behind the view, not the model the view shows, so neither a filter nor a
// detached view changes the result. The rows come in the store's current sort order.
std::vector<Row> model_rows()
{
  std::vector<Row> out;
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    GdkPixbuf *pixbuf = nullptr;
    gchar *name = nullptr, *sname = nullptr, *source = nullptr, *replacement = nullptr;
    gboolean used = FALSE;
    // The call hands out newly allocated strings and a new reference to the picture, which is why
    // the loop frees four strings and drops the picture on each turn. The list of column and
    // address pairs must end with -1.
    gtk_tree_model_get(model, &iter, C_PIXBUF, &pixbuf, C_NAME, &name, C_SNAME, &sname, C_SOURCE,
                       &source, C_NEW, &replacement, C_USED, &used, -1);
    out.push_back({name ? name : "", sname ? sname : "", source ? source : "",
                   replacement != nullptr, bool(used), pixbuf ? gdk_pixbuf_get_width(pixbuf) : 0,
                   pixbuf ? gdk_pixbuf_get_height(pixbuf) : 0});
    g_free(name);
    g_free(sname);
    g_free(source);
    g_free(replacement);
    if (pixbuf) g_object_unref(pixbuf);
  }
  return out;
}

std::vector<std::string> row_names()
{
  std::vector<std::string> out;
  for (const Row &row : model_rows()) out.push_back(row.name);
  return out;
}

// GLib returns a newly allocated string, so it is copied into the result before being freed. For a
// theme at /tmp/abc this gives "abc", the part the window title shows in brackets.
std::string basename_of(const std::string &path)
{
  gchar *name = g_path_get_basename(path.c_str());
  std::string out(name);
  g_free(name);
  return out;
}

// Drives the load the way the Open dialog does: start_load() hands over a theme and a context and
// returns at once, while load() also waits for the end. Tests that look at a load in progress use
// the first, those that only want the result use the second.
class ContextLoadingTest : public MainWindowTest {
 protected:
  /* The status line's Cancel button, which stops a load. */
  GtkWidget *cancel_button() const
  {
    GtkWidget *button = nullptr;
    // The walk does not stop at a match, so with several buttons the last one visited would be
    // returned. With none the result stays null, and the callers assert on that before using it.
    walk_widgets(registered("statusbar"), [&](GtkWidget *w) {
      if (GTK_IS_BUTTON(w)) button = w;
    });
    return button;
  }

  void press_escape()
  {
    // Builds a key press on the main window and passes it straight to GTK's dispatcher, so it has
    // been handled by the time this returns. No turn of the main loop comes between the key and
    // the caller's checks.
    GdkEvent *escape = gdk_event_new(GDK_KEY_PRESS);
    // Freeing the event drops a reference to its window, so the event must be given one of its
    // own; without the extra reference the main window's GdkWindow would lose one it still needs.
    escape->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(mwindow)));
    escape->key.keyval = GDK_Escape;
    gtk_main_do_event(escape);
    gdk_event_free(escape);
  }

  /* The Open dialog's context list, reduced to what open_icon_theme reads. */
  GtkWidget *context_combo(const char *context)
  {
    GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
    GtkTreeIter iter;
    // The wanted context stands second, so code that took the first row rather than the active one
    // would open "Other" and fail the test.
    gtk_list_store_insert_with_values(store, &iter, -1, 0, "Other", -1);
    gtk_list_store_insert_with_values(store, &iter, -1, 0, context, -1);
    GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
    // The combo box keeps its own reference to the store, so the creating one can go here.
    g_object_unref(store);
    // A new widget has a floating reference. Sinking it makes the caller the owner, which
    // start_load() relies on when it destroys the combo box and then drops this last reference.
    g_object_ref_sink(combo);
    // The iterator still points at the row of the last insertion, which is the requested context.
    gtk_combo_box_set_active_iter(GTK_COMBO_BOX(combo), &iter);
    return combo;
  }

  /* OK in the Open dialog; returns with the load still running. */
  void start_load(const std::string &theme, const char *context)
  {
    GtkWidget *combo = context_combo(context);
    set_picked_theme(combo, theme);
    open_icon_theme(nullptr, combo);
    // The combo box goes away while the load is still running, so a load may not go back to it for
    // the theme or the context once open_icon_theme() has returned.
    gtk_widget_destroy(combo);
    g_object_unref(combo);
  }

  /* Sixty icons of every kind in Places, loaded once. */
  void load_many_places(const ThemeDir &theme);

  void load(const std::string &theme, const char *context)
  {
    start_load(theme, context);
    // A failed assertion here leaves only this helper; the calling test goes on, so its own checks
    // still run against whatever state the load has reached.
    ASSERT_TRUE(run_until([] { return !context_loading(); }, 60000));
    // Handles what the end of the load has queued, so that the title and the view are up to date
    // when the caller looks at them.
    pump_events();
  }

  /* What a load that does not happen must leave alone. */
  void set_earlier_state()
  {
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    /* the title and counts follow the emptied store first */
    pump_events();
    GtkTreeIter iter;
    // One row marked as used, together with the asterisk in the title, stands for a context with
    // an unsaved icon. A load that fails must leave the mark, the title and both link lists as
    // they are set here.
    gtk_list_store_insert_with_values(GTK_LIST_STORE(icon_model()), &iter, -1, C_NAME,
                                      "earlier.png", C_USED, TRUE, -1);
    gtk_window_set_title(GTK_WINDOW(mwindow), "*ikonel-(Earlier)");
    current_context = "Earlier";
    flist = {"earlier"};
    llist = {"earlier-link"};
  }

  std::vector<std::pair<GtkMessageType, std::string>> visible_bars() const
  {
    // Copies the type and text of the bars, so the result stays valid after hide_bars() or a later
    // load has removed them.
    std::vector<std::pair<GtkMessageType, std::string>> out;
    for (const MessageBar &bar : message_bars()) out.emplace_back(bar.type, bar.text);
    return out;
  }

  void hide_bars() const { clear_messages(); }
};

const char *const PLACES_48 =
    "[Icon Theme]\nDirectories=48x48/places\n\n[48x48/places]\nSize=48\nContext=Places\n";
const char NO_VALID_SIZE[] = "Theme not have a valid icon size\nCheck \"index.theme\" file";

// One line of the table: files to create, then what the window must hold after the load. When
// loads is false the rows, snames and links are not compared; the test checks instead that the
// state from set_earlier_state() is intact.
struct LoadCase {
  const char *name;
  const char *index;
  // Runs after the index has been written into a fresh theme folder, so it only has to add the
  // icon files.
  std::function<void(const ThemeDir &)> files;
  bool loads;
  std::vector<std::string> rows; /* C_NAME in the view's order */
  std::vector<std::string> snames;
  /* (llist, flist) entry pairs, sorted: their order is the folder's */
  std::vector<std::pair<std::string, std::string>> links;
  // The number of log messages must match exactly and the prefixes are compared in order, so an
  // unexpected message fails the case as surely as a missing one.
  std::vector<std::string> log_prefixes;
  std::vector<std::pair<GtkMessageType, std::string>> bars; /* text: a prefix */
};

// The table has both loads that replace the context and loads that must not touch it. A context
// whose folder yields no icon still counts as loaded: title and context change and the rows are
// empty. A missing or unlistable folder does not.
const LoadCase load_cases[] = {
    {"the 48 folder wins over a 128 folder listed before it",
     "[Icon Theme]\nDirectories=128x128/places,48x48/places\n\n"
     "[128x128/places]\nSize=128\nContext=Places\n\n[48x48/places]\nSize=48\nContext=Places\n",
     [](const ThemeDir &t) {
       // The folder of size 128 is listed first and has an icon of its own, so taking the first
       // listed folder would show big.png instead of small.png.
       t.png("128x128/places/big.png", 128, 128);
       t.png("48x48/places/small.png", 48, 48);
     },
     true,
     {"small.png"},
     {"small"},
     {},
     {},
     {}},
    {"a scalable folder of size 48 shows its SVGs",
     "[Icon Theme]\nDirectories=scalable/places,48x48/places\n\n"
     "[scalable/places]\nSize=48\nContext=Places\nType=Scalable\n\n"
     "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n",
     [](const ThemeDir &t) {
       // The drawings are 100 by 100, while the common check wants the longer side of a row's
       // picture to be 48, so this also covers scaling down.
       t.svg("scalable/places/user-home.svg", 100, 100);
       t.svg("scalable/places/folder.svg", 100, 100);
       // Has the same base name as folder.svg but lies in the folder that is not chosen. It must
       // not appear, because rows come from one folder only.
       t.png("48x48/places/folder.png", 48, 48);
     },
     true,
     {"folder.svg", "user-home.svg"},
     {"folder", "user-home"},
     {},
     {},
     {}},
    {"a context at sizes 32 and 96 only opens the nearer folder",
     "[Icon Theme]\nDirectories=96x96/places,32x32/places\n\n"
     "[32x32/places]\nSize=32\nContext=Places\n\n[96x96/places]\nSize=96\nContext=Places\n",
     [](const ThemeDir &t) {
       // The distances from 48 are 16 for the folder of size 32 and 48 for that of size 96, so the
       // small one wins although the index lists the other first.
       t.png("32x32/places/small.png", 32, 32);
       t.png("96x96/places/large.png", 96, 96);
     },
     true,
     {"small.png"},
     {"small"},
     {},
     {},
     {}},
    {"a context with no folder gives the warning",
     "[Icon Theme]\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nContext=Applications\n",
     [](const ThemeDir &t) { t.png("32x32/apps/editor.png", 32, 32); },
     false,
     {},
     {},
     {},
     {},
     {{GTK_MESSAGE_WARNING, NO_VALID_SIZE}}},
    {"an index without a directory list changes nothing, silently",
     "[Icon Theme]\nName=Empty\n",
     [](const ThemeDir &) {},
     false,
     {},
     {},
     {},
     {},
     {}},
    {"a folder of links that lead nowhere: no rows, both lists filled, and it says so",
     PLACES_48,
     [](const ThemeDir &t) {
       // Neither target exists. The links still go into the lists, by link name and target name
       // without the suffix, so they are known even though there is nothing to draw.
       t.symlink("48x48/places/folder-home.png", "user-home.png");
       t.symlink("48x48/places/gone.svg", "missing-target.svg");
     },
     true,
     {},
     {},
     {{"folder-home", "user-home"}, {"gone", "missing-target"}},
     {},
     {{GTK_MESSAGE_WARNING, "Places has no icons to show:\n"}}},
    {"a folder of links only shows the icons they lead to in the theme, under their names",
     "[Icon Theme]\nDirectories=48x48/places,32x32/places\n\n"
     "[48x48/places]\nSize=48\nContext=Places\n\n[32x32/places]\nSize=32\nContext=Places\n",
     [](const ThemeDir &t) {
       t.svg("32x32/places/user-home.svg", 32, 32);
       // The link is resolved from its own folder: two levels up is the theme's root, then down
       // into 32x32/places. The row takes the link's name, org.example.Home.svg, while the
       // target's name, user-home, goes into the link list.
       t.symlink("48x48/places/org.example.Home.svg", "../../32x32/places/user-home.svg");
       // This target does not exist, so the link gives no row, but it stays in the lists as the
       // pair lost and lost. As the other link does give a row, no warning bar is expected.
       t.symlink("48x48/places/lost.svg", "../../32x32/places/lost.svg");
     },
     true,
     {"org.example.Home.svg"},
     {"org.example.Home"},
     {{"lost", "lost"}, {"org.example.Home", "user-home"}},
     {},
     {}},
    {"only lower-case .png and .svg are icons",
     PLACES_48,
     [](const ThemeDir &t) {
       // A valid picture, so only its upper-case suffix can keep it out. The same holds for
       // backup.png.bak below, where .png is not at the end of the name.
       t.png("48x48/places/upper.PNG", 48, 48);
       t.png("48x48/places/lower.png", 48, 48);
       t.svg("48x48/places/drawn.svg", 48, 48);
       t.write_file("48x48/places/lower.icon", "[Icon Data]\n");
       t.png("48x48/places/backup.png.bak", 48, 48);
       t.mkdir("48x48/places/sub");
     },
     true,
     {"drawn.svg", "lower.png"},
     {"drawn", "lower"},
     {},
     {},
     {}},
    {"names keep every dot but the suffix; a link to ../places/folder.png",
     PLACES_48,
     [](const ThemeDir &t) {
       t.png("48x48/places/edit-copy.old.png", 48, 48);
       // The target's folder and suffix are dropped, leaving "folder". Only the last suffix goes
       // from the link's own name, so org.gnome.Home keeps both of its dots.
       t.symlink("48x48/places/org.gnome.Home.png", "../places/folder.png");
     },
     true,
     {"edit-copy.old.png"},
     {"edit-copy.old"},
     {{"org.gnome.Home", "folder"}},
     {},
     {}},
    {"files that do not load are skipped: a warning each in the log, one bar",
     PLACES_48,
     [](const ThemeDir &t) {
       // Two good files stand at either end of the sort order with the bad ones between them, so
       // the case also shows that a failure does not stop the files after it.
       t.png("48x48/places/a-good.png", 48, 48);
       t.write_file("48x48/places/broken.png", "not a picture at all");
       t.write_file("48x48/places/empty.svg", "");
       // A folder with an icon's suffix is taken as a candidate and fails to load. With broken.png
       // and empty.svg it makes the three warnings and the 3 in the bar's text.
       t.mkdir("48x48/places/folder-like.png");
       t.svg("48x48/places/z-good.svg", 48, 48);
       // The target loads, yet the link gets no row of its own: with real icons in the folder,
       // links are only recorded in the lists.
       t.symlink("48x48/places/link.png", "a-good.png");
     },
     true,
     {"a-good.png", "z-good.svg"},
     {"a-good", "z-good"},
     {{"link", "a-good"}},
     {"ikonel: Pixbuf Load Error:", "ikonel: Pixbuf Load Error:", "ikonel: Pixbuf Load Error:"},
     {{GTK_MESSAGE_WARNING, "3 icon files could not be loaded and are not shown, the first:\n"}}},
    {"a context folder that cannot be listed is reported, nothing changes",
     PLACES_48,
     [](const ThemeDir &t) { t.write_file("48x48/places", "a file, not a folder"); },
     false,
     {},
     {},
     {},
     {"ikonel: Directory Open Error:"},
     {{GTK_MESSAGE_ERROR, "Directory Open Error:"}}},
};

// Runs the table line by line, each with its own temporary theme, and treats the two outcomes
// separately: either nothing of the earlier state has changed, or all of it has been replaced.
TEST_F(ContextLoadingTest, LoadCases)
{
  for (const LoadCase &c : load_cases) {
    SCOPED_TRACE(c.name);
    ThemeDir theme;
    theme.write_index(c.index);
    c.files(theme);
    // Set anew for each case, because a case that loads replaces it. The bars are cleared
    // afterwards so that only those of the coming load are counted.
    set_earlier_state();
    hide_bars();

    load(theme.path(), "Places");

    std::vector<std::string> logs = take_logs();
    // The sizes must agree before the loop below, which uses one index for both lists. The same
    // goes for the bars further down.
    ASSERT_EQ(c.log_prefixes.size(), logs.size());
    // A find() result of 0 means that the message begins with the expected text; a match further
    // in gives another position and fails.
    for (size_t i = 0; i < logs.size(); ++i)
      EXPECT_EQ(0u, logs[i].find(c.log_prefixes[i])) << logs[i];
    auto bars = visible_bars();
    // The message text is only built when the sizes differ, and then the list may be the empty
    // one, so its first entry needs the guard.
    ASSERT_EQ(c.bars.size(), bars.size()) << (bars.empty() ? "" : bars[0].second);
    for (size_t i = 0; i < bars.size(); ++i) {
      EXPECT_EQ(c.bars[i].first, bars[i].first) << bars[i].second;
      EXPECT_EQ(0u, bars[i].second.find(c.bars[i].second)) << bars[i].second;
    }

    if (!c.loads) {
      EXPECT_EQ(std::vector<std::string>{"earlier.png"}, row_names());
      EXPECT_EQ("*ikonel-(Earlier)", title());
      EXPECT_TRUE(title_has_marker()) << "the earlier context keeps its unsaved icons";
      EXPECT_EQ("Earlier", current_context);
      EXPECT_EQ(std::vector<std::string>{"earlier"}, flist);
      EXPECT_EQ(std::vector<std::string>{"earlier-link"}, llist);
      continue;
    }
    EXPECT_EQ("ikonel-(" + basename_of(theme.path()) + ")", title());
    EXPECT_EQ(0, unsaved_count());
    EXPECT_EQ("Places", current_context);
    EXPECT_EQ(theme.path(), current_theme);
    EXPECT_EQ(c.rows, row_names());
    std::vector<std::string> snames;
    for (const Row &row : model_rows()) {
      snames.push_back(row.sname);
      // Only the longer side has to be 48, because proportions are kept: the 100 by 100 drawings
      // come out as 48 by 48, and a 96 by 48 picture would come out as 48 by 24.
      EXPECT_EQ(48, std::max(row.width, row.height)) << row.name;
      EXPECT_FALSE(row.used);
      EXPECT_FALSE(row.has_new);
    }
    EXPECT_EQ(c.snames, snames);
    /* the i-th entries of flist and llist describe the same link */
    ASSERT_EQ(flist.size(), llist.size());
    std::vector<std::pair<std::string, std::string>> links;
    // The link's name comes first in the pair, so sorting goes by link, and each target moves
    // along with its link. Sorting the two lists separately would hide a mismatch between them.
    for (size_t i = 0; i < llist.size(); ++i) links.emplace_back(llist[i], flist[i]);
    std::sort(links.begin(), links.end());
    EXPECT_EQ(c.links, links);
  }
}

// Covers both directions of scaling and the three strings kept for a file: the name to show, the
// name to save under and the path it came from.
TEST_F(ContextLoadingTest, RowsKeepTheirSourceAndFitInto48)
{
  ThemeDir theme;
  theme.write_index(PLACES_48);
  // Twice as wide as high and larger than 48, so it is halved to 48 by 24; the 16 by 16 picture
  // below is enlarged to 48 by 48.
  theme.png("48x48/places/wide.png", 96, 48);
  theme.png("48x48/places/caf\xe9.png", 16, 16);

  load(theme.path(), "Places");

  std::vector<Row> rows = model_rows();
  ASSERT_EQ(2u, rows.size());
  /* a name that is not UTF-8 is shown under a substitute; the file and the
     name the writers save under keep the real bytes */
  EXPECT_EQ("caf\xef\xbf\xbd.png", rows[0].name);
  // The lone byte 0xe9 is not valid UTF-8. Only C_NAME holds the replacement character in its
  // place; were it used here or in the path, the file could not be found again.
  EXPECT_EQ("caf\xe9", rows[0].sname);
  EXPECT_EQ(theme.path("48x48/places/caf\xe9.png"), rows[0].source);
  EXPECT_EQ(48, rows[0].width);
  EXPECT_EQ(48, rows[0].height);
  EXPECT_EQ("wide.png", rows[1].name);
  EXPECT_EQ(theme.path("48x48/places/wide.png"), rows[1].source);
  EXPECT_EQ(48, rows[1].width);
  EXPECT_EQ(24, rows[1].height);
}

// The files are created out of order and with mixed suffixes, so the expected order can come from
// sorting the names and from neither the creation order nor the file type.
TEST_F(ContextLoadingTest, RowsStandInNameOrderAndStaySorted)
{
  ThemeDir theme;
  theme.write_index(PLACES_48);
  for (const char *name : {"delta.png", "alpha.svg", "echo.png", "charlie.png", "bravo.svg"})
    theme.png(std::string("48x48/places/") + name, 8, 8);

  load(theme.path(), "Places");
  EXPECT_EQ(
      (std::vector<std::string>{"alpha.svg", "bravo.svg", "charlie.png", "delta.png", "echo.png"}),
      row_names());

  /* a row renamed later still moves to its place */
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(icon_model(), &iter));
  // The first row is alpha.svg. Renamed to foxtrot.svg it belongs after echo.png, and the store
  // must move it there by itself, without another load.
  gtk_list_store_set(GTK_LIST_STORE(icon_model()), &iter, C_NAME, "foxtrot.svg", -1);
  EXPECT_EQ("foxtrot.svg", row_names().back());
}

// Opens the same context again while an icon is replaced, then another context. The first opening
// has to ask about the unsaved icon, the second must not, as the reload has left nothing to save.
TEST_F(ContextLoadingTest, LoadingAgainDropsTheReplacements)
{
  ThemeDir theme;
  theme.write_index(
      "[Icon Theme]\nDirectories=48x48/places,48x48/apps\n\n"
      "[48x48/places]\nSize=48\nContext=Places\n\n[48x48/apps]\nSize=48\nContext=Applications\n");
  theme.png("48x48/places/folder.png", 48, 48);
  theme.png("48x48/places/user-home.png", 48, 48);
  theme.png("48x48/apps/editor.png", 48, 48);
  load(theme.path(), "Places");
  ASSERT_EQ(2u, model_rows().size());

  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(icon_model(), &iter));
  // Puts the window into the state of one replaced icon by hand: the path and the mark in the row,
  // and below it the asterisk in the title.
  gtk_list_store_set(GTK_LIST_STORE(icon_model()), &iter, C_NEW, "/tmp/new.png", C_USED, TRUE, -1);
  gtk_window_set_title(GTK_WINDOW(mwindow), ("*" + title()).c_str());

  std::string asked;
  // The answer is arranged before the load, since the question comes up while load() is running
  // and this code could not reply then. The text of the question is stored in asked, which
  // therefore has to live until the load is over.
  answer_question_later("Close _without Saving", &asked);
  load(theme.path(), "Places");
  EXPECT_EQ(asked, "Save changes to 1 icon before opening another context?");
  std::vector<Row> rows = model_rows();
  ASSERT_EQ(2u, rows.size());
  for (const Row &row : rows) {
    EXPECT_FALSE(row.used);
    EXPECT_FALSE(row.has_new);
  }
  EXPECT_EQ(0, unsaved_count());
  EXPECT_FALSE(title_has_marker());

  // No answer is arranged for this load: with unsaved_count() at 0, the change of context goes
  // through without a question.
  load(theme.path(), "Applications");
  EXPECT_EQ(std::vector<std::string>{"editor.png"}, row_names());
  EXPECT_EQ("Applications", current_context);
}

// Goes through the real dialog instead of the reduced combo box of start_load(): open it from the
// menu, choose a theme and perhaps a context, press OK. The theme lies in a temporary home folder,
// with the system's icons pointed at a folder that is not there.
TEST_F(ContextLoadingTest, OkOfTheOpenDialogLoadsTheChosenContext)
{
  TempDir home;
  home.write_file(".icons/Sample/index.theme",
                  "[Icon Theme]\nDirectories=48x48/places,48x48/apps\n\n"
                  "[48x48/places]\nSize=48\nContext=Places\n\n"
                  "[48x48/apps]\nSize=48\nContext=Applications\n");
  home.png(".icons/Sample/48x48/places/folder.png", 48, 48);
  home.png(".icons/Sample/48x48/apps/editor.png", 48, 48);
  home.png(".icons/Sample/48x48/apps/terminal.png", 48, 48);
  set_account_for_tests("alice", home.path().c_str());
  set_system_icons_for_tests(home.path("no-system-icons").c_str());
  // An unset HOME and an empty one are both kept as an empty string, and the end of the test
  // unsets the variable in either case.
  const std::string saved_home = g_getenv("HOME") ? g_getenv("HOME") : "";
  g_setenv("HOME", home.path().c_str(), TRUE);

  // The round without a context must come first. It expects an empty window with its initial
  // title, which no longer holds once the other round has loaded Applications.
  for (const bool choose_context : {false, true}) {
    SCOPED_TRACE(choose_context ? "with a context" : "without a context");
    set_widget_state("open", TRUE);
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("open")));
    /* the dialog shows once the themes are read on the workers */
    run_until([] { return !is_busy(); });
    pump_events();
    std::vector<GtkWidget *> dialogs = toplevels_of_type(GTK_TYPE_DIALOG, "Open");
    ASSERT_EQ(1u, dialogs.size());
    GtkWidget *dialog = dialogs[0];
    // Row 0 is the Sample theme. Row 1 of the context list, chosen below, must be Applications,
    // the second folder of its index, as the checks at the end of the round show.
    gtk_combo_box_set_active(GTK_COMBO_BOX(find_widget(dialog, "combobox1")), 0);
    if (choose_context)
      gtk_combo_box_set_active(GTK_COMBO_BOX(find_widget(dialog, "combobox2")), 1);
    gtk_button_clicked(GTK_BUTTON(find_widget(dialog, "button2")));
    ASSERT_TRUE(run_until([] { return !context_loading(); }));
    pump_events();

    /* without a context OK cannot be pressed, and the dialog stays */
    EXPECT_EQ(!choose_context, toplevels_of_type(GTK_TYPE_DIALOG, "Open").size() == 1);
    if (choose_context) {
      EXPECT_EQ((std::vector<std::string>{"editor.png", "terminal.png"}), row_names());
      EXPECT_EQ("ikonel-(Sample)", title());
      EXPECT_EQ("Applications", current_context);
    } else {
      EXPECT_TRUE(row_names().empty());
      EXPECT_EQ("ikonel", title());
      EXPECT_EQ("", current_context);
      EXPECT_TRUE(visible_bars().empty());
      // The dialog is still open in this round. Left alone, it would make two in the next round,
      // where exactly one is expected.
      gtk_widget_destroy(dialog);
    }
  }

  set_account_for_tests(nullptr, nullptr);
  set_system_icons_for_tests(nullptr);
  if (saved_home.empty())
    g_unsetenv("HOME");
  else
    g_setenv("HOME", saved_home.c_str(), TRUE);
}

TEST_F(ContextLoadingTest, OkWithoutAThemeReadsNothingAndSaysWhy)
{
  /* a theme in the working folder, which an unset theme must never become */
  ThemeDir here;
  here.write_index(PLACES_48);
  here.png("48x48/places/folder.png", 48, 48);
  GCharPtr saved_cwd(g_get_current_dir());
  // With an empty theme path, a relative lookup of index.theme would find the one in the working
  // folder. Making a valid theme that folder turns such a mistake into a visible row and title.
  ASSERT_EQ(0, chdir(here.path().c_str()));

  load("", "Places");

  // Goes back before the checks, so a failing one does not leave later tests in a temporary folder
  // that is about to be removed.
  ASSERT_EQ(0, chdir(saved_cwd.get()));
  EXPECT_TRUE(row_names().empty());
  EXPECT_EQ("ikonel", title());
  EXPECT_EQ("", current_context);
  auto bars = visible_bars();
  ASSERT_EQ(1u, bars.size());
  EXPECT_EQ(0u, bars[0].second.find("No theme chosen")) << bars[0].second;
}

}  // namespace

namespace {

/* The pixels of a picture, row by row without the row padding. */
std::string pixels_of(GdkPixbuf *pixbuf)
{
  // A missing picture gives an empty string, which differs from the result for any real one
  // because that begins with its dimensions.
  if (!pixbuf) return "";
  // The dimensions are part of the result, so a 2 by 8 and a 4 by 4 picture with the same bytes do
  // not compare equal.
  std::string out = std::to_string(gdk_pixbuf_get_width(pixbuf)) + "x" +
                    std::to_string(gdk_pixbuf_get_height(pixbuf)) + "x" +
                    std::to_string(gdk_pixbuf_get_n_channels(pixbuf)) + ":";
  // The bytes that carry pixels, for instance 48 * 4 = 192 for an icon with alpha. The rowstride
  // may be larger, and the padding has no defined content, so comparing it could tell equal
  // pictures apart.
  const int row = gdk_pixbuf_get_width(pixbuf) * gdk_pixbuf_get_n_channels(pixbuf);
  const guchar *data = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
    out.append(reinterpret_cast<const char *>(data + y * gdk_pixbuf_get_rowstride(pixbuf)), row);
  return out;
}

// A row together with its pixels, for tests that need two loads to agree exactly. It leaves out
// the replacement columns, which the loads compared here do not set.
struct FullRow {
  std::string name, sname, source, pixels;
  bool operator==(const FullRow &o) const
  {
    return name == o.name && sname == o.sname && source == o.source && pixels == o.pixels;
  }
};

// Takes the model as an argument so that the window's store and the one built by one_thread_rows()
// are read by the same code and can be compared directly.
std::vector<FullRow> full_rows(GtkTreeModel *model)
{
  std::vector<FullRow> out;
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    GdkPixbuf *pixbuf = nullptr;
    gchar *name = nullptr, *sname = nullptr, *source = nullptr;
    gtk_tree_model_get(model, &iter, C_PIXBUF, &pixbuf, C_NAME, &name, C_SNAME, &sname, C_SOURCE,
                       &source, -1);
    out.push_back({name ? name : "", sname ? sname : "", source ? source : "", pixels_of(pixbuf)});
    g_free(name);
    g_free(sname);
    g_free(source);
    if (pixbuf) g_object_unref(pixbuf);
  }
  return out;
}

/* The rows as one thread makes them: each file decoded in folder order, the
   rows sorted by the model's own default order. */
std::vector<FullRow> one_thread_rows(const std::string &folder)
{
  // Made by the program's own create_model(), so that column types and comparison function are the
  // same and a difference in order can only come from the load.
  GObjectPtr<GtkTreeModel> model(create_model());
  gtk_tree_sortable_set_sort_column_id(
      GTK_TREE_SORTABLE(model.get()), GTK_TREE_SORTABLE_DEFAULT_SORT_COLUMN_ID, GTK_SORT_ASCENDING);
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  while (const char *name = g_dir_read_name(dir.get())) {
    if (!g_str_has_suffix(name, ".png") && !g_str_has_suffix(name, ".svg")) continue;
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    // Links are left out, as in a load of a folder with real icons. Of the files from many_icons()
    // this drops alias.svg.
    if (g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK)) continue;
    // Fits the picture into 48 by 48 and keeps its proportions. A file that does not decode, such
    // as damaged.svg, gives null and is passed over without a row.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file_at_size(path.get(), 48, 48, nullptr));
    if (!pixbuf) continue;
    GCharPtr shown(g_filename_display_name(name));
    gtk_list_store_insert_with_values(GTK_LIST_STORE(model.get()), nullptr, -1, C_PIXBUF,
                                      pixbuf.get(), C_NAME, shown.get(), C_SNAME,
                                      icon_name(name).c_str(), C_SOURCE, path.get(), -1);
  }
  return full_rows(model.get());
}

/* Enough pictures of every kind for the work to spread over the workers. */
void many_icons(const ThemeDir &theme, const std::string &folder, int count)
{
  // Five fills against six kinds of file: the two cycles have no common factor, so over 30 icons
  // each SVG kind meets all five fills, the half-transparent one included.
  const char *const fills[] = {"#ff0000", "#00aa00", "#0000ff", "#884400", "#00000080"};
  for (int i = 0; i < count; ++i) {
    std::string base = folder + "/";
    // The six kinds differ in format, size, capitals, dots and accents. A count of 60 gives ten of
    // each, 240 gives forty.
    switch (i % 6) {
      case 0:
        // Widths run from 16 to 105 at a height of 48, so some drawings are enlarged, and others
        // shrunk because they are wider than 48.
        theme.svg(base + "Icon-" + std::to_string(i) + ".svg", 16 + i % 90, 48, fills[i % 5]);
        break;
      case 1:
        // The product is formed first and wraps around in 32 bits, which is well defined for
        // unsigned numbers. The lowest byte is then set to 0xff, so pictures differ in colour but
        // not in that byte.
        theme.png(base + "icon-" + std::to_string(i) + ".png", 8 + i % 120, 20 + i % 40,
                  0x10203040u * guint32(i) | 0xff);
        break;
      case 2:
        theme.svg(base + "org.example.App" + std::to_string(i) + ".svg", 48, 48, fills[i % 5]);
        break;
      case 3: /* accents, composed and not, and capitals: the collation's order */
        theme.png(base + "\xc3\xa9t\xc3\xa9-" + std::to_string(i) + ".png", 48, 48,
                  0x80808000u | guint32(i));
        break;
      case 4:
        // The literal is split because a hexadecimal escape takes in all the hexadecimal digits
        // that follow: written in one piece, the c of "cole" would become part of \x81. The letter
        // E followed by a combining accent is the composed-of-two form of the one in the previous
        // case.
        theme.png(base +
                      "E\xcc\x81"
                      "cole " +
                      std::to_string(i) + ".png",
                  64, 32, 0x00ff0000u | guint32(i));
        break;
      default:
        theme.svg(base + "x-" + std::to_string(i) + "-symbolic.symbolic.svg", 48, 48, fills[i % 5]);
    }
  }
  // Comes on top of count and never gives a row, but one warning in the log. So a load of such a
  // folder shows count rows and leaves exactly one message.
  theme.write_file(folder + "/damaged.svg", "<svg");
  // A link to the first icon, which is only recorded in the link lists. It is in neither the
  // number of rows nor the number of pictures in the status line.
  theme.symlink(folder + "/alias.svg", "Icon-0.svg");
}

const char *const TWO_CONTEXTS =
    "[Icon Theme]\nDirectories=48x48/places,48x48/apps\n\n"
    "[48x48/places]\nSize=48\nContext=Places\n\n[48x48/apps]\nSize=48\nContext=Applications\n";

/* What the writers and the window read: the rows and the state beside them. */
struct Snapshot {
  // Held by value throughout, so a snapshot stays as it was taken while later loads change the
  // store and the global lists.
  std::vector<FullRow> rows;
  std::string title, context, theme;
  std::vector<std::string> flist, llist;
  bool operator==(const Snapshot &o) const
  {
    return rows == o.rows && title == o.title && context == o.context && theme == o.theme &&
           flist == o.flist && llist == o.llist;
  }
};

// Gathers the rows, the title and the four globals in one go. Comparing all of them at once
// reveals a half-finished change, such as new rows beneath an old title.
Snapshot snapshot()
{
  return {full_rows(icon_model()),
          gtk_window_get_title(GTK_WINDOW(mwindow)),
          current_context,
          current_theme,
          flist,
          llist};
}

// Compares the threaded load with one_thread_rows(), first with nothing cached and then from the
// previews stored by the first round. Order, names, paths and pixels all have to agree.
TEST_F(ContextLoadingTest, AThreadedLoadGivesTheRowsAndPixelsOfAOneThreadLoad)
{
  ThemeDir theme;
  theme.write_index(PLACES_48);
  many_icons(theme, "48x48/places", 240);

  /* a cold cache, then a warm one: both give the same */
  for (const char *round : {"decoded", "from the preview cache"}) {
    SCOPED_TRACE(round);
    load(theme.path(), "Places");
    // The previews are written after the rows are in. Without this wait the second round could
    // start before they are stored and would decode the files again.
    wait_for_previews();
    EXPECT_EQ(1u, take_logs().size()) << "damaged.svg";
    clear_messages();
    std::vector<FullRow> rows = full_rows(icon_model());
    std::vector<FullRow> expected = one_thread_rows(theme.path("48x48/places"));
    // Checks the reference itself: 240 icons without the damaged file and the link. Otherwise two
    // equally short lists would pass.
    ASSERT_EQ(240u, expected.size());
    ASSERT_EQ(expected.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
      ASSERT_TRUE(rows[i] == expected[i])
          << "row " << i << ": " << rows[i].name << " where " << expected[i].name << " was";
  }
}

TEST_F(ContextLoadingTest, OnlyTheMainThreadTouchesTheModel)
{
  ThemeDir theme;
  theme.write_index(PLACES_48);
  many_icons(theme, "48x48/places", 120);
  // Static because the callback is a plain function pointer and cannot capture a local variable.
  // It is set to 0 separately, as the initialisation of a static happens only once in the life of
  // the program.
  static int off_main;
  off_main = 0;
  // The plus sign turns the lambda into a function pointer, so the same address serves for
  // connecting and, at the end, for finding the handlers to disconnect.
  auto note = +[] {
    if (!on_main_thread()) ++off_main;
  };
  GtkTreeModel *model = icon_model();
  // The four signals have different parameters. Connected swapped, the callback gets the user data
  // first and the rest after it, and a function without parameters simply leaves them unread.
  for (const char *signal : {"row-inserted", "row-changed", "row-deleted", "rows-reordered"})
    g_signal_connect_swapped(model, signal, G_CALLBACK(note), nullptr);

  load(theme.path(), "Places");
  take_logs();

  // Makes sure that rows really went in; with an empty load the count of 0 below would prove
  // nothing.
  EXPECT_GT(gtk_tree_model_iter_n_children(model, nullptr), 100);
  EXPECT_EQ(0, off_main);
  g_signal_handlers_disconnect_by_func(model, (gpointer)note, nullptr);
}

// Follows one load from start to end through what the window shows: busy state, Cancel button, the
// hint in the empty view and the status line. Each is checked before, during or after the load, so
// the switch back is covered as well.
TEST_F(ContextLoadingTest, WhileLoadingTheWindowSaysSoAndHoldsWritersOff)
{
  ThemeDir theme;
  theme.write_index(PLACES_48);
  many_icons(theme, "48x48/places", 300);
  GtkWidget *cancel = cancel_button();
  ASSERT_TRUE(cancel);
  EXPECT_FALSE(gtk_widget_get_visible(cancel));

  EXPECT_NE("", empty_view_hint()) << "the empty view says what to do";
  start_load(theme.path(), "Places");
  ASSERT_TRUE(context_loading());
  EXPECT_TRUE(is_busy());
  EXPECT_EQ("", empty_view_hint()) << "the hint would say the load had not begun";
  EXPECT_TRUE(gtk_widget_get_visible(cancel));
  EXPECT_STREQ(GTK_STOCK_CANCEL, gtk_button_get_label(GTK_BUTTON(cancel)));
  // Takes the text of the first visible label that has one. It reads the widgets each time it is
  // called, so it can serve as a condition for waiting.
  auto status = [this] {
    std::string text;
    walk_widgets(registered("statusbar"), [&](GtkWidget *w) {
      if (GTK_IS_LABEL(w) && text.empty() && gtk_widget_get_visible(w))
        text = gtk_label_get_text(GTK_LABEL(w));
    });
    return text;
  };
  /* at once, and with the count once the folder is listed */
  EXPECT_EQ(0u, status().find("Loading")) << status();
  // Also ends when the load does; otherwise a load that never showed a count would keep the test
  // waiting up to the limit.
  run_until([&] { return status().find(" of ") != std::string::npos || !context_loading(); },
            60000);
  EXPECT_EQ(0u, status().find("Loading ")) << status();
  // 301 is the 300 icons and damaged.svg, which is counted because its failure is only known after
  // decoding. The link is not counted. The three bytes at the end are the ellipsis character.
  EXPECT_NE(std::string::npos, status().find(" of 301\xe2\x80\xa6")) << status();

  ASSERT_TRUE(run_until([] { return !context_loading(); }, 60000));
  take_logs();
  EXPECT_FALSE(is_busy());
  EXPECT_FALSE(gtk_widget_get_visible(cancel));
  EXPECT_EQ(300, gtk_tree_model_iter_n_children(icon_model(), nullptr));
}

// Stops a load at twelve different moments and expects one of two complete states afterwards,
// never a mixture. Even rounds cancel by the function, odd ones with Escape.
TEST_F(ContextLoadingTest, ACancelledLoadLeavesTheFormerContextWhole)
{
  ThemeDir former, big;
  former.write_index(PLACES_48);
  former.png("48x48/places/folder.png", 48, 48);
  // The link gives the former context entries in flist and llist, so the comparison would notice
  // if a cancelled load had emptied or replaced them.
  former.symlink("48x48/places/folder-open.png", "folder.png");
  big.write_index(TWO_CONTEXTS);
  many_icons(big, "48x48/apps", 400);
  big.png("48x48/places/user-home.png", 48, 48);

  GtkWidget *cancel = cancel_button();
  ASSERT_TRUE(cancel);
  /* what a completed load of the big context gives, to tell it from a half one */
  load(big.path(), "Applications");
  take_logs();
  Snapshot complete = snapshot();
  clear_messages();

  // The fixed seed gives the same waits and numbers of turns in each run; how far a load gets in
  // that time still depends on the machine.
  std::mt19937 random(14);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    load(former.path(), "Places");
    Snapshot before = snapshot();
    /* a fresh cache now and then, so that some rounds decode and some read previews */
    if (round % 4 == 0) {
      // The wait comes before the folder is deleted, so that previews of the previous load are not
      // still being written while it is removed.
      wait_for_previews();
      GCharPtr cache(g_build_filename(g_getenv("XDG_CACHE_HOME"), "ikonel", nullptr));
      GCharPtr command(g_strdup_printf("rm -rf '%s'", cache.get()));
      ASSERT_EQ(0, system(command.get()));
    }

    start_load(big.path(), "Applications");
    // Between 0 and 39 turns, each after a sleep of less than 3 ms, so the cancel falls anywhere
    // from the very start to about a tenth of a second in. The turns do not block, as there may be
    // nothing to do yet.
    const int iterations = int(random() % 40);
    for (int i = 0; i < iterations && context_loading(); ++i) {
      g_usleep(random() % 3000);
      g_main_context_iteration(nullptr, FALSE);
    }
    /* once the pictures are in and the rows go in, Cancel is gone and the
       load completes */
    const bool finished = !context_loading() || !gtk_widget_get_visible(cancel);
    // If the load ended by itself in the loop above, this cancels nothing, and the finished
    // context must stay as it is.
    if (round % 2) {
      press_escape();
    } else {
      cancel_context_load();
    }
    pump_events();
    take_logs();
    clear_messages();

    EXPECT_FALSE(context_loading());
    EXPECT_FALSE(is_busy());
    Snapshot after = snapshot();
    // A load that was over or already putting in its rows must equal the complete snapshot; one
    // stopped earlier must equal the snapshot taken just before it started.
    if (finished)
      EXPECT_TRUE(after == complete);
    else
      EXPECT_TRUE(after == before) << after.rows.size() << " rows, title " << after.title;
    /* the view shows the store's rows again */
    GtkTreeModel *shown = gtk_icon_view_get_model(GTK_ICON_VIEW(registered("iconview")));
    ASSERT_TRUE(shown);
    EXPECT_EQ(gtk_tree_model_iter_n_children(shown, nullptr),
              gtk_tree_model_iter_n_children(icon_model(), nullptr));
  }
}

/* The rows of a large context go in over several turns of the main loop, so
   that the window answers meanwhile; the view shows nothing until all are in,
   and a cancel or another opening then completes the load. */
TEST_F(ContextLoadingTest, OnceThePicturesAreInTheLoadCompletes)
{
  ThemeDir former, big;
  former.write_index(PLACES_48);
  former.png("48x48/places/folder.png", 48, 48);
  big.write_index(TWO_CONTEXTS);
  // Tiny pictures keep the decoding cheap, while their number makes the filling of the store long
  // enough to be seen from outside between two turns of the main loop.
  for (int i = 0; i < 8000; ++i) big.png("48x48/apps/a-" + std::to_string(i) + ".png", 4, 4);
  GtkWidget *cancel = cancel_button();
  ASSERT_TRUE(cancel);
  GtkIconView *view = GTK_ICON_VIEW(registered("iconview"));

  // The two loads up to the loop supply the reference states. The first also shows that filling in
  // several turns neither drops nor repeats a row.
  load(big.path(), "Applications");
  const Snapshot complete = snapshot();
  ASSERT_EQ(8000u, complete.rows.size()) << "every row, once, whatever the number of turns";
  load(former.path(), "Places");
  const Snapshot former_state = snapshot();

  for (const char *ending : {"cancel", "Escape", "another context"}) {
    SCOPED_TRACE(ending);
    load(former.path(), "Places");
    start_load(big.path(), "Applications");
    bool refilling = false;
    while (context_loading() && !refilling) {
      // Blocks until there is something to handle, so the loop does not spin. It leaves at the
      // first turn after which the load still runs but Cancel is hidden, which marks the filling
      // of the store.
      g_main_context_iteration(nullptr, TRUE);
      refilling = context_loading() && !gtk_widget_get_visible(cancel);
    }
    ASSERT_TRUE(refilling) << "8,000 rows went in at one turn of the main loop";
    // The view has no model while the rows go in, so it shows nothing half-filled and does not
    // have to lay itself out for each insertion.
    EXPECT_EQ(nullptr, gtk_icon_view_get_model(view));
    EXPECT_TRUE(is_busy());

    if (std::string(ending) == "cancel") {
      // No turn of the main loop follows before the checks below, so the remaining rows must be in
      // when this call returns. The same holds for Escape.
      cancel_context_load();
    } else if (std::string(ending) == "Escape") {
      press_escape();
    } else {
      load(former.path(), "Places");
    }
    EXPECT_FALSE(context_loading());
    EXPECT_FALSE(is_busy());
    const Snapshot now = snapshot();
    // Cancel comes too late at this stage, so the first two endings give the big context. Opening
    // another one gives that other one, with nothing left over from the load it followed.
    EXPECT_TRUE(now == (std::string(ending) == "another context" ? former_state : complete))
        << now.rows.size() << " rows";
    GtkTreeModel *shown = gtk_icon_view_get_model(view);
    ASSERT_TRUE(shown);
    EXPECT_EQ(gtk_tree_model_iter_n_children(shown, nullptr),
              gtk_tree_model_iter_n_children(icon_model(), nullptr));
    take_logs();
  }
}

TEST_F(ContextLoadingTest, OpeningAnotherContextDuringALoadShowsOnlyThatOne)
{
  ThemeDir theme;
  theme.write_index(TWO_CONTEXTS);
  many_icons(theme, "48x48/apps", 300);
  theme.png("48x48/places/folder.png", 48, 48);
  theme.png("48x48/places/user-home.png", 48, 48);

  start_load(theme.path(), "Applications");
  ASSERT_TRUE(context_loading());
  // Starts while the first load is still running and waits for the end of the second. The first
  // one's rows must not arrive, neither before nor after.
  load(theme.path(), "Places");
  /* the first load's results would come in now if they were still on their way */
  run_until([] { return false; }, 300);

  EXPECT_EQ((std::vector<std::string>{"folder.png", "user-home.png"}), row_names());
  EXPECT_EQ("Places", current_context);
  // The abandoned context contains damaged.svg, which raises a bar when its load completes. No bar
  // means that its failures were dropped along with its rows.
  EXPECT_TRUE(visible_bars().empty());
}

void ContextLoadingTest::load_many_places(const ThemeDir &theme)
{
  theme.write_index(PLACES_48);
  many_icons(theme, "48x48/places", 60);
  load(theme.path(), "Places");
}

// Overwrites the icons with bytes that cannot be decoded. If the second load still gives the same
// rows, they came from the stored previews; a later change to one file must then be noticed.
TEST_F(ContextLoadingTest, ASecondOpeningReadsNoPicture)
{
  ThemeDir theme;
  load_many_places(theme);
  take_logs();
  clear_messages();
  std::vector<FullRow> first = full_rows(icon_model());
  wait_for_previews();

  /* every picture is spoilt, its size and time kept: only the cache can give the rows */
  GDirPtr dir(g_dir_open(theme.path("48x48/places").c_str(), 0, nullptr));
  while (const char *name = g_dir_read_name(dir.get())) {
    std::string path = theme.path(std::string("48x48/places/") + name);
    // alias.svg leads to Icon-0.svg, which gets its own turn in this loop.
    if (is_symlink(path)) continue;
    GStatBuf st;
    // Size and times must be read before the file is overwritten, as writing changes the
    // modification time. They are then put back to the nanosecond, so the file looks unchanged to
    // a lookup by size and time.
    ASSERT_EQ(0, g_stat(path.c_str(), &st));
    theme.write_file(std::string("48x48/places/") + name, std::string(st.st_size, 'x'));
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
  }
  load(theme.path(), "Places");
  EXPECT_EQ(1u, take_logs().size()) << "damaged.svg has no preview";
  clear_messages();
  std::vector<FullRow> second = full_rows(icon_model());
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(first[i] == second[i]) << first[i].name;

  /* a file that changed is decoded again */
  theme.png("48x48/places/icon-1.png", 48, 48, 0x00ff00ff);
  load(theme.path(), "Places");
  take_logs();
  for (const FullRow &row : full_rows(icon_model()))
    if (row.name == "icon-1.png") {
      // The new picture is exactly 48 by 48, so decoding it without scaling gives the same pixels
      // as the row should have.
      GObjectPtr<GdkPixbuf> fresh(
          gdk_pixbuf_new_from_file(theme.path("48x48/places/icon-1.png").c_str(), nullptr));
      EXPECT_EQ(pixels_of(fresh.get()), row.pixels);
    }
}

TEST_F(ContextLoadingTest, AReplacedIconIsFramedWhateverItsPicture)
{
  ThemeDir theme;
  theme.write_index(PLACES_48);
  theme.png("48x48/places/folder.png", 48, 48, 0x808080ff);
  load(theme.path(), "Places");
  GtkWidget *view = registered("iconview");

  // Draws the view and counts the pixels in the colour of the frame. The redraw is requested and
  // handled before the picture is taken, so it shows the current state of the rows.
  auto orange_pixels = [&] {
    gtk_widget_queue_draw(view);
    pump_events();
    GdkPixmap *shot = gtk_widget_get_snapshot(view, nullptr);
    int w = 0, h = 0;
    gdk_drawable_get_size(shot, &w, &h);
    GObjectPtr<GdkPixbuf> pixels(
        gdk_pixbuf_get_from_drawable(nullptr, shot, nullptr, 0, 0, 0, 0, w, h));
    g_object_unref(shot);
    int count = 0;
    const guchar *data = gdk_pixbuf_get_pixels(pixels.get());
    const int stride = gdk_pixbuf_get_rowstride(pixels.get());
    const int channels = gdk_pixbuf_get_n_channels(pixels.get());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const guchar *p = data + y * stride + x * channels;
        // Strong red, middling green and hardly any blue. The icon is the grey 0x80, that is 128
        // in each channel, and fails the test on red, so it cannot be counted by mistake.
        count += p[0] > 200 && p[1] > 90 && p[1] < 150 && p[2] < 40;
      }
    return count;
  };
  // The count without a replacement must be 0, or the later comparison could be met by something
  // other than the frame.
  EXPECT_EQ(0, orange_pixels());
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(icon_model(), &iter));
  /* replaced by the very same picture: the frame still tells it apart */
  gtk_list_store_set(GTK_LIST_STORE(icon_model()), &iter, C_NEW,
                     theme.path("48x48/places/folder.png").c_str(), C_USED, TRUE, -1);
  // The bound is 160. A ring one pixel wide just inside a 48 by 48 square has 4 * 47 = 188 pixels,
  // so even a thin frame passes, while a few stray pixels do not.
  EXPECT_GT(orange_pixels(), 4 * 40);
}

// Tries the loader on real themes, which must be installed under /usr/share/icons; a missing one
// fails the test at once instead of being passed over.
TEST_F(ContextLoadingTest, EveryContextOfEveryInstalledThemeOpensWithoutAWarning)
{
  int opened = 0;
  for (const char *name :
       {"Papirus", "elementary-xfce", "breeze", "breeze-dark", "Tango", "Adwaita"}) {
    const std::string theme = std::string("/usr/share/icons/") + name;
    std::vector<IconProperties> table;
    ASSERT_TRUE(read_icon_theme(table, theme.c_str())) << theme;
    std::vector<std::string> contexts;
    // A context usually has a folder for several sizes and so occurs in several records. It is
    // taken once, in the order of its first appearance.
    for (const IconProperties &record : table)
      if (std::find(contexts.begin(), contexts.end(), record.context) == contexts.end())
        contexts.push_back(record.context);
    for (const std::string &context : contexts) {
      SCOPED_TRACE(theme + " " + context);
      load(theme, context.c_str());
      EXPECT_TRUE(take_logs().empty());
      EXPECT_EQ(context, current_context);
      auto bars = visible_bars();
      /* a context of links into another theme says so; every other shows icons */
      if (row_names().empty()) {
        ASSERT_EQ(1u, bars.size());
        EXPECT_NE(std::string::npos, bars[0].second.find("has no icons to show")) << bars[0].second;
      } else {
        // The text is only built when the check fails, and then there is a first bar to read.
        EXPECT_TRUE(bars.empty()) << bars[0].second;
        ++opened;
      }
      clear_messages();
    }
  }
  // Guards against passing on nothing but contexts without icons, each of which would satisfy the
  // other branch.
  EXPECT_GT(opened, 40);
}

TEST_F(ContextLoadingTest, ProgressCountsThePicturesInWithThousandsGrouped)
{
  ThemeDir theme;
  theme.write_index(PLACES_48);
  // The number is above a thousand on purpose, as the grouping of digits only shows from there on.
  for (int i = 0; i < 1234; ++i) theme.png("48x48/places/i-" + std::to_string(i) + ".png", 4, 4);
  // Static for the same reason as any state of a plain callback: the function pointer cannot
  // capture. It is emptied first, so nothing from an earlier run is counted.
  static std::vector<std::string> pushed;
  pushed.clear();
  auto note = +[](GtkStatusbar *, guint, gchar *text, gpointer) { pushed.push_back(text); };
  GtkWidget *statusbar = registered("statusbar");
  g_signal_connect(statusbar, "text-pushed", G_CALLBACK(note), nullptr);

  load(theme.path(), "Places");
  g_signal_handlers_disconnect_by_func(statusbar, (gpointer)note, nullptr);

  // One to three digits, then groups of a comma and three digits: "7" and "1,024" match, "1024"
  // does not. The total must read 1,234 and the text must end in the ellipsis.
  GRegex *grouped = g_regex_new("^Loading ([0-9]{1,3}(,[0-9]{3})*) of 1,234\xe2\x80\xa6$",
                                GRegexCompileFlags(0), GRegexMatchFlags(0), nullptr);
  std::vector<int> counts;
  for (const std::string &text : pushed) {
    GMatchInfo *match = nullptr;
    if (g_regex_match(grouped, text.c_str(), GRegexMatchFlags(0), &match)) {
      GCharPtr digits(g_match_info_fetch(match, 1));
      std::string number = digits.get();
      // Takes the commas out so that "1,024" becomes 1024; std::stoi would otherwise stop at the
      // comma and give 1.
      number.erase(std::remove(number.begin(), number.end(), ','), number.end());
      counts.push_back(std::stoi(number));
    } else if (text != "Loading\xe2\x80\xa6") { /* while the folder is listed */
      // A progress text in any other form, for instance without the comma, ends up here and fails,
      // so it cannot slip past the counts unnoticed.
      EXPECT_EQ(std::string::npos, text.find("Loading")) << text;
    }
    // GLib sets the match information even when nothing matched, so it is freed on both paths.
    g_match_info_free(match);
  }
  g_regex_unref(grouped);
  ASSERT_GT(counts.size(), 2u);
  EXPECT_EQ(0, counts.front());
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  EXPECT_GE(counts.back(), 1000) << "the last count before the end is past a thousand";
  // The count never reaches the total in a progress text, as the load moves on to filling in the
  // rows.
  EXPECT_LT(counts.back(), 1234);
  EXPECT_EQ(1234, gtk_tree_model_iter_n_children(icon_model(), nullptr));
}

/* The packs of the preview cache. */
std::vector<std::string> cache_packs()
{
  // Lists the stored packs in the order the folder gives them. Without a cache folder, dir is
  // null, the loop does not start and the result is empty.
  std::vector<std::string> out;
  const std::string folder = preview_cache_folder();
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr)
    if (g_str_has_suffix(name, ".ikpack")) out.push_back(folder + "/" + name);
  return out;
}

// Cuts the pack off at three places and loads again each time. The rows must be right although the
// pack is damaged, and afterwards the pack must be complete again.
TEST_F(ContextLoadingTest, APreviewPackThatIsDamagedIsDecodedAgainAndMended)
{
  ThemeDir theme;
  theme.write_index(PLACES_48);
  theme.png("48x48/places/a.png", 48, 48, 0xff0000ff);
  theme.svg("48x48/places/b.svg", 48, 48, "#0000ff");
  theme.png("48x48/places/c.png", 32, 48, 0x00ff00ff);
  load(theme.path(), "Places");
  wait_for_previews();
  std::vector<FullRow> first = full_rows(icon_model());
  const std::vector<std::string> packs = cache_packs();
  ASSERT_EQ(1u, packs.size());
  // Opens the pack afresh and looks up each row by the key of its source file. A missing preview
  // makes the result false; one with the wrong pixels fails the test at once through its own
  // check.
  const auto sound = [&] {
    PreviewPack pack(preview_cache_folder(), theme.path("48x48/places"));
    for (size_t i = 0; i < first.size(); ++i) {
      PreviewKey key;
      EXPECT_TRUE(preview_key(first[i].source.c_str(), key));
      GObjectPtr<GdkPixbuf> preview(pack.find(key));
      if (!preview) return false;
      EXPECT_EQ(first[i].pixels, pixels_of(preview.get())) << first[i].name;
    }
    return true;
  };
  ASSERT_TRUE(sound());

  const std::string good = read_file(packs[0]);
  // Half of the file, only its first 10 bytes, and all but the last byte. Each round starts from
  // the good copy in memory, so it does not depend on the repair made in the round before.
  for (size_t cut : {good.size() / 2, size_t(10), good.size() - 1}) {
    SCOPED_TRACE(cut);
    ASSERT_TRUE(g_file_set_contents(packs[0].c_str(), good.data(), gssize(cut), nullptr));
    load(theme.path(), "Places");
    std::vector<FullRow> second = full_rows(icon_model());
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(first[i] == second[i]) << first[i].name;
    // The repair is written after the load is over, so the pack can only be examined once the
    // writing has finished.
    wait_for_previews();
    EXPECT_TRUE(sound()) << "the pack is whole again";
  }
}

TEST_F(ContextLoadingTest, AReopeningShowsEachFileAsItIsNowWhateverThePackHolds)
{
  ThemeDir theme;
  load_many_places(theme);
  wait_for_previews();
  /* since the pack was written: a new file that sorts first, one with
     another picture, one that no longer loads, one gone */
  theme.png("48x48/places/aaa.png", 48, 48, 0x123456ff);
  theme.png("48x48/places/icon-1.png", 48, 48, 0x00ff00ff);
  // 7 % 6 is 1 and 6 % 6 is 0, so many_icons() has made both icon-7.png and Icon-6.svg, and the
  // pack holds a preview for each when they are spoilt and deleted.
  theme.write_file("48x48/places/icon-7.png", "not a picture");
  ASSERT_EQ(0, g_unlink(theme.path("48x48/places/Icon-6.svg").c_str()));
  // Drops the message about damaged.svg from the first load, so that logs holds only what the next
  // load reports.
  take_logs();
  load(theme.path(), "Places");
  const std::vector<FullRow> from_pack = full_rows(icon_model());
  const std::vector<std::string> logs = take_logs();
  wait_for_previews();

  /* the same, every picture decoded */
  for (const std::string &pack : cache_packs()) ASSERT_EQ(0, g_unlink(pack.c_str()));
  load(theme.path(), "Places");
  const std::vector<FullRow> decoded = full_rows(icon_model());
  // Files that fail have to be reported in both loads: a pack must not hide the failure of
  // damaged.svg or of icon-7.png, which had a preview once.
  EXPECT_EQ(logs.size(), take_logs().size()) << "the same files do not load";
  ASSERT_EQ(decoded.size(), from_pack.size());
  for (size_t i = 0; i < decoded.size(); ++i)
    EXPECT_TRUE(decoded[i] == from_pack[i]) << decoded[i].name << " / " << from_pack[i].name;
  // Looks only at the decoded rows. The comparison above has already shown the rows from the pack
  // to be the same.
  auto shown = [&](const char *name) {
    return std::any_of(decoded.begin(), decoded.end(),
                       [&](const FullRow &row) { return row.name == name; });
  };
  EXPECT_TRUE(shown("aaa.png"));
  EXPECT_FALSE(shown("icon-7.png"));
  EXPECT_FALSE(shown("Icon-6.svg"));
}

// Plants a pack that alone exceeds the limit, then loads another folder. Storing the new previews
// must remove the old pack and keep the two recent ones.
TEST_F(ContextLoadingTest, ThePreviewCacheStaysWithinItsBound)
{
  ThemeDir small;
  small.write_index(PLACES_48);
  small.png("48x48/places/folder.png", 48, 48);
  load(small.path(), "Places");
  wait_for_previews();
  ASSERT_EQ(1u, cache_packs().size());
  /* an old pack that takes more than the whole bound on disk */
  const std::string old_pack = preview_cache_folder() + "/0123456789abcdef0123456789abcdef.ikpack";
  // The start of a genuine pack is copied, so the planted file begins as one written by the
  // program does.
  const std::string header = read_file(cache_packs()[0]).substr(0, 32);
  int fd = open(old_pack.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ssize_t(header.size()), write(fd, header.data(), header.size()));
  // Really reserves the blocks on disk, unlike setting the length, which would leave a hole and
  // hardly any blocks to count. The function returns the error number itself, hence the comparison
  // with 0.
  ASSERT_EQ(0, posix_fallocate(fd, 0, PREVIEW_CACHE_LIMIT + 1));
  close(fd);
  // A time far in the past for both access and modification makes this pack the oldest by a wide
  // margin.
  struct timespec long_ago[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, old_pack.c_str(), long_ago, 0));

  ThemeDir theme;
  theme.write_index(PLACES_48);
  many_icons(theme, "48x48/places", 30);
  load(theme.path(), "Places");
  take_logs();
  wait_for_previews();

  EXPECT_FALSE(g_file_test(old_pack.c_str(), G_FILE_TEST_EXISTS));
  const std::vector<std::string> packs = cache_packs();
  EXPECT_EQ(2u, packs.size());
  gint64 total = 0;
  for (const std::string &path : packs) {
    GStatBuf st;
    ASSERT_EQ(0, g_stat(path.c_str(), &st));
    // st_blocks counts units of 512 bytes whatever the block size of the file system, so this is
    // the space taken on disk and not the length of the file.
    total += gint64(st.st_blocks) * 512;
  }
  // The bound checked is three quarters of the limit, so a clean-up has to make room beyond what
  // is strictly needed. Dividing before multiplying keeps the intermediate value below the limit.
  EXPECT_LE(total, PREVIEW_CACHE_LIMIT / 4 * 3);
}

// Passes the length explicitly, so bytes with zeros in them, such as a cut PNG, are written whole.
// The function returns nothing, as a fatal assertion requires.
void write_bytes(const std::string &path, const std::string &bytes)
{
  ASSERT_TRUE(g_file_set_contents(path.c_str(), bytes.data(), gssize(bytes.size()), nullptr))
      << path;
}

/* Bad data is a warning: a program run with criticals fatal (G_DEBUG=fatal-criticals
   or --g-fatal-criticals) goes on over any broken icon file. */
TEST_F(ContextLoadingTest, UnloadableFilesAreWarningsEvenWithCriticalsFatal)
{
  ThemeDir theme;
  theme.write_index(PLACES_48);
  theme.png("48x48/places/good.png", 48, 48);
  // A valid file to cut pieces from: 8 bytes are just the PNG signature, 40 bytes end soon after
  // the header.
  const std::string png = read_file(theme.path("48x48/places/good.png"));
  const std::string folder = theme.path("48x48/places/");
  const struct {
    const char *name;
    // Receives the full path of the file to create. The entry may also make a folder or a pipe
    // there, which a table of plain contents could not express.
    std::function<void(const std::string &)> make;
  } broken[] = {
      {"cut-short.png", [&](const std::string &p) { write_bytes(p, png.substr(0, 40)); }},
      {"png-signature-only.png", [&](const std::string &p) { write_bytes(p, png.substr(0, 8)); }},
      {"empty.png", [](const std::string &p) { write_bytes(p, ""); }},
      {"declares-30000.png", [](const std::string &p) { hostile::declared_huge_png(p); }},
      {"a-fifo.png", [](const std::string &p) { hostile::make_fifo(p); }},
      {"a-folder.svg", [](const std::string &p) { g_mkdir(p.c_str(), 0755); }},
      {"unclosed.svg", [](const std::string &p) { write_bytes(p, "<svg"); }},
      {"not-xml.svg", [](const std::string &p) { write_bytes(p, "plain words"); }},
      /* the toolkit's own loading of these two complains at critical level */
      {"no-size.svg",
       [](const std::string &p) {
         write_bytes(p, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"/>");
       }},
      {"text-in-png.png", [](const std::string &p) { write_bytes(p, "<svg/>"); }},
  };
  for (const auto &b : broken) b.make(folder + b.name);

  // From here a critical message would end the whole test program. The former mask is put back
  // right after the load, so only the load itself runs under this rule.
  const GLogLevelFlags former =
      g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR));
  load(theme.path(), "Places");
  g_log_set_always_fatal(former);

  EXPECT_EQ(std::vector<std::string>{"good.png"}, row_names());
  std::vector<std::string> logs = take_logs();
  // One message per entry of the table, so a file that failed silently or was reported twice
  // changes the count. The loop below then ties each message to a file by name.
  EXPECT_EQ(G_N_ELEMENTS(broken), logs.size());
  for (const auto &b : broken) {
    int naming = 0;
    for (const std::string &log : logs) naming += log.find(b.name) != std::string::npos;
    EXPECT_EQ(1, naming) << b.name << " is named by one warning";
  }
  for (const std::string &log : logs) EXPECT_EQ(0u, log.find("ikonel: Pixbuf Load Error:")) << log;
}

/* A context of hundreds of pictures and no previews yet is decoded in
   children of the program: the same rows, the same reasons for the files
   that do not load, and no child left once the load is in. */
TEST_F(ContextLoadingTest, PicturesDecodedInChildrenAreThoseOfTheWorkers)
{
  const char *program = g_getenv("IKONEL_BINARY");
  ASSERT_TRUE(program && g_file_test(program, G_FILE_TEST_IS_EXECUTABLE)) << "IKONEL_BINARY";
  ThemeDir theme;
  theme.write_index(PLACES_48);
  many_icons(theme, "48x48/places", 300);
  const std::string folder = theme.path("48x48/places/");
  write_bytes(folder + "empty.png", "");
  write_bytes(folder + "not-xml.svg", "plain words");

  // Index 0 holds the results of decoding on the workers and index 1 those of decoding in
  // children, matching the loop variable.
  std::vector<FullRow> rows[2];
  std::vector<std::string> logs[2];
  for (int children : {0, 1}) {
    SCOPED_TRACE(children ? "in children" : "on the workers");
    // Without this the second round would find the previews of the first and decode nothing.
    for (const std::string &pack : cache_packs()) g_remove(pack.c_str());
    // A path switches decoding in children on and null switches it off. It is switched off
    // straight after the load, so that nothing later in the program is affected.
    decode_in_children(children ? program : nullptr);
    load(theme.path(), "Places");
    decode_in_children(nullptr);
    wait_for_previews();
    rows[children] = full_rows(icon_model());
    logs[children] = take_logs();
    // Messages arrive in the order in which files happen to finish, which differs between runs, so
    // they are sorted before being compared.
    std::sort(logs[children].begin(), logs[children].end());
    // The three are damaged.svg, empty.png and not-xml.svg.
    EXPECT_EQ(3u, logs[children].size());
    clear_messages();
    // With no child at all waitpid() returns -1. A child still running would give 0, and one that
    // had ended without being collected would give its process number.
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG)) << "no child is left";
  }
  const std::vector<FullRow> expected = one_thread_rows(folder);
  ASSERT_EQ(300u, expected.size());
  EXPECT_TRUE(rows[0] == expected);
  ASSERT_EQ(expected.size(), rows[1].size());
  for (size_t i = 0; i < rows[1].size(); ++i)
    ASSERT_TRUE(rows[1][i] == expected[i]) << "row " << i << ": " << rows[1][i].name;
  // The texts must match word for word, so the reason found in a child has to reach the log
  // unchanged.
  EXPECT_EQ(logs[0], logs[1]);
}

}  // namespace

namespace {

/* The rows the view shows: the icon's name and the line under it. */
std::vector<std::pair<std::string, std::string>> shown_rows()
{
  // Reads the model of the view, so it sees what the filter has let through, while model_rows()
  // always sees the whole context. A view without a model gives an empty list.
  std::vector<std::pair<std::string, std::string>> out;
  GtkTreeModel *shown =
      gtk_icon_view_get_model(GTK_ICON_VIEW(g_object_get_data(G_OBJECT(mwindow), "iconview")));
  GtkTreeIter iter;
  for (gboolean ok = shown && gtk_tree_model_get_iter_first(shown, &iter); ok;
       ok = gtk_tree_model_iter_next(shown, &iter)) {
    gchar *name = nullptr, *alias = nullptr;
    gtk_tree_model_get(shown, &iter, C_NAME, &name, V_ALIAS, &alias, -1);
    out.emplace_back(name ? name : "", alias ? alias : "");
    g_free(name);
    g_free(alias);
  }
  return out;
}

// Types a series of queries into the filter and compares the rows shown, the line beneath them and
// the count in the status line. Opening another context must then start with an empty filter.
TEST_F(ContextLoadingTest, TheFilterFindsAliasesCountsWhatItShowsAndIsEmptiedForAnotherContext)
{
  ThemeDir theme;
  theme.write_index(
      "[Icon Theme]\nDirectories=48x48/places,48x48/apps\n\n"
      "[48x48/places]\nSize=48\nContext=Places\n\n[48x48/apps]\nSize=48\nContext=Applications\n");
  theme.png("48x48/places/user-home.png", 48, 48);
  theme.png("48x48/places/folder.png", 48, 48);
  // Its shown name is network.svg, as only the last suffix goes. So the query "svg" finds it,
  // while "png" finds nothing: the hidden suffix is not searched.
  theme.png("48x48/places/network.svg.png", 48, 48);
  theme.symlink("48x48/places/folder-home.png", "user-home.png");
  theme.symlink("48x48/places/inode-directory.png", "folder.png");
  theme.png("48x48/apps/firefox.png", 48, 48);
  load(theme.path(), "Places");
  // The first visible label with a text, read anew at each call so that it follows the filter.
  auto status = [this] {
    std::string text;
    walk_widgets(registered("statusbar"), [&](GtkWidget *w) {
      if (GTK_IS_LABEL(w) && text.empty() && gtk_widget_get_visible(w))
        text = gtk_label_get_text(GTK_LABEL(w));
    });
    return text;
  };
  GtkEntry *entry = GTK_ENTRY(registered("filterentry"));
  using Rows = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char *query;
    Rows rows; /* names without their extension; an alias that matched under it */
    // The spaces at both ends belong to the comparison: they keep " 3 icons " from matching within
    // a larger number such as 13.
    const char *count;
  } cases[] = {
      {"", {{"folder", ""}, {"network.svg", ""}, {"user-home", ""}}, " 3 icons "},
      {"folder-h", {{"user-home", "as folder-home"}}, " 1 of 3 icons "},
      /* the icon's own name wins: no alias line */
      {"folder", {{"folder", ""}, {"user-home", "as folder-home"}}, " 2 of 3 icons "},
      {"INODE", {{"folder", "as inode-directory"}}, " 1 of 3 icons "},
      {"svg", {{"network.svg", ""}}, " 1 of 3 icons "},
      {"png", {}, " 0 of 3 icons "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query);
    gtk_entry_set_text(entry, c.query);
    // The view may take several calls to fill, and the function returns true once it is done; the
    // rows are compared only after that.
    ASSERT_TRUE(run_until([] { return fill_icon_view(0); }));
    pump_events();
    EXPECT_EQ(shown_rows(), c.rows);
    EXPECT_THAT(status(), ::testing::HasSubstr(c.count));
  }

  load(theme.path(), "Applications");
  // The entry still held "png" from the last case. Carried over, it would have hidden firefox, so
  // both the empty entry and the row below show that it was cleared.
  EXPECT_STREQ(gtk_entry_get_text(entry), "");
  EXPECT_EQ(shown_rows(), (Rows{{"firefox", ""}}));
  EXPECT_THAT(status(), ::testing::HasSubstr(" 1 icon "));
}

}  // namespace
