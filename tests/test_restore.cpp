/* File > Restore Originals: the menu item follows the store, the window lists
   the kept icons by theme, puts back the checked ones (and only those),
   removes overlay files, says what it did, and answers Enter and Escape. */
#include <gdk/gdkkeysyms.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/callbacks.h"
#include "io/file_output.h"
#include "io/originals.h"
#include "io/user_dirs.h"
#include "program.h"
#include "recipe/records.h"
#include "support.h"
#include "util/glib_holders.h"

#include <gmock/gmock.h>

namespace {

GtkWidget *restore_window()
{
  std::vector<GtkWidget *> found = toplevels_of_type(GTK_TYPE_DIALOG, "Restore Originals");
  return found.size() == 1 ? found[0] : nullptr;
}

class RestoreTest : public MainWindowTest {
 protected:
  TempDir data, theme, system, replacements;
  std::string saved_data = g_getenv("XDG_DATA_HOME");

  void SetUp() override
  {
    /* the store lives there; the window's item is set from it at start */
    g_setenv("XDG_DATA_HOME", data.path().c_str(), TRUE);
    MainWindowTest::SetUp();
    replacements.png("new.png", 48, 48, 0x0000ffff);
    theme.write_index("[Icon Theme]\nDirectories=16x16/places,48x48/places\n");
    for (const char *size : {"16", "48"})
      for (const char *icon : {"folder", "user-home"})
        theme.png(std::string(size) + "x" + size + "/places/" + icon + ".png", 48, 48);
    system.png("Sys/48x48/places/folder.png", 48, 48);
    system.write_file("Sys/index.theme", "[Icon Theme]\nDirectories=48x48/places\n");
  }
  void TearDown() override
  {
    MainWindowTest::TearDown();
    g_setenv("XDG_DATA_HOME", saved_data.c_str(), TRUE);
  }

  /* Method Two's save of one icon in both sizes: originals kept, files replaced. */
  void save_icon(const char *icon)
  {
    for (const char *size : {"16", "48"}) {
      std::string rel = std::string(size) + "x" + size + "/places/" + icon + ".png";
      GErrorPtr error;
      ASSERT_TRUE(keep_original(theme.path(), rel, out_ptr(error)));
      ASSERT_TRUE(copy_file_atomic(replacements.path("new.png").c_str(), theme.path(rel).c_str(),
                                   FileMode::KeepExisting, out_ptr(error)));
    }
  }

  /* An overlay save for the system-like theme Sys. */
  std::string save_overlay()
  {
    std::string refusal;
    EXPECT_TRUE(prepare_user_copy(system.path("Sys"), refusal)) << refusal;
    std::string file = overlay_root(system.path("Sys")) + "/48x48/places/folder.png";
    data.mkdir(file.substr(data.path().size() + 1, file.rfind('/') - data.path().size() - 1));
    GErrorPtr error;
    EXPECT_TRUE(copy_file_atomic(replacements.path("new.png").c_str(), file.c_str(),
                                 FileMode::Default, out_ptr(error)));
    note_overlay_file(system.path("Sys"), file);
    return file;
  }

  bool item_sensitive() const { return gtk_widget_get_sensitive(registered("menurestore")); }

  /* Opens the File menu as the user does, which looks at the store again. */
  void open_file_menu()
  {
    GtkWidget *menu = gtk_widget_get_parent(registered("menurestore"));
    /* a popup gives up while another program holds the pointer: tried again */
    ASSERT_TRUE(run_until(
        [&] {
          if (!gtk_widget_get_mapped(menu))
            gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, 0, GDK_CURRENT_TIME);
          pump_events();
          return bool(gtk_widget_get_mapped(menu));
        },
        5000));
    gtk_menu_popdown(GTK_MENU(menu));
    pump_events();
  }

  GtkWidget *open_restore_window()
  {
    open_file_menu();
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("menurestore")));
    /* the store is read on a worker first */
    run_until([] { return restore_window() != nullptr; });
    return restore_window();
  }
};

/* The lines of the window's list: "[x] name | where", children indented. */
std::vector<std::string> lines(GtkWidget *window)
{
  GtkTreeView *view = GTK_TREE_VIEW(find_widget(window, "restoreview"));
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  std::vector<std::string> out;
  std::function<void(GtkTreeIter *, int)> walk = [&](GtkTreeIter *parent, int depth) {
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_iter_children(model, &iter, parent); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
      gboolean checked = FALSE, mixed = FALSE;
      gchar *name = nullptr, *where = nullptr;
      gtk_tree_model_get(model, &iter, 0, &checked, 1, &mixed, 2, &name, 3, &where, -1);
      out.push_back(std::string(depth * 2, ' ') +
                    (mixed     ? "[-] "
                     : checked ? "[x] "
                               : "[ ] ") +
                    name + " | " + where);
      g_free(name);
      g_free(where);
      walk(&iter, depth + 1);
    }
  };
  walk(nullptr, 0);
  return out;
}

/* Clicks the check box of the line at path ("0:1"). */
void toggle(GtkWidget *window, const char *path)
{
  GtkTreeView *view = GTK_TREE_VIEW(find_widget(window, "restoreview"));
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtk_tree_view_get_column(view, 0)));
  g_signal_emit_by_name(cells->data, "toggled", path);
  g_list_free(cells);
}

void press(GtkWidget *window, guint keyval)
{
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(window));
  ASSERT_TRUE(focus);
  ASSERT_TRUE(gtk_test_widget_send_key(focus, keyval, GdkModifierType(0)));
  ASSERT_TRUE(run_until([&] { return restore_window() == nullptr; }, 3000));
}

TEST_F(RestoreTest, TheItemIsSensitiveWhileThereIsSomethingToRestore)
{
  EXPECT_FALSE(item_sensitive());
  save_icon("folder");
  open_file_menu();
  EXPECT_TRUE(item_sensitive());

  GtkWidget *window = open_restore_window();
  ASSERT_TRUE(window);
  press(window, GDK_Return);
  EXPECT_FALSE(item_sensitive());
}

TEST_F(RestoreTest, PutsBackTheCheckedIconsAndRemovesOverlayFiles)
{
  const std::string before = tree_digest(theme.path());
  const std::string system_before = tree_digest(system.path());
  const std::string folder_16 = read_file(theme.path("16x16/places/folder.png"));
  const std::string folder_48 = read_file(theme.path("48x48/places/folder.png"));
  save_icon("folder");
  save_icon("user-home");
  const std::string overlay_file = save_overlay();
  const std::string theme_name = theme.path().substr(theme.path().rfind('/') + 1);
  /* the icon of the theme in use shows its replacement */
  current_theme = theme.path();
  show_context();
  add_icon_rows({theme.path("48x48/places/folder.png")});

  GtkWidget *window = open_restore_window();
  ASSERT_TRUE(window);
  const std::vector<std::string> all_checked = {
      "[x] Sys | " + system.path("Sys") + "  (overlay: " + overlay_root(system.path("Sys")) + ")",
      "  [x] folder | overlay 48x48/places",
      "[x] " + theme_name + " | " + theme.path(),
      "  [x] folder | 16x16/places, 48x48/places",
      "  [x] user-home | 16x16/places, 48x48/places",
  };
  std::vector<std::string> shown = lines(window);
  /* the store sorts themes by folder; which temporary folder comes first varies */
  std::vector<std::string> expected = all_checked;
  if (theme.path() < system.path("Sys"))
    std::rotate(expected.begin(), expected.begin() + 2, expected.end());
  ASSERT_EQ(expected, shown);

  /* keep user-home replaced: its theme's line becomes mixed */
  const bool theme_first = theme.path() < system.path("Sys");
  toggle(window, theme_first ? "0:1" : "1:1");
  EXPECT_EQ("[-] " + theme_name + " | " + theme.path(), lines(window)[theme_first ? 0 : 2]);
  press(window, GDK_Return);

  /* folder is as before in both sizes; user-home is still the replacement */
  EXPECT_EQ(folder_16, read_file(theme.path("16x16/places/folder.png")));
  EXPECT_EQ(folder_48, read_file(theme.path("48x48/places/folder.png")));
  for (const char *rel : {"16x16/places/user-home.png", "48x48/places/user-home.png"})
    EXPECT_EQ(read_file(replacements.path("new.png")), read_file(theme.path(rel))) << rel;
  EXPECT_FALSE(g_file_test(overlay_file.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(overlay_root(system.path("Sys")).c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(system_before, tree_digest(system.path()));

  std::vector<MessageBar> bars = message_bars();
  ASSERT_EQ(1u, bars.size());
  EXPECT_EQ(GTK_MESSAGE_INFO, bars[0].type);
  EXPECT_EQ(0u, bars[0].text.find("Restored 2 icons: 2 originals put back, 1 overlay file removed"))
      << bars[0].text;

  /* the shown icon is the original again */
  GtkTreeIter row;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(icon_model(), &row));
  GdkPixbuf *picture = nullptr;
  gtk_tree_model_get(icon_model(), &row, C_PIXBUF, &picture, -1);
  ASSERT_TRUE(picture);
  EXPECT_EQ(0xff, gdk_pixbuf_get_pixels(picture)[0]) << "red, as the original";
  g_object_unref(picture);

  /* user-home is still there to restore, and then the theme is whole */
  EXPECT_TRUE(item_sensitive());
  window = open_restore_window();
  ASSERT_TRUE(window);
  EXPECT_EQ((std::vector<std::string>{"[x] " + theme_name + " | " + theme.path(),
                                      "  [x] user-home | 16x16/places, 48x48/places"}),
            lines(window));
  gtk_button_clicked(GTK_BUTTON(find_widget(window, "restoreok")));
  ASSERT_TRUE(run_until([&] { return restore_window() == nullptr; }, 5000));
  EXPECT_EQ(before, tree_digest(theme.path()));
  EXPECT_FALSE(item_sensitive());
}

/* The record of a save holds only what is saved now: a restored icon is no
   change that the bar of updated themes or --reapply would save again. */
TEST_F(RestoreTest, ARestoredIconIsForgottenByTheRecordOfTheSave)
{
  theme.write_index(
      "[Icon Theme]\nDirectories=16x16/places,48x48/places\n\n"
      "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
      "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
  save_icon("folder");
  save_icon("user-home");
  Recipe recipe;
  recipe.theme = theme.path().substr(theme.path().rfind('/') + 1);
  recipe.context = "Places";
  recipe.method = RecipeMethod::Two;
  recipe.replaces = {{"folder", replacements.path("new.png")},
                     {"user-home", replacements.path("new.png")}};
  GErrorPtr error;
  ASSERT_TRUE(record_recipe(theme.path(), recipe, out_ptr(error))) << error->message;

  /* what --reapply says of the records once the theme is updated */
  auto reapply_after_update = [&] {
    std::string index = read_file(theme.path("index.theme"));
    theme.write_index(index + "\n");
    Program::Options o;
    o.env = {"XDG_DATA_HOME=" + data.path(), "XDG_DATA_DIRS=" + system.path()};
    o.args = {"--reapply", "--dry-run"};
    Program program(o);
    EXPECT_EQ(program.wait_exit(60000), 0) << program.err();
    theme.write_index(index);
    return program.out();
  };
  struct Step {
    std::vector<const char *> kept; /* the lines unchecked in the window */
    std::vector<std::string> still_recorded;
    const char *reapply_says;
  } steps[] = {
      {{"0:1"}, {"user-home"}, "Would save 1 icon: 2 files"},
      {{}, {}, "No recorded theme was updated since its save"},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.reapply_says);
    GtkWidget *window = open_restore_window();
    ASSERT_TRUE(window);
    for (const char *line : step.kept) toggle(window, line);
    gtk_button_clicked(GTK_BUTTON(find_widget(window, "restoreok")));
    ASSERT_TRUE(run_until([&] { return restore_window() == nullptr; }, 5000));

    std::vector<std::string> recorded;
    for (const RecipeRecord &record : recorded_recipes().records)
      for (const auto &[name, picture] : record.recipe.replaces) recorded.push_back(name);
    EXPECT_EQ(recorded, step.still_recorded);
    for (const RecipeRecord &record : recorded_recipes().records)
      EXPECT_EQ(theme_changed_since(record), ThemeChange::Unchanged) << "the restore is no update";
    EXPECT_THAT(reapply_after_update(), ::testing::HasSubstr(step.reapply_says));
  }
}

TEST_F(RestoreTest, EscapeAndCancelChangeNothing)
{
  save_icon("folder");
  const std::string saved = tree_digest(theme.path());
  for (bool escape : {true, false}) {
    GtkWidget *window = open_restore_window();
    ASSERT_TRUE(window);
    if (escape) {
      press(window, GDK_Escape);
    } else {
      gtk_button_clicked(GTK_BUTTON(find_widget(window, "restorecancel")));
      pump_events();
    }
    EXPECT_EQ(nullptr, restore_window());
    EXPECT_EQ(saved, tree_digest(theme.path()));
    EXPECT_TRUE(item_sensitive());
  }
  /* Space on the theme's line unchecks it all: nothing to do, so Restore
     cannot be pressed, and Enter leaves the window open */
  GtkWidget *window = open_restore_window();
  ASSERT_TRUE(window);
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(window));
  ASSERT_TRUE(focus);
  ASSERT_TRUE(gtk_test_widget_send_key(focus, GDK_space, GdkModifierType(0)));
  pump_events();
  EXPECT_EQ("  [ ] folder | 16x16/places, 48x48/places", lines(window).at(1));
  EXPECT_FALSE(gtk_widget_get_sensitive(find_widget(window, "restoreok")));
  ASSERT_TRUE(gtk_test_widget_send_key(focus, GDK_Return, GdkModifierType(0)));
  pump_events();
  EXPECT_EQ(window, restore_window());
  EXPECT_EQ(saved, tree_digest(theme.path()));
  EXPECT_TRUE(message_bars().empty());
}

TEST_F(RestoreTest, RefusedWhileASaveRunsAndFailuresAreNamed)
{
  save_icon("folder");
  {
    BusyGuard saving;
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("menurestore")));
    pump_events();
    EXPECT_EQ(nullptr, restore_window());
    std::vector<MessageBar> bars = message_bars();
    ASSERT_EQ(1u, bars.size());
    EXPECT_EQ("A save is running: try again when it ends.", bars[0].text);
  }

  /* the 16 px folder became a link meanwhile */
  rename(theme.path("16x16/places").c_str(), theme.path("16x16/moved").c_str());
  theme.symlink("16x16/places", "moved");
  const std::string moved = tree_digest(theme.path("16x16/moved"));
  GtkWidget *window = open_restore_window();
  ASSERT_TRUE(window);
  press(window, GDK_Return);
  std::vector<MessageBar> bars = message_bars();
  ASSERT_EQ(1u, bars.size());
  EXPECT_EQ(GTK_MESSAGE_ERROR, bars[0].type);
  EXPECT_EQ(0u, bars[0].text.find("1 icon could not be restored")) << bars[0].text;
  EXPECT_NE(std::string::npos, bars[0].text.find("16x16/places/folder.png' is not put back"))
      << bars[0].text;
  EXPECT_EQ(moved, tree_digest(theme.path("16x16/moved")));
  EXPECT_TRUE(item_sensitive());
}

}  // namespace

namespace {

/* The question about changed files, once it is shown. */
GtkWidget *changed_question()
{
  GtkWidget *found = nullptr;
  run_until([&] {
    std::vector<GtkWidget *> all = toplevels_of_type(GTK_TYPE_DIALOG, "Changed Files");
    found = all.size() == 1 ? all[0] : nullptr;
    return found && gtk_widget_get_mapped(found);
  });
  return found;
}

std::string button_label(GtkWidget *dialog, gint response)
{
  GtkWidget *button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  return button ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

}  // namespace

/* A file another program changed since the save is kept unless the user
   says otherwise; the other files of the restore are put back. */
TEST_F(RestoreTest, AFileChangedSinceTheSaveIsKeptUnlessTheUserSaysRestore)
{
  const std::string before = tree_digest(theme.path());
  const std::string original_16 = tree_digest(theme.path("16x16"));
  save_icon("folder");
  for (const char *size : {"16", "48"})
    note_saved_file(theme.path(),
                    theme.path(std::string(size) + "x" + size + "/places/folder.png"));
  theme.png("48x48/places/folder.png", 48, 48, 0x00ffffff);
  const std::string changed = read_file(theme.path("48x48/places/folder.png"));

  for (bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "Restore" : "the default");
    GtkWidget *window = open_restore_window();
    ASSERT_TRUE(window);
    gtk_button_clicked(GTK_BUTTON(find_widget(window, "restoreok")));
    GtkWidget *question = changed_question();
    ASSERT_TRUE(question);
    EXPECT_EQ("Keep the current file", button_label(question, GTK_RESPONSE_REJECT));
    EXPECT_EQ("Restore", button_label(question, GTK_RESPONSE_ACCEPT));
    if (restore) {
      gtk_button_clicked(GTK_BUTTON(
          gtk_dialog_get_widget_for_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT)));
    } else {
      /* Enter takes the default */
      GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(question));
      ASSERT_TRUE(focus);
      EXPECT_EQ(gtk_dialog_get_widget_for_response(GTK_DIALOG(question), GTK_RESPONSE_REJECT),
                focus);
      ASSERT_TRUE(gtk_test_widget_send_key(focus, GDK_Return, GdkModifierType(0)));
    }
    ASSERT_TRUE(run_until([&] { return restore_window() == nullptr; }, 5000));
    std::vector<MessageBar> bars = message_bars();
    ASSERT_EQ(1u, bars.size());
    if (!restore) {
      EXPECT_EQ(changed, read_file(theme.path("48x48/places/folder.png")));
      EXPECT_EQ(original_16, tree_digest(theme.path("16x16")));
      EXPECT_THAT(bars[0].text,
                  testing::HasSubstr("1 file changed since the save kept as it is now"));
      EXPECT_TRUE(item_sensitive()) << "its original is still there to restore";
    } else {
      EXPECT_EQ(before, tree_digest(theme.path()));
      EXPECT_FALSE(item_sensitive());
    }
    clear_messages();
  }
}

/* Records that fail their checks are left out, and the window says how many. */
TEST_F(RestoreTest, RecordsLeftOutAreCountedInTheWindow)
{
  save_icon("folder");
  /* a forged record of a theme that is the data folder itself */
  GCharPtr sum(g_compute_checksum_for_string(G_CHECKSUM_SHA256, data.path().c_str(), -1));
  GCharPtr name(g_path_get_basename(data.path().c_str()));
  std::string store =
      "ikonel/originals/" + std::string(name.get()) + "-" + std::string(sum.get(), 16);
  data.write_file(store + "/theme", data.path());
  data.write_file(store + "/files/.profile", "evil");

  GtkWidget *window = open_restore_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(2u, lines(window).size()) << "the theme and its icon only";
  GtkWidget *said = find_widget(window, "restoreleftout");
  ASSERT_TRUE(said);
  EXPECT_EQ(
      "1 record of the store of originals was left out: it names no file of a theme or of "
      "a copy that ikonel made.",
      std::string(gtk_label_get_text(GTK_LABEL(said))));
  press(window, GDK_Escape);
}
