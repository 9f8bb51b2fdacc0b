/* Finding icons by name and replacing them without dragging: the filter,
   the tooltip, Edit > Replace… and replacing many icons by the pictures' names. */
#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "app/callbacks.h"
#include "app/settings.h"
#include "icons/icon_filter.h"
#include "icons/preview_pane.h"
#include "support.h"
#include "util/glib_holders.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Tests that expect exactly one bar call this first, so that a bar of an earlier case is not
// counted with the one they look for.
void remove_bars()
{
  for (const MessageBar &bar : message_bars()) gtk_widget_hide(bar.bar);
}

/* Each icon's file name and the file name of its replacement ("" when none). */
std::map<std::string, std::string> replacements()
{
  std::map<std::string, std::string> out;
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar *name = nullptr, *replacement = nullptr;
    gboolean used = FALSE;
    // The strings come back as copies that the caller must free, hence the holders on the next
    // line. They live until the end of this turn of the loop, after the map has copied what it
    // needs.
    gtk_tree_model_get(model, &iter, C_NAME, &name, C_NEW, &replacement, C_USED, &used, -1);
    GCharPtr held_name(name), held_replacement(replacement);
    GCharPtr base(replacement ? g_path_get_basename(replacement) : g_strdup(""));
    // C_USED decides, not the path: a row that has a picture in C_NEW but is not marked used
    // counts as not replaced. Should two rows share a name, the later one overwrites the earlier
    // in the map.
    out[name] = used ? base.get() : "";
  }
  return out;
}

/* The names the icon view shows, in its order. */
std::vector<std::string> shown_names()
{
  std::vector<std::string> names;
  // The model is asked for on each call and not kept, since attach_icon_view_model() and the
  // filter may change what the view shows. The view must have a model at this point: after
  // detach_icon_view_model() there is nothing to walk until it is attached again.
  GtkTreeModel *shown =
      gtk_icon_view_get_model(GTK_ICON_VIEW(g_object_get_data(G_OBJECT(mwindow), "iconview")));
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(shown, &iter); more;
       more = gtk_tree_model_iter_next(shown, &iter)) {
    gchar *name = nullptr;
    // In the view's model C_NAME holds the name as shown, "folder", while the same column of the
    // store holds the file name, "folder.png". Expectations on shown_names() therefore carry no
    // extension, and those on selected_names() and replacements() do.
    gtk_tree_model_get(shown, &iter, C_NAME, &name, -1);
    GCharPtr held(name);
    names.push_back(name);
  }
  return names;
}

/* Marks the store's row of this name replaced by picture. */
void mark_replaced(const std::string &name, const std::string &picture)
{
  // The columns are written straight into the store, without the code that replaces icons, so the
  // picture need not exist on disk. Each row of that name is marked; a name that no row has
  // changes nothing, without an error.
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar *raw = nullptr;
    gtk_tree_model_get(model, &iter, C_NAME, &raw, -1);
    GCharPtr held(raw);
    if (name == raw)
      gtk_list_store_set(GTK_LIST_STORE(model), &iter, C_NEW, picture.c_str(), C_USED, TRUE, -1);
  }
}

// A main window with six icons, picked so that their names differ in case, contain a hyphen or
// dots, or start with a letter outside ASCII. The tests work the same widgets as the user, the
// filter entry, the "replaced only" button and the icon view, and then read back the view's model
// or the store.
class FilterTest : public MainWindowTest {
 protected:
  ThemeDir theme;

  void SetUp() override
  {
    // The base class goes first: the store and the registered widgets used below belong to the
    // main window it sets up.
    MainWindowTest::SetUp();
    std::vector<std::string> paths;
    for (const char *name : {"folder.png", "Folder-Open.png", "firefox.png", "org.gnome.Usage.png",
                             "user-home.png", "\u00c9toile.png"}) {
      theme.png(name, 16, 16);
      paths.push_back(theme.path(name));
    }
    add_icon_rows(paths);
    // Lets the view catch up with the new rows, so that a test starts with all six icons shown.
    pump_events();
  }

  GtkWidget *entry() const { return registered("filterentry"); }
  GtkWidget *view() const { return registered("iconview"); }
  void set_query(const char *text) { gtk_entry_set_text(GTK_ENTRY(entry()), text); }
  void set_replaced_only(bool on)
  {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(registered("replacedonly")), on);
  }
};

TEST_F(FilterTest, QueriesLeaveTheNamesThatContainThem)
{
  mark_replaced("folder.png", "/pictures/folder.svg");
  mark_replaced("user-home.png", "/pictures/home.png");
  /* the store's order: by name, as the bytes compare in the program's locale */
  struct Case {
    const char *query;
    bool replaced_only;
    std::vector<std::string> names;
  } cases[] = {
      {"",
       false,
       {"Folder-Open", "firefox", "folder", "org.gnome.Usage", "user-home", "\u00c9toile"}},
      {"fold", false, {"Folder-Open", "folder"}},
      {"FOLD", false, {"Folder-Open", "folder"}},
      {"r-o", false, {"Folder-Open"}},
      {"gnome.us", false, {"org.gnome.Usage"}},
      {" fold\t", false, {"Folder-Open", "folder"}},
      {"\u00e9TO", false, {"\u00c9toile"}},
      /* the view shows names: the files' extension is no part of them */
      {".png", false, {}},
      {"zzz", false, {}},
      {"", true, {"folder", "user-home"}},
      {"fold", true, {"folder"}},
      {"firefox", true, {}},
  };
  // Both the button and the query are set for each case, so no case depends on the one before it.
  // The two conditions add up: "firefox" with replaced only shows nothing, because the name
  // matches but only folder and user-home were marked above.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("query '") + c.query + "'" +
                 (c.replaced_only ? ", replaced only" : ""));
    set_replaced_only(c.replaced_only);
    set_query(c.query);
    EXPECT_EQ(shown_names(), c.names);
  }
}

TEST_F(FilterTest, TheFilterFollowsReplacementsAndOutlivesARefill)
{
  set_replaced_only(true);
  EXPECT_EQ(shown_names(), std::vector<std::string>{});
  // The row changes while the filter is on and the query stays untouched: the view has to take the
  // icon in because of the change in the store alone.
  mark_replaced("firefox.png", "/pictures/fox.png");
  EXPECT_EQ(shown_names(), std::vector<std::string>{"firefox"});

  set_replaced_only(false);
  set_query("user");
  // Gives the view its model anew, as after a load. The query typed before must still apply to it,
  // or all six names would show.
  attach_icon_view_model();
  EXPECT_EQ(shown_names(), std::vector<std::string>{"user-home"});
  /* a drop on what the filter shows replaces that row of the store */
  GtkTreePath *first = gtk_tree_path_new_first();
  // Path 0 of the filtered view is user-home, which stands at position 4 when all six are shown. A
  // path of the view used directly on the store would therefore hit another icon, which is why it
  // goes through view_to_store_iter().
  GtkTreeIter store_iter;
  ASSERT_TRUE(view_to_store_iter(GTK_ICON_VIEW(view()), first, &store_iter));
  gtk_tree_path_free(first);
  EXPECT_THAT(icon_tooltip_text(&store_iter), ::testing::StartsWith("user-home"));
}

// The file names, from the store, of the icons selected in the view. Going through the store makes
// the result independent of positions, which shift with each query; a path that leads to no row of
// the store is left out.
std::vector<std::string> selected_names(GtkIconView *view)
{
  std::vector<std::string> names;
  GList *paths = gtk_icon_view_get_selected_items(view);
  for (GList *p = paths; p; p = p->next) {
    GtkTreeIter iter;
    if (!view_to_store_iter(view, static_cast<GtkTreePath *>(p->data), &iter)) continue;
    gchar *name = nullptr;
    gtk_tree_model_get(icon_model(), &iter, C_NAME, &name, -1);
    GCharPtr held(name);
    names.push_back(name);
  }
  // Both the list and the paths in it belong to the caller, so each path is freed along with the
  // list.
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return names;
}

TEST_F(FilterTest, TheSelectedIconStaysSelectedWhileShown)
{
  GtkIconView *icons = GTK_ICON_VIEW(view());
  GtkTreePath *path = gtk_tree_path_new_from_indices(4, -1);
  gtk_icon_view_select_path(icons, path);
  gtk_tree_path_free(path);
  ASSERT_EQ(selected_names(icons), std::vector<std::string>{"user-home.png"});
  set_query("us");
  // "us" leaves org.gnome.Usage and user-home, so the selected icon moves from position 4 to 1.
  // The selection has to follow the icon and not the number.
  EXPECT_EQ(selected_names(icons), std::vector<std::string>{"user-home.png"});
  set_query("");
  EXPECT_EQ(selected_names(icons), std::vector<std::string>{"user-home.png"});
  set_query("fold");
  // Once the selected icon is filtered out nothing is selected; the selection does not pass to one
  // of the icons that remain.
  EXPECT_EQ(selected_names(icons), std::vector<std::string>{});
}

TEST_F(FilterTest, KeysFindAnIconWithoutThePointer)
{
  // The typing starts in the view, not in the entry: the first key must both move the focus and
  // arrive as text. If it only moved the focus, the entry would hold "s" and not "us".
  gtk_widget_grab_focus(view());
  press_key(mwindow, GDK_KEY_u);
  press_key(mwindow, GDK_KEY_s);
  EXPECT_TRUE((gtk_window_get_focus(GTK_WINDOW(mwindow)) == entry()));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry())), "us");
  EXPECT_EQ(shown_names(), (std::vector<std::string>{"org.gnome.Usage", "user-home"}));

  /* Enter goes to the first icon left, selected */
  press_key(mwindow, GDK_KEY_Return);
  EXPECT_TRUE((gtk_window_get_focus(GTK_WINDOW(mwindow)) == view()));
  GList *selected = gtk_icon_view_get_selected_items(GTK_ICON_VIEW(view()));
  // Stops the test here if nothing is selected, since the next line reads the first element of the
  // list.
  ASSERT_EQ(g_list_length(selected), 1u);
  EXPECT_EQ(gtk_tree_path_get_indices(static_cast<GtkTreePath *>(selected->data))[0], 0);
  g_list_free_full(selected, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));

  /* Ctrl+F comes back to the filter bar; Escape empties it, a second one leaves it */
  press_key(mwindow, GDK_KEY_f, GDK_CONTROL_MASK);
  EXPECT_TRUE((gtk_window_get_focus(GTK_WINDOW(mwindow)) == entry()));
  press_key(mwindow, GDK_KEY_Escape);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry())), "");
  // Six is the number of icons from SetUp(): the first Escape empties the query and so brings all
  // of them back, while the focus stays in the entry until the second.
  EXPECT_EQ(shown_names().size(), 6u);
  EXPECT_TRUE((gtk_window_get_focus(GTK_WINDOW(mwindow)) == entry()));
  press_key(mwindow, GDK_KEY_Escape);
  EXPECT_TRUE((gtk_window_get_focus(GTK_WINDOW(mwindow)) == view()));
}

/* Enter goes to the icon of the very name typed, wherever the partial
   matches put it; without one, to the first icon left. */
TEST_F(FilterTest, EnterGoesToTheExactNameFirst)
{
  // Typing "folder" leaves Folder-Open at position 0 and folder at 1, so taking the first icon
  // left would give the wrong one. "fold" is the name of no icon and falls back to position 0.
  const struct {
    const char *typed, *selected;
  } cases[] = {
      {"folder", "folder.png"},       /* after Folder-Open in the view */
      {"FOLDER ", "folder.png"},      /* case and stray blanks do not count */
      {"fold", "Folder-Open.png"},    /* no exact name: the first */
      {"user-home", "user-home.png"}, /* the only one */
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    // Enter moved the focus to the view in the case before, so it is put back for the key to reach
    // the entry again.
    gtk_widget_grab_focus(entry());
    set_query(c.typed);
    press_key(mwindow, GDK_KEY_Return);
    EXPECT_TRUE((gtk_window_get_focus(GTK_WINDOW(mwindow)) == view()));
    EXPECT_EQ(selected_names(GTK_ICON_VIEW(view())), std::vector<std::string>{c.selected});
    // The cursor is checked apart from the selection, as the arrow keys start from it. The path
    // that GTK hands out belongs to the caller and is freed below.
    GtkTreePath *cursor = nullptr;
    ASSERT_TRUE(gtk_icon_view_get_cursor(GTK_ICON_VIEW(view()), &cursor, nullptr));
    GtkTreeIter iter;
    EXPECT_TRUE(view_to_store_iter(GTK_ICON_VIEW(view()), cursor, &iter));
    gtk_tree_path_free(cursor);
    EXPECT_EQ(c.selected, row_text(icon_model(), &iter, C_NAME)) << "the cursor is on it too";
  }
}

TEST_F(FilterTest, ALongListKeepsTheScrollBarAndAShortOneGivesItsRoomBack)
{
  gtk_window_resize(GTK_WINDOW(mwindow), 900, 650);
  /* as a load fills the store: the view follows it once it is full */
  detach_icon_view_model();
  // One picture serves all the rows: the store takes a reference to it and no copy, so 12000 rows
  // need the pixels only once. A new pixbuf's memory is not initialised, hence the fill.
  GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48));
  gdk_pixbuf_fill(picture.get(), 0x808080ff);
  const int added = 12000;
  for (int i = 0; i < added; ++i) {
    GCharPtr name(g_strdup_printf("app-%05d.png", i));
    GCharPtr sname(g_strdup_printf("app-%05d", i));
    // The rows go straight into the store and no files are made for them, which keeps the long
    // list quick to build. The columns are given in the same call, so a row does not exist half
    // filled.
    gtk_list_store_insert_with_values(GTK_LIST_STORE(icon_model()), nullptr, -1, C_PIXBUF,
                                      picture.get(), C_NAME, name.get(), C_SNAME, sname.get(),
                                      C_SOURCE, name.get(), C_USED, FALSE, -1);
  }
  attach_icon_view_model();
  GtkIconView *icons = GTK_ICON_VIEW(view());
  // A view without a model counts as showing 0 rows, so the wait below simply goes on until one
  // with the right number of rows is in place.
  auto shown = [icons] {
    GtkTreeModel *model = gtk_icon_view_get_model(icons);
    return model ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
  };
  GtkWidget *bar =
      gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(gtk_widget_get_parent(view())));
  struct Case {
    const char *query;
    // "app-0000" fits app-00000 to app-00009, ten names, few enough to need no scroll bar. The
    // empty query shows the 12000 added rows and the six of SetUp(), 12006 in all. Long and short
    // lists alternate so that the bar has to go and come back.
    int shown;
    bool bar;
  } cases[] = {
      {"", added + 6, true}, {"firefox", 1, false}, {"", added + 6, true}, {"app-0000", 10, false}};
  for (const Case &c : cases) {
    set_query(c.query);
    ASSERT_TRUE(run_until([&] { return shown() == c.shown; }, 10000)) << c.query;
    // The number of rows is right before the window is laid out again; the bar's visibility and
    // the widths below are read only after the pending events have run.
    pump_events();
    EXPECT_EQ(gtk_widget_get_visible(bar), c.bar) << c.query;
    /* the items fill the width the bar leaves them */
    GtkAllocation area;
    gtk_widget_get_allocation(view(), &area);
    GtkAllocation room;
    gtk_widget_get_allocation(gtk_widget_get_parent(view()), &room);
    // With the bar the view may be up to 40 pixels narrower than its parent, without it less than
    // 10. A view that kept its narrow width after the bar went would miss the second limit.
    EXPECT_GT(area.width, room.width - (c.bar ? 40 : 10)) << c.query;
  }
}

TEST_F(FilterTest, TheEmptyViewSaysWhatToDoNext)
{
  set_query("zzz");
  EXPECT_EQ(empty_view_hint(), "No icon name contains \u201czzz\u201d.");
  // The query stays in place, so the hint has to name both conditions. Emptying the query next
  // leaves the button as the only reason for the empty view.
  set_replaced_only(true);
  EXPECT_EQ(empty_view_hint(), "No icon name contains \u201czzz\u201d among the replaced ones.");
  set_query("");
  EXPECT_EQ(empty_view_hint(), "No icon is replaced yet.");
  mark_replaced("folder.png", "/pictures/folder.svg");
  EXPECT_EQ(empty_view_hint(), "");
  /* after a save the icon is no longer waiting, and the hint says it was saved */
  mark_saved({ReplacedIcon("folder", "/pictures/folder.svg")});
  EXPECT_EQ(empty_view_hint(), "The replaced icon is saved: none waits for a save.");

  // "Replaced only" is still on here, yet the hint no longer speaks of replacements: with no icons
  // in the store at all, the advice on how to get some comes first.
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  EXPECT_EQ(empty_view_hint(), "Choose how to work: File > New");
  // The hint depends on whether the widget registered as "open" is enabled: before this line it
  // points to File > New, after it to File > Open.
  set_widget_state("open", TRUE);
  EXPECT_EQ(empty_view_hint(), "Open a theme: File > Open");
}

/* The hint as the user sees it: drawn, in the middle of the empty view. */
TEST_F(FilterTest, TheHintIsDrawnInTheMiddleOfTheEmptyView)
{
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  gtk_window_resize(GTK_WINDOW(mwindow), 900, 650);
  /* the columns where something darker than the white view is drawn: the
     hint's letters once the view is painted again without its icons.  The
     view paints into a picture of its own: on the screen, the windows of
     other tests on the same display may cover it. */
  int left = 0, right = -1, width = 0;
  // Measures anew on each call and leaves its result in left, right and width, which the wait
  // below and the message of the final check both read.
  auto dark_columns = [&] {
    pump_events();
    GtkAllocation area;
    gtk_widget_get_allocation(view(), &area);
    width = area.width;
    GObjectPtr<GdkPixmap> painted(gtk_widget_get_snapshot(view(), nullptr));
    GObjectPtr<GdkPixbuf> shot(painted ? gdk_pixbuf_get_from_drawable(nullptr, painted.get(),
                                                                      nullptr, 0, 0, 0, 0,
                                                                      area.width, area.height)
                                       : nullptr);
    // The range starts out empty, left at the far edge and right at -1, so that the first dark
    // pixel sets both. If there is no picture right stays -1, which the wait takes as not drawn
    // yet.
    left = area.width;
    right = -1;
    if (!shot) return;
    const guchar *pixels = gdk_pixbuf_get_pixels(shot.get());
    int stride = gdk_pixbuf_get_rowstride(shot.get());
    int channels = gdk_pixbuf_get_n_channels(shot.get());
    for (int y = 0; y < area.height; y++)
      for (int x = 0; x < area.width; x++) {
        // Rows are stride bytes apart, which may be more than width times channels because of
        // padding, so the offset is not worked out from the width.
        const guchar *p = pixels + y * stride + x * channels;
        // The three channels of white add up to 765; a pixel counts as dark below 600, an average
        // of 200 per channel.
        if (p[0] + p[1] + p[2] < 3 * 200) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
  };
  bool centred = run_until([&] {
    dark_columns();
    // A width above 600 shows that the resize to 900 has reached the view. The middle of the dark
    // columns may be 20 pixels off: in a view 800 wide, letters from 310 to 500 have their middle
    // at 405, 5 from the centre at 400, and pass.
    return width > 600 && right >= 0 && std::abs((left + right) / 2 - width / 2) <= 20;
  });
  EXPECT_TRUE(centred) << "dark from " << left << " to " << right << " of " << width;
}

TEST_F(FilterTest, TooltipNamesSizesAliasesAndReplacement)
{
  ThemeDir fixture;
  // The tooltip's sizes come from the directories that hold the icon: 32x32/places is listed but
  // stays empty, so 32 must not appear, and the symbolic one counts although its file is a link.
  // 48x48/apps has a folder.png too, in another context than the one shown.
  fixture.write_index(
      "[Icon Theme]\nName=Fixture\n"
      "Directories=16x16/places,32x32/places,48x48/places,scalable/places,symbolic/places,"
      "48x48/apps\n"
      "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n"
      "[32x32/places]\nSize=32\nContext=Places\nType=Fixed\n"
      "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n"
      "[scalable/places]\nSize=48\nContext=Places\nType=Scalable\n"
      "[symbolic/places]\nSize=16\nContext=Places\nType=Scalable\n"
      "[48x48/apps]\nSize=48\nContext=Applications\nType=Fixed\n");
  fixture.png("48x48/places/folder.png", 48, 48);
  fixture.png("16x16/places/folder.png", 16, 16);
  fixture.svg("scalable/places/folder.svg", 48, 48);
  fixture.symlink("symbolic/places/folder.svg", "../scalable/places/folder.svg");
  fixture.png("48x48/apps/folder.png", 48, 48);
  fixture.png("48x48/places/user-home.png", 48, 48);
  // These globals stand in for opening the theme and choosing a context in the window. They are
  // set before show_context() and before the rows are added, so the tooltip finds the sizes of
  // this fixture and not those of the theme from SetUp().
  current_theme = fixture.path();
  current_context = "Places";
  show_context();
  // The two lists run in parallel: an entry of llist is an alias of the icon at the same position
  // in flist. folder stands at 0 and 2 and so has the aliases inode-directory and folder-closed;
  // user-home at 1 has user-desktop.
  flist = {"folder", "user-home", "folder"};
  llist = {"inode-directory", "user-desktop", "folder-closed"};
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  add_icon_rows(
      {fixture.path("48x48/places/folder.png"), fixture.path("48x48/places/user-home.png")});
  mark_replaced("folder.png", "/pictures/My Folder.svg");

  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(icon_model(), &iter));
  EXPECT_EQ(icon_tooltip_text(&iter),
            "folder\nPNG, 48\u00d748 pixels\nSizes: 16, 48, scalable, symbolic\n"
            "Aliases: inode-directory, folder-closed\n"
            "Replaced by: /pictures/My Folder.svg");
  ASSERT_TRUE(gtk_tree_model_iter_next(icon_model(), &iter));
  // An icon that is not replaced has no "Replaced by" line at all, not an empty one.
  EXPECT_EQ(icon_tooltip_text(&iter),
            "user-home\nPNG, 48\u00d748 pixels\nSizes: 48\nAliases: user-desktop");

  /* the view shows it for the icon at the cursor (keyboard tooltips: Ctrl+F1) */
  GtkTreePath *second = gtk_tree_path_new_from_indices(1, -1);
  gtk_icon_view_set_cursor(GTK_ICON_VIEW(view()), second, nullptr, FALSE);
  gtk_tree_path_free(second);
  gtk_widget_grab_focus(view());
  gboolean handled = FALSE;
  g_signal_emit_by_name(view(), "show-help", GTK_WIDGET_HELP_TOOLTIP, &handled);
  std::string shown;
  // The tooltip window comes up from the main loop, so its label is waited for. The result of the
  // wait is not needed: if no tooltip appears, shown stays empty and the comparison below fails.
  run_until(
      [&] {
        for (GtkWidget *w : toplevels_of_type(GTK_TYPE_WINDOW))
          if (g_strcmp0(gtk_widget_get_name(w), "gtk-tooltip") == 0)
            walk_widgets(w, [&](GtkWidget *l) {
              if (GTK_IS_LABEL(l)) shown = gtk_label_get_text(GTK_LABEL(l));
            });
        return !shown.empty();
      },
      2000);
  EXPECT_EQ(shown, "user-home\nPNG, 48\u00d748 pixels\nSizes: 48\nAliases: user-desktop");
}

/* Pixels of the filter entry's text area that differ from its background,
   as the entry paints itself into a picture of its own (on the screen, the
   windows of other tests may cover it). */
int inked_pixels(GtkWidget *entry)
{
  pump_events();
  // In GTK 2 an entry draws its text in a child window of its own. The position of that window
  // within the entry says where to cut the text area out of the snapshot, leaving out the frame
  // and the icon.
  GdkWindow *area = GTK_ENTRY(entry)->text_area;
  int x = 0, y = 0, width = 0, height = 0;
  gdk_window_get_position(area, &x, &y);
  gdk_drawable_get_size(area, &width, &height);
  GObjectPtr<GdkPixmap> painted(gtk_widget_get_snapshot(entry, nullptr));
  GObjectPtr<GdkPixbuf> shot(painted ? gdk_pixbuf_get_from_drawable(nullptr, painted.get(), nullptr,
                                                                    x, y, 0, 0, width, height)
                                     : nullptr);
  // -1 tells "no picture to count in" from 0, a text area without any ink.
  if (!shot) return -1;
  const GdkColor base = gtk_widget_get_style(entry)->base[GTK_STATE_NORMAL];
  const int stride = gdk_pixbuf_get_rowstride(shot.get());
  const int channels = gdk_pixbuf_get_n_channels(shot.get());
  const guchar *pixels = gdk_pixbuf_get_pixels(shot.get());
  int inked = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const guchar *p = pixels + y * stride + x * channels;
      // The style's colours have 16 bits per channel and the picture's 8, so 0xffff is shifted
      // down to 0xff. The sum is taken before the comparison, which adds 1 or 0: on white, a grey
      // of 235 differs by 60 and does not count, one of 234 differs by 63 and does.
      inked += abs(p[0] - (base.red >> 8)) + abs(p[1] - (base.green >> 8)) +
                   abs(p[2] - (base.blue >> 8)) >
               60;
    }
  return inked;
}

TEST_F(FilterTest, AnEmptyFilterShowsItsPlaceholderAndATypedOneAClearIcon)
{
  GtkEntry *filter = GTK_ENTRY(entry());
  // A blinking cursor would make the number of inked pixels depend on the moment of the snapshot.
  g_object_set(gtk_widget_get_settings(entry()), "gtk-cursor-blink", FALSE, nullptr);
  gtk_widget_grab_focus(view());
  pump_events();
  /* "Filter icons by name" takes hundreds of pixels; a cursor a few dozen */
  const int placeholder = inked_pixels(entry());
  EXPECT_GT(placeholder, 150);
  EXPECT_EQ(gtk_entry_get_icon_storage_type(filter, GTK_ENTRY_ICON_SECONDARY), GTK_IMAGE_EMPTY);

  gtk_widget_grab_focus(entry());
  pump_events();
  // The limit of 60 leaves room for the cursor but not for the placeholder, which has more than
  // 150.
  EXPECT_LT(inked_pixels(entry()), 60) << "the focused entry waits for the user's text";

  set_query("fold");
  pump_events();
  EXPECT_EQ(gtk_entry_get_icon_storage_type(filter, GTK_ENTRY_ICON_SECONDARY), GTK_IMAGE_STOCK);
  EXPECT_STREQ(gtk_entry_get_icon_stock(filter, GTK_ENTRY_ICON_SECONDARY), GTK_STOCK_CLEAR);
  EXPECT_EQ(shown_names(), (std::vector<std::string>{"Folder-Open", "folder"}));
  gtk_widget_grab_focus(view());
  pump_events();
  // Counted with the focus back in the view, as the placeholder was, so that the two numbers
  // compare text with text. Four letters have to take less ink than the whole placeholder.
  const int typed = inked_pixels(entry());
  EXPECT_GT(typed, 0);
  EXPECT_LT(typed, placeholder) << "the placeholder is not drawn over the text";

  /* a click on the clear icon empties the filter: every icon again, the placeholder back */
  GdkEvent *click = gdk_event_new(GDK_BUTTON_PRESS);
  // The event is made by hand, so the button is filled in here: a press of the first one.
  click->button.button = 1;
  g_signal_emit_by_name(entry(), "icon-press", GTK_ENTRY_ICON_SECONDARY, click);
  gdk_event_free(click);
  pump_events();
  EXPECT_STREQ(gtk_entry_get_text(filter), "");
  EXPECT_EQ(shown_names().size(), 6u);
  EXPECT_EQ(gtk_entry_get_icon_storage_type(filter, GTK_ENTRY_ICON_SECONDARY), GTK_IMAGE_EMPTY);
  EXPECT_EQ(inked_pixels(entry()), placeholder);
}

/* The title of the file chooser that Edit > Replace… opens, which is closed at once. */
std::string replace_window_title()
{
  std::string title;
  // The timeout has to be set before the window is opened, because it is what answers it: every 50
  // ms it looks for a mapped dialog, notes the title and cancels. Dialogs that exist but are not
  // on the screen are passed over.
  guint source = g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        for (GtkWidget *w : toplevels_of_type(GTK_TYPE_DIALOG))
          if (gtk_widget_get_mapped(w)) {
            *static_cast<std::string *>(data) = gtk_window_get_title(GTK_WINDOW(w));
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
          }
        return G_SOURCE_CONTINUE;
      },
      &title);
  on_replace_activate(nullptr, nullptr);
  // An empty title means that the timeout is still running. It has to go before this function
  // returns, as it holds the address of the local title; once it has found a dialog it has removed
  // itself and must not be removed again.
  if (title.empty()) g_source_remove(source);
  return title;
}

TEST_F(FilterTest, AnIconIsCalledByItsNameWhereverItIsNamed)
{
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  TempDir files;
  files.svg("folder.svg", 48, 48);
  files.png("folder-symbolic.symbolic.png", 16, 16);
  files.png("org.gnome.Usage.png", 32, 32);
  add_icon_rows({files.path("folder.svg"), files.path("folder-symbolic.symbolic.png"),
                 files.path("org.gnome.Usage.png")});
  pump_events();
  struct Case {
    const char *file;
    const char *name;
    const char *kind; /* the tooltip's and the pane's second line */
  } cases[] = {
      {"folder.svg", "folder", "SVG, 48\u00d748 pixels"},
      {"folder-symbolic.symbolic.png", "folder-symbolic", "PNG, 16\u00d716 pixels, symbolic"},
      {"org.gnome.Usage.png", "org.gnome.Usage", "PNG, 32\u00d732 pixels"},
  };
  GtkIconView *icons = GTK_ICON_VIEW(view());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    // The query "folder" leaves both folder and folder-symbolic, so the icon is looked up among
    // the shown names instead of being taken from position 0.
    set_query(c.name);
    ASSERT_TRUE(run_until([] { return fill_icon_view(0); }));
    std::vector<std::string> shown = shown_names();
    /* where the name appears -> the text there */
    auto at = std::find(shown.begin(), shown.end(), c.name);
    ASSERT_NE(at, shown.end()) << "the view's label";
    GtkTreePath *first = gtk_tree_path_new_from_indices(int(at - shown.begin()), -1);
    GtkTreeIter store_iter;
    ASSERT_TRUE(view_to_store_iter(icons, first, &store_iter));
    // Exactly this icon has to be selected: the preview pane and the Replace window are both
    // checked against its name below.
    gtk_icon_view_unselect_all(icons);
    gtk_icon_view_select_path(icons, first);
    gtk_tree_path_free(first);
    EXPECT_THAT(icon_tooltip_text(&store_iter),
                ::testing::StartsWith(std::string(c.name) + "\n" + c.kind))
        << "the tooltip";
    pump_events();
    // The pane is filled from the main loop, after the selection has changed; its first text is
    // ready when it starts with the bold headline.
    run_until([&] {
      std::vector<std::string> pane = preview_pane_texts();
      return !pane.empty() && pane[0].find("<b>") == 0;
    });
    std::vector<std::string> pane = preview_pane_texts();
    ASSERT_FALSE(pane.empty());
    // The headline is markup, so the expected text is escaped in the same way and a name with & or
    // < would still compare right.
    GCharPtr headline(g_markup_printf_escaped("<b>%s</b>\n<small>%s</small>", c.name, c.kind));
    EXPECT_EQ(pane[0], headline.get()) << "the preview pane";
    EXPECT_EQ(replace_window_title(), std::string("Replace ") + c.name) << "the Replace window";
  }
  EXPECT_EQ(gtk_tree_model_iter_n_children(icon_model(), nullptr), 3);
}

// Four icons under places/ and a folder of pictures, some of which bear the icons' names. The
// other files in that folder are there to be refused or to match nothing, so that each rule for
// what counts as a picture shows in the numbers reported.
class ReplaceByNamesTest : public MainWindowTest {
 protected:
  ThemeDir theme;
  TempDir drops;

  void SetUp() override
  {
    MainWindowTest::SetUp();
    for (const char *name : {"folder.png", "folder-open.png", "user-home.png"})
      theme.png(std::string("places/") + name, 48, 48, 0x808080ff);
    theme.svg("places/org.gnome.Usage.svg", 48, 48);
    for (const char *name : {"folder.png", "org.png", "org.gnome.Usage.png", "stray.png",
                             "folder-open.PNG", ".hidden.png", "user-home.png"})
      drops.png(std::string("pictures/") + name, 64, 64, 0x00ff00ff);
    drops.svg("pictures/folder.svg", 64, 64);
    drops.write_file("pictures/readme.txt", "not a picture\n");
    // Its name fits no icon, so if links were taken, the folder case would report three unmatched
    // pictures and not two.
    drops.symlink("pictures/user-home-link.png", "user-home.png");
    drops.mkdir("pictures/nested");
    // In a subfolder and with an icon's name: were subfolders searched, it would compete with the
    // folder-open.PNG beside them.
    drops.png("pictures/nested/folder-open.png", 64, 64);
    // The folder "empty" has no picture directly in it, only a subfolder with one that would
    // match.
    drops.png("empty/unrelated/folder.png", 64, 64);
  }

  // Starts over with rows that have no replacement, so that what one case has replaced is not seen
  // by the next.
  void load_rows()
  {
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    add_icon_rows({theme.path("places/folder.png"), theme.path("places/folder-open.png"),
                   theme.path("places/org.gnome.Usage.svg"), theme.path("places/user-home.png")});
  }
};

TEST_F(ReplaceByNamesTest, PicturesReplaceTheIconsOfTheirNames)
{
  struct Case {
    const char *name;
    std::vector<std::string> files; /* relative to drops/pictures, "" for the folder itself */
    std::map<std::string, std::string> replaced;
    GtkMessageType bar;
    // Parts of the bar's text. The whole folder gives seven pictures: four replace icons, org.png
    // and stray.png match none, and folder.png is not reported because folder.svg serves for the
    // same name.
    std::vector<std::string> said;
  } cases[] = {
      {.name = "one picture",
       .files = {"folder.png"},
       .replaced = {{"folder.png", "folder.png"}},
       .bar = GTK_MESSAGE_INFO,
       .said = {"Replaced 1 icon", "every picture matched"}},
      {.name = "a PNG and an SVG of one name: the SVG serves",
       .files = {"folder.png", "folder.svg"},
       .replaced = {{"folder.png", "folder.svg"}},
       .bar = GTK_MESSAGE_INFO,
       .said = {"Replaced 1 icon"}},
      {.name = "names keep their dots",
       .files = {"org.png", "org.gnome.Usage.png"},
       .replaced = {{"org.gnome.Usage.svg", "org.gnome.Usage.png"}},
       .bar = GTK_MESSAGE_WARNING,
       .said = {"Replaced 1 icon; 1 picture matched no icon", "org.png"}},
      {.name = "a folder: its pictures, not hidden ones, links, other files or subfolders",
       .files = {""},
       .replaced = {{"folder.png", "folder.svg"},
                    {"folder-open.png", "folder-open.PNG"},
                    {"org.gnome.Usage.svg", "org.gnome.Usage.png"},
                    {"user-home.png", "user-home.png"}},
       .bar = GTK_MESSAGE_WARNING,
       .said = {"Replaced 4 icons; 2 pictures matched no icon", "org.png", "stray.png"}},
      {.name = "a matching file that is gone is named; the others are replaced",
       .files = {"folder-open.png", "user-home.png"},
       .replaced = {{"user-home.png", "user-home.png"}},
       .bar = GTK_MESSAGE_WARNING,
       .said = {"Replaced 1 icon; 1 picture could not be used", "folder-open.png"}},
      {.name = "nothing matches",
       .files = {"stray.png"},
       .replaced = {},
       .bar = GTK_MESSAGE_WARNING,
       .said = {"No picture has the name of an icon", "stray.png"}},
      {.name = "a folder without pictures",
       .files = {"../empty"},
       .replaced = {},
       .bar = GTK_MESSAGE_WARNING,
       .said = {"no picture"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    load_rows();
    remove_bars();
    std::vector<std::string> files;
    // An empty entry stands for the folder itself, and "../empty" leads out of pictures/ to its
    // neighbour. The missing file of the fifth case is folder-open.png, as the folder has that
    // name only with the extension in capitals.
    for (const std::string &f : c.files)
      files.push_back(f.empty() ? drops.path("pictures") : drops.path("pictures/" + f));

    int count = replaced_by_names(files);

    std::map<std::string, std::string> expected = {{"folder.png", ""},
                                                   {"folder-open.png", ""},
                                                   {"org.gnome.Usage.svg", ""},
                                                   {"user-home.png", ""}};
    // Each case lists just the icons it replaces. The rest keep the empty string from above, so an
    // icon replaced by mistake fails the comparison too.
    for (const auto &[icon, picture] : c.replaced) expected[icon] = picture;
    EXPECT_EQ(replacements(), expected);
    // The count is of icons replaced, not of pictures given: folder.png and folder.svg together
    // make 1.
    EXPECT_EQ(count, static_cast<int>(c.replaced.size()));
    std::vector<MessageBar> bars = message_bars();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].type, c.bar);
    for (const std::string &words : c.said) EXPECT_THAT(bars[0].text, HasSubstr(words));
  }
}

TEST_F(ReplaceByNamesTest, TheStatusLineShowsTheWorkAtOnceAndCancelLeavesEveryIconAsItWas)
{
  load_rows();
  remove_bars();
  // Starts at -1 so that a callback that reports 0 can be told from one that has not been called.
  int told = -1;
  ASSERT_TRUE(replace_by_names({drops.path("pictures")}, [&](int count) { told = count; }));
  /* before the main loop runs again: the pictures are listed on a worker */
  EXPECT_TRUE(is_busy());
  EXPECT_EQ(status_line_text(), "Replacing icons by names\u2026");
  ASSERT_TRUE(status_line_cancel());
  // The click is delivered before this call returns, so the checks that follow see the state right
  // after cancelling, without a turn of the main loop.
  gtk_button_clicked(GTK_BUTTON(status_line_cancel()));
  EXPECT_EQ(told, 0) << "told at once, nothing replaced";
  EXPECT_FALSE(is_busy());
  EXPECT_FALSE(status_line_cancel());
  EXPECT_EQ(status_line_text().find("Replacing"), std::string::npos) << status_line_text();

  /* what the cancelled one had begun never arrives: the next is all there is */
  EXPECT_EQ(replaced_by_names({drops.path("pictures/user-home.png")}), 1);
  std::map<std::string, std::string> expected = {{"folder.png", ""},
                                                 {"folder-open.png", ""},
                                                 {"org.gnome.Usage.svg", ""},
                                                 {"user-home.png", "user-home.png"}};
  EXPECT_EQ(replacements(), expected);
  // One bar, from the second run: the cancelled one leaves no message of its own.
  ASSERT_EQ(message_bars().size(), 1u);
  EXPECT_THAT(message_bars()[0].text, HasSubstr("Replaced 1 icon"));
  EXPECT_FALSE(status_line_cancel());
}

TEST_F(ReplaceByNamesTest, TheViewFollowsFewAndManyChangesOnceTheyEnd)
{
  /* more rows change than the view follows one by one: it is filled anew */
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  std::vector<std::string> rows, pictures;
  for (int i = 0; i < 300; ++i) {
    std::string name = "icon-" + std::to_string(i) + ".png";
    theme.png("many/" + name, 16, 16);
    rows.push_back(theme.path("many/" + name));
    drops.png("many/" + name, 16, 16, 0x00ff00ff);
    // Leaves out icon-3, icon-13 and so on up to icon-293, 30 of the 300, so that 270 pictures
    // remain and the view has gaps to get right.
    if (i % 10 != 3) pictures.push_back(drops.path("many/" + name));
  }
  add_icon_rows(rows);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(registered("replacedonly")), TRUE);
  pump_events();
  ASSERT_TRUE(shown_names().empty());

  struct Case {
    const char *name;
    std::vector<std::string> files;
    // The second case still gives 270 and not 271: icon-1, replaced in the first case, is among
    // the many pictures as well and is merely replaced again.
    size_t shown;
  } cases[] = {
      {.name = "a few", .files = {drops.path("many/icon-1.png")}, .shown = 1},
      {.name = "many", .files = pictures, .shown = 270},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replaced_by_names(c.files), int(c.files.size()));
    // The replacing is over when the call above returns, but the view may follow later, so its
    // rows are waited for.
    EXPECT_TRUE(run_until([&] { return shown_names().size() == c.shown; })) << shown_names().size();
  }
  std::vector<std::string> shown = shown_names();
  // The number alone could be right with the wrong rows, so names from the start and the end of
  // the list are checked, and two of those left out.
  for (const char *name : {"icon-0", "icon-1", "icon-299"}) EXPECT_THAT(shown, Contains(name));
  for (const char *name : {"icon-3", "icon-293"}) EXPECT_THAT(shown, Not(Contains(name)));
}

}  // namespace
