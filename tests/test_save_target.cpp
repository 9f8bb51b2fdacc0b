/* What a save writes is the context on view: every way a pick in a dialog
   or a load can be abandoned leaves the theme and the reference a save reads
   as the last completed load put them. */
#include <glib/gstdio.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "io/user_dirs.h"
#include "support.h"
#include "ui/open_dialog.h"
#include "util/glib_holders.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;

namespace {

/* A theme of the Places context at 16 and 48 pixels, its folder icon in colour. */
void make_theme(const TempDir &home, const std::string &name, guint32 colour)
{
  const std::string rel = ".icons/" + name;
  home.write_file(rel + "/index.theme",
                  "[Icon Theme]\nName=" + name +
                      "\nDirectories=16x16/places,48x48/places,48x48/devices\n\n"
                      "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
                      "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
                      "[48x48/devices]\nSize=48\nContext=Devices\nType=Fixed\n");
  // The colour is written as red, green, blue, alpha. Each theme has its own, so that a pixel read
  // back tells whose picture a folder holds.
  home.png(rel + "/16x16/places/folder.png", 16, 16, colour);
  home.png(rel + "/48x48/places/folder.png", 48, 48, colour);
  // Lies outside the Places context, so that a case can delete this folder to make a load fail and
  // leave the Places icons alone.
  home.png(rel + "/48x48/devices/drive.png", 48, 48, colour);
}

// Puts two themes, Alpha and Beta, into a home folder of its own and drives the real dialogs over
// them. The members are public because the steps in the Abandon list are plain functions that are
// handed the fixture.
class SaveTargetTest : public MainWindowTest {
 public:
  TempDir home, system, drops;
  // Empty means the variable was not set at all, so that TearDown removes it again and does not
  // leave it set to an empty string.
  std::optional<std::string> saved_home, saved_data, saved_dirs;

  void SetUp() override
  {
    MainWindowTest::SetUp();
    // Read before the lines below overwrite them.
    for (auto [name, saved] : {std::pair{"HOME", &saved_home},
                               {"XDG_DATA_HOME", &saved_data},
                               {"XDG_DATA_DIRS", &saved_dirs}})
      if (const char *value = g_getenv(name)) *saved = value;
    g_setenv("HOME", home.path().c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", home.path(".local/share").c_str(), TRUE);
    /* the pictures' types are told by the system's MIME database */
    g_setenv("XDG_DATA_DIRS", (system.path() + ":/usr/share").c_str(), TRUE);
    set_account_for_tests("alice", home.path().c_str());
    set_system_icons_for_tests(system.path("icons").c_str());
    system.mkdir("icons");
    // Red for Alpha, blue for Beta and green for the drop: after a save the first pixel tells
    // which of the three was written.
    make_theme(home, "Alpha", 0xff0000ff);
    make_theme(home, "Beta", 0x0000ffff);
    drops.png("green.png", 64, 64, 0x00ff00ff);
  }

  void TearDown() override
  {
    // The base class goes first, so that the window closes while the environment still points at
    // the temporary home.
    MainWindowTest::TearDown();
    set_account_for_tests(nullptr, nullptr);
    set_system_icons_for_tests(nullptr);
    for (auto [name, saved] : {std::pair{"HOME", &saved_home},
                               {"XDG_DATA_HOME", &saved_data},
                               {"XDG_DATA_DIRS", &saved_dirs}})
      if (*saved)
        g_setenv(name, (*saved)->c_str(), TRUE);
      else
        g_unsetenv(name);
  }

  // Spelled the same way as the entries of theme_list and the theme of the loaded context, which
  // are compared with it as plain strings.
  std::string theme(const std::string &name) const { return home.path(".icons/" + name); }

  /* File > Open as the user gets it. */
  GtkWidget *open_dialog()
  {
    // An earlier Open dialog may still be among the toplevels, so those already there are noted
    // and only a new one is accepted below.
    std::vector<GtkWidget *> before = toplevels_of_type(GTK_TYPE_DIALOG, "Open");
    set_widget_state("open", TRUE);
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("open")));
    /* the themes are read on the workers; the dialog comes when they are */
    GtkWidget *shown = nullptr;
    run_until([&] {
      for (GtkWidget *w : toplevels_of_type(GTK_TYPE_DIALOG, "Open"))
        if (std::find(before.begin(), before.end(), w) == before.end()) shown = w;
      return shown != nullptr;
    });
    pump_events();
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the callers stop on the null dialog.
    if (!shown) ADD_FAILURE() << "no Open dialog";
    return shown;
  }

  /* Clicks the theme's row in the dialog's theme list. */
  void pick_theme(GtkWidget *dialog, const std::string &name)
  {
    // The rows of the combo box stand in the order of theme_list, so the position in the list is
    // the row to choose.
    auto found = std::find(theme_list.begin(), theme_list.end(), theme(name));
    ASSERT_NE(found, theme_list.end()) << name;
    gtk_combo_box_set_active(GTK_COMBO_BOX(find_widget(dialog, "combobox1")),
                             int(found - theme_list.begin()));
  }

  void pick_context(GtkWidget *dialog, const std::string &context)
  {
    GtkComboBox *combo = GTK_COMBO_BOX(find_widget(dialog, "combobox2"));
    GtkTreeModel *model = gtk_combo_box_get_model(combo);
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
      gchar *raw = nullptr;
      // The model hands out a new copy of the string, which the holder below frees on each round,
      // also when the loop returns early.
      gtk_tree_model_get(model, &iter, 0, &raw, -1);
      GCharPtr text(raw);
      if (context == text.get()) {
        gtk_combo_box_set_active_iter(combo, &iter);
        return;
      }
    }
    ADD_FAILURE() << "no context " << context;
  }

  static void click(GtkWidget *dialog, const char *id)
  {
    // Emits the signal directly, so the handler has run when this returns.
    gtk_button_clicked(GTK_BUTTON(find_widget(dialog, id)));
  }

  /* Open, the theme and the context, OK; returns with the load running. */
  void start_opening(const std::string &name, const std::string &context)
  {
    GtkWidget *dialog = open_dialog();
    ASSERT_TRUE(dialog);
    pick_theme(dialog, name);
    pick_context(dialog, context);
    // No events are pumped after the click, so the caller finds the load still under way; the
    // cases that cancel or supersede it check that.
    click(dialog, "button2");
  }

  void open_and_wait(const std::string &name, const std::string &context)
  {
    start_opening(name, context);
    ASSERT_TRUE(run_until([] { return !context_loading(); }, 30000));
    pump_events();
  }

  /* The folder icon on view replaced by the green picture. */
  void replace_folder_icon()
  {
    GtkTreeModel *model = icon_model();
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
      gchar *raw = nullptr;
      gtk_tree_model_get(model, &iter, C_SNAME, &raw, -1);
      GCharPtr sname(raw);
      // The row is found by its short name, "folder", and not by a file name; g_strcmp0 also copes
      // with a row that has none.
      if (g_strcmp0(sname.get(), "folder") == 0) {
        EXPECT_TRUE(replace_icon(&iter, drops.path("green.png").c_str()));
        return;
      }
    }
    ADD_FAILURE() << "no folder icon on view";
  }
};

/* Answers the "other..." chooser with Cancel once it is up. */
void cancel_chooser_later()
{
  run_later([] {
    std::vector<GtkWidget *> found = toplevels_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_EQ(1u, found.size());
    gtk_dialog_response(GTK_DIALOG(found[0]), GTK_RESPONSE_CANCEL);
  });
}

// Read from the saved file each time. An index that is missing or has no Inherits key gives an
// empty string.
std::string inherits_of(const std::string &theme)
{
  GKeyFile *file = g_key_file_new();
  std::string inherits;
  if (g_key_file_load_from_file(file, (theme + "/index.theme").c_str(), G_KEY_FILE_NONE, nullptr)) {
    GCharPtr value(g_key_file_get_string(file, "Icon Theme", "Inherits", nullptr));
    if (value) inherits = value.get();
  }
  g_key_file_free(file);
  return inherits;
}

// One way to give up a pick or a load. The Save window exists only in Method One, so a case that
// needs it is skipped in Method Two.
struct Abandon {
  const char *what;
  bool method_one_only;
  std::function<void(SaveTargetTest &)> run;
};

TEST_F(SaveTargetTest, AnAbandonedPickLeavesTheSaveOnTheContextOnView)
{
  const std::vector<Abandon> abandons = {
      {"Open dialog: Beta clicked, then Cancel", false,
       [](SaveTargetTest &t) {
         GtkWidget *dialog = t.open_dialog();
         ASSERT_TRUE(dialog);
         t.pick_theme(dialog, "Beta");
         t.pick_context(dialog, "Places");
         click(dialog, "button1");
       }},
      {"Open dialog: Beta clicked, other... cancelled, then Cancel", false,
       [](SaveTargetTest &t) {
         GtkWidget *dialog = t.open_dialog();
         ASSERT_TRUE(dialog);
         t.pick_theme(dialog, "Beta");
         // Queued first, because choosing the row opens the chooser and no later line could answer
         // it if that call waits. With two themes listed they are rows 0 and 1, the separator is
         // row 2 and "other..." is row 3.
         cancel_chooser_later();
         /* "other..." follows the themes and the separator */
         gtk_combo_box_set_active(GTK_COMBO_BOX(find_widget(dialog, "combobox1")),
                                  int(theme_list.size()) + 1);
         click(dialog, "button1");
       }},
      {"Save window: Beta's index picked as the custom one, then Cancel", true,
       [](SaveTargetTest &t) {
         SaveWindow w = open_save_window();
         ASSERT_TRUE(w.index_chooser && w.radio_custom && w.cancel);
         gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.radio_custom), TRUE);
         const std::string index = t.theme("Beta") + "/index.theme";
         // The chooser takes the file in later, from the main loop, hence the wait before the
         // signal is sent.
         gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(w.index_chooser), index.c_str());
         run_until([&] {
           GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w.index_chooser)));
           return file && index == file.get();
         });
         // GTK sends file-set only for a pick made by the user, not for one set from code, so the
         // test sends it itself.
         g_signal_emit_by_name(w.index_chooser, "file-set");
         gtk_button_clicked(GTK_BUTTON(w.cancel));
       }},
      {"a load of Beta cancelled", false,
       [](SaveTargetTest &t) {
         t.start_opening("Beta", "Places");
         // Guards the case: if the load were already over, cancelling would abandon nothing and
         // the test would prove nothing.
         EXPECT_TRUE(context_loading());
         cancel_context_load();
       }},
      {"a load of Beta superseded by File > Open, then Cancel", false,
       [](SaveTargetTest &t) {
         t.start_opening("Beta", "Places");
         EXPECT_TRUE(context_loading());
         GtkWidget *dialog = t.open_dialog();
         ASSERT_TRUE(dialog);
         click(dialog, "button1");
       }},
      {"a load of Beta that fails: its folder went after the pick", false,
       [](SaveTargetTest &t) {
         GtkWidget *dialog = t.open_dialog();
         ASSERT_TRUE(dialog);
         t.pick_theme(dialog, "Beta");
         t.pick_context(dialog, "Devices");
         const std::string folder = t.theme("Beta") + "/48x48/devices";
         // Removed between the pick and OK: the dialog could still offer the context, but the load
         // finds no folder.
         ASSERT_EQ(0, ::system(("rm -r '" + folder + "'").c_str()));
         click(dialog, "button2");
         // The failure is known when the click returns, so there is no load to wait for.
         EXPECT_FALSE(context_loading());
         EXPECT_FALSE(visible_bars(GTK_MESSAGE_WARNING).empty()) << "the failure is told";
       }},
  };
  // Five of the six cases run in Method Two and all six in Method One, which makes eleven rounds,
  // each with its own load, step and save.
  for (bool method_one : {false, true})
    for (const Abandon &abandon : abandons) {
      if (abandon.method_one_only && !method_one) continue;
      SCOPED_TRACE(std::string(method_one ? "Method One: " : "Method Two: ") + abandon.what);
      // A save changes or adds themes in the home folder, so the untouched themes are kept here
      // and put back at the end of the round.
      TempDir copy;
      ASSERT_EQ(0,
                ::system(("cp -a '" + home.path(".icons") + "/.' '" + copy.path() + "'").c_str()));
      method1 = method_one;
      open_and_wait("Alpha", "Places");
      ASSERT_EQ(loaded_context().theme, theme("Alpha"));
      // Taken after the load and before the save: Method One must leave Alpha exactly so, while
      // Method Two must change it.
      const std::string alpha = tree_digest(theme("Alpha"));

      abandon.run(*this);
      /* as the abandoned step left it (one removes a folder of Beta itself) */
      const std::string beta = tree_digest(theme("Beta"));
      pump_events();
      take_logs();
      // Drops what the abandoned step reported, so that the bars compared below can only come from
      // the save.
      clear_messages();
      EXPECT_FALSE(context_loading());
      replace_folder_icon();

      if (method_one) {
        SaveWindow w = open_save_window();
        ASSERT_TRUE(w.save);
        gtk_button_clicked(GTK_BUTTON(w.save));
      } else {
        // Method Two has no window to wait for: the callback has run by the time save_then
        // returns, so the flag can be checked at once.
        bool saved = false;
        save_then([&](gboolean ok) { saved = ok; });
        EXPECT_TRUE(saved);
      }
      pump_events();
      EXPECT_FALSE(title_has_marker()) << "saved";
      EXPECT_EQ(tree_digest(theme("Beta")), beta) << "the theme picked and abandoned is untouched";
      if (method_one) {
        const std::string made = theme("Alpha custom");
        EXPECT_EQ(tree_digest(theme("Alpha")), alpha);
        EXPECT_EQ(first_pixel(made + "/48x48/places/folder.png"), 0x00ff00ffu);
        // Only the start is compared, because the list of inherited themes may go on after Alpha.
        EXPECT_THAT(inherits_of(made), testing::StartsWith("Alpha"));
        EXPECT_THAT(visible_bars(GTK_MESSAGE_INFO),
                    testing::ElementsAre(HasSubstr("/.icons/Alpha custom")));
      } else {
        EXPECT_NE(tree_digest(theme("Alpha")), alpha);
        EXPECT_EQ(first_pixel(theme("Alpha") + "/48x48/places/folder.png"), 0x00ff00ffu);
        EXPECT_THAT(visible_bars(GTK_MESSAGE_INFO),
                    testing::ElementsAre(testing::AllOf(HasSubstr("/.icons/Alpha"),
                                                        testing::Not(HasSubstr("Beta")))));
      }

      /* the next case starts from the same themes, and no earlier save */
      ASSERT_EQ(0, ::system(("rm -rf '" + home.path(".icons") + "' && cp -a '" + copy.path() +
                             "' '" + home.path(".icons") + "'")
                                .c_str()));
      GCharPtr settings(
          g_build_filename(g_getenv("XDG_CONFIG_HOME"), "ikonel", "settings.ini", nullptr));
      // A remembered save would otherwise choose the name and place for the next round. The result
      // is ignored, since the file need not exist.
      g_remove(settings.get());
      clear_messages();
    }
}

}  // namespace
