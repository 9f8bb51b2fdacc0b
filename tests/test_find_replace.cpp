/* Finding icons by name and replacing them without dragging: the filter,
   the tooltip, Edit > Replace… and replacing many icons by the pictures' names. */
#include <gmock/gmock.h>

#include <map>

#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "app/settings.h"
#include "support.h"

using ::testing::HasSubstr;

namespace {

struct Bar {
  GtkMessageType type;
  std::string text;
};

/* The info bars shown anywhere in the main window, wherever messages live. */
std::vector<Bar> shown_bars()
{
  std::vector<Bar> bars;
  walk_widgets(mwindow, [&](GtkWidget *w) {
    if (!GTK_IS_INFO_BAR(w) || !gtk_widget_get_visible(w)) return;
    std::string text;
    walk_widgets(gtk_info_bar_get_content_area(GTK_INFO_BAR(w)), [&](GtkWidget *l) {
      if (GTK_IS_LABEL(l)) text += gtk_label_get_text(GTK_LABEL(l));
    });
    bars.push_back({gtk_info_bar_get_message_type(GTK_INFO_BAR(w)), text});
  });
  return bars;
}

void remove_bars()
{
  walk_widgets(mwindow, [](GtkWidget *w) {
    if (GTK_IS_INFO_BAR(w)) gtk_widget_hide(w);
  });
}

/* Each icon's file name and the file name of its replacement ("" when none). */
std::map<std::string, std::string> replacements()
{
  std::map<std::string, std::string> out;
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar *name = nullptr, *replacement = nullptr;
    gboolean used = FALSE;
    gtk_tree_model_get(model, &iter, C_NAME, &name, C_NEW, &replacement, C_USED, &used, -1);
    GCharPtr held_name(name), held_replacement(replacement);
    GCharPtr base(replacement ? g_path_get_basename(replacement) : g_strdup(""));
    out[name] = used ? base.get() : "";
  }
  return out;
}

class ReplaceByNamesTest : public MainWindowTest {
 protected:
  ThemeDir theme;
  TempDir drops;

  void SetUp() override
  {
    MainWindowTest::SetUp();
    for (const char *name : {"folder.png", "folder-open.png", "user-home.png"})
      theme.png(std::string("places/") + name, 48, 48, 0x808080ff);
    theme.svg("places/org.gnome.Usage.svg", 48, 48);
    for (const char *name : {"folder.png", "org.png", "org.gnome.Usage.png", "stray.png",
                             "folder-open.PNG", ".hidden.png", "user-home.png"})
      drops.png(std::string("pictures/") + name, 64, 64, 0x00ff00ff);
    drops.svg("pictures/folder.svg", 64, 64);
    drops.write_file("pictures/readme.txt", "not a picture\n");
    drops.symlink("pictures/user-home-link.png", "user-home.png");
    drops.mkdir("pictures/nested");
    drops.png("pictures/nested/folder-open.png", 64, 64);
    drops.png("empty/unrelated/folder.png", 64, 64);
  }

  void load_rows()
  {
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    add_icon_rows({theme.path("places/folder.png"), theme.path("places/folder-open.png"),
                   theme.path("places/org.gnome.Usage.svg"), theme.path("places/user-home.png")});
  }
};

TEST_F(ReplaceByNamesTest, PicturesReplaceTheIconsOfTheirNames)
{
  struct Case {
    const char *name;
    std::vector<std::string> files; /* relative to drops/pictures, "" for the folder itself */
    std::map<std::string, std::string> replaced;
    GtkMessageType bar;
    std::vector<std::string> said;
  } cases[] = {
      {.name = "one picture",
       .files = {"folder.png"},
       .replaced = {{"folder.png", "folder.png"}},
       .bar = GTK_MESSAGE_INFO,
       .said = {"Replaced 1 icon", "every picture matched"}},
      {.name = "a PNG and an SVG of one name: the SVG serves",
       .files = {"folder.png", "folder.svg"},
       .replaced = {{"folder.png", "folder.svg"}},
       .bar = GTK_MESSAGE_INFO,
       .said = {"Replaced 1 icon"}},
      {.name = "names keep their dots",
       .files = {"org.png", "org.gnome.Usage.png"},
       .replaced = {{"org.gnome.Usage.svg", "org.gnome.Usage.png"}},
       .bar = GTK_MESSAGE_WARNING,
       .said = {"Replaced 1 icon; 1 picture matched no icon", "org.png"}},
      {.name = "a folder: its pictures, not hidden ones, links, other files or subfolders",
       .files = {""},
       .replaced = {{"folder.png", "folder.svg"},
                    {"folder-open.png", "folder-open.PNG"},
                    {"org.gnome.Usage.svg", "org.gnome.Usage.png"},
                    {"user-home.png", "user-home.png"}},
       .bar = GTK_MESSAGE_WARNING,
       .said = {"Replaced 4 icons; 2 pictures matched no icon", "org.png", "stray.png"}},
      {.name = "nothing matches",
       .files = {"stray.png"},
       .replaced = {},
       .bar = GTK_MESSAGE_WARNING,
       .said = {"No picture has the name of an icon", "stray.png"}},
      {.name = "a folder without pictures",
       .files = {"../empty"},
       .replaced = {},
       .bar = GTK_MESSAGE_WARNING,
       .said = {"no picture"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    load_rows();
    remove_bars();
    std::vector<std::string> files;
    for (const std::string &f : c.files)
      files.push_back(f.empty() ? drops.path("pictures") : drops.path("pictures/" + f));

    int count = replace_by_names(files);

    std::map<std::string, std::string> expected = {{"folder.png", ""},
                                                   {"folder-open.png", ""},
                                                   {"org.gnome.Usage.svg", ""},
                                                   {"user-home.png", ""}};
    for (const auto &[icon, picture] : c.replaced) expected[icon] = picture;
    EXPECT_EQ(replacements(), expected);
    EXPECT_EQ(count, static_cast<int>(c.replaced.size()));
    std::vector<Bar> bars = shown_bars();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].type, c.bar);
    for (const std::string &words : c.said) EXPECT_THAT(bars[0].text, HasSubstr(words));
  }
}

}  // namespace
