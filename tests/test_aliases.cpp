/* An icon's aliases, the links of its folder that lead to it, as the loaded
   view knows them: icons that are links into another context are shown, and
   replacing by names takes a picture named for an alias. */
#include <gmock/gmock.h>

#include <algorithm>
#include <map>

#include "app/callbacks.h"
#include "support.h"
#include "util/glib_holders.h"

using ::testing::HasSubstr;

namespace {

class AliasesTest : public MainWindowTest {
 protected:
  ThemeDir theme;
  TempDir drops;

  /* Places as Oxygen and Papirus have them: a chain of links to one file, an
     icon that is only a link into the mimetypes folder, and a link to that. */
  void SetUp() override
  {
    MainWindowTest::SetUp();
    theme.write_index(
        "[Icon Theme]\nName=Linked\nDirectories=48x48/places,48x48/mimetypes\n\n"
        "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
        "[48x48/mimetypes]\nSize=48\nContext=MimeTypes\nType=Fixed\n");
    theme.png("48x48/places/folder-blue.png", 48, 48, 0x2040a0ff);
    theme.png("48x48/places/user-home.png", 48, 48, 0x808080ff);
    theme.symlink("48x48/places/folder.png", "folder-blue.png");
    theme.symlink("48x48/places/inode-directory.png", "folder.png");
    theme.png("48x48/mimetypes/x-network.png", 48, 48, 0x30a030ff);
    theme.symlink("48x48/places/network-server.png", "network-workgroup.png");
    theme.symlink("48x48/places/network-workgroup.png", "../mimetypes/x-network.png");
    theme.symlink("48x48/places/elsewhere.png", "/usr/share/pixmaps/nothing-here.png");
    for (const char *name :
         {"folder-blue.png", "inode-directory.png", "network-server.png", "user-home.png"})
      drops.png(name, 64, 64, 0x00ff00ff);
    drops.svg("folder.svg", 64, 64);
    load();
  }

  void load()
  {
    press_open_ok(theme.path(), "Places");
    ASSERT_TRUE(run_until([] { return !context_loading(); }, 20000));
    pump_events();
  }

  /* Each row's name, with its aliases sorted, and its replacement's file name. */
  struct Row {
    std::vector<std::string> aliases;
    std::string replacement;
  };
  static std::map<std::string, Row> rows()
  {
    std::map<std::string, Row> out;
    GtkTreeModel *model = icon_model();
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
      gchar *name = nullptr, *replacement = nullptr;
      gboolean used = FALSE;
      gtk_tree_model_get(model, &iter, C_SNAME, &name, C_NEW, &replacement, C_USED, &used, -1);
      GCharPtr held_name(name), held_replacement(replacement);
      Row row;
      row.aliases = icon_aliases(&iter);
      std::sort(row.aliases.begin(), row.aliases.end());
      GCharPtr base(used && replacement ? g_path_get_basename(replacement) : g_strdup(""));
      row.replacement = base.get();
      out[name] = row;
    }
    return out;
  }
};

/* Chains of links are followed to the file; a link into another context is
   an icon of its own, and a link to it is its alias; a link out of the
   theme is neither. */
TEST_F(AliasesTest, EveryIconKnowsTheNamesThatLeadToIt)
{
  std::map<std::string, Row> shown = rows();
  std::vector<std::string> names;
  for (const auto &[name, row] : shown) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"folder-blue", "network-workgroup", "user-home"}));
  EXPECT_EQ(shown["folder-blue"].aliases, (std::vector<std::string>{"folder", "inode-directory"}));
  EXPECT_EQ(shown["network-workgroup"].aliases, std::vector<std::string>{"network-server"});
  EXPECT_TRUE(shown["user-home"].aliases.empty());
}

/* A picture named for an alias replaces the icon and the bar says so; the
   icon's own name wins over an alias; two aliases of one icon are refused,
   naming both pictures. */
TEST_F(AliasesTest, ReplacingByNamesMatchesAliases)
{
  struct Case {
    const char *what;
    std::vector<std::string> pictures;
    std::map<std::string, std::string> replaced; /* icon -> picture */
    GtkMessageType bar;
    std::vector<std::string> said;
  } cases[] = {
      {"a picture named for an alias",
       {"folder.svg", "network-server.png"},
       {{"folder-blue", "folder.svg"}, {"network-workgroup", "network-server.png"}},
       GTK_MESSAGE_INFO,
       {"Replaced 2 icons", "folder.svg replaced folder-blue (as its alias folder)",
        "network-server.png replaced network-workgroup (as its alias network-server)"}},
      {"the icon's own name wins",
       {"folder.svg", "folder-blue.png"},
       {{"folder-blue", "folder-blue.png"}},
       GTK_MESSAGE_WARNING,
       {"Replaced 1 icon; 1 match was not used",
        "folder.svg: folder-blue took its own picture folder-blue.png"}},
      {"two aliases of one icon",
       {"folder.svg", "inode-directory.png", "user-home.png"},
       {{"user-home", "user-home.png"}},
       GTK_MESSAGE_WARNING,
       {"Replaced 1 icon; 1 match was not used",
        "folder-blue was not replaced: folder.svg and inode-directory.png both name it"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    /* the case before is left as saved: the new load asks nothing */
    mark_saved(replaced_icons());
    load();
    for (const MessageBar &bar : message_bars()) gtk_widget_hide(bar.bar);
    std::vector<std::string> files;
    for (const std::string &picture : c.pictures) files.push_back(drops.path(picture));

    int count = replaced_by_names(files);

    EXPECT_EQ(count, int(c.replaced.size()));
    for (const auto &[name, row] : rows()) {
      auto wanted = c.replaced.find(name);
      EXPECT_EQ(row.replacement, wanted == c.replaced.end() ? "" : wanted->second) << name;
    }
    std::vector<MessageBar> bars = message_bars();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].type, c.bar);
    for (const std::string &words : c.said) EXPECT_THAT(bars[0].text, HasSubstr(words));
  }
}

}  // namespace
