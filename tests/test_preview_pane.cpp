/* The preview pane: what a save writes in each folder of the context for the
   selected icon, the caveat at a replacement, and the pane's own life. */
#include <gmock/gmock.h>

#include "app/callbacks.h"
#include "icons/preview_pane.h"
#include "support.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

/* A theme shaped like the installed ones: fixed sizes, a doubled size, a
   folder that lacks the icon, a scalable folder with the icon's SVG and a
   folder of symbolic icons. */
const char *shaped_index =
    "[Icon Theme]\nName=Shaped\n"
    "Directories=16x16/places,24x24/places,24x24@2x/places,48x48/places,scalable/places,"
    "symbolic/places,48x48/apps\n"
    "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n"
    "[24x24/places]\nSize=24\nContext=Places\nType=Fixed\n"
    "[24x24@2x/places]\nSize=24\nScale=2\nContext=Places\nType=Fixed\n"
    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n"
    "[scalable/places]\nSize=48\nMinSize=8\nMaxSize=512\nContext=Places\nType=Scalable\n"
    "[symbolic/places]\nSize=16\nMinSize=8\nMaxSize=512\nContext=Places\nType=Scalable\n"
    "[48x48/apps]\nSize=48\nContext=Applications\nType=Fixed\n";

// The tests work on the model and the icon view directly: replace() changes a row, select() makes
// the pane show it, and folder_texts() and picture_widths() read the pane's widgets back. The
// method, the theme and the context are globals, so a test that changes method1 calls
// show_context() or opens a theme after it.
class PreviewPaneTest : public MainWindowTest {
 protected:
  ThemeDir theme;
  TempDir pictures;

  void SetUp() override
  {
    MainWindowTest::SetUp();
    theme.write_index(shaped_index);
    theme.png("16x16/places/folder.png", 16, 16, 0x808080ff);
    theme.png("24x24/places/folder.png", 24, 24, 0x808080ff);
    theme.png("24x24@2x/places/folder.png", 48, 48, 0x808080ff);
    theme.svg("scalable/places/folder.svg", 48, 48, "#808080");
    theme.svg("symbolic/places/folder-symbolic.svg", 16, 16, "#000000");
    // user-home is missing from four of the six Places folders, which lets the tests tell a folder
    // that has the icon from one that lacks it.
    theme.png("16x16/places/user-home.png", 16, 16, 0x404040ff);
    theme.png("48x48/places/user-home.png", 48, 48, 0x404040ff);
    // This one is in the Applications context. The pane for Places must not take it for the
    // picture at 48: the tests expect "nothing written" there when folder is replaced in place.
    theme.png("48x48/apps/folder.png", 48, 48);
    /* SVGs in folders of fixed sizes, as some themes have them */
    theme.svg("16x16/places/network.svg", 16, 16);
    theme.svg("24x24/places/network.svg", 24, 24);
    // The files bear the icons' names because replaced_by_names() finds the icon to replace by the
    // file's name.
    pictures.png("folder.png", 64, 64, 0xff0000ff);
    pictures.svg("folder.svg", 64, 64, "#ff0000");
    pictures.png("user-home.png", 64, 64, 0x00ff00ff);
    current_theme = theme.path();
    current_context = "Places";
    show_context();
    // One path stands for each icon. folder gets its SVG, and that is why the pane's headline says
    // SVG, 48 by 48, even when a PNG replaces it.
    add_icon_rows({theme.path("scalable/places/folder.svg"),
                   theme.path("48x48/places/user-home.png"),
                   theme.path("24x24/places/network.svg")});
    pump_events();
  }

  GtkIconView *view() const { return GTK_ICON_VIEW(registered("iconview")); }

  // On success iter stays on the row found, ready for the caller; after false it points to no row
  // and must not be used.
  bool row_of(const char *sname, GtkTreeIter *iter)
  {
    GtkTreeModel *model = icon_model();
    for (gboolean more = gtk_tree_model_get_iter_first(model, iter); more;
         more = gtk_tree_model_iter_next(model, iter)) {
      gchar *raw = nullptr;
      gtk_tree_model_get(model, iter, C_SNAME, &raw, -1);
      std::string name = raw ? raw : "";
      g_free(raw);
      if (name == sname) return true;
    }
    return false;
  }

  void select(const char *sname)
  {
    GtkTreeIter iter;
    ASSERT_TRUE(row_of(sname, &iter)) << sname;
    GtkTreePath *path = gtk_tree_model_get_path(icon_model(), &iter);
    // In a view that allows several selected icons, selecting a path adds to what is selected
    // already. Clearing first leaves exactly this one.
    gtk_icon_view_unselect_all(view());
    gtk_icon_view_select_path(view(), path);
    gtk_tree_path_free(path);
  }

  void replace(const char *sname, const std::string &picture)
  {
    GtkTreeIter iter;
    ASSERT_TRUE(row_of(sname, &iter)) << sname;
    ASSERT_TRUE(replace_icon(&iter, picture.c_str()));
  }

  /* The widths of the pictures the pane shows, in its order. */
  std::vector<int> picture_widths()
  {
    preview_pane_texts();
    std::vector<int> widths;
    // Images that hold no pixbuf, such as one set by an icon name, are passed over. The widths are
    // those of the picture as drawn, not of the file.
    walk_widgets(registered("previewpane"), [&](GtkWidget *w) {
      if (GTK_IS_IMAGE(w) && gtk_image_get_storage_type(GTK_IMAGE(w)) == GTK_IMAGE_PIXBUF)
        widths.push_back(gdk_pixbuf_get_width(gtk_image_get_pixbuf(GTK_IMAGE(w))));
    });
    return widths;
  }

  /* The pane's texts after its headline lines. */
  std::vector<std::string> folder_texts(size_t headlines = 2)
  {
    // The two headline texts are the name with the icon's format and size, and the line on its
    // replacement. When there are fewer texts they are all returned, so that a failed comparison
    // shows what the pane did say.
    std::vector<std::string> texts = preview_pane_texts();
    if (texts.size() < headlines) return texts;
    return std::vector<std::string>(texts.begin() + headlines, texts.end());
  }
};

TEST_F(PreviewPaneTest, EachFolderSaysWhatTheSaveWritesThere)
{
  struct Case {
    const char *name;
    bool method_one;
    const char *picture;
    std::vector<std::string> verdicts; /* "size: the verdict's beginning" */
    std::vector<std::string> reasons;  /* words of the reasons, in folder order */
  } cases[] = {
      {"in place, a PNG: the SVG is kept, folders without the icon get nothing",
       false,
       "folder.png",
       {"16: PNG 16\u00d716", "24: PNG 24\u00d724", "24@2x: PNG 48\u00d748",
        "48: nothing written", "scalable: unchanged", "symbolic: nothing written"},
       {"no such icon", "SVG is replaced only by an SVG", "no such icon"}},
      {"in place, an SVG: copied over the theme's SVG",
       false,
       "folder.svg",
       {"16: PNG 16\u00d716", "24: PNG 24\u00d724", "24@2x: PNG 48\u00d748",
        "48: nothing written", "scalable: SVG copied", "symbolic: nothing written"},
       {"no such icon", "no such icon"}},
      {"a new set from a PNG: every folder but the symbolic one, scalable as a PNG",
       true,
       "folder.png",
       {"16: PNG 16\u00d716", "24: PNG 24\u00d724", "24@2x: PNG 48\u00d748", "48: PNG 48\u00d748",
        "scalable: PNG 64\u00d764", "symbolic: nothing written"},
       {"symbolic"}},
      {"a new set from an SVG: the scalable folder gets the SVG",
       true,
       "folder.svg",
       {"16: PNG 16\u00d716", "24: PNG 24\u00d724", "24@2x: PNG 48\u00d748", "48: PNG 48\u00d748",
        "scalable: SVG copied", "symbolic: nothing written"},
       {"symbolic"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    method1 = c.method_one;
    show_context();
    replace("folder", pictures.path(c.picture));
    select("folder");
    std::vector<std::string> texts = preview_pane_texts();
    ASSERT_GE(texts.size(), 2u);
    // The headline tells of the theme's icon as it is; the picture put in its place is 64 by 64
    // and is named only in the next text.
    EXPECT_EQ(texts[0], "<b>folder</b>\n<small>SVG, 48\u00d748 pixels</small>");
    EXPECT_EQ(texts[1], std::string("Replaced by ") + c.picture + ". A save writes:");
    std::vector<std::string> folders = folder_texts();
    ASSERT_EQ(folders.size(), c.verdicts.size());
    std::vector<std::string> reasons;
    for (size_t i = 0; i < folders.size(); i++) {
      EXPECT_THAT(folders[i], StartsWith(c.verdicts[i]));
      // A reason follows the second colon. In "24: nothing written: the theme has no such icon
      // here" the first is at 2, the search goes on at 4 and finds the next at 19, and the text
      // from 21 is the reason. A folder with no second colon adds nothing, so reasons can be
      // shorter than folders.
      size_t colon = folders[i].find(": ", folders[i].find(": ") + 2);
      if (colon != std::string::npos) reasons.push_back(folders[i].substr(colon + 2));
    }
    ASSERT_EQ(reasons.size(), c.reasons.size());
    for (size_t i = 0; i < reasons.size(); i++) EXPECT_THAT(reasons[i], HasSubstr(c.reasons[i]));
  }
}

/* An alias that a folder draws as a file of its own is written there too,
   and where the icon's own name is a link to an alias's file the link
   follows: the pane says both. */
TEST_F(PreviewPaneTest, OtherNamesOfTheIconAreShownWhereTheyAreWritten)
{
  ThemeDir shaped;
  shaped.write_index(
      "[Icon Theme]\nName=P\nDirectories=16x16/places,48x48/places,96x96/places\n"
      "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n"
      "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n"
      "[96x96/places]\nSize=96\nContext=Places\nType=Fixed\n");
  // At 16 both names are files of their own, so the replacement is written twice and the pane has
  // two lines for it.
  shaped.png("16x16/places/folder-blue.png", 16, 16);
  shaped.png("16x16/places/folder.png", 16, 16);
  shaped.png("48x48/places/folder-blue.png", 48, 48);
  // Here folder is the link and folder-blue the file, so writing the file changes both and one
  // line is enough.
  shaped.symlink("48x48/places/folder.png", "folder-blue.png");
  shaped.png("96x96/places/folder.png", 96, 96);
  // The other way round: folder-blue, the icon replaced, is the link. The picture is written to
  // folder.png, the link's target, and the pane gives a line to each name.
  shaped.symlink("96x96/places/folder-blue.png", "folder.png");
  method1 = FALSE;
  press_open_ok(shaped.path(), "Places");
  // The context loads while the main loop runs, and the row that replace() looks for has to be
  // there first.
  ASSERT_TRUE(run_until([] { return !context_loading(); }, 20000));
  replace("folder-blue", pictures.path("folder.png"));
  select("folder-blue");
  EXPECT_THAT(
      folder_texts(),
      ElementsAreArray({"16: PNG 16\u00d716", "16: as folder: PNG 16\u00d716", "48: PNG 48\u00d748",
                        "96: a link to folder, written here", "96: as folder: PNG 96\u00d796"}));
}

TEST_F(PreviewPaneTest, ThePaneFollowsTheSelectionAndTheReplacements)
{
  /* no icons: no pane */
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  pump_events();
  EXPECT_FALSE(gtk_widget_get_visible(registered("previewscroll")));
  add_icon_rows({theme.path("scalable/places/folder.svg"), theme.path("48x48/places/user-home.png"),
                 theme.path("24x24/places/network.svg")});
  pump_events();
  EXPECT_TRUE(gtk_widget_get_visible(registered("previewscroll")));
  EXPECT_THAT(preview_pane_texts(),
              ElementsAreArray({"Select an icon to see what a save writes in each of its sizes."}));

  /* an icon not replaced: today's pictures of the folders that have it */
  select("user-home");
  EXPECT_THAT(
      preview_pane_texts(),
      ElementsAreArray({"<b>user-home</b>\n<small>PNG, 48\u00d748 pixels</small>",
                        "Not replaced: a save leaves every size as it is. Today's pictures:",
                        "16: today's picture", "48: today's picture"}));

  /* each folder's picture at the size the desktop shows it, whatever the file */
  EXPECT_EQ(picture_widths(), (std::vector<int>{16, 48}));
  // 24@2x is drawn at 24 times 2, and the scalable folder at its Size, 48; the folders that lack
  // the icon show no picture.
  select("folder");
  EXPECT_EQ(picture_widths(), (std::vector<int>{16, 24, 48, 48}));
  select("network");
  EXPECT_EQ(picture_widths(), (std::vector<int>{16, 24}));
  /* at 192 dpi they grow with the text */
  gtk_settings_set_long_property(gtk_settings_get_default(), "gtk-xft-dpi", 192 * PANGO_SCALE,
                                 "test");
  pump_events();
  // Going to another icon and back makes the pane draw network afresh at the new scale: 192 over
  // 96 dpi doubles 16 and 24 to 32 and 48.
  select("user-home");
  select("network");
  EXPECT_EQ(picture_widths(), (std::vector<int>{32, 48}));
  gtk_settings_set_long_property(gtk_settings_get_default(), "gtk-xft-dpi", 96 * PANGO_SCALE,
                                 "test");
  pump_events();
  select("user-home");

  /* replacing the selected icon shows what each size becomes */
  replace("user-home", pictures.path("user-home.png"));
  // All six Places folders are listed now, the four without the icon included, since the pane has
  // to say that nothing is written there.
  std::vector<std::string> folders = folder_texts();
  ASSERT_EQ(folders.size(), 6u);
  EXPECT_EQ(folders[0], "16: PNG 16\u00d716");
  EXPECT_EQ(folders[3], "48: PNG 48\u00d748");
  EXPECT_EQ(folders[1], "24: nothing written: the theme has no such icon here");
  /* once saved, the pane says so rather than "Not replaced" */
  mark_saved({ReplacedIcon("user-home", pictures.path("user-home.png"))});
  pump_events();
  select("network");
  select("user-home");
  std::vector<std::string> texts = preview_pane_texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[1], "Saved: replaced by user-home.png. The sizes as the desktop shows them:");
  // Replaced once more, so that Revert has a replacement to undo after the save.
  replace("user-home", pictures.path("user-home.png"));
  /* reverting it (Revert acts on the cursor) shows today's pictures again */
  GtkTreeIter iter;
  ASSERT_TRUE(row_of("user-home", &iter));
  GtkTreePath *path = gtk_tree_model_get_path(icon_model(), &iter);
  // Selecting a path doesn't move the cursor, and Revert goes by the cursor, so it is set by
  // itself.
  gtk_icon_view_set_cursor(view(), path, nullptr, FALSE);
  gtk_tree_path_free(path);
  on_revert_activate(nullptr, view());
  EXPECT_THAT(folder_texts(), ElementsAreArray({"16: today's picture", "48: today's picture"}));

  /* no selection: the pane asks for one */
  gtk_icon_view_unselect_all(view());
  EXPECT_THAT(preview_pane_texts(),
              ElementsAreArray({"Select an icon to see what a save writes in each of its sizes."}));
  take_logs();
}

TEST_F(PreviewPaneTest, TheCaveatNamesTheSizesThatKeepTodaysPicture)
{
  // The caveat is about folders that have the icon and keep it as it is. With folder.svg it is
  // empty although 48x48 and symbolic get nothing, since there is no picture of that name there to
  // keep.
  struct Case {
    const char *name;
    bool method_one;
    const char *icon;
    const char *picture;
    const char *caveat;
  } cases[] = {
      {"in place, a PNG for an SVG", false, "folder", "folder.png",
       "kept at scalable: the theme's SVG is replaced only by an SVG"},
      {"in place, an SVG for an SVG", false, "folder", "folder.svg", ""},
      {"in place, PNGs only", false, "user-home", "user-home.png", ""},
      {"a new set keeps nothing", true, "folder", "folder.png", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    method1 = c.method_one;
    show_context();
    EXPECT_EQ(replacement_caveat(c.icon, pictures.path(c.picture)), c.caveat);
  }

  /* replacing by names says which icons keep sizes */
  method1 = FALSE;
  show_context();
  int replaced = replaced_by_names({pictures.path("folder.png"), pictures.path("user-home.png")});
  EXPECT_EQ(replaced, 2);
  std::vector<MessageBar> bars = message_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].type, GTK_MESSAGE_WARNING);
  EXPECT_THAT(bars[0].text, HasSubstr("Replaced 2 icons; 1 icon keeps some of its sizes:"));
  EXPECT_THAT(bars[0].text,
              HasSubstr("folder: kept at scalable: the theme's SVG is replaced only by an SVG"));
  // user-home has PNGs only, so each of its sizes is written and it must not be listed.
  EXPECT_THAT(bars[0].text, ::testing::Not(HasSubstr("user-home:")));
}

}  // namespace
