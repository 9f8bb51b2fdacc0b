/* Loading a context: the folder chosen for it, the rows, the links, the title,
   and what a failure leaves behind. */
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "ui/open_dialog.h"
#include "support.h"

namespace {

struct Row {
  std::string name, sname, source;
  bool has_new, used;
  int width, height;
};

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

std::string basename_of(const std::string &path)
{
  gchar *name = g_path_get_basename(path.c_str());
  std::string out(name);
  g_free(name);
  return out;
}

class ContextLoadingTest : public MainWindowTest {
 protected:
  /* The Open dialog's context list, reduced to what open_icon_theme reads. */
  GtkWidget *context_combo(const char *context)
  {
    GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(store, &iter, -1, 0, "Other", -1);
    gtk_list_store_insert_with_values(store, &iter, -1, 0, context, -1);
    GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    g_object_ref_sink(combo);
    gtk_combo_box_set_active_iter(GTK_COMBO_BOX(combo), &iter);
    return combo;
  }

  /* OK in the Open dialog; returns with the load still running. */
  void start_load(const std::string &theme, const char *context)
  {
    current_theme = theme;
    GtkWidget *combo = context_combo(context);
    open_icon_theme(nullptr, combo);
    gtk_widget_destroy(combo);
    g_object_unref(combo);
  }

  void load(const std::string &theme, const char *context)
  {
    start_load(theme, context);
    ASSERT_TRUE(run_until([] { return !context_loading(); }, 60000));
    pump_events();
  }

  /* What a load that does not happen must leave alone. */
  void set_earlier_state()
  {
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(GTK_LIST_STORE(icon_model()), &iter, -1, C_NAME,
                                      "earlier.png", C_USED, TRUE, -1);
    gtk_window_set_title(GTK_WINDOW(mwindow), "*ikonel-(Earlier)");
    acount = 5;
    current_context = "Earlier";
    flist = {"earlier"};
    llist = {"earlier-link"};
  }

  std::vector<std::pair<GtkMessageType, std::string>> visible_bars() const
  {
    std::vector<std::pair<GtkMessageType, std::string>> out;
    for (const MessageBar &bar : message_bars()) out.emplace_back(bar.type, bar.text);
    return out;
  }

  void hide_bars() const { clear_messages(); }
};

const char *const PLACES_48 =
    "[Icon Theme]\nDirectories=48x48/places\n\n[48x48/places]\nSize=48\nContext=Places\n";
const char NO_VALID_SIZE[] = "Theme not have a valid icon size\nCheck \"index.theme\" file";

struct LoadCase {
  const char *name;
  const char *index;
  std::function<void(const ThemeDir &)> files;
  bool loads;
  std::vector<std::string> rows; /* C_NAME in the view's order */
  std::vector<std::string> snames;
  /* (llist, flist) entry pairs, sorted: their order is the folder's */
  std::vector<std::pair<std::string, std::string>> links;
  std::vector<std::string> log_prefixes;
  std::vector<std::pair<GtkMessageType, std::string>> bars; /* text: a prefix */
};

const LoadCase load_cases[] = {
    {"the 48 folder wins over a 128 folder listed before it",
     "[Icon Theme]\nDirectories=128x128/places,48x48/places\n\n"
     "[128x128/places]\nSize=128\nContext=Places\n\n[48x48/places]\nSize=48\nContext=Places\n",
     [](const ThemeDir &t) {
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
       t.svg("scalable/places/user-home.svg", 100, 100);
       t.svg("scalable/places/folder.svg", 100, 100);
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
       t.symlink("48x48/places/org.example.Home.svg", "../../32x32/places/user-home.svg");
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
       t.png("48x48/places/a-good.png", 48, 48);
       t.write_file("48x48/places/broken.png", "not a picture at all");
       t.write_file("48x48/places/empty.svg", "");
       t.mkdir("48x48/places/folder-like.png");
       t.svg("48x48/places/z-good.svg", 48, 48);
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

TEST_F(ContextLoadingTest, LoadCases)
{
  for (const LoadCase &c : load_cases) {
    SCOPED_TRACE(c.name);
    ThemeDir theme;
    theme.write_index(c.index);
    c.files(theme);
    set_earlier_state();
    hide_bars();

    load(theme.path(), "Places");

    std::vector<std::string> logs = take_logs();
    ASSERT_EQ(c.log_prefixes.size(), logs.size());
    for (size_t i = 0; i < logs.size(); ++i)
      EXPECT_EQ(0u, logs[i].find(c.log_prefixes[i])) << logs[i];
    auto bars = visible_bars();
    ASSERT_EQ(c.bars.size(), bars.size()) << (bars.empty() ? "" : bars[0].second);
    for (size_t i = 0; i < bars.size(); ++i) {
      EXPECT_EQ(c.bars[i].first, bars[i].first) << bars[i].second;
      EXPECT_EQ(0u, bars[i].second.find(c.bars[i].second)) << bars[i].second;
    }

    if (!c.loads) {
      EXPECT_EQ(std::vector<std::string>{"earlier.png"}, row_names());
      EXPECT_EQ("*ikonel-(Earlier)", title());
      EXPECT_EQ(5, acount);
      EXPECT_EQ("Earlier", current_context);
      EXPECT_EQ(std::vector<std::string>{"earlier"}, flist);
      EXPECT_EQ(std::vector<std::string>{"earlier-link"}, llist);
      continue;
    }
    EXPECT_EQ("ikonel-(" + basename_of(theme.path()) + ")", title());
    EXPECT_EQ(0, acount);
    EXPECT_EQ("Places", current_context);
    EXPECT_EQ(theme.path(), current_theme);
    EXPECT_EQ(c.rows, row_names());
    std::vector<std::string> snames;
    for (const Row &row : model_rows()) {
      snames.push_back(row.sname);
      EXPECT_EQ(48, std::max(row.width, row.height)) << row.name;
      EXPECT_FALSE(row.used);
      EXPECT_FALSE(row.has_new);
    }
    EXPECT_EQ(c.snames, snames);
    /* the i-th entries of flist and llist describe the same link */
    ASSERT_EQ(flist.size(), llist.size());
    std::vector<std::pair<std::string, std::string>> links;
    for (size_t i = 0; i < llist.size(); ++i) links.emplace_back(llist[i], flist[i]);
    std::sort(links.begin(), links.end());
    EXPECT_EQ(c.links, links);
  }
}

TEST_F(ContextLoadingTest, RowsKeepTheirSourceAndFitInto48)
{
  ThemeDir theme;
  theme.write_index(PLACES_48);
  theme.png("48x48/places/wide.png", 96, 48);
  theme.png("48x48/places/caf\xe9.png", 16, 16);

  load(theme.path(), "Places");

  std::vector<Row> rows = model_rows();
  ASSERT_EQ(2u, rows.size());
  /* a name that is not UTF-8 is shown under a substitute; the file and the
     name the writers save under keep the real bytes */
  EXPECT_EQ("caf\xef\xbf\xbd.png", rows[0].name);
  EXPECT_EQ("caf\xe9", rows[0].sname);
  EXPECT_EQ(theme.path("48x48/places/caf\xe9.png"), rows[0].source);
  EXPECT_EQ(48, rows[0].width);
  EXPECT_EQ(48, rows[0].height);
  EXPECT_EQ("wide.png", rows[1].name);
  EXPECT_EQ(theme.path("48x48/places/wide.png"), rows[1].source);
  EXPECT_EQ(48, rows[1].width);
  EXPECT_EQ(24, rows[1].height);
}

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
  gtk_list_store_set(GTK_LIST_STORE(icon_model()), &iter, C_NAME, "foxtrot.svg", -1);
  EXPECT_EQ("foxtrot.svg", row_names().back());
}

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
  gtk_list_store_set(GTK_LIST_STORE(icon_model()), &iter, C_NEW, "/tmp/new.png", C_USED, TRUE, -1);
  acount = 1;
  gtk_window_set_title(GTK_WINDOW(mwindow), ("*" + title()).c_str());

  load(theme.path(), "Places");
  std::vector<Row> rows = model_rows();
  ASSERT_EQ(2u, rows.size());
  for (const Row &row : rows) {
    EXPECT_FALSE(row.used);
    EXPECT_FALSE(row.has_new);
  }
  EXPECT_EQ(0, acount);
  EXPECT_FALSE(title_has_marker());

  load(theme.path(), "Applications");
  EXPECT_EQ(std::vector<std::string>{"editor.png"}, row_names());
  EXPECT_EQ("Applications", current_context);
}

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
  const std::string saved_home = g_getenv("HOME") ? g_getenv("HOME") : "";
  g_setenv("HOME", home.path().c_str(), TRUE);

  for (const bool choose_context : {false, true}) {
    SCOPED_TRACE(choose_context ? "with a context" : "without a context");
    set_widget_state("open", TRUE);
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("open")));
    pump_events();
    std::vector<GtkWidget *> dialogs = toplevels_of_type(GTK_TYPE_DIALOG, "Open");
    ASSERT_EQ(1u, dialogs.size());
    GtkWidget *dialog = dialogs[0];
    gtk_combo_box_set_active(GTK_COMBO_BOX(find_widget(dialog, "combobox1")), 0);
    if (choose_context)
      gtk_combo_box_set_active(GTK_COMBO_BOX(find_widget(dialog, "combobox2")), 1);
    gtk_button_clicked(GTK_BUTTON(find_widget(dialog, "button2")));
    ASSERT_TRUE(run_until([] { return !context_loading(); }));
    pump_events();

    EXPECT_TRUE(toplevels_of_type(GTK_TYPE_DIALOG, "Open").empty());
    if (choose_context) {
      EXPECT_EQ((std::vector<std::string>{"editor.png", "terminal.png"}), row_names());
      EXPECT_EQ("ikonel-(Sample)", title());
      EXPECT_EQ("Applications", current_context);
    } else {
      EXPECT_TRUE(row_names().empty());
      EXPECT_EQ("ikonel", title());
      EXPECT_EQ("", current_context);
      auto bars = visible_bars();
      ASSERT_EQ(1u, bars.size());
      EXPECT_EQ(GTK_MESSAGE_WARNING, bars[0].first);
      EXPECT_EQ(0u, bars[0].second.find("No context chosen")) << bars[0].second;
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
  ASSERT_EQ(0, chdir(here.path().c_str()));

  load("", "Places");

  ASSERT_EQ(0, chdir(saved_cwd.get()));
  EXPECT_TRUE(row_names().empty());
  EXPECT_EQ("ikonel", title());
  EXPECT_EQ("", current_context);
  auto bars = visible_bars();
  ASSERT_EQ(1u, bars.size());
  EXPECT_EQ(0u, bars[0].second.find("No theme chosen")) << bars[0].second;
}

}  // namespace
