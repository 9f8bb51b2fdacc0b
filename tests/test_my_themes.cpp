/* File > My Themes…: the themes the user made by Method One, listed with
   their reference, place and icons, and renamed, exported and moved to the
   trash from there. */
#include <glib/gstdio.h>
#include <gmock/gmock.h>

#include "app/callbacks.h"
#include "support.h"
#include "util/glib_holders.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Plays one user through the My Themes window: two themes marked as made by this program and one
// plain theme are laid into the user's icon folders, then the list, rename, export and trash are
// tried in turn. The helpers look up the window, its list and its buttons afresh on each call
// instead of keeping pointers, so they follow whatever the window shows after each action.
class MyThemesTest : public MainWindowTest {
 protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    const std::string home = g_get_home_dir();
    // Read after the base class has set up, as the paths must be the ones the program itself will
    // use in this test.
    icons = std::string(g_getenv("XDG_DATA_HOME")) + "/icons";
    made(icons + "/My Adwaita", "My Adwaita", "Adwaita");
    made(home + "/.icons/Blue Places", "Blue Places", "Papirus");
    /* a theme of the user's that this program did not make */
    themes.write_file("plain/index.theme", "[Icon Theme]\nName=Plain\nDirectories=48x48/places\n");
    // This index has no X-Ikonel-Reference line, so Plain must not turn up among the rows although
    // it lies in the same folder as My Adwaita.
    copy_into(themes.path("plain"), icons + "/Plain");
  }
  void TearDown() override
  {
    for (GtkWidget *w : toplevels_of_type(GTK_TYPE_DIALOG)) gtk_widget_destroy(w);
    MainWindowTest::TearDown();
    // The trash is emptied too, because the test moves a theme there and it would otherwise
    // outlast the test.
    for (const std::string &folder : {icons, std::string(g_get_home_dir()) + "/.icons",
                                      std::string(g_getenv("XDG_DATA_HOME")) + "/Trash"})
      remove_tree(folder);
  }

  /* A theme as a Method One save leaves it: two icons, one of them with an alias. */
  void made(const std::string &folder, const std::string &name, const std::string &reference)
  {
    // Built in a temporary folder and copied from there, since that folder goes away when the
    // method returns.
    TempDir t;
    t.write_file("index.theme", "[Icon Theme]\nName=" + name + "\nInherits=" + reference +
                                    "\nX-Ikonel-Reference=" + reference +
                                    "\nDirectories=48x48/places\n\n[48x48/places]\nSize=48\n"
                                    "Context=Places\nType=Fixed\n");
    t.png("48x48/places/folder.png", 48, 48);
    t.svg("48x48/places/user-home.svg", 48, 48);
    // The link target is relative, so it still points to its neighbour after the copy. The alias
    // has a file name of its own, which is how this theme comes to be listed with 3 icons.
    t.symlink("48x48/places/gnome-fs-home.svg", "user-home.svg");
    copy_into(t.path(), folder);
  }
  static void copy_into(const std::string &from, const std::string &to)
  {
    // Just the parent is created. If the target itself existed, cp would put the source inside it
    // as a sub-folder instead of giving it the new name.
    GCharPtr parent(g_path_get_dirname(to.c_str()));
    g_mkdir_with_parents(parent.get(), 0755);
    ASSERT_EQ(system(("cp -a '" + from + "' '" + to + "'").c_str()), 0);
  }
  static void remove_tree(const std::string &folder)
  {
    // With -f a folder that was never made, or has already gone, is no error, so the assertion
    // holds for those as well.
    ASSERT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
  }

  GtkWidget *window() { return only_dialog("My Themes"); }
  // Gives null both when no dialog has the title and when several do, so a window opened twice
  // fails the test instead of being picked at random.
  static GtkWidget *only_dialog(const char *title)
  {
    std::vector<GtkWidget *> found = toplevels_of_type(GTK_TYPE_DIALOG, title);
    return found.size() == 1 ? found[0] : nullptr;
  }
  GtkTreeView *list()
  {
    GtkTreeView *view = nullptr;
    walk_widgets(window(), [&](GtkWidget *w) {
      if (GTK_IS_TREE_VIEW(w)) view = GTK_TREE_VIEW(w);
    });
    return view;
  }
  GtkWidget *button(const char *label)
  {
    GtkWidget *found = nullptr;
    // A button without a label returns null, which has to be ruled out before the comparison. The
    // label is matched with its mnemonic underscore.
    walk_widgets(window(), [&](GtkWidget *w) {
      if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
          g_str_equal(gtk_button_get_label(GTK_BUTTON(w)), label))
        found = w;
    });
    return found;
  }
  /* Each row as the user reads it: "name | made from | place | icons". */
  std::vector<std::string> rows()
  {
    std::vector<std::string> shown;
    GtkTreeModel *model = gtk_tree_view_get_model(list());
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
      int count = 0;
      // Column 3 holds a number and is read on its own, while columns 0 to 2 are texts. The -1
      // ends the argument list.
      gtk_tree_model_get(model, &iter, 3, &count, -1);
      shown.push_back(row_text(model, &iter, 0) + " | " + row_text(model, &iter, 1) + " | " +
                      row_text(model, &iter, 2) + " | " + std::to_string(count));
    }
    return shown;
  }
  // The index counts rows as they stand now, so it has to be chosen again after a change: a rename
  // or removal may move a theme to another row.
  void choose(int index)
  {
    GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(list()), path);
    gtk_tree_path_free(path);
  }

  std::string icons;
  TempDir themes, out;
};

TEST_F(MyThemesTest, ListsTheThemesMadeHereAndRenamesExportsAndTrashesThem)
{
  gtk_menu_item_activate(GTK_MENU_ITEM(registered("menumythemes")));
  pump_events();
  ASSERT_TRUE(window());
  // Blue Places comes first although it was made second, so the rows do not follow the order of
  // creation. The two themes lie in different icon folders and both must be found.
  EXPECT_THAT(rows(), ElementsAre("Blue Places | Papirus | ~/.icons | 3",
                                  "My Adwaita | Adwaita | ~/.local/share/icons | 3"));
  EXPECT_FALSE(gtk_widget_is_sensitive(button("_Rename…"))) << "no theme chosen yet";

  /* rename: the name and, being free, the folder's name */
  choose(1);
  gtk_button_clicked(GTK_BUTTON(button("_Rename…")));
  pump_events();
  GtkWidget *rename = only_dialog("Rename Theme");
  ASSERT_TRUE(rename);
  // The name is typed into the entry found inside the dialog, and the answer is then given
  // directly as a response, without looking for the OK button.
  walk_widgets(rename, [](GtkWidget *w) {
    if (GTK_IS_ENTRY(w)) gtk_entry_set_text(GTK_ENTRY(w), "Shared Blue");
  });
  gtk_dialog_response(GTK_DIALOG(rename), GTK_RESPONSE_OK);
  pump_events();
  EXPECT_THAT(rows(), ElementsAre("Blue Places | Papirus | ~/.icons | 3",
                                  "Shared Blue | Adwaita | ~/.local/share/icons | 3"));
  EXPECT_TRUE(g_file_test((icons + "/Shared Blue/index.theme").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test((icons + "/My Adwaita").c_str(), G_FILE_TEST_EXISTS));

  /* export: one archive of the theme's folder */
  choose(1);
  gtk_button_clicked(GTK_BUTTON(button("_Export…")));
  pump_events();
  GtkWidget *chooser = only_dialog("Export Theme");
  ASSERT_TRUE(chooser);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), out.path().c_str());
  // Given without an extension: the archive is expected as shared.tar.xz, so the export has to add
  // the ending itself.
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "shared");
  // The chooser changes folder in the background. Answering before it reports a path inside out
  // could save the archive somewhere else.
  ASSERT_TRUE(run_until([&] {
    GCharPtr chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
    return chosen && g_str_has_prefix(chosen.get(), out.path().c_str());
  }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  /* the chooser first asks whether the file is there, then answers */
  EXPECT_TRUE(run_until([&] {
    return g_file_test(out.path("shared.tar.xz").c_str(), G_FILE_TEST_IS_REGULAR);
  })) << testing::PrintToString(message_bars().empty() ? "" : message_bars()[0].text);

  /* remove: into the trash, where the desktop can put it back */
  choose(0);
  gtk_button_clicked(GTK_BUTTON(button("Move to _Trash")));
  pump_events();
  // The row has to go at once and the folder has to leave ~/.icons, while the other theme stays
  // listed; the bar then tells the user where the theme went.
  EXPECT_THAT(rows(), ElementsAre("Shared Blue | Adwaita | ~/.local/share/icons | 3"));
  EXPECT_FALSE(g_file_test((std::string(g_get_home_dir()) + "/.icons/Blue Places").c_str(),
                           G_FILE_TEST_EXISTS));
  EXPECT_THAT(visible_bars(GTK_MESSAGE_INFO),
              ElementsAre(HasSubstr("\u201cBlue Places\u201d is in the trash")));
}

}  // namespace
