/* The Open dialog: which folders are scanned, the theme list and theme_list,
   choosing a theme by row or by hand, the context list, a scan that hands
   events to the main loop. */
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "ui/open_dialog.h"
#include "support.h"

namespace {

/* A usable theme: a Places folder with its sample icon, and the given contexts. */
void make_theme(const TempDir &dir, const std::string &rel,
                const std::vector<std::string> &contexts = {"Places", "Applications"})
{
  std::string list, sections;
  for (size_t i = 0; i < contexts.size(); ++i) {
    std::string folder = "48x48/c" + std::to_string(i);
    list += (i ? "," : "") + folder;
    sections += "[" + folder + "]\nSize=48\nContext=" + contexts[i] + "\nType=Fixed\n\n";
    dir.mkdir(rel + "/" + folder);
  }
  dir.write_file(rel + "/index.theme",
                 "[Icon Theme]\nName=" + rel + "\nDirectories=" + list + "\n\n" + sections);
  auto places = std::find(contexts.begin(), contexts.end(), "Places");
  if (places != contexts.end())
    dir.png(rel + "/48x48/c" + std::to_string(places - contexts.begin()) + "/folder.png", 48, 48);
}

std::vector<std::string> column_texts(GtkComboBox *combo, int column)
{
  std::vector<std::string> out;
  GtkTreeModel *model = gtk_combo_box_get_model(combo);
  GtkTreeIter iter;
  for (gboolean ok = model && gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar *text = nullptr;
    gtk_tree_model_get(model, &iter, column, &text, -1);
    out.push_back(text ? text : "");
    g_free(text);
  }
  return out;
}

std::string display_basename(const std::string &path)
{
  gchar *name = g_filename_display_basename(path.c_str());
  std::string out(name);
  g_free(name);
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
  std::sort(v.begin(), v.end());
  return v;
}

class OpenDialogTest : public MainWindowTest {
 protected:
  TempDir home, system;
  std::optional<std::string> saved_home;

  void SetUp() override
  {
    MainWindowTest::SetUp();
    if (const char *h = g_getenv("HOME")) saved_home = h;
    g_setenv("HOME", home.path().c_str(), TRUE);
    set_account_for_tests("alice", home.path().c_str());
    set_system_icons_for_tests(system.path().c_str());
  }

  void TearDown() override
  {
    MainWindowTest::TearDown();
    set_account_for_tests(nullptr, nullptr);
    set_system_icons_for_tests(nullptr);
    if (saved_home)
      g_setenv("HOME", saved_home->c_str(), TRUE);
    else
      g_unsetenv("HOME");
  }

  static std::vector<GtkWidget *> open_dialogs()
  {
    std::vector<GtkWidget *> out;
    for (GtkWidget *w : toplevels_of_type(GTK_TYPE_DIALOG, "Open"))
      if (find_widget(w, "combobox1")) out.push_back(w);
    return out;
  }

  /* File > Open as the user gets it; returns the new dialog. */
  GtkWidget *open_dialog()
  {
    std::vector<GtkWidget *> before = open_dialogs();
    set_widget_state("open", TRUE);
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("open")));
    pump_events();
    for (GtkWidget *w : open_dialogs())
      if (std::find(before.begin(), before.end(), w) == before.end()) return w;
    ADD_FAILURE() << "no Open dialog";
    return nullptr;
  }

  static GtkComboBox *themes(GtkWidget *dialog)
  {
    return GTK_COMBO_BOX(find_widget(dialog, "combobox1"));
  }
  static GtkComboBox *contexts(GtkWidget *dialog)
  {
    return GTK_COMBO_BOX(find_widget(dialog, "combobox2"));
  }

  /* Every theme row stands for its entry of theme_list; then the two fixed rows. */
  static void expect_rows_match_theme_list(GtkWidget *dialog)
  {
    std::vector<std::string> rows = column_texts(themes(dialog), 1);
    ASSERT_EQ(theme_list.size() + 2, rows.size());
    for (size_t i = 0; i < theme_list.size(); ++i)
      EXPECT_EQ(display_basename(theme_list[i]), rows[i]) << "row " << i;
    EXPECT_EQ("separator", rows[theme_list.size()]);
    EXPECT_EQ("other...", rows[theme_list.size() + 1]);
  }

  /* Answers the modal "other..." chooser with a file, or cancels it with "". */
  static void answer_chooser(const std::string &file)
  {
    run_later([file] {
      std::vector<GtkWidget *> found = toplevels_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG);
      ASSERT_EQ(1u, found.size());
      GtkWidget *chooser = found[0];
      if (file.empty()) {
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        return;
      }
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), file.c_str());
      EXPECT_TRUE(run_until([&] {
        gchar *chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        bool same = chosen && file == chosen;
        g_free(chosen);
        return same;
      }));
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    });
  }
};

struct ScanCase {
  const char *login;
  gboolean method;
  std::vector<std::string> themes;
};

TEST_F(OpenDialogTest, ScannedFoldersFollowLoginAndMethod)
{
  make_theme(home, ".icons/Alpha");
  make_theme(system, "Delta");
  const ScanCase cases[] = {
      {"root", TRUE, {"Delta"}},
      {"root", FALSE, {"Delta"}},
      {"alice", FALSE, {"Alpha"}},
      {"alice", TRUE, {"Alpha", "Delta"}},
  };
  for (const ScanCase &c : cases) {
    SCOPED_TRACE(std::string(c.login) + (c.method ? " in Method One" : " in Method Two"));
    set_account_for_tests(c.login, home.path().c_str());
    method1 = c.method;
    GtkWidget *dialog = open_dialog();
    ASSERT_TRUE(dialog);
    expect_rows_match_theme_list(dialog);
    std::vector<std::string> rows = column_texts(themes(dialog), 1);
    rows.resize(theme_list.size());
    EXPECT_EQ(c.themes, rows);
    EXPECT_EQ(-1, gtk_combo_box_get_active(themes(dialog)));
    gtk_widget_destroy(dialog);
  }
}

TEST_F(OpenDialogTest, WithoutHomeTheAccountsHomeFolderIsScanned)
{
  TempDir account;
  make_theme(home, ".icons/FromEnvironment");
  make_theme(account, ".icons/FromAccount");
  set_account_for_tests("alice", account.path().c_str());
  g_unsetenv("HOME");

  GtkWidget *dialog = open_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(std::vector<std::string>{account.path(".icons/FromAccount")}, theme_list);
  expect_rows_match_theme_list(dialog);
}

TEST_F(OpenDialogTest, ListingKeepsEachRowWithItsEntry)
{
  TempDir elsewhere;
  make_theme(elsewhere, "Linked");
  make_theme(home, ".icons/Alpha");
  make_theme(home, ".icons/Beta");
  home.write_file(".icons/Beta/48x48/c0/folder.png", "not a picture");
  home.mkdir(".icons/NoIndex/48x48");
  home.write_file(".icons/notes.txt", "a file, not a theme");
  make_theme(home, ".icons/separator");
  make_theme(home, ".icons/Caf\xe9");
  home.symlink(".icons/Link", elsewhere.path("Linked"));
  make_theme(system, "Alpha");
  method1 = TRUE;

  testing::internal::CaptureStdout();
  GtkWidget *dialog = open_dialog();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(dialog);

  EXPECT_NE(std::string::npos, out.find("Pixbuf Load Error:")) << out;
  expect_rows_match_theme_list(dialog);
  const std::vector<std::string> expected = {
      home.path(".icons/Alpha"), home.path(".icons/separator"), home.path(".icons/Caf\xe9"),
      home.path(".icons/Link"), system.path("Alpha")};
  EXPECT_EQ(sorted(expected), sorted(theme_list));
  /* the home folder's themes come first */
  EXPECT_EQ(system.path("Alpha"), theme_list.back());

  std::vector<std::string> rows = column_texts(themes(dialog), 1);
  EXPECT_EQ(1, std::count(rows.begin(), rows.end(), "Caf\xef\xbf\xbd"));
  EXPECT_EQ(2, std::count(rows.begin(), rows.end(), "Alpha"));

  /* a theme folder named "separator" is drawn as one, like the fixed row */
  GtkTreeModel *model = gtk_combo_box_get_model(themes(dialog));
  GtkTreeIter iter;
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, int(i)));
    EXPECT_EQ(rows[i] == "separator", bool(combo_separator(model, &iter, nullptr))) << rows[i];
  }
}

TEST_F(OpenDialogTest, MissingOrUnlistableFoldersStillLeaveTheFixedRows)
{
  make_theme(system, "Delta");
  method1 = TRUE;

  /* no ~/.icons at all: no report */
  GtkWidget *dialog = open_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(std::vector<std::string>{system.path("Delta")}, theme_list);
  expect_rows_match_theme_list(dialog);
  gtk_widget_destroy(dialog);

  /* ~/.icons that cannot be listed is reported and the scan goes on */
  home.write_file(".icons", "a file where the folder should be");
  dialog = open_dialog();
  ASSERT_TRUE(dialog);
  std::vector<std::string> logs = take_logs();
  ASSERT_EQ(1u, logs.size());
  EXPECT_EQ(0u, logs[0].find("ikonel: Directory Open Error::")) << logs[0];
  EXPECT_EQ(std::vector<std::string>{system.path("Delta")}, theme_list);
  expect_rows_match_theme_list(dialog);
}

TEST_F(OpenDialogTest, ChoosingAThemeSetsItAtOnceAndFillsItsContexts)
{
  make_theme(home, ".icons/Alpha",
             {"Places", "Applications", "Places", "Actions", "Applications", "Devices"});
  make_theme(home, ".icons/Omega", {"Places", "Status"});
  GtkWidget *dialog = open_dialog();
  ASSERT_TRUE(dialog);
  int alpha = int(std::find(theme_list.begin(), theme_list.end(), home.path(".icons/Alpha")) -
                  theme_list.begin());

  gtk_combo_box_set_active(themes(dialog), alpha);
  EXPECT_EQ(home.path(".icons/Alpha"), current_theme);
  EXPECT_EQ(current_theme, backup_theme);
  /* once each, in order of first appearance, not sorted */
  EXPECT_EQ((std::vector<std::string>{"Places", "Applications", "Actions", "Devices"}),
            column_texts(contexts(dialog), 0));
  EXPECT_EQ(-1, gtk_combo_box_get_active(contexts(dialog)));

  /* Cancel does not bring the earlier theme back */
  gtk_button_clicked(GTK_BUTTON(find_widget(dialog, "button1")));
  pump_events();
  EXPECT_TRUE(open_dialogs().empty());
  EXPECT_EQ(home.path(".icons/Alpha"), current_theme);
  EXPECT_EQ(home.path(".icons/Alpha"), backup_theme);

  /* the next dialog shows the theme in use and its contexts, none chosen */
  dialog = open_dialog();
  ASSERT_TRUE(dialog);
  int active = gtk_combo_box_get_active(themes(dialog));
  ASSERT_GE(active, 0);
  EXPECT_EQ(home.path(".icons/Alpha"), theme_list[active]);
  EXPECT_EQ(4u, column_texts(contexts(dialog), 0).size());
  EXPECT_EQ(-1, gtk_combo_box_get_active(contexts(dialog)));
}

TEST_F(OpenDialogTest, OtherPutsHandChosenThemesAtTheFront)
{
  TempDir picked;
  make_theme(home, ".icons/Alpha");
  make_theme(picked, "Epsilon", {"Places", "Emblems"});
  picked.write_file("Epsilon/custom.theme", "any name stands for the folder's index.theme");
  make_theme(picked, "Zeta", {"Places", "Mimetypes"});
  GtkWidget *dialog = open_dialog();
  ASSERT_TRUE(dialog);

  answer_chooser(picked.path("Epsilon/custom.theme"));
  gtk_combo_box_set_active(themes(dialog), 2); /* "other..." after Alpha and the separator */
  EXPECT_EQ(picked.path("Epsilon"), current_theme);
  EXPECT_EQ(current_theme, backup_theme);
  EXPECT_EQ(0, gtk_combo_box_get_active(themes(dialog)));
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(themes(dialog))));
  EXPECT_EQ((std::vector<std::string>{"Places", "Emblems"}), column_texts(contexts(dialog), 0));
  expect_rows_match_theme_list(dialog);

  answer_chooser(picked.path("Zeta/index.theme"));
  gtk_combo_box_set_active(themes(dialog), 3); /* "other..." has moved down by one */
  EXPECT_EQ(picked.path("Zeta"), current_theme);
  EXPECT_EQ((std::vector<std::string>{picked.path("Zeta"), picked.path("Epsilon"),
                                      home.path(".icons/Alpha")}),
            theme_list);
  EXPECT_EQ((std::vector<std::string>{"Places", "Mimetypes"}), column_texts(contexts(dialog), 0));
  expect_rows_match_theme_list(dialog);

  /* cancelling the chooser leaves no row active and no theme in use */
  answer_chooser("");
  gtk_combo_box_set_active(themes(dialog), 4);
  EXPECT_EQ(-1, gtk_combo_box_get_active(themes(dialog)));
  EXPECT_EQ("", current_theme);
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(themes(dialog))));
  EXPECT_EQ(3u, theme_list.size());
}

TEST_F(OpenDialogTest, NothingUndoesTheScanWhileItHandsOutEvents)
{
  make_theme(home, ".icons/Alpha");
  make_theme(home, ".icons/Beta");
  make_theme(system, "Delta");
  method1 = TRUE;
  GtkWidget *first = open_dialog();
  ASSERT_TRUE(first);
  gtk_combo_box_set_active(themes(first), 0);
  const std::string chosen = current_theme;

  struct Seen {
    bool ran = false, busy = false, watch = false;
  } seen;
  GtkWidget *main_window = mwindow;
  run_later(
      [&] {
        seen.ran = true;
        seen.busy = is_busy();
        seen.watch = gdk_window_get_cursor(gtk_widget_get_window(main_window)) != nullptr;
        gtk_menu_item_activate(GTK_MENU_ITEM(registered("open")));
        gtk_combo_box_set_active(themes(first), 1);
        send_delete_event(main_window);
      },
      0);
  GtkWidget *second = open_dialog();
  ASSERT_TRUE(seen.ran);
  EXPECT_TRUE(seen.busy);
  EXPECT_TRUE(seen.watch);

  ASSERT_EQ(main_window, mwindow);
  EXPECT_TRUE(gtk_widget_get_visible(mwindow));
  EXPECT_EQ(nullptr, gdk_window_get_cursor(gtk_widget_get_window(mwindow)));
  EXPECT_EQ(2u, open_dialogs().size());
  ASSERT_TRUE(second);
  EXPECT_EQ(3u, theme_list.size());
  expect_rows_match_theme_list(second);
  EXPECT_EQ(chosen, current_theme);
  EXPECT_EQ(chosen, theme_list[gtk_combo_box_get_active(themes(second))]);
}

}  // namespace
