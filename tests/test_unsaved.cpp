/* The unsaved set as the writers meet it, and the question before loss. */
#include <gmock/gmock.h>

#include <algorithm>

#include "app/callbacks.h"
#include "support.h"
#include "util/glib_holders.h"

using ::testing::ElementsAre;

namespace {

// Every test starts with two rows that have no replacement: index 0 is "a" and index 1 is "b". The
// helpers are public because the case table below calls them through an UnsavedTest reference, and
// a test body, being in a derived class, may not reach protected members that way.
class UnsavedTest : public MainWindowTest {
 protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    theme.png("a.png", 48, 48);
    theme.png("b.png", 48, 48);
    drops.png("red.png", 48, 48, 0xff0000ff);
    drops.png("blue.png", 48, 48, 0x0000ffff);
    add_icon_rows({theme.path("a.png"), theme.path("b.png")});
  }

 public:
  // An out-of-range index fails the test but does not stop it: the ASSERT macros need a void
  // function, and this one returns the iterator.
  GtkTreeIter row(int index)
  {
    GtkTreeIter iter;
    EXPECT_TRUE(gtk_tree_model_iter_nth_child(icon_model(), &iter, nullptr, index));
    return iter;
  }

  void replace(int index, const char *file)
  {
    GtkTreeIter iter = row(index);
    ASSERT_TRUE(replace_icon(&iter, drops.path(file).c_str()));
  }

  // Names come in the order replaced_icons() gives them, and the tests compare that order too.
  std::vector<std::string> unsaved_names()
  {
    std::vector<std::string> names;
    for (const ReplacedIcon &icon : replaced_icons()) names.push_back(icon.sname);
    return names;
  }

  ThemeDir theme;
  TempDir drops;
};

/* What a save read stays unsaved when the icon was changed after it read it. */
TEST_F(UnsavedTest, MarkSavedLeavesWhatChangedSinceTheSnapshot)
{
  // "meanwhile" runs between the snapshot and mark_saved(), and "unsaved" is what must remain
  // afterwards. In the third case red.png replaces red.png, so the path is equal before and after,
  // yet "a" must stay unsaved: comparing paths alone would not pass.
  struct Case {
    const char *name;
    std::function<void(UnsavedTest &)> meanwhile;
    std::vector<std::string> unsaved;
  } cases[] = {
      {"nothing", [](UnsavedTest &) {}, {}},
      {"replaced by another picture", [](UnsavedTest &t) { t.replace(0, "blue.png"); }, {"a"}},
      {"replaced by the same file again", [](UnsavedTest &t) { t.replace(0, "red.png"); }, {"a"}},
      {"another icon replaced", [](UnsavedTest &t) { t.replace(1, "blue.png"); }, {"b"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh rows keep one case's leftovers out of the next: the second case ends with "a" still
    // unsaved. Clearing before adding also makes index 0 "a" again.
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    add_icon_rows({theme.path("a.png"), theme.path("b.png")});
    replace(0, "red.png");
    std::vector<ReplacedIcon> snapshot = replaced_icons();
    ASSERT_EQ(snapshot.size(), 1u);
    c.meanwhile(*this);

    mark_saved(snapshot);

    EXPECT_EQ(unsaved_names(), c.unsaved);
    // The flag, the count and the title's star must agree with the list. For "another icon
    // replaced" that means {"b"}, true, 1 and a leading star.
    EXPECT_EQ(bool(has_unsaved()), !c.unsaved.empty());
    EXPECT_EQ(unsaved_count(), int(c.unsaved.size()));
    EXPECT_EQ(title()[0] == '*', !c.unsaved.empty());
  }
}

/* The writers may hand back icons by name and picture alone. */
TEST_F(UnsavedTest, MarkSavedFindsIconsByName)
{
  replace(0, "red.png");
  replace(1, "blue.png");
  // The records come in the reverse of the row order. "b" matches by name and picture and is
  // cleared; "a" holds red.png while its record says blue.png, so it stays.
  mark_saved({{"b", drops.path("blue.png")}, {"a", drops.path("blue.png")}});
  EXPECT_THAT(unsaved_names(), ElementsAre("a"));
}

TEST_F(UnsavedTest, TheQuestionFollowsTheDesktopsConvention)
{
  replace(0, "red.png");
  replace(1, "blue.png");
  std::string text, secondary, title;
  std::vector<std::string> buttons;
  bool save_is_default = false, save_has_focus = false;
  // Queued first, because confirm_discard() does not return until the question is answered.
  // Everything checked later is copied out here, while the dialog still exists.
  run_later([&] {
    auto questions = toplevels_of_type(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_EQ(questions.size(), 1u);
    GtkWidget *question = questions[0];
    gchar *raw = nullptr, *raw_secondary = nullptr;
    g_object_get(question, "text", &raw, "secondary-text", &raw_secondary, nullptr);
    // g_object_get() hands over newly allocated strings, which these holders free.
    GCharPtr held(raw), held_secondary(raw_secondary);
    text = raw;
    secondary = raw_secondary ? raw_secondary : "";
    title = gtk_window_get_title(GTK_WINDOW(question)) ?: "";
    /* the buttons as they stand, left to right */
    std::vector<std::pair<int, GtkWidget *>> placed;
    // Packing order need not be the order on screen, so each button is noted with its x position
    // and sorted by it.
    walk_widgets(gtk_dialog_get_action_area(GTK_DIALOG(question)), [&](GtkWidget *w) {
      GtkAllocation at;
      gtk_widget_get_allocation(w, &at);
      if (GTK_IS_BUTTON(w)) placed.emplace_back(at.x, w);
    });
    std::sort(placed.begin(), placed.end());
    for (const auto &[x, button] : placed) {
      buttons.push_back(gtk_button_get_label(GTK_BUTTON(button)));
      // A stock button's label is its stock id, so it compares equal to the GTK_STOCK_ macro and
      // not to the translated text.
      if (buttons.back() == GTK_STOCK_SAVE) {
        save_is_default = gtk_widget_has_default(button);
        save_has_focus = gtk_window_get_focus(GTK_WINDOW(question)) == button;
      }
    }
    gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  });
  EXPECT_FALSE(confirm_discard("opening another theme"));

  EXPECT_EQ(text, "Save changes to 2 icons before opening another theme?");
  EXPECT_EQ(secondary, "Replacements that are not saved are lost.");
  EXPECT_EQ(title, "Unsaved Icons");
  EXPECT_THAT(buttons, ElementsAre("Close _without Saving", GTK_STOCK_CANCEL, GTK_STOCK_SAVE));
  EXPECT_TRUE(save_is_default);
  EXPECT_TRUE(save_has_focus) << "Return saves";
  EXPECT_TRUE(toplevels_of_type(GTK_TYPE_MESSAGE_DIALOG).empty());
  EXPECT_EQ(unsaved_names(), (std::vector<std::string>{"a", "b"}));
}

/* A second close while the question is up does not ask again. */
TEST_F(UnsavedTest, OneQuestionAtATime)
{
  replace(0, "red.png");
  // Starts as TRUE so that the check for FALSE also fails if the callback never ran.
  gboolean inner = TRUE;
  run_later([&] {
    inner = confirm_discard("closing");
    for (GtkWidget *q : toplevels_of_type(GTK_TYPE_MESSAGE_DIALOG))
      gtk_dialog_response(GTK_DIALOG(q), GTK_RESPONSE_CANCEL);
  });
  EXPECT_FALSE(confirm_discard("closing"));
  EXPECT_FALSE(inner);
  EXPECT_EQ(visible_bars(GTK_MESSAGE_WARNING),
            std::vector<std::string>{
                "First answer the question about the unsaved icons, or end its save."});
}

}  // namespace

namespace {

/* In Method One the question's Save opens the Save window; the close waits
   for that window and goes on only when its save wrote every icon. */
TEST_F(UnsavedTest, TheQuestionsSaveWaitsForTheSaveWindow)
{
  // This drops hides the fixture's folder of the same name. Only new.png is written to it;
  // moved-away.png never exists, which is what makes the third case's save fail.
  TempDir reference, drops;
  reference.write_index(
      "[Icon Theme]\nName=Ref\nDirectories=48x48/places\n\n"
      "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
  reference.mkdir("48x48/places");
  drops.png("new.png", 64, 64);
  method1 = TRUE;
  current_context = "Places";
  current_theme = reference.path();
  show_context();

  struct Case {
    const char *name;
    const char *replacement;
    std::function<void(GtkWidget *)> in_the_window;
    bool went_on;
    size_t failures_said = 0;
  } cases[] = {
      {"its Save", "new.png",
       [](GtkWidget *w) { gtk_button_clicked(GTK_BUTTON(find_widget(w, "button2"))); }, true},
      {"closed by the window manager", "new.png", [](GtkWidget *w) { send_delete_event(w); },
       false},
      {"its save failed", "moved-away.png",
       [](GtkWidget *w) {
         /* into the theme the first case made */
         answer_question_later("_Add");
         gtk_button_clicked(GTK_BUTTON(find_widget(w, "button2")));
       },
       false, 1},
  };
  // The order of the cases matters: the third answers "_Add" to save into the theme that the first
  // one created.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    add_replaced_row("folder.png", drops.path(c.replacement));
    answer_question_later(GTK_STOCK_SAVE);
    // An ASSERT inside the callback leaves only the callback, so this flag shows the test itself
    // whether the Save window was found.
    bool window_seen = false;
    // The delay leaves time for the question to be answered and the Save window to open.
    run_later(
        [&] {
          std::vector<GtkWidget *> windows = toplevels_of_type(GTK_TYPE_WINDOW, "Save");
          ASSERT_EQ(windows.size(), 1u);
          window_seen = true;
          c.in_the_window(windows[0]);
        },
        300);
    testing::internal::CaptureStdout();
    gboolean went_on = confirm_discard("closing");
    testing::internal::GetCapturedStdout();

    EXPECT_TRUE(window_seen);
    EXPECT_EQ(bool(went_on), c.went_on);
    // A close that went on must leave nothing unsaved, and one that was held back must still have
    // the icon.
    EXPECT_EQ(bool(has_unsaved()), !c.went_on);
    EXPECT_TRUE(toplevels_of_type(GTK_TYPE_WINDOW, "Save").empty());
    EXPECT_TRUE(toplevels_of_type(GTK_TYPE_MESSAGE_DIALOG).empty());
    EXPECT_EQ(visible_bars(GTK_MESSAGE_ERROR).size(), c.failures_said);
    // Bars left standing would be counted in the next case, which expects an exact number of
    // errors.
    clear_messages();
    take_logs();
  }
}

}  // namespace
