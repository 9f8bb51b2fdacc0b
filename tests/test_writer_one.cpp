/* Method One: the replaced icons written as a new icon set into the save folder. */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "save/save_run.h"
#include "support.h"
#include "ui/open_dialog.h"
#include "ui/writers.h"
#include "util/glib_holders.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Looks only at visible children, so a hidden bar counts as absent here; expect_not_saved
// therefore checks the hidden ones as well. The status bar is found through the data kept on
// mwindow, so the main window has to exist.
std::vector<GtkWidget *> status_children(GType type)
{
  std::vector<GtkWidget *> out;
  GtkWidget *statusbar = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "statusbar"));
  GList *children = gtk_container_get_children(GTK_CONTAINER(statusbar));
  for (GList *l = children; l; l = l->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      out.push_back(GTK_WIDGET(l->data));
  // GTK hands over the list but not the widgets in it, so only the list is freed. The returned
  // pointers stay valid only as long as the status bar keeps those children.
  g_list_free(children);
  return out;
}

// Three folders belong to Places and one to Applications. A save of the Places context may
// therefore write to the first three only, and anything that appears under 16x16/apps shows that
// the context was ignored.
const char places_index[] =
    "[Icon Theme]\nName=T\nDirectories=scalable/places,16x16/places,32x32/places,16x16/apps\n\n"
    "[scalable/places]\nSize=48\nContext=Places\nType=Scalable\n\n"
    "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
    "[32x32/places]\nSize=32\nContext=Places\nType=Fixed\n\n"
    "[16x16/apps]\nSize=16\nContext=Applications\nType=Fixed\n";

// Each test gets a reference theme, an empty output folder and a folder for replacement pictures.
// The usual path is to add replaced rows, call save(), look at the files below the output folder,
// and finish with expect_saved or expect_not_saved, which compare the window with the state that
// mark_unsaved set up.
class WriterOneTest : public MainWindowTest {
 protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    // These globals choose the method, the context and the theme, and show_context() follows them,
    // so a test that changes the context or the theme calls show_context() again before it adds
    // rows.
    method1 = TRUE;
    current_context = "Places";
    current_theme = theme.path();
    show_context();
    save_folder = out.path();
    theme.write_index(places_index);
    theme.svg("scalable/places/folder.svg", 48, 48);
    theme.png("16x16/places/folder.png", 16, 16);
    theme.png("16x16/places/other.png", 16, 16);
    // This folder is listed in the index and exists but holds no icon. A file found later in the
    // output's 32x32/places thus cannot be explained by an icon of that name in the reference.
    theme.mkdir("32x32/places");
    theme.png("16x16/apps/folder.png", 16, 16);
    mark_unsaved();
  }

  // Puts the window by hand into the state of unsaved work. The leading asterisk in the title is
  // what a successful save has to remove and a failed one has to leave, so a test that saves more
  // than once calls this again before each later save whose title it checks.
  void mark_unsaved()
  {
    gtk_window_set_title(GTK_WINDOW(mwindow), "*ikonel-(T)");
    set_widget_state("revert", TRUE);
    set_widget_state("toolrevert", TRUE);
  }

  /* Opens the Save window, presses its Save and returns what was printed. */
  std::string save()
  {
    show_context();
    remember_save_folder(save_folder);
    SaveWindow w = open_save_window();
    EXPECT_TRUE(w.save);
    // EXPECT_TRUE records the failure but lets the function go on, so this return keeps a missing
    // button from being used below. The empty text then fails the caller's check for the closing
    // message too.
    if (!w.save) return "";
    /* a later save into the same theme asks first */
    if (g_file_test((save_folder + "/index.theme").c_str(), G_FILE_TEST_EXISTS))
      answer_question_later("_Add");
    // Capturing starts just before the click, so the returned text holds only what the save
    // prints. The text is collected as soon as the click returns, which relies on the whole save
    // running inside the button's handler.
    testing::internal::CaptureStdout();
    gtk_button_clicked(GTK_BUTTON(w.save));
    return testing::internal::GetCapturedStdout();
  }

  bool exists(const std::string &path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

  // Takes the output of save(). The time has to be the last thing printed, but other lines may
  // come before it; a test that allows no other output matches the whole text itself.
  void expect_saved(const std::string &printed)
  {
    EXPECT_TRUE(std::regex_search(printed, std::regex("Saving done in [0-9.]+ seconds...\n$")))
        << printed;
    EXPECT_EQ(title(), "ikonel-(T)");
    EXPECT_EQ(unsaved_count(), 0);
    EXPECT_TRUE(status_children(GTK_TYPE_PROGRESS_BAR).empty());
  }

  // Expects exactly one unsaved icon, so it suits tests with a single replaced row. It holds for a
  // partly written save too: files may be on disk while the icon still counts as unsaved.
  void expect_not_saved(const std::string &printed)
  {
    EXPECT_THAT(printed, Not(HasSubstr("Saving done")));
    EXPECT_EQ(title(), "*ikonel-(T)");
    EXPECT_EQ(unsaved_count(), 1);
    EXPECT_TRUE(status_children(GTK_TYPE_PROGRESS_BAR).empty());
    // Goes through all children, hidden ones included, because status_children would pass over a
    // bar that was merely hidden instead of removed.
    GList *all = gtk_container_get_children(GTK_CONTAINER(registered("statusbar")));
    for (GList *l = all; l; l = l->next)
      EXPECT_FALSE(GTK_IS_PROGRESS_BAR(l->data)) << "the progress bar is removed";
    g_list_free(all);
  }

  TempDir theme;
  TempDir out;
  TempDir drops;
  std::string save_folder; /* where the Save window is pointed */
};

TEST_F(WriterOneTest, WritesEveryReplacedIconIntoEveryDirectoryOfTheContext)
{
  // The pairs are the expected width and height in the folders of size 16, 32 and 48. A picture of
  // 100x50 keeps its proportions: the longer side becomes the folder's size and the shorter one
  // half of it, so 16x8, 32x16 and 48x24. The SVG row has no size for 48, as that folder gets the
  // SVG itself and the pair is not read.
  struct Case {
    const char *what;
    bool svg;
    int w, h;
    std::pair<int, int> at16, at32, at48;
  } cases[] = {
      {"SVG", true, 64, 64, {16, 16}, {32, 32}, {0, 0}},
      {"wide PNG", false, 100, 50, {16, 8}, {32, 16}, {48, 24}},
  };
  // With the mask cleared, the folder modes read below are those the save asked for. Under a
  // common mask of 022, a folder made with 0775 would show up as 0755. The mask belongs to the
  // whole process, so it is put back after the loop.
  mode_t mask = umask(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // These hide the fixture's folders of the same names, so each case starts with an empty output
    // folder and no file of the SVG case can satisfy a check of the PNG case.
    TempDir out, drops;
    save_folder = out.path();
    std::string repl = drops.path(c.svg ? "new.svg" : "new.png");
    if (c.svg)
      drops.svg("new.svg", c.w, c.h, "#00ff00");
    else
      drops.png("new.png", c.w, c.h, 0x00ff00ff);
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    add_replaced_row("folder.png", repl);
    // An empty replacement stands for an icon that is shown but was not replaced. The reference
    // does have a picture for it, yet nothing of that name may reach the output.
    add_replaced_row("other.png", "");
    mark_unsaved();

    std::string printed = save();

    std::string set = out.path();
    EXPECT_EQ(image_size(set + "/16x16/places/folder.png"), c.at16);
    EXPECT_EQ(image_size(set + "/32x32/places/folder.png"), c.at32)
        << "written where the reference lacks the icon";
    if (c.svg) {
      // An SVG replacement is copied byte for byte into the scalable folder and rendered to PNG
      // for the fixed sizes. A PNG replacement cannot become an SVG, so the scalable folder then
      // gets a PNG of the folder's nominal size, 48.
      EXPECT_EQ(read_file(set + "/scalable/places/folder.svg"), read_file(repl));
      EXPECT_FALSE(exists(set + "/scalable/places/folder.png"));
    } else {
      EXPECT_EQ(image_size(set + "/scalable/places/folder.png"), c.at48);
      EXPECT_FALSE(exists(set + "/scalable/places/folder.svg"));
    }
    EXPECT_FALSE(exists(set + "/16x16/places/folder.svg"));
    EXPECT_FALSE(exists(set + "/16x16/places/other.png")) << "only replaced icons";
    EXPECT_FALSE(exists(set + "/16x16/apps")) << "only the context in use";
    EXPECT_TRUE(exists(set + "/index.theme"));
    struct stat st;
    ASSERT_EQ(stat((set + "/32x32/places").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0775u);
    expect_saved(printed);
    // One picture in each of the three Places folders makes 3 files; the index.theme written
    // beside them is not part of the count.
    EXPECT_EQ(visible_bars(GTK_MESSAGE_INFO).back(), "Saved 1 icon: 3 files in " + set);
    EXPECT_TRUE(toplevels_of_type(GTK_TYPE_WINDOW, "Save").empty());
  }
  umask(mask);
}

/* The reference's links to a replaced icon, in any folder of the context, are
   made again where it has them, relative, so the new theme can be moved. */
/* A save that cannot be recorded for --reapply is still a save, and the
   user learns under its bar that the record is missing. */
TEST_F(WriterOneTest, ASaveThatCannotBeRecordedSaysSoBeneathWhatWasSaved)
{
  TempDir drops;
  drops.png("new.png", 16, 16, 0x00ff00ff);
  add_replaced_row("folder.png", drops.path("new.png"));
  /* a file where the store of recipes would be: the store is left alone */
  std::string store = std::string(g_get_user_data_dir()) + "/ikonel";
  ASSERT_EQ(g_mkdir_with_parents(store.c_str(), 0700), 0);
  // A regular file stands where a folder is needed, so no recipe can be stored below it. This
  // makes the recording fail without disturbing the save's own output folder.
  ASSERT_TRUE(g_file_set_contents((store + "/recipes").c_str(), "not a folder", -1, nullptr));

  expect_saved(save());
  std::vector<std::string> warnings = visible_bars(GTK_MESSAGE_WARNING);
  // There has to be one warning that carries both messages: it starts with the summary of the
  // save, and the reason for the missing record follows in the same text.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], testing::StartsWith("Saved 1 icon: "));
  EXPECT_THAT(warnings[0], HasSubstr("The save could not be recorded for --reapply: "));
  EXPECT_THAT(warnings[0], HasSubstr("where ikonel keeps its recipes"));
  EXPECT_EQ(read_file(store + "/recipes"), "not a folder");
  EXPECT_TRUE(g_file_test((out.path() + "/16x16/places/folder.png").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(WriterOneTest, RecreatesTheReferencesLinksRelativeAndCopiesDataFiles)
{
  theme.symlink("16x16/places/folder-open.png", "folder.png");
  // This link leads to another link, which leads to the icon. The table below expects it to point
  // straight at folder.png, so a chain is written as a direct link and does not depend on its
  // middle part.
  theme.symlink("16x16/places/inode-directory.png", "folder-open.png");
  theme.symlink("16x16/places/other-link.png", "other.png");
  theme.symlink("scalable/places/folder-open.svg", "folder.svg");
  theme.symlink("32x32/places/folder-drag-accept.png", "../../16x16/places/folder.png");
  theme.symlink("16x16/apps/folder-app.png", "../places/folder.png");
  // The length is given because a string built from the bare literal would end at the NUL byte.
  // With the bytes behind it included, a copy made through C string functions would come out short
  // and fail the comparison.
  std::string data("[Icon Data]\nDisplayName=Folder\n\0after the NUL\n", 45);
  theme.write_file("16x16/places/folder.icon", data);
  theme.symlink("16x16/places/user-home.icon", "folder.icon");
  theme.write_file("16x16/places/other.icon", "[Icon Data]\n");
  drops.svg("new.svg", 64, 64);
  add_replaced_row("folder.png", drops.path("new.svg"));
  // Both names get a picture of their own, but user-home.icon is a link to folder.icon in the
  // reference. The data file is thus expected as a link again, although the icon beside it is a
  // separate file.
  add_replaced_row("user-home.png", drops.path("new.svg"));

  std::string printed = save();

  std::string set = out.path();
  struct Link {
    const char *at, *text;
  } links[] = {
      {"16x16/places/folder-open.png", "folder.png"},
      {"16x16/places/inode-directory.png", "folder.png"},
      {"scalable/places/folder-open.svg", "folder.svg"},
      {"32x32/places/folder-drag-accept.png", "../../16x16/places/folder.png"},
      {"16x16/places/user-home.icon", "folder.icon"},
      /* a link of another context to the icon follows it, as the desktop asks for its name */
      {"16x16/apps/folder-app.png", "../places/folder.png"},
  };
  for (const Link &l : links) {
    EXPECT_TRUE(is_symlink(set + "/" + l.at)) << l.at;
    EXPECT_EQ(link_text(set + "/" + l.at), l.text) << l.at;
  }
  EXPECT_FALSE(exists(set + "/16x16/places/other-link.png")) << "leads to an icon not replaced";
  EXPECT_FALSE(exists(set + "/32x32/places/folder-open.png")) << "the reference has none there";
  EXPECT_EQ(read_file(set + "/16x16/places/folder.icon"), data) << "copied whole";
  EXPECT_FALSE(exists(set + "/16x16/places/other.icon")) << "not replaced";
  // The reference has the data file at 16x16 only, and it is not spread to the other sizes as the
  // pictures are.
  EXPECT_FALSE(exists(set + "/32x32/places/folder.icon"));

  /* moved elsewhere, every link still leads to its icon */
  TempDir moved;
  std::string there = moved.path("theme");
  ASSERT_EQ(rename(set.c_str(), there.c_str()), 0);
  // The regular file test follows links, so it passes only where a link resolves to a real file at
  // the new place. A link with an absolute path would still name the old folder, which no longer
  // exists at this point.
  for (const Link &l : links)
    EXPECT_TRUE(g_file_test((there + "/" + l.at).c_str(), G_FILE_TEST_IS_REGULAR)) << l.at;
  // Moved back so that the path held by the fixture names the folder again before the test ends.
  ASSERT_EQ(rename(there.c_str(), set.c_str()), 0);
  expect_saved(printed);
}

TEST_F(WriterOneTest, SavingTwiceReplacesTheOutputsAndTheLinks)
{
  theme.symlink("16x16/places/folder-open.png", "folder.png");
  theme.write_file("16x16/places/folder.icon", "[Icon Data]\n");
  theme.symlink("16x16/places/user-home.icon", "folder.icon");
  drops.png("red.png", 64, 64, 0xff0000ff);
  drops.svg("blue.svg", 64, 64, "#0000ff");
  add_replaced_row("folder.png", drops.path("red.png"));
  add_replaced_row("user-home.png", drops.path("red.png"));
  std::string set = out.path();
  save();
  // Confirms the state the second save has to change. Without a red pixel and a PNG in the
  // scalable folder now, the later checks could pass although nothing had been replaced.
  ASSERT_EQ(first_pixel(set + "/16x16/places/folder.png"), 0xff0000ffu);
  ASSERT_TRUE(exists(set + "/scalable/places/folder.png"));

  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  add_replaced_row("folder.png", drops.path("blue.svg"));
  add_replaced_row("user-home.png", drops.path("blue.svg"));
  mark_unsaved();
  std::string printed = save();

  // Pixels read as red, green, blue, alpha, so this is opaque blue. The first save left
  // 0xff0000ff, opaque red, in the same file.
  EXPECT_EQ(first_pixel(set + "/16x16/places/folder.png"), 0x0000ffffu);
  EXPECT_EQ(read_file(set + "/scalable/places/folder.svg"), read_file(drops.path("blue.svg")));
  EXPECT_FALSE(exists(set + "/scalable/places/folder.png"))
      << "the earlier PNG would be found before the new SVG";
  EXPECT_EQ(link_text(set + "/16x16/places/folder-open.png"), "folder.png");
  EXPECT_EQ(link_text(set + "/16x16/places/user-home.icon"), "folder.icon");
  // Here the whole output has to match, so saving over earlier files may print nothing besides the
  // closing line.
  EXPECT_TRUE(std::regex_match(printed, std::regex("Saving done in [0-9.]+ seconds...\n")))
      << printed;
  expect_saved(printed);
}

/* A later save may be asked to write an icon under a name that an earlier one
   made a link: the link goes, the icon it pointed at stays. */
TEST_F(WriterOneTest, AnIconNameThatIsALinkIsReplacedWithoutTouchingItsTarget)
{
  theme.symlink("16x16/places/beta.png", "alpha.png");
  drops.png("red.png", 64, 64, 0xff0000ff);
  drops.png("green.png", 64, 64, 0x00ff00ff);
  // Only alpha is replaced at first, so the save recreates beta as a link to it. That link is the
  // starting point for the second save.
  add_replaced_row("alpha.png", drops.path("red.png"));
  std::string set = out.path();
  save();
  ASSERT_TRUE(is_symlink(set + "/16x16/places/beta.png"));

  // The row of alpha stays in the model but was saved before, so beta is the only new work.
  add_replaced_row("beta.png", drops.path("green.png"));
  mark_unsaved();
  std::string printed = save();

  // Had the second save written through the link, alpha would have turned green. Red here and
  // green in beta show that the link was removed first and a separate file put in its place.
  EXPECT_EQ(first_pixel(set + "/16x16/places/alpha.png"), 0xff0000ffu);
  EXPECT_FALSE(is_symlink(set + "/16x16/places/beta.png"));
  EXPECT_EQ(first_pixel(set + "/16x16/places/beta.png"), 0x00ff00ffu);
  expect_saved(printed);
}

/* The index makes the folder a theme the desktop can select, falling back to
   the reference; a later save into the same folder adds to it. */
TEST_F(WriterOneTest, WritesTheIndexOfTheNewThemeAndMergesLaterSaves)
{
  // The literals are split after the last byte of the two-byte letter because a hexadecimal escape
  // takes in every hex digit that follows, and the "e" of "en" would become part of the number.
  // The index mixes keys that are to be carried over with some that are not: the translated names
  // and comments, Hidden, and the folder key Other.
  theme.write_index(
      "[Icon Theme]\nName=Reference\nName[de]=Referenz\nComment=Of the reference\n"
      "Comment[de]=Der Referenz\nInherits=parent,hicolor\nDesktopDefault=48\n"
      "ToolbarSizes=16,22\nX-Size-Note[de]=Gr\xc3\xb6\xc3\x9f"
      "en\nHidden=true\n"
      "FollowsColorScheme=true\n"
      "Directories=16x16@2x/places,scalable/places,16x16/apps,symbolic/places\n\n"
      "[16x16@2x/places]\nSize=16\nScale=2\nContext=Places\nType=Threshold\nThreshold=3\n"
      "Other=not copied\n\n"
      "[scalable/places]\nSize=16\nMinSize=8\nMaxSize=512\nContext=Places\nType=Scalable\n\n"
      "[16x16/apps]\nSize=16\nContext=Applications\nType=Fixed\n\n"
      "[symbolic/places]\nSize=16\nContext=Places\nType=Scalable\n");
  // The symbolic folder belongs to Places as well, but the only icon in it is folder-symbolic, not
  // the replaced folder. It makes a listed folder that receives no file.
  theme.png("symbolic/places/folder-symbolic.png", 16, 16);
  theme.mkdir("16x16@2x/places");
  drops.png("new.png", 64, 64);
  add_replaced_row("folder.png", drops.path("new.png"));
  std::string set = out.path();
  // The new theme refers to its reference by folder name, since icon themes are looked up by
  // folder. The Name key, here "Reference", only goes into the texts people read.
  GCharPtr reference(g_path_get_basename(theme.path().c_str()));

  // Three saves go into one folder: Places, Applications, Places again. The second has to add
  // 16x16/apps to the list, and the third must neither drop that entry nor repeat the first two.
  save();
  /* the other context opened, and the picture dropped there too */
  current_context = "Applications";
  show_context();
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  add_replaced_row("folder.png", drops.path("new.png"));
  mark_unsaved();
  save();
  /* and the first context once more: nothing listed twice, nothing lost */
  current_context = "Places";
  show_context();
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  add_replaced_row("folder.png", drops.path("new.png"));
  mark_unsaved();
  save();

  // The reference's own folder name comes first in Inherits, ahead of the parents it listed, so
  // icons that were not replaced are looked up there. Each folder's group starts with Size,
  // Context and Type whatever their order in the reference, so the comparison also fixes the order
  // of the keys.
  std::string expected =
      "[Icon Theme]\nName=Reference custom\nComment=Icons of Reference with replacements\n"
      "Inherits=" +
      std::string(reference.get()) +
      ",parent,hicolor\n"
      "X-Ikonel-Reference=" +
      std::string(reference.get()) +
      "\n"
      "DesktopDefault=48\nToolbarSizes=16,22\nX-Size-Note[de]=Gr\xc3\xb6\xc3\x9f"
      "en\n"
      "FollowsColorScheme=true\n"
      "Directories=16x16@2x/places,scalable/places,16x16/apps\n\n"
      "[16x16@2x/places]\nSize=16\nContext=Places\nType=Threshold\nScale=2\nThreshold=3\n\n"
      "[scalable/places]\nSize=16\nContext=Places\nType=Scalable\nMinSize=8\nMaxSize=512\n\n"
      "[16x16/apps]\nSize=16\nContext=Applications\nType=Fixed\n";
  EXPECT_EQ(read_file(set + "/index.theme"), expected)
      << "the symbolic folder got nothing and is not listed";
  EXPECT_FALSE(exists(set + "/symbolic"));
}

TEST_F(WriterOneTest, AnIndexWithoutTheContextWritesNothingAndKeepsTheMarker)
{
  // No folder in the index has this context, so the save finds no place to write to, even though
  // an icon has been replaced.
  current_context = "Devices";
  show_context();
  drops.png("new.png", 64, 64);
  add_replaced_row("folder.png", drops.path("new.png"));

  std::string printed = save();

  GDirPtr dir(g_dir_open(out.path().c_str(), 0, nullptr));
  // A first read that gives null means the folder is empty. Not even an index.theme may be left
  // behind by a save that had nowhere to put its icons.
  EXPECT_EQ(g_dir_read_name(dir.get()), nullptr);
  EXPECT_THAT(visible_bars(GTK_MESSAGE_ERROR),
              testing::ElementsAre(HasSubstr("the theme lists no folder of the context Devices")));
  expect_not_saved(printed);
}

TEST_F(WriterOneTest, TheIndexOfTheChosenKindGivesTheDirectories)
{
  TempDir custom;
  // This index lists only 24x24/places, a size that the fixture's index lacks. The folder that
  // turns up in the output therefore tells which of the two was read.
  custom.write_index(
      "[Icon Theme]\nDirectories=24x24/places\n\n"
      "[24x24/places]\nSize=24\nContext=Places\nType=Fixed\n");
  custom.mkdir("24x24/places");
  drops.png("new.png", 64, 64);

  for (bool use_custom : {true, false}) {
    SCOPED_TRACE(use_custom ? "custom" : "default");
    /* a saved icon is written again only once it is replaced again */
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    add_replaced_row("folder.png", drops.path("new.png"));
    TempDir out;
    remember_save_folder(out.path());
    mark_unsaved();
    // The window is opened here rather than through save(), because the index has to be chosen
    // between opening the window and pressing its button.
    SaveWindow w = open_save_window();
    ASSERT_TRUE(w.save && w.radio_custom && w.index_chooser);
    /* the custom index is picked either way; only the chosen kind counts */
    const std::string index = custom.path("index.theme");
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(w.index_chooser), index.c_str());
    // The chooser takes up a file name asynchronously, so the test waits until it reports the name
    // back. Going on at once could leave the save with no custom index.
    ASSERT_TRUE(run_until([&] {
      GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w.index_chooser)));
      return file && index == file.get();
    }));
    // GTK emits this signal only when a user picks a file, not when a program sets one, so it is
    // sent by hand to make the window's handler run.
    g_signal_emit_by_name(w.index_chooser, "file-set");
    if (use_custom) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.radio_custom), TRUE);
    testing::internal::CaptureStdout();
    gtk_button_clicked(GTK_BUTTON(w.save));
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(exists(out.path("24x24/places/folder.png")), use_custom);
    EXPECT_EQ(exists(out.path("16x16/places/folder.png")), !use_custom);
    EXPECT_EQ(loaded_context().theme, theme.path()) << "the context on view stays";
    // The inherited theme has to follow the chosen index too: the folder that holds the custom
    // index in the first round, the theme on view in the second.
    GCharPtr from(g_path_get_basename((use_custom ? custom : theme).path().c_str()));
    EXPECT_THAT(read_file(out.path("index.theme")),
                HasSubstr(std::string("\nInherits=") + from.get()));
  }
}

/* What could not be written is a failure that names each file with its
   reason; everything else is written, and the marker stays. */
TEST_F(WriterOneTest, WhatCannotBeWrittenIsAFailureAndTheRestIsWritten)
{
  // Each case damages the output folder through harm, or names a picture that does not exist, then
  // lists the paths the error has to mention and those that must exist all the same. Where a
  // folder cannot be made, the error names the folder and not the icon inside it.
  struct Case {
    const char *what;
    std::function<void(const TempDir &out)> harm;
    const char *replacement;
    std::vector<std::string> failed_files;
    std::vector<std::string> written;
  } cases[] = {
      {"a file where a folder must be made",
       [](const TempDir &out) { out.write_file("32x32", "not a folder"); },
       "new.svg",
       {"32x32/places"},
       {"16x16/places/folder.png", "scalable/places/folder.svg"}},
      {"a folder at the output's name",
       [](const TempDir &out) { out.mkdir("scalable/places/folder.svg"); },
       "new.svg",
       {"scalable/places/folder.svg"},
       {"16x16/places/folder.png", "32x32/places/folder.png"}},
      {"a replacement moved away",
       [](const TempDir &) {},
       "gone.png",
       {"16x16/places/folder.png", "32x32/places/folder.png", "scalable/places/folder.png"},
       {}},
  };
  // Only new.svg is created. The name gone.png in the last case never leads to a file, so all
  // three outputs fail there for want of a source.
  drops.svg("new.svg", 64, 64);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir out;
    save_folder = out.path();
    /* a theme of an earlier save from the same reference, harmed since */
    GCharPtr reference(g_path_get_basename(theme.path().c_str()));
    out.write_index(std::string("[Icon Theme]\nName=T custom\nX-Ikonel-Reference=") +
                    reference.get() + "\n");
    c.harm(out);
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    add_replaced_row("folder.png", drops.path(c.replacement));
    mark_unsaved();

    std::string printed = save();

    std::vector<std::string> errors = visible_bars(GTK_MESSAGE_ERROR);
    ASSERT_FALSE(errors.empty());
    // The count is of icons, not files: in the last case three files fail, but they all belong to
    // one icon.
    EXPECT_THAT(errors.back(), testing::StartsWith("1 icon could not be saved\n"));
    for (const std::string &file : c.failed_files)
      EXPECT_THAT(errors.back(), HasSubstr(file + ": "));
    for (const std::string &file : c.written) EXPECT_TRUE(exists(out.path(file))) << file;
    expect_not_saved(printed);
  }
}
}  // namespace

namespace {

/* The icon model's rows as text, to see whether anything changed them. */
std::string model_text()
{
  // Each row becomes one line of name, replacement and mark. A row for other.png without a
  // replacement and not in use reads "other.png||-"; a null string is written like an empty one.
  std::string text;
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar *name = nullptr, *repl = nullptr;
    gboolean used = FALSE;
    gtk_tree_model_get(model, &iter, C_NAME, &name, C_NEW, &repl, C_USED, &used, -1);
    text += std::string(name ? name : "") + "|" + (repl ? repl : "") + "|" + (used ? "used" : "-") +
            "\n";
    // gtk_tree_model_get returns copies of string columns, so both are freed for each row.
    g_free(name);
    g_free(repl);
  }
  return text;
}

/* Drops a file on the first icon of the view as a drop from another program would. */
void drop_on_first_icon(const std::string &file)
{
  GtkIconView *view = GTK_ICON_VIEW(g_object_get_data(G_OBJECT(mwindow), "iconview"));
  GtkAllocation area;
  gtk_widget_get_allocation(GTK_WIDGET(view), &area);
  GdkPoint at = {-1, -1};
  // Tries a point every four pixels until one lies on the item with index 0. Searching avoids
  // fixed coordinates, which would depend on the font, the theme and the size of the window. The
  // condition on at.x ends both loops at the first hit.
  for (int y = 0; y < area.height && at.x < 0; y += 4)
    for (int x = 0; x < area.width && at.x < 0; x += 4) {
      gint bx = 0, by = 0;
      // The lookup below expects coordinates of the scrolled inner window, while the signal sent
      // later takes those of the widget, so the widget's x and y are the ones kept.
      gtk_icon_view_convert_widget_to_bin_window_coords(view, x, y, &bx, &by);
      GtkTreePath *path = gtk_icon_view_get_path_at_pos(view, bx, by);
      if (path && gtk_tree_path_get_indices(path)[0] == 0) at = {x, y};
      if (path) gtk_tree_path_free(path);
    }
  ASSERT_GE(at.x, 0) << "no point on the first icon";
  GdkDragContext *context = gdk_drag_context_new();
  context->protocol = GDK_DRAG_PROTO_NONE;
  // The drag context releases its destination window when it is destroyed, so it is given a
  // reference of its own. Without it the view's window would lose one it still needs.
  context->dest_window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
  context->actions = context->suggested_action = context->action = GDK_ACTION_COPY;
  GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
  std::string text = std::string(uri.get()) + "\r\n";
  GtkSelectionData seldata = {};
  seldata.selection = gdk_atom_intern_static_string("XdndSelection");
  seldata.target = gdk_atom_intern_static_string("text/uri-list");
  // The data is copied into the selection as units of 8 bits. The selection itself lives on the
  // stack, so only the copied bytes are freed after the signal.
  gtk_selection_data_set(&seldata, seldata.target, 8, reinterpret_cast<const guchar *>(text.data()),
                         text.size());
  g_signal_emit_by_name(view, "drag-data-received", context, at.x, at.y, &seldata, TARGET_URL,
                        GDK_CURRENT_TIME);
  g_free(seldata.data);
  g_object_unref(context);
}

// One text for everything a running save must find unchanged: the theme, the reference, the
// context, both lists and the rows. Comparing two such texts shows any change without a check for
// each part.
std::string state_text()
{
  std::string text = current_theme + "|" + loaded_context().reference + "|" + current_context;
  for (const std::string &s : flist) text += "|f:" + s;
  for (const std::string &s : llist) text += "|l:" + s;
  return text + "\n" + model_text();
}

/* A save hands events to the main loop; everything a user can do meanwhile
   that would change what it reads, or end the program under it, is refused. */
TEST_F(WriterOneTest, NothingChangesUnderARunningSave)
{
  flist = {"folder"};
  llist = {"folder-open"};
  theme.png("48x48/places/folder.png", 48, 48);
  // Replaces the fixture's index with one that lists a single folder, so the save writes one
  // picture, at 48x48/places.
  theme.write_index(
      "[Icon Theme]\nDirectories=48x48/places\n\n"
      "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
  drops.png("new.png", 64, 64);
  drops.png("other.png", 64, 64, 0x00ff00ff);
  add_replaced_row("folder.png", drops.path("new.png"));
  add_replaced_row("other.png", "");
  GtkTreeIter first_row;
  gtk_tree_model_get_iter_first(icon_model(), &first_row);
  gtk_list_store_set(GTK_LIST_STORE(icon_model()), &first_row, C_SOURCE,
                     theme.path("16x16/places/folder.png").c_str(), -1);
  pump_events();
  // This second Save window is opened before the save starts, so that its button and choosers can
  // be used while the save runs. It has to remain open afterwards, since pressing its button must
  // have had no effect.
  SaveWindow second = open_save_window();
  ASSERT_TRUE(second.window && second.index_chooser && second.folder_chooser);
  gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(second.index_chooser),
                                drops.path("new.png").c_str());
  GtkWidget *open_ok_combo = gtk_combo_box_new_text();
  // The combo box is never put into a window, so the test takes ownership of its floating
  // reference and releases it at the end.
  g_object_ref_sink(open_ok_combo);
  gtk_combo_box_append_text(GTK_COMBO_BOX(open_ok_combo), "Places");
  gtk_combo_box_set_active(GTK_COMBO_BOX(open_ok_combo), 0);
  set_picked_theme(open_ok_combo, theme.path());
  std::string before = state_text();
  size_t windows_before = toplevels_of_type(GTK_TYPE_WINDOW).size();

  bool ran = false;
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        *static_cast<bool *>(data) = true;
        return FALSE;
      },
      &ran, nullptr);
  std::string during;
  auto attempts = [&] {
    // The attempts prove something only if they happen during the save. This fails if the main
    // loop runs the callback at any other time.
    EXPECT_TRUE(is_busy());
    on_open_activate(nullptr, nullptr);
    open_icon_theme(nullptr, open_ok_combo);
    GtkWidget *iconview = registered("iconview");
    GtkTreePath *first = gtk_tree_path_new_first();
    gtk_icon_view_set_cursor(GTK_ICON_VIEW(iconview), first, nullptr, FALSE);
    gtk_tree_path_free(first);
    on_revert_activate(nullptr, iconview);
    drop_on_first_icon(drops.path("other.png"));
    gtk_button_clicked(GTK_BUTTON(second.save));
    on_save_activate(nullptr, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(second.radio_custom), TRUE);
    g_signal_emit_by_name(second.index_chooser, "file-set");
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(second.folder_chooser), drops.path().c_str());
    // The condition is never true, so the main loop simply runs until the time is up. Effects that
    // an attempt left for later, such as idle or file chooser callbacks, can then appear before
    // the state is read.
    run_until([] { return false; }, 300);
    on_quit_activate(nullptr, nullptr);
    /* a close that got through would ask "Quit without saving?" and wait */
    static bool asked;
    asked = false;
    // If the close did get through, its question would wait in a loop of its own. Answering any
    // open dialog after a while turns a hanging test into a failed one.
    run_later(
        [] {
          for (GtkWidget *dialog : toplevels_of_type(GTK_TYPE_DIALOG)) {
            asked = true;
            gtk_dialog_response(GTK_DIALOG(dialog), 0);
          }
        },
        200);
    GdkEvent *close = gdk_event_new(GDK_DELETE);
    // Freeing the event also releases its window, so the event needs a reference of its own.
    close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(mwindow)));
    gtk_main_do_event(close);
    gdk_event_free(close);
    EXPECT_FALSE(asked);
    during = state_text();
  };
  // Kept under a named type so that the plain callback below can cast its data pointer back. The
  // object is local, but save() returns only after the save is over, so it outlives the call.
  std::function<void()> held = attempts;
  g_idle_add(
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()> *>(data))();
        return FALSE;
      },
      &held);

  std::string printed = save();

  ASSERT_TRUE(ran) << "the save handed events to the main loop";
  EXPECT_EQ(during, before);
  /* the icon it wrote is saved now */
  std::string saved = before;
  // The only change allowed is the mark of the first row: the text "|used", five characters,
  // becomes "|-". The second row had no replacement and already ends that way.
  saved.replace(saved.find("|used"), 5, "|-");
  EXPECT_EQ(state_text(), saved);
  ASSERT_TRUE(mwindow);
  EXPECT_TRUE(gtk_widget_get_visible(mwindow));
  EXPECT_EQ(toplevels_of_type(GTK_TYPE_WINDOW).size(), windows_before)
      << "no Open dialog, no further Save window";
  EXPECT_TRUE(gtk_widget_get_visible(second.window));
  EXPECT_EQ(image_size(out.path("48x48/places/folder.png")), std::make_pair(48, 48));
  expect_saved(printed);
  g_object_unref(open_ok_combo);
}

}  // namespace

namespace {

/* A context of many sizes and kinds, with PNG and SVG replacements of
   several sizes, as a save on the workers and one on the main thread see it. */
const char many_sizes_index[] =
    "[Icon Theme]\nName=Many\n"
    "Directories=16x16/apps,24x24/apps,32x32/apps,64x64/apps,16x16@2x/apps,48x48/apps,"
    "scalable/apps\n\n"
    "[16x16/apps]\nSize=16\nContext=Applications\nType=Fixed\n\n"
    "[24x24/apps]\nSize=24\nContext=Applications\nType=Fixed\n\n"
    "[32x32/apps]\nSize=32\nContext=Applications\nType=Fixed\n\n"
    "[64x64/apps]\nSize=64\nContext=Applications\nType=Fixed\n\n"
    "[16x16@2x/apps]\nSize=16\nScale=2\nContext=Applications\nType=Fixed\n\n"
    "[48x48/apps]\nSize=48\nContext=Applications\nType=Threshold\n\n"
    "[scalable/apps]\nSize=16\nMinSize=8\nMaxSize=512\nContext=Applications\nType=Scalable\n";

// Makes every name in six PNG folders and one scalable folder, so 75 names give 525 icons, plus
// one link. The PNGs are all 16x16 whatever their folder, so correct output sizes must come from
// the index and not from the reference's pictures.
void make_many_sizes_theme(const TempDir &theme, int names)
{
  theme.write_index(many_sizes_index);
  for (const char *dir :
       {"16x16/apps", "24x24/apps", "32x32/apps", "64x64/apps", "16x16@2x/apps", "48x48/apps"})
    for (int i = 0; i < names; ++i)
      theme.png(std::string(dir) + "/org.example.App" + std::to_string(i) + ".png", 16, 16);
  for (int i = 0; i < names; ++i)
    theme.svg("scalable/apps/org.example.App" + std::to_string(i) + ".svg", 16, 16);
  theme.symlink("32x32/apps/app-alias.png", "org.example.App0.png");
}

}  // namespace

/* The workers change when a picture is rendered, never what is written:
   both methods write the same bytes, links and modes as a save that renders
   each picture on the main thread in turn. */
TEST_F(WriterOneTest, ASaveOnTheWorkersWritesTheSameFilesAsOneOnTheMainThread)
{
  /* more files than are rendered ahead of the writing */
  const int names = 75;
  TempDir reference;
  make_many_sizes_theme(reference, names);
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  for (int i = 0; i < names; ++i) {
    std::string name = "org.example.App" + std::to_string(i);
    // Every third picture is an SVG, so 75 names give 25 SVGs and 50 PNGs and both ways of
    // rendering are used.
    std::string picture = name + (i % 3 == 0 ? ".svg" : ".png");
    if (i % 3 == 0)
      drops.svg(picture, 40 + i, 40 + i, "#33aa66");
    else
      drops.png(picture, 20 + i % 12 * 20, 20 + i % 12 * 20,
                0x10203000u + guint32(i) * 0x01010100u + 0xffu);
    add_replaced_row(name + ".png", drops.path(picture));
  }
  std::vector<ReplacedIcon> icons = replaced_icons();
  ASSERT_EQ(icons.size(), size_t(names));

  struct Case {
    const char *what;
    bool method_one;
  } cases[] = {{"Method One", true}, {"Method Two", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir threaded, single;
    std::vector<std::string> digests;
    // Method One leaves the reference alone, so both runs can share it and differ in their
    // destination. Method Two gets no destination and changes the theme itself, so each run needs
    // a fresh copy of the theme.
    for (const TempDir *where : {&threaded, &single}) {
      SaveInputs inputs;
      inputs.method_one = c.method_one;
      inputs.context = "Applications";
      if (c.method_one) {
        inputs.theme = reference.path();
        inputs.destination = where->path();
      } else {
        make_many_sizes_theme(*where, names);
        inputs.theme = where->path();
      }
      SaveRun run(inputs, icons);
      // Has to be chosen before execute(). It is the only difference between the two runs; the
      // list of icons is the same for both.
      if (where == &single) run.render_on_main_thread();
      EXPECT_TRUE(run.execute());
      // Seven folders of 75 icons make 525 pictures, while six make 450, so the limit rules out a
      // save in which both runs agree only because little was written.
      EXPECT_GT(run.files_written(), names * 6);
      digests.push_back(tree_digest(where->path()));
    }
    EXPECT_EQ(digests[0], digests[1]);
  }
}

/* The status bar shows how many of the save's files are written, rising to
   all of them, while the workers render; it is gone when the save ends. */
TEST_F(WriterOneTest, TheProgressBarCountsTheFilesWritten)
{
  const int names = 8;
  TempDir reference;
  make_many_sizes_theme(reference, names);
  current_theme = reference.path();
  current_context = "Applications";
  show_context();
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  for (int i = 0; i < names; ++i) {
    std::string picture = "big" + std::to_string(i) + ".png";
    drops.png(picture, 512, 512, 0x336699ff);
    add_replaced_row("org.example.App" + std::to_string(i) + ".png", drops.path(picture));
  }
  struct Seen {
    std::vector<std::string> texts;
    std::vector<double> fractions;
    // Called once when a bar is found and then each time its text is set; a repeated text is
    // skipped. The fraction is read at that same moment, so the test relies on the save setting
    // the fraction before the text. The other way round, the previous fraction would be paired
    // with the new count.
    void take(GtkProgressBar *bar)
    {
      const char *text = gtk_progress_bar_get_text(bar);
      if (texts.empty() || texts.back() != (text ? text : "")) {
        texts.push_back(text ? text : "");
        fractions.push_back(gtk_progress_bar_get_fraction(bar));
      }
    }
  } seen;
  /* the bar is found once it is there; from then on each of its texts is
     taken as it is set, however few turns the main loop gets meanwhile */
  guint sampler = g_timeout_add(
      1,
      [](gpointer data) -> gboolean {
        auto *seen = static_cast<Seen *>(data);
        for (GtkWidget *bar : status_children(GTK_TYPE_PROGRESS_BAR)) {
          // The sampler fires again and again, and the mark on the bar keeps the handler from
          // being connected twice.
          if (g_object_get_data(G_OBJECT(bar), "test-watched")) continue;
          g_object_set_data(G_OBJECT(bar), "test-watched", GINT_TO_POINTER(1));
          seen->take(GTK_PROGRESS_BAR(bar));
          g_signal_connect(bar, "notify::text",
                           G_CALLBACK(+[](GObject *bar, GParamSpec *, gpointer d) {
                             static_cast<Seen *>(d)->take(GTK_PROGRESS_BAR(bar));
                           }),
                           seen);
        }
        return TRUE;
      },
      &seen);
  std::string printed = save();
  // The timer and the handlers hold the address of a local variable, so both have to be gone
  // before the test returns.
  g_source_remove(sampler);
  for (GtkWidget *bar : status_children(GTK_TYPE_PROGRESS_BAR))
    g_signal_handlers_disconnect_by_data(bar, &seen);

  expect_saved(printed);
  /* 8 icons in 7 folders */
  ASSERT_FALSE(seen.texts.empty()) << "the save ran without showing its progress";
  std::regex counted("Saving ([0-9]+) of 56 files");
  // Starts below zero so that a first text of "Saving 0 of 56 files" is accepted. After that each
  // count has to be larger than the one before; numbers may be skipped but not repeated.
  int last = -1;
  for (size_t i = 0; i < seen.texts.size(); ++i) {
    std::smatch m;
    if (seen.texts[i].empty()) continue; /* the bar before the first file */
    ASSERT_TRUE(std::regex_match(seen.texts[i], m, counted)) << seen.texts[i];
    int done = std::stoi(m[1]);
    EXPECT_GT(done, last);
    // For 14 files written the bar has to stand at 14 / 56, a quarter, at the moment its text says
    // so.
    EXPECT_DOUBLE_EQ(seen.fractions[i], done / 56.0);
    last = done;
  }
  EXPECT_GT(seen.texts.size(), 2u) << "the bar moved while the save ran";
}

/* Method One makes a theme of its own: never inside the theme it is made
   from, nor in a folder that the desktop would take for that theme. */
TEST_F(WriterOneTest, TheNewThemeIsNeverSavedIntoTheThemeItComesFrom)
{
  drops.png("new.png", 64, 64);
  add_replaced_row("folder.png", drops.path("new.png"));
  GCharPtr theme_name(g_path_get_basename(theme.path().c_str()));
  TempDir elsewhere;
  // Gives the theme a second path with a different name, so a comparison of the paths as text
  // would not notice that they lead to the same folder.
  elsewhere.symlink("link-to-theme", theme.path());
  struct Case {
    const char *what;
    std::string destination;
    const char *refusal; /* empty: saved */
  } cases[] = {
      {"the theme itself", theme.path(), "cannot be saved into the theme it is made from"},
      {"a folder of the theme", theme.path("16x16"),
       "cannot be saved into the theme it is made from"},
      {"a link to the theme", elsewhere.path("link-to-theme"),
       "cannot be saved into the theme it is made from"},
      {"a folder of the theme's folder name", elsewhere.path(theme_name.get()),
       "needs a folder name other than"},
      {"a folder of its own", elsewhere.path("Mine"), ""},
  };
  std::string theme_before = tree_digest(theme.path());
  // One replaced row serves all the cases. A refused save leaves it unsaved, so the case that does
  // save comes last and still finds it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the bar of the case before, as the check below accepts exactly one warning.
    clear_messages();
    testing::internal::CaptureStdout();
    bool saved = save_method_one("Mine", theme.path(), c.destination);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(saved, *c.refusal == '\0');
    if (*c.refusal) {
      EXPECT_THAT(visible_bars(GTK_MESSAGE_WARNING), testing::ElementsAre(HasSubstr(c.refusal)));
      // The folder with the theme's name does not exist beforehand, so the refusal has to come
      // before any folder is made.
      EXPECT_FALSE(exists(elsewhere.path(theme_name.get())));
    } else {
      EXPECT_EQ(image_size(c.destination + "/16x16/places/folder.png"), std::make_pair(16, 16));
    }
    // Checked after every case, the successful one included: the reference must stay the same byte
    // for byte even when the new theme is written elsewhere.
    EXPECT_EQ(tree_digest(theme.path()), theme_before);
  }
}
