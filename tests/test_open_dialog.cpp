/* The Open dialog: which folders are scanned, which themes are listed and in
   what order, the theme list and theme_list, choosing a theme by row or by
   hand, the context list, a scan that hands events to the main loop. */
#include <gdk/gdkkeysyms.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "app/recent.h"
#include "support.h"
#include "ui/open_dialog.h"
#include "util/glib_holders.h"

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
  const std::string name = rel.substr(rel.rfind('/') + 1);
  dir.write_file(rel + "/index.theme",
                 "[Icon Theme]\nName=" + name + "\nDirectories=" + list + "\n\n" + sections);
  auto places = std::find(contexts.begin(), contexts.end(), "Places");
  if (places != contexts.end())
    dir.png(rel + "/48x48/c" + std::to_string(places - contexts.begin()) + "/folder.png", 48, 48);
}

std::vector<std::string> column_texts(GtkComboBox *combo, int column)
{
  std::vector<std::string> out;
  // A combo box may have no model yet; the loop then does not start and the result is empty, the
  // same as for a model without rows.
  GtkTreeModel *model = gtk_combo_box_get_model(combo);
  GtkTreeIter iter;
  for (gboolean ok = model && gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    // The model hands out a copy of the string, which is freed after each row; a cell never filled
    // in is null and is told as "".
    gchar *text = nullptr;
    gtk_tree_model_get(model, &iter, column, &text, -1);
    out.push_back(text ? text : "");
    g_free(text);
  }
  return out;
}

// The vector is taken by value, so the caller's own order is left alone.
std::vector<std::string> sorted(std::vector<std::string> v)
{
  std::sort(v.begin(), v.end());
  return v;
}

class OpenDialogTest : public MainWindowTest {
 protected:
  TempDir home, system;
  std::optional<std::string> saved_home, saved_data;

  void SetUp() override
  {
    MainWindowTest::SetUp();
    if (const char *h = g_getenv("HOME")) saved_home = h;
    if (const char *d = g_getenv("XDG_DATA_HOME")) saved_data = d;
    g_setenv("HOME", home.path().c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", home.path(".local/share").c_str(), TRUE);
    set_account_for_tests("alice", home.path().c_str());
    set_system_icons_for_tests(system.path().c_str());
  }

  void TearDown() override
  {
    // The window is taken down while the environment and the account still point to the temporary
    // folders; the real ones come back only after that.
    MainWindowTest::TearDown();
    set_account_for_tests(nullptr, nullptr);
    set_system_icons_for_tests(nullptr);
    if (saved_home)
      g_setenv("HOME", saved_home->c_str(), TRUE);
    else
      g_unsetenv("HOME");
    if (saved_data)
      g_setenv("XDG_DATA_HOME", saved_data->c_str(), TRUE);
    else
      g_unsetenv("XDG_DATA_HOME");
  }

  static std::vector<GtkWidget *> open_dialogs()
  {
    // The title alone is not enough: a dialog counts only when it also holds the theme list.
    std::vector<GtkWidget *> out;
    for (GtkWidget *w : toplevels_of_type(GTK_TYPE_DIALOG, "Open"))
      if (find_widget(w, "combobox1")) out.push_back(w);
    return out;
  }

  /* File > Open as the user gets it; returns the new dialog. */
  GtkWidget *open_dialog()
  {
    std::vector<GtkWidget *> before = open_dialogs();
    // The menu item is enabled by hand, which spares each test a New window first.
    set_widget_state("open", TRUE);
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("open")));
    /* the themes are read on the workers; the dialog comes when they are */
    GtkWidget *shown = nullptr;
    // Dialogs opened earlier may still be there, so the wait is for one that was not in the list
    // before. The menu item returns before the dialog exists.
    run_until([&] {
      for (GtkWidget *w : open_dialogs())
        if (std::find(before.begin(), before.end(), w) == before.end()) shown = w;
      return shown != nullptr;
    });
    pump_events();
    // An assertion that returns cannot be used in a function with a result, so the failure is only
    // noted and null is returned; the tests assert the result before they use it.
    if (!shown) ADD_FAILURE() << "no Open dialog";
    return shown;
  }

  static GtkComboBox *themes(GtkWidget *dialog)
  {
    return GTK_COMBO_BOX(find_widget(dialog, "combobox1"));
  }
  static GtkComboBox *contexts(GtkWidget *dialog)
  {
    return GTK_COMBO_BOX(find_widget(dialog, "combobox2"));
  }

  /* Every theme row stands for its entry of theme_list, whose folder it shows
     in its tooltip; then the two fixed rows. */
  static void expect_rows_match_theme_list(GtkWidget *dialog)
  {
    std::vector<std::string> rows = column_texts(themes(dialog), 1);
    std::vector<std::string> folders = column_texts(themes(dialog), 4);
    ASSERT_EQ(theme_list.size() + 2, rows.size());
    for (size_t i = 0; i < theme_list.size(); ++i) {
      GCharPtr shown(g_filename_display_name(theme_list[i].c_str()));
      EXPECT_EQ(shown.get(), folders[i]) << "row " << i;
    }
    EXPECT_EQ("separator", rows[theme_list.size()]);
    EXPECT_EQ("other...", rows[theme_list.size() + 1]);
  }

  /* How the "other..." chooser opened. */
  struct ChooserSeen {
    std::string folder;
    bool hidden = false;
    GtkWindow *parent = nullptr;
    // Entries are added at each answer and never cleared, so a second use of the same record holds
    // the shortcuts of both choosers.
    std::vector<std::string> shortcuts;
  };

  /* Answers the modal "other..." chooser with a file, or cancels it with "". */
  static void answer_chooser(const std::string &file, ChooserSeen *seen = nullptr)
  {
    // This has to be called before the "other..." row is chosen: the chooser is modal and keeps
    // control inside that call, so the answer must already be waiting in the main loop. The file
    // name is copied into the task, but seen is only a pointer and must live until it has run.
    run_later([file, seen] {
      std::vector<GtkWidget *> found = toplevels_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG);
      ASSERT_EQ(1u, found.size());
      GtkWidget *chooser = found[0];
      if (seen) {
        /* the chooser says no folder until it has taken in the one it starts in */
        run_until(
            [&] {
              gchar *folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
              seen->folder = folder ? folder : "";
              g_free(folder);
              return !seen->folder.empty();
            },
            10000);
        seen->hidden = gtk_file_chooser_get_show_hidden(GTK_FILE_CHOOSER(chooser));
        seen->parent = gtk_window_get_transient_for(GTK_WINDOW(chooser));
        // Both the list and the strings in it are the caller's, so each string is freed once it is
        // copied, and then the list.
        GSList *list = gtk_file_chooser_list_shortcut_folders(GTK_FILE_CHOOSER(chooser));
        for (GSList *l = list; l; l = l->next) {
          seen->shortcuts.push_back(static_cast<char *>(l->data));
          g_free(l->data);
        }
        g_slist_free(list);
      }
      if (file.empty()) {
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        return;
      }
      /* the chooser loads folders in the background, and a busy machine may
         finish the start folder's load after the choice: asked again until it holds */
      GTimerPtr since(g_timer_new());
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), file.c_str());
      const bool chosen = run_until(
          [&] {
            gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            bool same = name && file == name;
            g_free(name);
            // The choice is repeated only after half a second without success, and the timer then
            // starts anew. Asking on every turn could disturb a load that is still under way.
            if (!same && g_timer_elapsed(since.get(), nullptr) > 0.5) {
              gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), file.c_str());
              g_timer_start(since.get());
            }
            return same;
          },
          20000);
      EXPECT_TRUE(chosen) << file;
      /* never left open: the test would wait for it for ever */
      gtk_dialog_response(GTK_DIALOG(chooser), chosen ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    });
  }
};

// The themes are listed by row text in the expected order, without the two fixed rows.
struct ScanCase {
  const char *login;
  gboolean method;
  std::vector<std::string> themes;
};

TEST_F(OpenDialogTest, ScannedFoldersFollowLoginAndMethod)
{
  // One theme in each kind of folder shows which ones were scanned: for "root" only the system's
  // Delta may appear, whatever the method, and for "alice" all three.
  make_theme(home, ".icons/Alpha");
  make_theme(home, ".local/share/icons/Beta");
  make_theme(system, "Delta");
  const ScanCase cases[] = {
      {"root", TRUE, {"Delta"}},
      {"root", FALSE, {"Delta"}},
      {"alice", FALSE, {"Alpha", "Beta", "Delta"}},
      {"alice", TRUE, {"Alpha", "Beta", "Delta"}},
  };
  for (const ScanCase &c : cases) {
    SCOPED_TRACE(std::string(c.login) + (c.method ? " in Method One" : " in Method Two"));
    set_account_for_tests(c.login, home.path().c_str());
    method1 = c.method;
    GtkWidget *dialog = open_dialog();
    ASSERT_TRUE(dialog);
    expect_rows_match_theme_list(dialog);
    std::vector<std::string> rows = column_texts(themes(dialog), 1);
    // Cuts off the separator and "other...", which stand after the themes, so that only theme
    // names are compared.
    rows.resize(theme_list.size());
    EXPECT_EQ(c.themes, rows);
    EXPECT_EQ(-1, gtk_combo_box_get_active(themes(dialog)));
    gtk_widget_destroy(dialog);
  }
}

TEST_F(OpenDialogTest, WithoutHomeTheAccountsHomeFolderIsScanned)
{
  TempDir account;
  // This theme lies in the folder HOME pointed to; if it were listed, the old home would still be
  // in use. XDG_DATA_HOME stays set, but no theme is made there.
  make_theme(home, ".icons/FromEnvironment");
  make_theme(account, ".icons/FromAccount");
  set_account_for_tests("alice", account.path().c_str());
  g_unsetenv("HOME");

  GtkWidget *dialog = open_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(std::vector<std::string>{account.path(".icons/FromAccount")}, theme_list);
  expect_rows_match_theme_list(dialog);
}

/* The rows as "name | where" up to the separator. */
std::vector<std::string> theme_rows(GtkComboBox *combo)
{
  std::vector<std::string> names = column_texts(combo, 1), where = column_texts(combo, 2);
  std::vector<std::string> out;
  // Writing i + 2 on the left keeps the sum from wrapping: size() - 2 would be a huge number for a
  // list of fewer than two rows.
  for (size_t i = 0; i + 2 < names.size(); ++i) out.push_back(names[i] + " | " + where[i]);
  return out;
}

TEST_F(OpenDialogTest, ListingIsSortedByNameAndTwinsSayWhereTheyLive)
{
  TempDir elsewhere;
  make_theme(elsewhere, "Linked");
  make_theme(home, ".icons/beta");
  make_theme(home, ".icons/Alpha");
  make_theme(home, ".icons/separator");
  make_theme(home, ".icons/Caf\xc3\xa9");
  make_theme(home, ".icons/Zulu");
  make_theme(home, ".icons/Bad\xe9");
  home.symlink(".icons/Link", elsewhere.path("Linked"));
  make_theme(home, ".local/share/icons/Alpha");
  make_theme(home, ".local/share/icons/alpha");
  make_theme(system, "Alpha");
  make_theme(system, "Zulu");
  method1 = TRUE;

  GtkWidget *dialog = open_dialog();
  ASSERT_TRUE(dialog);
  expect_rows_match_theme_list(dialog);
  /* case does not order; the very same names stand together in the order of
     the scanned folders and say where they live */
  const std::vector<std::string> expected = {
      "Alpha | ~/.icons",
      "Alpha | ~/.local/share/icons",
      "Alpha | " + system.path(),
      "alpha | ",
      "Bad\xef\xbf\xbd | ",
      "beta | ",
      "Caf\xc3\xa9 | ",
      "Linked | ",
      "separator | ",
      "Zulu | ~/.icons",
      "Zulu | " + system.path(),
  };
  EXPECT_EQ(expected, theme_rows(themes(dialog)));
  EXPECT_EQ(home.path(".local/share/icons/alpha"), theme_list[3]);
  EXPECT_EQ(system.path("Zulu"), theme_list[10]);

  /* only the fixed row is drawn as a separator; a theme of that name can be chosen */
  GtkTreeModel *model = gtk_combo_box_get_model(themes(dialog));
  GtkTreeIter iter;
  const int rows = gtk_tree_model_iter_n_children(model, nullptr);
  for (int i = 0; i < rows; ++i) {
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, i));
    EXPECT_EQ(i == int(theme_list.size()), bool(combo_separator(model, &iter, nullptr))) << i;
  }
  gtk_combo_box_set_active(themes(dialog), 8);
  EXPECT_EQ(home.path(".icons/separator"), picked_theme(GTK_WIDGET(contexts(dialog))));
  EXPECT_EQ((std::vector<std::string>{"Places", "Applications"}),
            column_texts(contexts(dialog), 0));

  /* a theme picked by hand that shares a name says where it lives, and so do the others */
  TempDir picked;
  make_theme(picked, "beta");
  answer_chooser(picked.path("beta/index.theme"));
  gtk_combo_box_set_active(themes(dialog), int(theme_list.size()) + 1);
  EXPECT_EQ(picked.path("beta"), picked_theme(GTK_WIDGET(contexts(dialog))));
  std::vector<std::string> now = theme_rows(themes(dialog));
  ASSERT_EQ(12u, now.size());
  EXPECT_EQ("beta | " + picked.path(), now[0]);
  EXPECT_EQ("beta | ~/.icons", now[6]);
  EXPECT_EQ("Alpha | ~/.icons", now[1]);
}

/* Which folders are listed, and with which picture. */
struct ListCase {
  const char *name;
  std::function<void(const TempDir &, const std::string &)> make;
  enum { HIDDEN, SAMPLE, GENERIC, UNREADABLE } shown;
};

TEST_F(OpenDialogTest, AnyThemeWithAContextFolderIsListed)
{
  TempDir elsewhere;
  make_theme(elsewhere, "Target");
  const std::string target = elsewhere.path("Target");
  auto index = [](const TempDir &dir, const std::string &rel, const std::string &text) {
    dir.write_file(rel + "/index.theme", "[Icon Theme]\nName=x\n" + text);
  };
  const ListCase cases[] = {
      {"Sample", [](const TempDir &d, const std::string &r) { make_theme(d, r); },
       ListCase::SAMPLE},
      {"AppsOnly",
       [](const TempDir &d, const std::string &r) { make_theme(d, r, {"Applications"}); },
       ListCase::GENERIC},
      {"PlacesWithoutFolderIcon",
       [](const TempDir &d, const std::string &r) {
         make_theme(d, r, {"Places"});
         unlink(d.path(r + "/48x48/c0/folder.png").c_str());
       },
       ListCase::GENERIC},
      {"BrokenSample",
       [](const TempDir &d, const std::string &r) {
         make_theme(d, r);
         d.write_file(r + "/48x48/c0/folder.png", "not a picture");
       },
       ListCase::GENERIC},
      {"SvgSample",
       [&](const TempDir &d, const std::string &r) {
         index(d, r,
               "Directories=scalable/places\n\n[scalable/places]\nSize=48\n"
               "Context=Places\nType=Scalable\n");
         d.svg(r + "/scalable/places/folder.svg", 48, 48);
       },
       ListCase::SAMPLE},
      {".Dotted", [](const TempDir &d, const std::string &r) { make_theme(d, r); },
       ListCase::SAMPLE},
      {"Link", [&](const TempDir &d, const std::string &r) { d.symlink(r, target); },
       ListCase::SAMPLE},
      {"NoContextKey",
       [&](const TempDir &d, const std::string &r) {
         index(d, r, "Directories=48x48/misc\n\n[48x48/misc]\nSize=48\nType=Fixed\n");
         d.mkdir(r + "/48x48/misc");
       },
       ListCase::HIDDEN},
      {"ContextFolderMissing",
       [&](const TempDir &d, const std::string &r) {
         index(d, r, "Directories=48x48/apps\n\n[48x48/apps]\nSize=48\nContext=Applications\n");
       },
       ListCase::HIDDEN},
      {"NoDirectories",
       [&](const TempDir &d, const std::string &r) {
         index(d, r, "Inherits=hicolor\n");
         d.mkdir(r + "/48x48/apps");
       },
       ListCase::HIDDEN},
      {"NoIndex", [](const TempDir &d, const std::string &r) { d.mkdir(r + "/48x48/apps"); },
       ListCase::HIDDEN},
      {"IndexIsAFolder",
       [](const TempDir &d, const std::string &r) {
         d.mkdir(r + "/index.theme");
         d.mkdir(r + "/48x48/apps");
       },
       ListCase::UNREADABLE},
      {"IndexIsAPipe",
       [](const TempDir &d, const std::string &r) {
         d.mkdir(r + "/48x48/apps");
         ASSERT_EQ(0, mkfifo(d.path(r + "/index.theme").c_str(), 0600));
       },
       ListCase::UNREADABLE},
      {"AFile", [](const TempDir &d, const std::string &r) { d.write_file(r, "no folder"); },
       ListCase::HIDDEN},
  };
  for (const ListCase &c : cases) c.make(home, std::string(".icons/") + c.name);

  testing::internal::CaptureStdout();
  GtkWidget *dialog = open_dialog();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(dialog);
  expect_rows_match_theme_list(dialog);
  EXPECT_NE(std::string::npos, out.find("Pixbuf Load Error:")) << out;

  GtkTreeModel *model = gtk_combo_box_get_model(themes(dialog));
  for (const ListCase &c : cases) {
    SCOPED_TRACE(c.name);
    auto found = std::find(theme_list.begin(), theme_list.end(), home.path(".icons/") + c.name);
    ASSERT_EQ(c.shown != ListCase::HIDDEN, found != theme_list.end());
    if (found == theme_list.end()) continue;
    GtkTreeIter iter;
    ASSERT_TRUE(
        gtk_tree_model_iter_nth_child(model, &iter, nullptr, int(found - theme_list.begin())));
    /* a theme that cannot be opened is there, says why, and cannot be chosen */
    gboolean choosable = FALSE;
    gtk_tree_model_get(model, &iter, 6, &choosable, -1);
    EXPECT_EQ(c.shown != ListCase::UNREADABLE, bool(choosable));
    EXPECT_EQ(c.shown == ListCase::UNREADABLE,
              row_text(model, &iter, 2).find("cannot be opened") != std::string::npos)
        << row_text(model, &iter, 2);
    if (c.shown == ListCase::UNREADABLE) continue;
    GdkPixbuf *picture = nullptr;
    gtk_tree_model_get(model, &iter, 0, &picture, -1);
    ASSERT_TRUE(picture);
    EXPECT_EQ(32, gdk_pixbuf_get_width(picture));
    /* the samples are plain red or blue; GTK's folder icon is neither */
    const guchar *centre = gdk_pixbuf_get_pixels(picture) + 16 * gdk_pixbuf_get_rowstride(picture) +
                           16 * gdk_pixbuf_get_n_channels(picture);
    const bool plain = (centre[0] == 0xff && centre[1] == 0 && centre[2] == 0) ||
                       (centre[0] == 0 && centre[1] == 0 && centre[2] == 0xff);
    EXPECT_EQ(c.shown == ListCase::SAMPLE, plain);
    g_object_unref(picture);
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
  // The logs are taken only after the second dialog, so the single entry also shows that the
  // missing folder earlier was passed over in silence.
  std::vector<std::string> logs = take_logs();
  ASSERT_EQ(1u, logs.size());
  // A position of 0 means that the message starts with this text; what follows it is not compared.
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
  EXPECT_EQ(home.path(".icons/Alpha"), picked_theme(GTK_WIDGET(contexts(dialog))));
  EXPECT_EQ("", current_theme) << "nothing is on view before a load";
  /* once each, the common ones first */
  EXPECT_EQ((std::vector<std::string>{"Places", "Applications", "Actions", "Devices"}),
            column_texts(contexts(dialog), 0));
  EXPECT_EQ(-1, gtk_combo_box_get_active(contexts(dialog)));

  /* Cancel leaves the pick with the dialog */
  gtk_button_clicked(GTK_BUTTON(find_widget(dialog, "button1")));
  pump_events();
  EXPECT_TRUE(open_dialogs().empty());
  EXPECT_EQ("", current_theme);
  EXPECT_EQ("", loaded_context().reference);
  dialog = open_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(-1, gtk_combo_box_get_active(themes(dialog)));
  gtk_button_clicked(GTK_BUTTON(find_widget(dialog, "button1")));
  pump_events();

  /* the next dialog starts on the theme and the context on view */
  show_context(home.path(".icons/Alpha"), "Places");
  dialog = open_dialog();
  ASSERT_TRUE(dialog);
  int active = gtk_combo_box_get_active(themes(dialog));
  ASSERT_GE(active, 0);
  EXPECT_EQ(home.path(".icons/Alpha"), theme_list[active]);
  std::vector<std::string> listed = column_texts(contexts(dialog), 0);
  EXPECT_EQ(4u, listed.size());
  int context = gtk_combo_box_get_active(contexts(dialog));
  ASSERT_GE(context, 0);
  EXPECT_EQ("Places", listed[context]);
}

/* The contexts come in one order whatever the index says: the common ones
   first, as users look for them, then the others by name.  Names that differ
   only in case are one context, spelt as is common or else as first found. */
TEST_F(OpenDialogTest, ContextsComeCommonOnesFirstThenByName)
{
  make_theme(home, ".icons/Mixed",
             {"zeta", "Status", "Emblems", "Animations", "Mimetypes", "Actions", "Places",
              "MimeTypes", "Legacy", "devices", "Apps", "Categories", "International", "Emotes",
              "Alpha", "Places", "", "mimetypes", "LEGACY"});
  GtkWidget *dialog = open_dialog();
  ASSERT_TRUE(dialog);
  gtk_combo_box_set_active(themes(dialog), 0);
  EXPECT_EQ((std::vector<std::string>{"Places", "Apps", "MimeTypes", "Actions", "devices", "Status",
                                      "Categories", "Emblems", "Emotes", "International",
                                      "Animations", "Alpha", "Legacy", "zeta"}),
            column_texts(contexts(dialog), 0));
}

/* The dialog starts on the theme and context in use; another theme keeps the
   chosen context when it has one of that name. */
TEST_F(OpenDialogTest, TheDialogStartsOnTheContextInUse)
{
  make_theme(home, ".icons/Alpha", {"Places", "Apps", "Devices"});
  make_theme(home, ".icons/Beta", {"Places", "Devices"});
  make_theme(home, ".icons/Gamma", {"Places", "Status"});
  current_theme = home.path(".icons/Beta");
  current_context = "Devices";
  GtkWidget *dialog = open_dialog();
  ASSERT_TRUE(dialog);
  auto active_text = [](GtkComboBox *combo, int column) {
    // No active row is -1, which must not be used as an index, so it is told as an empty string.
    int active = gtk_combo_box_get_active(combo);
    return active < 0 ? std::string() : column_texts(combo, column)[active];
  };
  EXPECT_EQ(active_text(themes(dialog), 1), "Beta");
  EXPECT_EQ(active_text(contexts(dialog), 0), "Devices");

  gtk_combo_box_set_active(themes(dialog), 0);
  EXPECT_EQ(active_text(contexts(dialog), 0), "Devices") << "Alpha has Devices too";
  // Alpha's contexts are listed as Places, Apps, Devices, so row 1 is Apps. The next theme, Gamma,
  // has neither this choice nor the context on view, and so nothing may be active.
  gtk_combo_box_set_active(contexts(dialog), 1);
  gtk_combo_box_set_active(themes(dialog), 2);
  EXPECT_EQ(active_text(contexts(dialog), 0), "") << "Gamma has no Apps, nor Devices";
}

/* Typing in either list chooses the first row that starts with the typed
   letters; the fixed rows are never chosen by typing. */
TEST_F(OpenDialogTest, TypingInAListChoosesTheRowItStarts)
{
  make_theme(home, ".icons/Alpha", {"Places", "Apps", "Actions", "Devices"});
  make_theme(home, ".icons/Beta", {"Places"});
  make_theme(home, ".icons/Bravo", {"Places", "Status"});
  GtkWidget *dialog = open_dialog();
  ASSERT_TRUE(dialog);
  auto active_text = [](GtkComboBox *combo, int column) {
    int active = gtk_combo_box_get_active(combo);
    return active < 0 ? std::string() : column_texts(combo, column)[active];
  };
  auto type = [&](GtkComboBox *combo, const char *text) {
    // The keys are sent to the dialog, and it is the focus that decides which of the two lists
    // gets them.
    gtk_widget_grab_focus(GTK_WIDGET(combo));
    for (const char *c = text; *c; ++c) press_key(dialog, gdk_unicode_to_keyval(*c));
    pump_events();
  };
  // The cases build on each other. "b" fits Beta and Bravo and takes the first, "BR" needs both
  // letters and shows that case does not matter, and "o" fits no theme, so Bravo from the case
  // before stays.
  const struct {
    const char *typed, *theme, *context;
  } cases[] = {
      {"b", "Beta", ""},
      {"BR", "Bravo", ""},
      {"o", "Bravo", ""}, /* "other..." is not a theme */
      {"al", "Alpha", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    /* a second between words */
    g_usleep(G_USEC_PER_SEC + 1000);
    type(themes(dialog), c.typed);
    EXPECT_EQ(active_text(themes(dialog), 1), c.theme);
  }
  // The context checks need Alpha's list, so the last typed theme has to have been taken.
  ASSERT_EQ(active_text(themes(dialog), 1), "Alpha");
  type(contexts(dialog), "d");
  EXPECT_EQ(active_text(contexts(dialog), 0), "Devices");
  g_usleep(G_USEC_PER_SEC + 1000);
  // Apps stands before Actions, so "a" alone would stop at Apps; only the second letter leads on
  // to Actions.
  type(contexts(dialog), "ac");
  EXPECT_EQ(active_text(contexts(dialog), 0), "Actions");
  EXPECT_TRUE(open_dialogs().size() == 1) << "typing neither closes nor opens a window";
  EXPECT_EQ(toplevels_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG).size(), 0u);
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

  ChooserSeen seen;
  answer_chooser(picked.path("Epsilon/custom.theme"), &seen);
  gtk_combo_box_set_active(themes(dialog), 2); /* "other..." after Alpha and the separator */
  /* it starts where the user's themes are, shows hidden folders and belongs to the dialog */
  EXPECT_EQ(home.path(".icons"), seen.folder);
  EXPECT_TRUE(seen.hidden);
  EXPECT_EQ(GTK_WINDOW(dialog), seen.parent);
  /* in the order in which the toolkit has looked at them */
  EXPECT_EQ(sorted({home.path(".icons"), system.path()}), sorted(seen.shortcuts));
  /* the keyboard focus is back on the theme list */
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  ASSERT_TRUE(focus);
  EXPECT_TRUE(focus == GTK_WIDGET(themes(dialog)) ||
              gtk_widget_is_ancestor(focus, GTK_WIDGET(themes(dialog))))
      << G_OBJECT_TYPE_NAME(focus);
  EXPECT_EQ(picked.path("Epsilon"), picked_theme(GTK_WIDGET(contexts(dialog))));
  EXPECT_EQ("", current_theme) << "nothing is on view before a load";
  EXPECT_EQ(0, gtk_combo_box_get_active(themes(dialog)));
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(themes(dialog))));
  EXPECT_EQ((std::vector<std::string>{"Places", "Emblems"}), column_texts(contexts(dialog), 0));
  expect_rows_match_theme_list(dialog);

  /* the next time it starts in the folder of the theme on view */
  show_context(picked.path("Epsilon"), "Places");
  answer_chooser(picked.path("Zeta/index.theme"), &seen);
  gtk_combo_box_set_active(themes(dialog), 3); /* "other..." has moved down by one */
  EXPECT_EQ(picked.path(), seen.folder);
  EXPECT_EQ(picked.path("Zeta"), picked_theme(GTK_WIDGET(contexts(dialog))));
  EXPECT_EQ((std::vector<std::string>{picked.path("Zeta"), picked.path("Epsilon"),
                                      home.path(".icons/Alpha")}),
            theme_list);
  EXPECT_EQ((std::vector<std::string>{"Places", "Mimetypes"}), column_texts(contexts(dialog), 0));
  expect_rows_match_theme_list(dialog);

  /* cancelling the chooser goes back to the theme chosen before */
  answer_chooser("");
  gtk_combo_box_set_active(themes(dialog), 4);
  EXPECT_EQ(0, gtk_combo_box_get_active(themes(dialog)));
  EXPECT_EQ(picked.path("Zeta"), picked_theme(GTK_WIDGET(contexts(dialog))));
  EXPECT_EQ(picked.path("Epsilon"), current_theme) << "the context on view stays";
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(themes(dialog))));
  focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  EXPECT_TRUE(focus && gtk_widget_is_ancestor(focus, GTK_WIDGET(themes(dialog))));
  EXPECT_EQ(3u, theme_list.size());
}

/* OK can be pressed only once a theme and one of its contexts are chosen;
   a click that reaches it before then leaves the dialog open. */
TEST_F(OpenDialogTest, OkWaitsForAThemeAndAContext)
{
  make_theme(home, ".icons/Alpha", {"Places", "Apps"});
  GtkWidget *dialog = open_dialog();
  ASSERT_TRUE(dialog);
  GtkWidget *ok = find_widget(dialog, "button2");
  const struct {
    const char *step;
    std::function<void()> act;
    bool pressable;
  } steps[] = {
      {"nothing chosen", [] {}, false},
      {"a theme", [&] { gtk_combo_box_set_active(themes(dialog), 0); }, false},
      {"and a context", [&] { gtk_combo_box_set_active(contexts(dialog), 1); }, true},
      {"the context unset", [&] { gtk_combo_box_set_active(contexts(dialog), -1); }, false},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.step);
    step.act();
    EXPECT_EQ(step.pressable, bool(gtk_widget_get_sensitive(ok)));
  }
  gtk_button_clicked(GTK_BUTTON(ok));
  pump_events();
  EXPECT_EQ(1u, open_dialogs().size());
  EXPECT_TRUE(message_bars().empty()) << "nothing is said behind the dialog";
  EXPECT_FALSE(context_loading());

  /* the labels take the keyboard to their lists */
  for (const char *label : {"label1", "label2"}) {
    GtkWidget *widget = find_widget(dialog, label);
    EXPECT_NE(GDK_KEY_VoidSymbol, gtk_label_get_mnemonic_keyval(GTK_LABEL(widget))) << label;
    EXPECT_EQ(find_widget(dialog, label == std::string("label1") ? "combobox1" : "combobox2"),
              gtk_label_get_mnemonic_widget(GTK_LABEL(widget)));
  }
}

/* With no context on view, the dialog starts on the one opened last, even a
   theme that was opened through "other..." and is not listed. */
TEST_F(OpenDialogTest, WithNothingOnViewItStartsOnTheContextOpenedLast)
{
  TempDir picked;
  make_theme(home, ".icons/Alpha", {"Places", "Apps"});
  make_theme(picked, "Hand", {"Places", "Status", "Apps"});
  const struct {
    std::string theme, context;
    int row;
  } cases[] = {
      {home.path(".icons/Alpha"), "Apps", 0},
      {picked.path("Hand"), "Status", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.theme);
    recent_add(c.theme, c.context);
    GtkWidget *dialog = open_dialog();
    ASSERT_TRUE(dialog);
    const int active = gtk_combo_box_get_active(themes(dialog));
    ASSERT_EQ(c.row, active);
    EXPECT_EQ(c.theme, theme_list[active]);
    EXPECT_EQ(c.theme, picked_theme(GTK_WIDGET(contexts(dialog))));
    const int context = gtk_combo_box_get_active(contexts(dialog));
    ASSERT_GE(context, 0);
    EXPECT_EQ(c.context, column_texts(contexts(dialog), 0)[context]);
    EXPECT_TRUE(gtk_widget_get_sensitive(find_widget(dialog, "button2")));
    /* the chosen theme's folder is the list's tooltip */
    GCharPtr tip(gtk_widget_get_tooltip_text(GTK_WIDGET(themes(dialog))));
    EXPECT_EQ(c.theme, tip ? tip.get() : "");
    gtk_widget_destroy(dialog);
  }
}

/* A theme listed under its folder's name shows the name its index gives it. */
TEST_F(OpenDialogTest, ThemesShowTheirOwnName)
{
  make_theme(home, ".icons/Broken3");
  home.write_file(".icons/Broken3/index.theme",
                  read_file(home.path(".icons/Broken3/index.theme"))
                      .replace(0, std::string("[Icon Theme]\nName=Broken3").size(),
                               "[Icon Theme]\nName=Broken Glass"));
  make_theme(home, ".icons/Plain");
  home.write_file(".icons/Plain/index.theme",
                  "[Icon Theme]\nDirectories=48x48/c0\n\n[48x48/c0]\nSize=48\nContext=Places\n");
  GtkWidget *dialog = open_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ((std::vector<std::string>{"Broken Glass | ", "Plain | "}), theme_rows(themes(dialog)));
  expect_rows_match_theme_list(dialog);
}

/* A theme chosen through "other..." that cannot be opened says why inside the
   dialog, and the theme chosen before stays chosen. */
TEST_F(OpenDialogTest, OtherSaysInTheDialogWhyAThemeCannotBeOpened)
{
  TempDir picked;
  make_theme(home, ".icons/Alpha");
  const struct {
    const char *name;
    std::function<void(const std::string &)> make;
    const char *says;
  } cases[] = {
      {"Folder", [&](const std::string &r) { picked.mkdir(r + "/index.theme/inside"); },
       "\u201cFolder\u201d cannot be opened: its index.theme is not a file"},
      {"NoContexts",
       [&](const std::string &r) {
         picked.write_file(r + "/index.theme", "[Icon Theme]\nName=x\nDirectories=48x48/misc\n");
       },
       "\u201cNoContexts\u201d has no icons to open"},
  };
  GtkWidget *dialog = open_dialog();
  ASSERT_TRUE(dialog);
  gtk_combo_box_set_active(themes(dialog), 0);
  gtk_combo_box_set_active(contexts(dialog), 0);
  GtkWidget *problem = find_widget(dialog, "problem");
  GtkWidget *text = find_widget(dialog, "problemtext");
  EXPECT_FALSE(gtk_widget_get_visible(problem));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.make(c.name);
    /* the chooser is answered with a file inside the folder it chose */
    const std::string file = picked.path(std::string(c.name) + "/index.theme");
    picked.write_file(std::string(c.name) + "/any.theme", "");
    answer_chooser(picked.path(std::string(c.name) + "/any.theme"));
    gtk_combo_box_set_active(themes(dialog), int(theme_list.size()) + 1);
    EXPECT_TRUE(gtk_widget_get_visible(problem));
    EXPECT_EQ(0u, std::string(gtk_label_get_text(GTK_LABEL(text))).find(c.says))
        << gtk_label_get_text(GTK_LABEL(text));
    EXPECT_EQ(0, gtk_combo_box_get_active(themes(dialog)));
    EXPECT_EQ(home.path(".icons/Alpha"), picked_theme(GTK_WIDGET(contexts(dialog))));
    EXPECT_TRUE(gtk_widget_get_sensitive(find_widget(dialog, "button2")));
    EXPECT_EQ(1u, theme_list.size());
    EXPECT_TRUE(message_bars().empty());
  }
  /* a theme that can be opened takes the text away */
  make_theme(picked, "Good");
  answer_chooser(picked.path("Good/index.theme"));
  gtk_combo_box_set_active(themes(dialog), int(theme_list.size()) + 1);
  EXPECT_FALSE(gtk_widget_get_visible(problem));
  EXPECT_EQ(picked.path("Good"), picked_theme(GTK_WIDGET(contexts(dialog))));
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
  // Kept for comparison at the end: the task below tries to change this pick from row 0 to row 1
  // during the second scan.
  const std::string chosen = picked_theme(GTK_WIDGET(contexts(first)));

  struct Seen {
    bool ran = false, busy = false, watch = false;
  } seen;
  // A copy of the pointer, since mwindow is a global that closing the window could change;
  // comparing the two later shows that the window has survived.
  GtkWidget *main_window = mwindow;
  // With a delay of 0 this runs as soon as the main loop turns during the second scan. It tries
  // all that could upset the scan: opening a third dialog, changing the pick in the first, and
  // closing the main window.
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
  // Without this the test would also pass if the task had never run and nothing had been tried.
  ASSERT_TRUE(seen.ran);
  EXPECT_TRUE(seen.busy);
  EXPECT_TRUE(seen.watch);

  ASSERT_EQ(main_window, mwindow);
  EXPECT_TRUE(gtk_widget_get_visible(mwindow));
  // The watch cursor is gone again, so the busy state ended together with the scan.
  EXPECT_EQ(nullptr, gdk_window_get_cursor(gtk_widget_get_window(mwindow)));
  // The first dialog and the one just opened: the request made during the scan was dropped, not
  // put off until later.
  EXPECT_EQ(2u, open_dialogs().size());
  ASSERT_TRUE(second);
  EXPECT_EQ(3u, theme_list.size());
  expect_rows_match_theme_list(second);
  EXPECT_EQ(chosen, picked_theme(GTK_WIDGET(contexts(first))));
  EXPECT_EQ(-1, gtk_combo_box_get_active(themes(second)))
      << "a pick in another dialog is not the theme on view";
}

/* A sample SVG of nested <use> elements that takes about a second to draw. */
std::string slow_sample()
{
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"32\" height=\"32\"><defs><g id=\"g0\"><rect width=\"1\" height=\"1\" "
      "fill=\"#00ff00\"/></g>";
  // Each level uses the one below it 8 times, so six levels draw the small square 8 to the power
  // of 6, or 262144, times from a text of only a few kilobytes.
  for (int level = 1; level <= 6; ++level) {
    svg += "<g id=\"g" + std::to_string(level) + "\">";
    for (int i = 0; i < 8; ++i)
      svg += "<use xlink:href=\"#g" + std::to_string(level - 1) + "\" x=\"" +
             std::to_string(i % 3) + "\"/>";
    svg += "</g>";
  }
  return svg + "</defs><use xlink:href=\"#g6\"/></svg>";
}

/* The scan runs on the workers: the window goes on meanwhile, and samples
   that take too long to draw are listed with the generic folder icon, as a
   theme without a sample is. */
TEST_F(OpenDialogTest, SlowSamplesShowTheGenericIconAndTheWindowGoesOn)
{
  make_theme(home, ".icons/Plain", {"Places"});
  // Without its picture this theme has no sample at all, so its row shows which icon the slow ones
  // have to fall back to.
  ASSERT_EQ(0, unlink(home.path(".icons/Plain/48x48/c0/folder.png").c_str()));
  const std::string slow = slow_sample();
  for (const char *name : {"Slow1", "Slow2", "Slow3"}) {
    const std::string rel = std::string(".icons/") + name;
    make_theme(home, rel, {"Places"});
    // The quick PNG is removed so that the slow SVG is the only sample left to draw.
    ASSERT_EQ(0, unlink(home.path(rel + "/48x48/c0/folder.png").c_str()));
    home.write_file(rel + "/48x48/c0/folder.svg", slow);
  }
  method1 = TRUE;
  int ticks = 0;
  guint ticker = g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        // Only turns during the busy time count, so ticks before or after the scan cannot make up
        // for a main loop that was blocked.
        if (is_busy()) ++*static_cast<int *>(data);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  GtkWidget *dialog = open_dialog();
  // The timer writes to a local variable, so it is removed before any assertion can leave the
  // test.
  g_source_remove(ticker);
  ASSERT_TRUE(dialog);
  EXPECT_GT(ticks, 5) << "the main loop ran while the themes were read";
  ASSERT_EQ(4u, theme_list.size());
  GtkTreeModel *model = gtk_combo_box_get_model(themes(dialog));
  auto picture = [&](int row) {
    GtkTreeIter iter;
    GdkPixbuf *shown = nullptr;
    EXPECT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, row));
    gtk_tree_model_get(model, &iter, 0, &shown, -1);
    // The holder gives back the reference from the model when the function returns. The bare
    // pointer stays good because the model keeps its own reference while the dialog is open, and
    // it is only compared.
    GObjectPtr<GdkPixbuf> held(shown);
    return shown;
  };
  /* Plain comes first by name; every row shares its generic icon */
  EXPECT_EQ("Plain", column_texts(themes(dialog), 1)[0]);
  ASSERT_TRUE(picture(0));
  // The pointers are compared, not the pixels: the rows have to share one picture, which a copy
  // that looks the same would not satisfy.
  for (int row = 1; row < 4; ++row) EXPECT_EQ(picture(0), picture(row)) << "row " << row;
  gtk_widget_destroy(dialog);
}

}  // namespace
