/* File > Open Recent: the list in the settings file, and the menu that opens
   its pairs. */
#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <gmock/gmock.h>

#include "app/callbacks.h"
#include "app/recent.h"
#include "app/settings.h"
#include "support.h"
#include "util/glib_holders.h"

namespace {

using ::testing::ElementsAre;

// Flattens each pair to one string, such as "/B|Apps", so that a whole list is compared, order
// included, in one assertion and a failure prints readable text.
std::vector<std::string> listed(const std::vector<RecentContext> &pairs)
{
  std::vector<std::string> out;
  for (const RecentContext &pair : pairs) out.push_back(pair.theme + "|" + pair.context);
  return out;
}

// The result of g_remove() is ignored, so a settings file that does not exist yet is no failure.
void forget_settings()
{
  GCharPtr settings(
      g_build_filename(g_getenv("XDG_CONFIG_HOME"), "ikonel", "settings.ini", nullptr));
  g_remove(settings.get());
}

/* A theme with one icon in each of its contexts. */
void make_theme(const TempDir &dir, const std::string &name,
                const std::vector<std::string> &contexts)
{
  std::string list, sections;
  for (const std::string &context : contexts) {
    // The folder name is used three times: in Directories, as the name of its group and as the
    // place of the icon. All three must agree for the index to describe what is on disk.
    std::string folder = "48x48/" + context;
    list += (list.empty() ? "" : ",") + folder;
    sections += "[" + folder + "]\nSize=48\nContext=" + context + "\nType=Fixed\n\n";
    dir.png(name + "/" + folder + "/icon.png", 48, 48);
  }
  dir.write_file(name + "/index.theme",
                 "[Icon Theme]\nName=" + name + "\nDirectories=" + list + "\n\n" + sections);
}

class RecentTest : public LogCheckedTest {
 protected:
  // The list outlives a test in the settings file, so pairs of an earlier test would otherwise
  // show up in the next one.
  void SetUp() override { forget_settings(); }
};

TEST_F(RecentTest, NewestFirstOnceAndAtMostTen)
{
  // A ';' separates the items of a key file list, a '#' separates folder and context in a stored
  // entry, and \xff is not valid UTF-8. Each must be escaped on writing to come back unchanged.
  const std::string odd = "/icons/semi;colon #hash \xff byte";
  std::vector<std::pair<std::string, std::string>> twelve;
  std::vector<std::string> last_ten;
  for (int i = 0; i < 12; i++) twelve.push_back({"/icons/T" + std::to_string(i), "Places"});
  // Twelve pairs T0 to T11 go in; counting down from 11 to 2 leaves out T0 and T1, the two oldest.
  for (int i = 11; i >= 2; i--) last_ten.push_back("/icons/T" + std::to_string(i) + "|Places");
  const struct {
    const char *name;
    std::vector<std::pair<std::string, std::string>> added;
    std::vector<std::string> listed;
  } cases[] = {
      {"newest first", {{"/A", "Places"}, {"/B", "Apps"}}, {"/B|Apps", "/A|Places"}},
      {"a pair opened again moves to the top, once",
       {{"/A", "Places"}, {"/B", "Apps"}, {"/A", "Places"}},
       {"/A|Places", "/B|Apps"}},
      {"two contexts of a theme are two pairs",
       {{"/A", "Places"}, {"/A", "Apps"}},
       {"/A|Apps", "/A|Places"}},
      {"no context, no pair", {{"/A", ""}, {"", "Places"}}, {}},
      {"any folder name and context name come back as they were",
       {{odd, "Places;#1"}},
       {odd + "|Places;#1"}},
      {"ten at most", twelve, last_ten},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    forget_settings();
    for (const auto &[theme, context] : c.added) recent_add(theme, context);
    EXPECT_EQ(listed(recent_contexts()), c.listed);
  }

  /* what another run wrote, doubled or past the limit, is read as a list of ten */
  forget_settings();
  // Fifteen copies of one pair, twelve others and a string that is no URI. Doubles must go before
  // the limit is applied: cutting to ten first would leave only /icons/A, and read[1] would not be
  // T0.
  std::vector<std::string> stored(15, "file:///icons/A#Places");
  for (int i = 0; i < 12; i++) stored.push_back("file:///icons/T" + std::to_string(i) + "#Places");
  stored.push_back("no uri at all");
  setting_set_list("recent", stored);
  std::vector<RecentContext> read = recent_contexts();
  ASSERT_EQ(read.size(), RECENT_LIMIT);
  EXPECT_EQ(read[0].theme, "/icons/A");
  EXPECT_EQ(read[1].theme, "/icons/T0");
}

TEST_F(RecentTest, ThemesThatAreGoneAreForgotten)
{
  TempDir icons;
  make_theme(icons, "Kept", {"Places"});
  make_theme(icons, "Removed", {"Places"});
  recent_add(icons.path("Removed"), "Places");
  recent_add(icons.path("Kept"), "Places");
  // No folder of this name is ever made, unlike "Removed", which loses its index after it was
  // added.
  recent_add(icons.path("Never"), "Apps");
  // Only the index goes and the icon stays on disk, so it is the index that decides whether a
  // theme is still there.
  g_remove(icons.path("Removed/index.theme").c_str());

  // The order of these two calls matters: this one drops the missing themes from the stored list,
  // and recent_contexts() below then reads what was stored.
  EXPECT_THAT(listed(recent_contexts_present()), ElementsAre(icons.path("Kept") + "|Places"));
  /* and not only left out of the menu: the settings file no longer has them */
  EXPECT_THAT(listed(recent_contexts()), ElementsAre(icons.path("Kept") + "|Places"));
}

class RecentMenuTest : public MainWindowTest {
 protected:
  // Activating the File menu is what brings the submenu and its sensitivity up to date, so tests
  // also call this for that effect alone and ignore the labels. A separator is given as "--".
  std::vector<std::string> menu_labels()
  {
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("menufile")));
    GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(registered("menurecent")));
    std::vector<std::string> labels;
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l; l = l->next) {
      const char *label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
      labels.push_back(GTK_IS_SEPARATOR_MENU_ITEM(l->data) ? "--" : label ? label : "");
    }
    // Frees only the list; the items still belong to the menu.
    g_list_free(items);
    return labels;
  }

  // Searches the submenu as it was last filled, so call menu_labels() first. The label is compared
  // with its mnemonic underscores; nullptr means that no item has it.
  GtkWidget *menu_item(const std::string &label)
  {
    GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(registered("menurecent")));
    GtkWidget *found = nullptr;
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l; l = l->next) {
      const char *text = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
      if (text && label == text) found = GTK_WIDGET(l->data);
    }
    g_list_free(items);
    return found;
  }
};

/* Choosing a pair loads it as the Open dialog's OK would; a load that
   completes puts its pair first. */
TEST_F(RecentMenuTest, ChoosingAPairOpensItsContext)
{
  TempDir icons;
  make_theme(icons, "Alpha", {"Places", "Apps"});
  make_theme(icons, "Beta", {"Places", "Devices"});
  recent_add(icons.path("Beta"), "Devices");
  // This theme is never made, so its pair must be missing from the menu and must not use up a
  // number: Beta, added before it, becomes 2.
  recent_add(icons.path("Gone"), "Places");
  recent_add(icons.path("Alpha"), "Apps");

  /* before a method is chosen nothing opens, as File > Open */
  EXPECT_THAT(menu_labels(), ElementsAre("_1 Alpha \xc2\xb7 Apps", "_2 Beta \xc2\xb7 Devices", "--",
                                         "_Clear List"));
  EXPECT_FALSE(gtk_widget_get_sensitive(registered("menurecent")));

  set_widget_state("open", TRUE);
  menu_labels();
  EXPECT_TRUE(gtk_widget_get_sensitive(registered("menurecent")));
  GtkWidget *beta = menu_item("_2 Beta \xc2\xb7 Devices");
  ASSERT_NE(beta, nullptr);
  EXPECT_EQ(std::string(gtk_widget_get_tooltip_text(beta)), icons.path("Beta"));
  gtk_menu_item_activate(GTK_MENU_ITEM(beta));
  // The context loads while the main loop runs, so the results can be checked only once loading
  // has ended.
  ASSERT_TRUE(run_until([] { return !context_loading(); }));

  EXPECT_EQ(current_theme, icons.path("Beta"));
  EXPECT_EQ(current_context, "Devices");
  // make_theme() puts a single icon in each context.
  EXPECT_EQ(gtk_tree_model_iter_n_children(icon_model(), nullptr), 1);
  EXPECT_EQ(title(), "ikonel-(Beta)");
  EXPECT_THAT(menu_labels(), ElementsAre("_1 Beta \xc2\xb7 Devices", "_2 Alpha \xc2\xb7 Apps", "--",
                                         "_Clear List"));
}

/* A pair whose context the theme no longer has changes nothing and says so. */
TEST_F(RecentMenuTest, APairTheThemeNoLongerHasLeavesTheContextInUse)
{
  TempDir icons;
  make_theme(icons, "Alpha", {"Places"});
  // The theme's index exists, so the pair is still offered although "Apps" is not among its
  // contexts; that is found out only on choosing it.
  recent_add(icons.path("Alpha"), "Apps");
  set_widget_state("open", TRUE);
  menu_labels();
  gtk_menu_item_activate(GTK_MENU_ITEM(menu_item("_1 Alpha \xc2\xb7 Apps")));
  pump_events();
  EXPECT_FALSE(context_loading());
  EXPECT_EQ(current_context, "");
  EXPECT_EQ(visible_bars(GTK_MESSAGE_WARNING).size(), 1u);
  take_logs();
}

/* Each pair has its number for the keyboard, the tenth too, whatever the
   theme is called; Clear List forgets them all. */
TEST_F(RecentMenuTest, PairsAreNumberedAndTheListCanBeCleared)
{
  TempDir icons;
  // Counts down so that T1 is added last and heads the list; number 3 gets a name with an
  // underscore.
  for (int i = 10; i >= 1; --i) {
    const std::string name = i == 3 ? "My_Theme" : "T" + std::to_string(i);
    make_theme(icons, name, {"Places"});
    recent_add(icons.path(name), "Places");
  }
  set_widget_state("open", TRUE);
  std::vector<std::string> labels = menu_labels();
  // Ten pairs, the separator and Clear List.
  ASSERT_EQ(12u, labels.size());
  EXPECT_EQ("_1 T1 \xc2\xb7 Places", labels[0]);
  // GTK takes a single underscore as the mark of a mnemonic, so the one in the name is doubled. In
  // the tenth label the mark stands before the 0, as 1 is already taken.
  EXPECT_EQ("_3 My__Theme \xc2\xb7 Places", labels[2]);
  EXPECT_EQ("1_0 T10 \xc2\xb7 Places", labels[9]);
  /* the number is what the keyboard takes; the underscore of the name is shown */
  GtkWidget *third = gtk_bin_get_child(GTK_BIN(menu_item(labels[2])));
  EXPECT_EQ(GDK_KEY_3, gtk_label_get_mnemonic_keyval(GTK_LABEL(third)));
  EXPECT_STREQ("3 My_Theme \xc2\xb7 Places", gtk_label_get_text(GTK_LABEL(third)));

  gtk_menu_item_activate(GTK_MENU_ITEM(menu_item("_Clear List")));
  EXPECT_TRUE(recent_contexts().empty());
  // An empty list leaves neither the separator nor Clear List behind.
  EXPECT_TRUE(menu_labels().empty());
  EXPECT_FALSE(gtk_widget_get_sensitive(registered("menurecent")));
}

}  // namespace
