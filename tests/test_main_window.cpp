/* The main window at start-up, the shared helpers, messages, closing, help and About. */
#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "app/callbacks.h"
#include "support.h"
#include "ui/open_dialog.h"
#include "util/glib_holders.h"

using ::testing::HasSubstr;

namespace {

// The walk goes on after a match, so the test of found keeps the first one. A subtype of type
// counts too; null means nothing matched.
GtkWidget *find_descendant(GtkWidget *root, GType type)
{
  GtkWidget *found = nullptr;
  walk_widgets(root, [&](GtkWidget *w) {
    if (!found && G_TYPE_CHECK_INSTANCE_TYPE(w, type)) found = w;
  });
  return found;
}

// The row is added without a name and named in a second call, so the sorted store can put it in
// its place only then; iter stays valid when the row moves.
void append_row(const char *name)
{
  GtkTreeIter iter;
  gtk_list_store_append(GTK_LIST_STORE(icon_model()), &iter);
  gtk_list_store_set(GTK_LIST_STORE(icon_model()), &iter, C_NAME, name, -1);
}

// Reads the store itself, in its sorted order, and not the filtered list that the icon view shows.
// A row not named yet reads as an empty string.
std::vector<std::string> row_names()
{
  std::vector<std::string> names;
  GtkTreeIter iter;
  GtkTreeModel *model = icon_model();
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar *name = nullptr;
    gtk_tree_model_get(model, &iter, C_NAME, &name, -1);
    // gtk_tree_model_get hands out a copy of the text; held frees it at the end of the round.
    GCharPtr held(name);
    names.push_back(name ? name : "");
  }
  return names;
}

// Shared by the tests that count "activate" signals; each sets it to 0 before it counts.
int activations = 0;
void count_activation(GtkWidget *, gpointer)
{
  ++activations;
}

}  // namespace

using StartupTest = MainWindowTest;

TEST_F(StartupTest, WindowStartsAsTheProgramShowsIt)
{
  EXPECT_EQ(title(), "ikonel");
  int w = 0, h = 0;
  gtk_widget_get_size_request(mwindow, &w, &h);
  EXPECT_EQ(w, 550);
  EXPECT_EQ(h, 410);

  for (const char *key :
       {"open", "save", "revert", "toolsave", "toolrevert", "menuundo", "menuredo"})
    EXPECT_FALSE(gtk_widget_get_sensitive(registered(key))) << key;

  GtkIconView *view = GTK_ICON_VIEW(registered("iconview"));
  EXPECT_EQ(gtk_icon_view_get_item_width(view), 140);
  EXPECT_EQ(gtk_icon_view_get_margin(view), 30);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_icon_view_get_model(view), nullptr), 0);
  /* the view shows a list of its own, of the store's rows the name filter leaves */
  EXPECT_NE(gtk_icon_view_get_model(view), icon_model());
}

TEST_F(StartupTest, RegistryNamesTheWorkingWidgets)
{
  struct Case {
    const char *key;
    GType type;
    const char *stock;
  } cases[] = {
      {"iconview", GTK_TYPE_ICON_VIEW, nullptr},
      {"statusbar", GTK_TYPE_STATUSBAR, nullptr},
      {"open", GTK_TYPE_IMAGE_MENU_ITEM, GTK_STOCK_OPEN},
      {"save", GTK_TYPE_IMAGE_MENU_ITEM, GTK_STOCK_SAVE},
      {"revert", GTK_TYPE_IMAGE_MENU_ITEM, GTK_STOCK_REVERT_TO_SAVED},
      {"toolsave", GTK_TYPE_TOOL_BUTTON, GTK_STOCK_SAVE},
      {"toolrevert", GTK_TYPE_TOOL_BUTTON, GTK_STOCK_REVERT_TO_SAVED},
  };
  for (const Case &c : cases) {
    GtkWidget *w = registered(c.key);
    ASSERT_TRUE(w && G_TYPE_CHECK_INSTANCE_TYPE(w, c.type)) << c.key;
    // A menu sits in a popup window of its own, so the toplevel of a menu item is not the main
    // window. The way there leads over the widget the menu is attached to; a tool button can be
    // asked directly.
    GtkWidget *shown_in =
        GTK_IS_MENU_ITEM(w) ? gtk_menu_get_attach_widget(GTK_MENU(gtk_widget_get_parent(w))) : w;
    EXPECT_EQ(gtk_widget_get_toplevel(shown_in), mwindow) << c.key;
    if (!c.stock) continue;
    // An image menu item made from stock keeps the stock id as its label, so both kinds can be
    // compared with the same text.
    const char *stock = GTK_IS_TOOL_BUTTON(w) ? gtk_tool_button_get_stock_id(GTK_TOOL_BUTTON(w))
                                              : gtk_menu_item_get_label(GTK_MENU_ITEM(w));
    EXPECT_STREQ(stock, c.stock) << c.key;
  }
  GCharPtr tip(gtk_widget_get_tooltip_text(registered("toolrevert")));
  EXPECT_STREQ(tip.get(), "Revert Selected Icon ");
}

TEST_F(StartupTest, IconViewAcceptsTheThreeDropTargets)
{
  GtkWidget *view = registered("iconview");
  GtkTargetList *targets = gtk_drag_dest_get_target_list(view);
  ASSERT_NE(targets, nullptr);
  struct Case {
    const char *target;
    guint info;
  } cases[] = {
      {"STRING", TARGET_STRING}, {"text/plain", TARGET_STRING}, {"text/uri-list", TARGET_URL}};
  for (const Case &c : cases) {
    // Set afresh for each target, so a target not found cannot pass with the answer of the one
    // before.
    guint info = 99;
    EXPECT_TRUE(gtk_target_list_find(targets, gdk_atom_intern(c.target, FALSE), &info)) << c.target;
    EXPECT_EQ(info, c.info) << c.target;
  }
}

// Unlike icon_name, which takes off certain endings, remove_suffix cuts at the first dot whatever
// follows: edit-copy.old.png becomes edit-copy, and .icons becomes empty. The result is a string
// of its own, held here to be freed, and the name passed in is left as it was.
TEST(RemoveSuffix, CutsBeforeTheFirstDot)
{
  struct Case {
    const char *name, *expected;
  } cases[] = {
      {"folder.png", "folder"}, {"index.theme", "index"}, {"edit-copy.old.png", "edit-copy"},
      {".icons", ""},           {"Places", "Places"},     {"", ""}};
  for (const Case &c : cases) {
    std::string before = c.name;
    GCharPtr cut(remove_suffix(c.name));
    EXPECT_STREQ(cut.get(), c.expected) << c.name;
    EXPECT_EQ(before, c.name);
  }
}

// One star at the front goes and no more, so "**ikonel" still carries one afterwards, and a title
// without a star is left alone.
TEST_F(StartupTest, ResetWindowTitleRemovesOneMarker)
{
  struct Case {
    const char *title, *expected;
  } cases[] = {{"*ikonel-(Sample)", "ikonel-(Sample)"},
               {"**ikonel", "*ikonel"},
               {"ikonel", "ikonel"},
               {"*", ""}};
  for (const Case &c : cases) {
    gtk_window_set_title(GTK_WINDOW(mwindow), c.title);
    reset_window_title();
    EXPECT_EQ(title(), c.expected) << c.title;
  }
}

TEST_F(StartupTest, SetWidgetStateIgnoresUnknownNames)
{
  set_widget_state("save", TRUE);
  EXPECT_TRUE(gtk_widget_get_sensitive(registered("save")));
  // An unknown name must change nothing. "save" is left out of the list below because the first
  // call switched it on; "toolsave" is in it, as the state of the menu item does not carry over to
  // the button.
  set_widget_state("no-such-widget", TRUE);
  for (const char *key : {"open", "revert", "toolsave", "toolrevert"})
    EXPECT_FALSE(gtk_widget_get_sensitive(registered(key))) << key;
}

TEST_F(StartupTest, RowsStayInNameOrder)
{
  for (const char *name : {"zoom.png", "apple.svg", "Folder.png", "folder.png", "edit.png"})
    append_row(name);
  /* the program runs in the POSIX locale: collation is byte order */
  EXPECT_THAT(row_names(), ::testing::ElementsAre("Folder.png", "apple.svg", "edit.png",
                                                  "folder.png", "zoom.png"));

  /* a row whose name is set later moves to its place at once */
  GtkTreeIter iter;
  // The row without a name goes to the end, where row_names reads it as an empty string; the name
  // then moves it between folder.png and zoom.png.
  gtk_list_store_append(GTK_LIST_STORE(icon_model()), &iter);
  EXPECT_EQ(row_names().back(), "");
  gtk_list_store_set(GTK_LIST_STORE(icon_model()), &iter, C_NAME, "mail.png", -1);
  EXPECT_THAT(row_names(), ::testing::ElementsAre("Folder.png", "apple.svg", "edit.png",
                                                  "folder.png", "mail.png", "zoom.png"));
}

TEST_F(StartupTest, DefaultSortFuncComparesNormalisedNames)
{
  GtkTreeModel *model = icon_model();
  GtkTreeIter a, b;
  // a and b go on naming their own rows when the store sorts itself, as iters of a list store
  // outlive such moves; that is why they can be renamed below. Calling the function directly shows
  // its sign apart from the order in the store.
  gtk_list_store_append(GTK_LIST_STORE(model), &a);
  gtk_list_store_set(GTK_LIST_STORE(model), &a, C_NAME, "b.png", -1);
  gtk_list_store_append(GTK_LIST_STORE(model), &b);
  gtk_list_store_set(GTK_LIST_STORE(model), &b, C_NAME, "a.png", -1);
  EXPECT_GT(default_sort_func(model, &a, &b, nullptr), 0);
  EXPECT_LT(default_sort_func(model, &b, &a, nullptr), 0);
  /* the ligature "ﬁ" decomposes to "fi" */
  gtk_list_store_set(GTK_LIST_STORE(model), &a, C_NAME, "\xEF\xAC\x81le.png", -1);
  gtk_list_store_set(GTK_LIST_STORE(model), &b, C_NAME, "file.png", -1);
  EXPECT_EQ(default_sort_func(model, &a, &b, nullptr), 0);
}

TEST_F(StartupTest, ToolButtonsActivateTheirMenuItems)
{
  struct Case {
    const char *tool, *item;
  } cases[] = {{"toolsave", "save"}, {"toolrevert", "revert"}};
  for (const Case &c : cases) {
    activations = 0;
    gulong id =
        g_signal_connect(registered(c.item), "activate", G_CALLBACK(count_activation), nullptr);
    // Both are insensitive at start-up, so they are switched on before the click.
    gtk_widget_set_sensitive(registered(c.tool), TRUE);
    gtk_widget_set_sensitive(registered(c.item), TRUE);
    // A tool button is a container around a real GtkButton, and the click has to go to that child.
    gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(registered(c.tool)))));
    EXPECT_EQ(activations, 1) << c.tool;
    g_signal_handler_disconnect(registered(c.item), id);
  }
}

TEST_F(StartupTest, CtrlSWorksOnlyWhileTheSaveButtonIsUsable)
{
  activations = 0;
  g_signal_connect(registered("save"), "activate", G_CALLBACK(count_activation), nullptr);
  gtk_widget_set_sensitive(registered("save"), TRUE);
  // Looks through the accelerator groups of the main window, as a key press there would, and tells
  // whether one of them took the key.
  auto press_ctrl_s = [] {
    return gtk_accel_groups_activate(G_OBJECT(mwindow), GDK_s, GDK_CONTROL_MASK);
  };
  // The save item is usable by now but its tool button is not; the key must then do nothing.
  press_ctrl_s();
  EXPECT_EQ(activations, 0);
  gtk_widget_set_sensitive(registered("toolsave"), TRUE);
  EXPECT_TRUE(press_ctrl_s());
  EXPECT_EQ(activations, 1);
}

using ClosingTest = MainWindowTest;

TEST_F(ClosingTest, CloseWithNothingUnsavedGoesThrough)
{
  /* a marker alone is no unsaved icon */
  gtk_window_set_title(GTK_WINDOW(mwindow), "*ikonel");
  // The empty second argument makes a row with no replacement waiting to be saved.
  add_replaced_row("saved.png", "");
  // From a delete-event handler FALSE lets GTK go on and destroy the window, while TRUE keeps it.
  EXPECT_FALSE(delete_event(mwindow, nullptr, nullptr));
  EXPECT_TRUE(toplevels_of_type(GTK_TYPE_DIALOG).empty());
}

/* What holds the others back is said, the newest first. */
TEST_F(ClosingTest, CloseAndQuitAreRefusedWhileBusy)
{
  // The guards are taken in the order listed, so the last one is the newest. A guard's own text
  // goes into the message with a capital first letter and the advice to try again after it.
  struct Case {
    std::vector<const char *> guards; /* nullptr: the default, a save */
    const char *said;
  } cases[] = {
      {{nullptr}, "A save is running: try again when it ends."},
      {{"the themes are being read"}, "The themes are being read: try again when it ends."},
      {{"the themes are being read", nullptr}, "A save is running: try again when it ends."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.said);
    // A mark to see whether quitting began to free the program's state: it must still be there
    // after both refusals.
    current_theme = "/somewhere/Theme";
    // The guards must live through the checks; held lets go of them at the end of each round, and
    // after the last one the program is busy no more.
    std::vector<std::unique_ptr<BusyGuard>> held;
    for (const char *what : c.guards)
      held.push_back(what ? std::make_unique<BusyGuard>(what) : std::make_unique<BusyGuard>());
    EXPECT_TRUE(delete_event(mwindow, nullptr, nullptr));
    EXPECT_EQ(visible_bars(GTK_MESSAGE_WARNING), std::vector<std::string>{c.said});
    // Cleared so that the next check sees the message of quit itself and not the one left by the
    // close.
    clear_messages();
    on_quit_activate(nullptr, nullptr);
    EXPECT_EQ(visible_bars(GTK_MESSAGE_WARNING), std::vector<std::string>{c.said});
    EXPECT_EQ(current_theme, "/somewhere/Theme") << "the state is not freed";
    clear_messages();
  }
  EXPECT_FALSE(is_busy());
}

/* Opens a context of 400 pictures in theme, which takes a while to load. */
static void start_a_long_load(const TempDir &theme)
{
  // The index names the folder and its context; both it and the pictures must be there before the
  // dialog opens the theme.
  theme.write_index(
      "[Icon Theme]\nDirectories=48x48/places\n\n[48x48/places]\nSize=48\nContext=Places\n");
  // So many pictures that the load is still going when press_open_ok returns. The callers assert
  // this first, since with a finished load they would show nothing.
  for (int i = 0; i < 400; ++i)
    theme.svg("48x48/places/icon-" + std::to_string(i) + ".svg", 48, 48);
  press_open_ok(theme.path(), "Places");
}

/* A context that is still loading does not keep the window open. */
TEST_F(ClosingTest, CloseCancelsALoadInFlight)
{
  TempDir theme;
  start_a_long_load(theme);
  ASSERT_TRUE(context_loading());

  EXPECT_FALSE(delete_event(mwindow, nullptr, nullptr)) << "the close goes on";
  // The close ends the load itself: it is over as soon as the call returns, with no events run in
  // between.
  EXPECT_FALSE(context_loading());
  EXPECT_FALSE(is_busy());
  EXPECT_EQ(visible_bars(GTK_MESSAGE_WARNING), std::vector<std::string>{});
}

/* The question about unsaved icons comes first: Cancel keeps the load running. */
TEST_F(ClosingTest, CancelOfTheCloseQuestionKeepsTheLoad)
{
  TempDir theme;
  start_a_long_load(theme);
  ASSERT_TRUE(context_loading());
  /* an icon of the former context, replaced and not saved, still on view */
  add_replaced_row("replaced.png", "/pictures/red.png");

  std::string asked;
  // The question is asked and answered inside delete_event, so the answer must be arranged before
  // the call; asked receives the question's text.
  answer_question_later(GTK_STOCK_CANCEL, &asked);
  EXPECT_TRUE(delete_event(mwindow, nullptr, nullptr)) << "the window stays";
  EXPECT_THAT(asked, ::testing::HasSubstr("before closing"));
  /* the load goes on to the end: a cancelled one leaves the former rows */
  ASSERT_TRUE(run_until([] { return !context_loading(); }, 60000));
  take_logs();
  // The 400 pictures alone: the replaced row of the former context has gone with the load.
  EXPECT_EQ(400, gtk_tree_model_iter_n_children(icon_model(), nullptr));
}

/* File > Close and Ctrl+W close the window as the window manager does:
   the same question, whose Cancel keeps it. */
TEST_F(ClosingTest, FileCloseAndCtrlWAskAsTheWindowManagersClose)
{
  // One row serves both ways of closing, as Cancel leaves it unsaved.
  add_replaced_row("replaced.png", "/pictures/red.png");
  const struct {
    const char *how;
    std::function<void()> close;
  } cases[] = {
      {"File > Close",
       [] { gtk_menu_item_activate(GTK_MENU_ITEM(find_widget(mwindow, "menuclose"))); }},
      {"Ctrl+W", [] { press_key(mwindow, GDK_KEY_w, GDK_CONTROL_MASK); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.how);
    // New for each way: it stays empty if no question came, and the check below then fails.
    std::string asked;
    answer_question_later(GTK_STOCK_CANCEL, &asked);
    c.close();
    EXPECT_THAT(asked, ::testing::HasSubstr("before closing"));
    EXPECT_TRUE(gtk_widget_get_visible(mwindow)) << "Cancel keeps the window";
  }
}

using HelpAboutTest = MainWindowTest;

TEST_F(HelpAboutTest, HelpWindowHoldsTheTaggedText)
{
  on_help_activate(nullptr, nullptr);
  /* Help again brings the one window forward */
  on_help_activate(nullptr, nullptr);
  auto windows = toplevels_of_type(GTK_TYPE_WINDOW, "Help");
  ASSERT_EQ(windows.size(), 1u);
  // Without a parent window Help is not held above the main window.
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(windows[0])), nullptr);

  GtkTextView *view = GTK_TEXT_VIEW(find_descendant(windows[0], GTK_TYPE_TEXT_VIEW));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(gtk_text_view_get_wrap_mode(view), GTK_WRAP_WORD);
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(view);

  /* walk the buffer in runs of equal tags */
  struct Run {
    std::string text, tags;
  };
  std::vector<Run> runs;
  GtkTextIter start, end;
  gtk_text_buffer_get_start_iter(buffer, &start);
  // Each round takes the text from start up to the next place where a tag begins or ends, and
  // notes the tags in force there. At the end start moves on to that place; without this step the
  // loop would not end.
  while (!gtk_text_iter_is_end(&start)) {
    end = start;
    gtk_text_iter_forward_to_tag_toggle(&end, nullptr);
    // GTK gives the tags in rising priority, so the joined names come in a fixed order, such as
    // "bold big blue center". The list is freed here, but not the tags, which belong to the
    // buffer.
    GSList *tags = gtk_text_iter_get_tags(&start);
    std::string names;
    for (GSList *t = tags; t; t = t->next) {
      gchar *name = nullptr;
      g_object_get(t->data, "name", &name, nullptr);
      names += std::string(names.empty() ? "" : " ") + name;
      g_free(name);
    }
    g_slist_free(tags);
    GCharPtr text(gtk_text_iter_get_text(&start, &end));
    // A toggle can lie between two pieces with the same tags; joined, they count as one run, so a
    // run differs in its tags from its neighbours.
    if (!runs.empty() && runs.back().tags == names)
      runs.back().text += text.get();
    else
      runs.push_back({text.get(), names});
    start = end;
  }
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "IKONEL HELP\n");
  EXPECT_EQ(runs[0].tags, "bold big blue center");
  EXPECT_EQ(runs[1].text, "Introduction\n");
  EXPECT_EQ(runs[1].tags, "bold blue");

  std::vector<std::string> headings;
  // Text without tags is left out; what remains is the headings, each with its tags.
  for (const Run &r : runs)
    if (!r.tags.empty()) headings.push_back(r.text + "|" + r.tags);
  /* by task, not by method */
  EXPECT_THAT(headings,
              ::testing::ElementsAre(
                  "IKONEL HELP\n|bold big blue center", "Introduction\n|bold blue",
                  "Method One:\n|bold", "Method Two:\n|bold", "Change a folder icon\n|bold blue",
                  "Find an icon:\n|bold", "Replace many at once:\n|bold",
                  "Recolour a theme\n|bold blue", "Share a theme\n|bold blue",
                  "Make the desktop use a theme\n|bold blue", "Take changes back\n|bold blue",
                  "Notes\n|bold blue", "Method One:\n|bold", "Method Two:\n|bold"));
  EXPECT_THAT(runs.back().text, HasSubstr("can be replaced by a PNG or by an SVG picture.\n"));
  EXPECT_EQ(gtk_text_buffer_get_line_count(buffer), 27);

  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(buffer);
  gint weight = 0, size = 0;
  GtkJustification justify;
  g_object_get(gtk_text_tag_table_lookup(table, "bold"), "weight", &weight, nullptr);
  g_object_get(gtk_text_tag_table_lookup(table, "big"), "size", &size, nullptr);
  g_object_get(gtk_text_tag_table_lookup(table, "center"), "justification", &justify, nullptr);
  // 700 is Pango's weight for bold. It counts 1024 units to a point, so the size of 10240 is 10
  // points.
  EXPECT_EQ(weight, 700);
  EXPECT_EQ(size, 10240);
  EXPECT_EQ(justify, GTK_JUSTIFY_CENTER);

  /* Close ends it, and Help opens it anew */
  gtk_button_clicked(GTK_BUTTON(find_widget(windows[0], "button1")));
  pump_events();
  EXPECT_EQ(toplevels_of_type(GTK_TYPE_WINDOW, "Help").size(), 0u);
  on_help_activate(nullptr, nullptr);
  EXPECT_EQ(toplevels_of_type(GTK_TYPE_WINDOW, "Help").size(), 1u);
}

/* The contents list the sections and their parts; choosing one brings its
   heading to the top of the text. */
TEST_F(HelpAboutTest, HelpsContentsJumpToTheirSections)
{
  on_help_activate(nullptr, nullptr);
  pump_events();
  auto windows = toplevels_of_type(GTK_TYPE_WINDOW, "Help");
  ASSERT_EQ(windows.size(), 1u);
  GtkTreeView *contents = GTK_TREE_VIEW(find_widget(windows[0], "contents"));
  GtkTextView *text = GTK_TEXT_VIEW(find_widget(windows[0], "textview1"));
  ASSERT_TRUE(contents && text);
  GtkTreeModel *model = gtk_tree_view_get_model(contents);

  std::vector<std::string> rows;
  // Recursive, so held in a std::function that it can call by name. A null parent stands for the
  // top level; each level down adds two blanks, which is how "  Method One" shows that it belongs
  // to Introduction.
  std::function<void(GtkTreeIter *, const std::string &)> walk = [&](GtkTreeIter *parent,
                                                                     const std::string &indent) {
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_iter_children(model, &iter, parent); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
      gchar *title = nullptr;
      gtk_tree_model_get(model, &iter, 0, &title, -1);
      rows.push_back(indent + title);
      g_free(title);
      walk(&iter, indent + "  ");
    }
  };
  walk(nullptr, "");
  EXPECT_THAT(rows, ::testing::ElementsAre(
                        "Introduction", "  Method One", "  Method Two", "Change a folder icon",
                        "  Find an icon", "  Replace many at once", "Recolour a theme",
                        "Share a theme", "Make the desktop use a theme", "Take changes back",
                        "Notes", "  Method One", "  Method Two"));

  // Paths count from 0: "6" is the seventh row of the top level, "1:1" the second row under the
  // second. They run from the end back to the start, so the text has to scroll up as well as down.
  const struct {
    const char *path, *heading;
  } cases[] = {{"6", "Notes\n"}, {"1:1", "Replace many at once:\n"}, {"0", "Introduction\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    GtkTreePath *path = gtk_tree_path_new_from_string(c.path);
    // Moving the cursor also selects the row, as a click would, and this sets off the jump.
    gtk_tree_view_set_cursor(contents, path, nullptr, FALSE);
    gtk_tree_path_free(path);
    // The condition is never met, so this runs events for the full time and lets the scrolling
    // settle.
    run_until([] { return false; }, 200);
    /* the heading's line is in view: at the top, or the text is at its end */
    GtkTreeIter row;
    ASSERT_TRUE(
        gtk_tree_selection_get_selected(gtk_tree_view_get_selection(contents), nullptr, &row));
    gchar *mark_name = nullptr;
    // Column 1 holds the name of the mark that stands at the section's heading in the text.
    gtk_tree_model_get(model, &row, 1, &mark_name, -1);
    GCharPtr held(mark_name);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(text);
    GtkTextIter heading, end;
    gtk_text_buffer_get_iter_at_mark(buffer, &heading, gtk_text_buffer_get_mark(buffer, mark_name));
    end = heading;
    gtk_text_iter_forward_line(&end);
    GCharPtr line(gtk_text_iter_get_text(&heading, &end));
    EXPECT_EQ(std::string(line.get()), c.heading);
    GdkRectangle shown;
    gtk_text_view_get_visible_rect(text, &shown);
    int y = 0, height = 0;
    gtk_text_view_get_line_yrange(text, &heading, &y, &height);
    GtkTextIter last;
    gtk_text_buffer_get_end_iter(buffer, &last);
    int last_y = 0, last_height = 0;
    gtk_text_view_get_line_yrange(text, &last, &last_y, &last_height);
    EXPECT_GE(y, shown.y);
    EXPECT_LE(y + height, shown.y + shown.height);
    // A heading near the end cannot reach the top, as there is too little text below it to scroll;
    // then the view must reach down to the last line.
    EXPECT_TRUE(y == shown.y || shown.y + shown.height >= last_y + last_height)
        << "heading at " << y << ", view from " << shown.y;
  }
}

/* Help's search selects each place of the typed words in turn, whatever
   their case; Enter goes on to the next instead of closing Help. */
TEST_F(HelpAboutTest, HelpFindsWhatIsTyped)
{
  on_help_activate(nullptr, nullptr);
  pump_events();
  auto windows = toplevels_of_type(GTK_TYPE_WINDOW, "Help");
  ASSERT_EQ(windows.size(), 1u);
  GtkWidget *search = GTK_WIDGET(g_object_get_data(G_OBJECT(windows[0]), "helpsearch"));
  ASSERT_TRUE(search);
  GtkTextBuffer *buffer =
      gtk_text_view_get_buffer(GTK_TEXT_VIEW(find_widget(windows[0], "textview1")));
  // The offset before the text tells apart places that hold the same word; with nothing selected
  // the result is empty.
  auto selected = [&] {
    GtkTextIter from, to;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &from, &to)) return std::string();
    GCharPtr text(gtk_text_iter_get_text(&from, &to));
    return std::to_string(gtk_text_iter_get_offset(&from)) + ":" + text.get();
  };
  gtk_widget_grab_focus(search);
  gtk_entry_set_text(GTK_ENTRY(search), "RECOLOUR");
  const std::string first = selected();
  EXPECT_THAT(first, ::testing::EndsWith(":recolour")) << "the first place, in its own case";
  std::vector<std::string> seen = {first};
  // Enter is pressed until the first place comes round again, six times at most, so that a search
  // that never came back would still end the loop. The size is tested because seen starts with
  // first itself.
  for (int i = 0; i < 6 && (seen.size() == 1 || seen.back() != first); ++i) {
    press_key(windows[0], GDK_KEY_Return);
    seen.push_back(selected());
  }
  EXPECT_EQ(1u, toplevels_of_type(GTK_TYPE_WINDOW, "Help").size()) << "Enter did not close it";
  // At least four entries: first, two more and first again.
  EXPECT_GT(seen.size(), 3u) << "several places, then the first again";
  EXPECT_EQ(first, seen.back());
  EXPECT_THAT(seen[1], ::testing::HasSubstr("Recolour"));
  /* words the text does not have leave the last place chosen */
  gtk_entry_set_text(GTK_ENTRY(search), "no such words");
  EXPECT_EQ(first, selected());
  gtk_widget_destroy(windows[0]);
}

/* Help opens beside the main window at its top, as tall as it, where the
   screen has room; where neither side has room it stands narrower at the
   screen's edge on the side the main window leaves freer. F1 brings it. */
TEST_F(HelpAboutTest, HelpOpensBesideTheMainWindow)
{
  GdkScreen *screen = gdk_screen_get_default();
  const int screen_width = gdk_screen_get_width(screen);
  enum Where { RIGHT, LEFT, OVER_AT_RIGHT, OVER_AT_LEFT };
  // With 600 the main window leaves the rest of the screen free on one side. With the screen's
  // width less 150 it leaves 150 on one side and nothing on the other.
  const struct {
    const char *name;
    int x, width;
    Where where;
  } cases[] = {{"room on the right", 0, 600, RIGHT},
               {"room on the left", screen_width - 600, 600, LEFT},
               {"no room, more on the right", 0, screen_width - 150, OVER_AT_RIGHT},
               {"no room, more on the left", 150, screen_width - 150, OVER_AT_LEFT}};
  // Filled by the case RIGHT, which must come first: while this is 0, the checks for a narrower
  // window cannot hold.
  int beside_width = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    gtk_window_move(GTK_WINDOW(mwindow), c.x, 40);
    gtk_window_resize(GTK_WINDOW(mwindow), c.width, 500);
    // The window manager carries out a move and a resize in its own time, so this waits until
    // place, size and the widget's allocation agree; Help's place is then checked against them.
    run_until([&] {
      int x = 0, y = 0, width = 0, height = 0;
      gtk_window_get_position(GTK_WINDOW(mwindow), &x, &y);
      gtk_window_get_size(GTK_WINDOW(mwindow), &width, &height);
      return x == c.x && width == c.width && mwindow->allocation.width == c.width;
    });
    press_key(mwindow, GDK_KEY_F1);
    pump_events();
    auto windows = toplevels_of_type(GTK_TYPE_WINDOW, "Help");
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(windows[0]); }));
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(windows[0]), &x, &y);
    gtk_window_get_size(GTK_WINDOW(windows[0]), &width, &height);
    switch (c.where) {
      case RIGHT:
        EXPECT_GE(x, c.x + c.width);
        EXPECT_LE(x - (c.x + c.width), width + 20);
        beside_width = width;
        break;
      case LEFT:
        EXPECT_LE(x + width, c.x);
        // c.x - x counts Help's own width, so the gap between the two windows is at most 20.
        EXPECT_LE(c.x - x, width + 20);
        break;
      case OVER_AT_RIGHT:
        EXPECT_GE(x + width, screen_width - 20);
        EXPECT_LT(width, beside_width) << "narrower, so that less is covered";
        break;
      case OVER_AT_LEFT:
        EXPECT_LE(x, 20);
        EXPECT_LT(width, beside_width) << "narrower, so that less is covered";
        break;
    }
    EXPECT_EQ(y, 40);
    EXPECT_GE(height, 500);
    // Beside the main window Help is at least 400 wide; where it covers part of it, 300 is enough.
    EXPECT_GE(width, c.where == RIGHT || c.where == LEFT ? 400 : 300);
    // A Help window still open would only be brought forward, so it is destroyed here for the next
    // case to place a new one.
    gtk_widget_destroy(windows[0]);
  }
}

TEST_F(HelpAboutTest, AboutShowsNameAndVersion)
{
  on_about_activate(nullptr, nullptr);
  auto dialogs = toplevels_of_type(GTK_TYPE_ABOUT_DIALOG);
  ASSERT_EQ(dialogs.size(), 1u);
  GtkAboutDialog *about = GTK_ABOUT_DIALOG(dialogs[0]);
  EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "ikonel");
  EXPECT_STREQ(gtk_about_dialog_get_version(about), "0.4");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(about)), "About ikonel");
  EXPECT_STREQ(gtk_about_dialog_get_authors(about)[0], "The ikonel developers");
  EXPECT_EQ(gtk_about_dialog_get_website(about), nullptr);
  EXPECT_THAT(gtk_about_dialog_get_license(about), HasSubstr("either version 2 of the License"));

  // Hidden, not destroyed: About again must bring back the same dialog, which the comparison of
  // pointers below shows.
  gtk_widget_hide(GTK_WIDGET(about));
  on_about_activate(nullptr, nullptr);
  auto again = toplevels_of_type(GTK_TYPE_ABOUT_DIALOG);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], dialogs[0]);
}
