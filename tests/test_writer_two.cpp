/* Method Two: the replaced icons written over the theme's own files. */
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "app/callbacks.h"
#include "io/save_lock.h"
#include "io/store_files.h"
#include "io/user_dirs.h"
#include "recipe/records.h"
#include "support.h"
#include "util/glib_holders.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Four folders of one context: three Fixed at 16, 32 and 48, and a Scalable one whose Size is 48,
// which is why a PNG written for it is expected at 48x48. The tests put icons in some folders
// only, so a listed folder without the icon can be checked for staying without it.
const char places_index[] =
    "[Icon Theme]\nName=T\nDirectories=16x16/places,32x32/places,48x48/places,scalable/places\n\n"
    "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
    "[32x32/places]\nSize=32\nContext=Places\nType=Fixed\n\n"
    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
    "[scalable/places]\nSize=48\nContext=Places\nType=Scalable\n";

// Each test lays out a theme in one temporary folder and the replacement pictures in another, adds
// rows with add_replaced_row, calls save(), then checks the files, the title, the unsaved count
// and the message bars together. A save that succeeds is expected to drop the title's asterisk and
// bring the count to 0; a failed one keeps both.
class WriterTwoTest : public MainWindowTest {
 protected:
  // The title starts out marked as unsaved, so "ikonel-(T)" after a save proves that the save
  // removed the asterisk, and "*ikonel-(T)" that it did not.
  void SetUp() override
  {
    MainWindowTest::SetUp();
    current_context = "Places";
    show_context();
    gtk_window_set_title(GTK_WINDOW(mwindow), "*ikonel-(T)");
  }

  /* The theme folder in use, with the three-directory index. */
  void use_theme(const TempDir &dir)
  {
    // The theme is set before show_context() so that the view is made for this folder. Tests that
    // need another index, or none, set current_theme themselves instead of calling this.
    current_theme = dir.path();
    show_context();
    dir.write_index(places_index);
  }

  /* Runs the writer and returns what it printed. */
  /* Saves the theme and context the test set, as on view. */
  std::string save()
  {
    // The capture spans only save_icons_two(), so output of show_context() is not part of the
    // result. Googletest allows one stdout capture at a time, so the two calls must stay paired.
    show_context();
    testing::internal::CaptureStdout();
    save_icons_two();
    return testing::internal::GetCapturedStdout();
  }

  // The theme folder is the one written into; drops holds the pictures that rows name as
  // replacements, kept apart so that they never count as files of the theme.
  TempDir theme;
  TempDir drops;
};

// One replacement picture, with its own size in w and h, and the sizes expected of the PNGs
// written from it into the 16 and 48 folders.
struct ReplacementCase {
  const char *what;
  bool svg;
  int w, h;
  std::pair<int, int> at16, at48;
};

TEST_F(WriterTwoTest, RewritesExistingFilesOfEveryDirectoryAtItsSize)
{
  // The picture is fitted into the folder's square with its proportions kept: 100x50 is scaled by
  // 16/100 to 16x8 and by 48/100 to 48x24, while 64x64 fills the square.
  const ReplacementCase cases[] = {
      {"square PNG", false, 64, 64, {16, 16}, {48, 48}},
      {"wide PNG", false, 100, 50, {16, 8}, {48, 24}},
      {"SVG", true, 64, 64, {16, 16}, {48, 48}},
  };
  for (const ReplacementCase &c : cases) {
    SCOPED_TRACE(c.what);
    // These hide the fixture's folders of the same names, so each case starts from files that no
    // earlier case has rewritten.
    TempDir theme, drops;
    use_theme(theme);
    theme.png("16x16/places/folder.png", 16, 16);
    theme.png("48x48/places/folder.png", 48, 48);
    theme.svg("scalable/places/folder.svg", 48, 48);
    theme.png("32x32/places/other.png", 32, 32);
    // A mode unlike the usual 0644 of a new file, so the check of the bits below would notice a
    // file put in place without taking over the old one's mode.
    chmod(theme.path("16x16/places/folder.png").c_str(), 0640);
    std::string old_svg = read_file(theme.path("scalable/places/folder.svg"));
    std::string repl = drops.path(c.svg ? "new.svg" : "new.png");
    if (c.svg)
      drops.svg("new.svg", c.w, c.h, "#00ff00");
    else
      drops.png("new.png", c.w, c.h, 0x00ff00ff);
    // The window and its rows outlive a pass of the loop; without clearing, the previous case's
    // row, with a path in a deleted folder, would be saved again.
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    add_replaced_row("folder.png", repl);
    // An empty path is a row with no replacement. It must not count in "Saved 1 icon", and its
    // 32x32 file must stay as it is.
    add_replaced_row("other.png", "");
    // The save of the previous case has removed the asterisk, so it is put back for the check of
    // the title to mean anything.
    gtk_window_set_title(GTK_WINDOW(mwindow), "*ikonel-(T)");

    std::string out = save();

    EXPECT_EQ(image_size(theme.path("16x16/places/folder.png")), c.at16);
    EXPECT_EQ(image_size(theme.path("48x48/places/folder.png")), c.at48);
    struct stat st;
    ASSERT_EQ(stat(theme.path("16x16/places/folder.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's permission bits stay";
    // An SVG reaches all three files: two PNGs drawn at their sizes and the scalable file copied
    // byte for byte. A PNG reaches only the two PNGs; the SVG stays, is named on stdout and is
    // counted as kept in the bar.
    if (c.svg) {
      EXPECT_EQ(read_file(theme.path("scalable/places/folder.svg")), read_file(repl));
      EXPECT_EQ(out, "");
      EXPECT_EQ(visible_bars(GTK_MESSAGE_INFO),
                std::vector<std::string>{"Saved 1 icon: 3 files in " + theme.path()});
    } else {
      EXPECT_EQ(read_file(theme.path("scalable/places/folder.svg")), old_svg);
      EXPECT_EQ(out, "*.svg type icon needs *.svg type icon for replacement\n");
      EXPECT_EQ(visible_bars(GTK_MESSAGE_INFO),
                std::vector<std::string>{"Saved 1 icon: 2 files in " + theme.path() +
                                         "; 1 SVG file kept: an SVG is replaced only by an SVG"});
    }
    EXPECT_FALSE(g_file_test(theme.path("32x32/places/folder.png").c_str(), G_FILE_TEST_EXISTS))
        << "a folder without the icon gets none";
    EXPECT_EQ(image_size(theme.path("32x32/places/other.png")), std::make_pair(32, 32));
    // The folder began with folder.png alone, and g_dir_read_name leaves out "." and "..", so a
    // second entry could only be something the save left behind.
    GDirPtr dir(g_dir_open(theme.path("16x16/places").c_str(), 0, nullptr));
    int entries = 0;
    while (g_dir_read_name(dir.get())) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left";
    EXPECT_EQ(title(), "ikonel-(T)");
    EXPECT_EQ(unsaved_count(), 0);
    EXPECT_TRUE(visible_bars(GTK_MESSAGE_ERROR).empty());
    /* the bars of one case are not those of the next */
    GList *children = gtk_container_get_children(GTK_CONTAINER(registered("messagearea")));
    // Hiding is enough, as the checks ask for visible bars. The list belongs to the caller but the
    // widgets belong to the container, so only the list is freed.
    for (GList *l = children; l; l = l->next)
      if (GTK_IS_INFO_BAR(l->data)) gtk_widget_hide(GTK_WIDGET(l->data));
    g_list_free(children);
  }
}

/* An icon's name keeps every dot but its suffix's. */
TEST_F(WriterTwoTest, NamesWithSeveralDotsAreWrittenUnderTheirWholeName)
{
  use_theme(theme);
  // Cutting at the first dot would turn "org.gnome.Usage" into "org". The last name ends in
  // ".symbolic" once ".png" is taken off, and that part must survive too.
  const char *names[] = {"org.gnome.Usage", "application-vnd.adobe.flash.movie",
                         "folder-symbolic.symbolic"};
  for (const char *name : names) {
    theme.png(std::string("16x16/places/") + name + ".png", 16, 16, 0x112233ff);
    theme.png(std::string("48x48/places/") + name + ".png", 48, 48, 0x112233ff);
    drops.png(std::string(name) + ".png", 64, 64, 0x00ff00ff);
    add_replaced_row(std::string(name) + ".png", drops.path(std::string(name) + ".png"));
  }
  // A decoy under the shortened name, in one folder only: a wrong cut would recolour it here, or
  // create an org.png in the 48 folder, and the last checks look for both.
  theme.png("16x16/places/org.png", 16, 16, 0x112233ff);

  save();

  for (const char *name : names)
    for (const char *dir : {"16x16/places/", "48x48/places/"}) {
      SCOPED_TRACE(std::string(dir) + name);
      EXPECT_EQ(first_pixel(theme.path(std::string(dir) + name + ".png")), 0x00ff00ffu);
    }
  EXPECT_EQ(first_pixel(theme.path("16x16/places/org.png")), 0x112233ffu);
  EXPECT_FALSE(g_file_test(theme.path("48x48/places/org.png").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(title(), "ikonel-(T)");
}

/* A saved icon is no longer unsaved: saving again writes nothing, even over
   a file changed since. */
TEST_F(WriterTwoTest, ASecondSaveWritesNothingOnceEveryIconIsSaved)
{
  use_theme(theme);
  theme.png("48x48/places/folder.png", 48, 48, 0x112233ff);
  drops.png("new.png", 64, 64, 0x00ff00ff);
  add_replaced_row("folder.png", drops.path("new.png"));
  save();
  ASSERT_EQ(first_pixel(theme.path("48x48/places/folder.png")), 0x00ff00ffu);
  ASSERT_EQ(unsaved_count(), 0);

  // A third colour, neither the first icon's nor the replacement's. The row is still in the list,
  // so a save that wrote it again would turn the file green and differ from the bytes read here.
  theme.png("48x48/places/folder.png", 48, 48, 0x445566ff);
  std::string before = read_file(theme.path("48x48/places/folder.png"));
  EXPECT_EQ(save(), "");
  EXPECT_EQ(read_file(theme.path("48x48/places/folder.png")), before);
  EXPECT_EQ(title(), "ikonel-(T)");
}

/* Another save of the theme (another window, the command line) holds its
   lock: Save is refused with the one sentence, writes nothing and keeps the
   icons unsaved; once it ends the save goes through. */
TEST_F(WriterTwoTest, ASaveOfTheThemeElsewhereRefusesThisOne)
{
  use_theme(theme);
  theme.png("48x48/places/folder.png", 48, 48, 0x112233ff);
  drops.png("new.png", 64, 64, 0x00ff00ff);
  add_replaced_row("folder.png", drops.path("new.png"));
  const std::string before = tree_digest(theme.path());
  std::string refusal;
  // The added "/." spells the same folder with a different text, so the refusal also shows that
  // the lock goes by the folder and not by the string given for it.
  std::unique_ptr<SaveLock> other = SaveLock::take(theme.path() + "/.", 0, refusal);
  // Without the lock held the save below would simply succeed, so there is no use in going on.
  ASSERT_TRUE(other);
  save();
  EXPECT_EQ(tree_digest(theme.path()), before);
  std::vector<std::string> said = visible_bars(GTK_MESSAGE_WARNING);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], ::testing::StartsWith("Another save into "));
  EXPECT_THAT(said[0], ::testing::HasSubstr("try again when it ends"));
  EXPECT_EQ(unsaved_count(), 1) << "the icon is still unsaved";

  // Destroying the holder releases the lock. No row is added again: the one refused before must
  // still be pending and be written now.
  other.reset();
  save();
  EXPECT_EQ(first_pixel(theme.path("48x48/places/folder.png")), 0x00ff00ffu);
  EXPECT_EQ(unsaved_count(), 0);
}

/* The icon cache is rebuilt while the window goes on: a tool that hangs holds
   back no save's report, and no second save runs under it; once it ends, a
   failure is added to the report and saving goes on. */
TEST_F(WriterTwoTest, AHangingCacheToolHoldsNothingBackAndNoSaveRunsUnderIt)
{
  use_theme(theme);
  theme.png("48x48/places/folder.png", 48, 48, 0x112233ff);
  const std::string cache_command =
      "gtk-update-icon-cache --force --quiet --index-only '" + theme.path() + "'";
  // The real tool gives the theme a cache before the save, and must run before PATH is changed.
  // The quotes keep the path one word for the shell that system() starts.
  ASSERT_EQ(0, system(cache_command.c_str()));
  TempDir tools;
  const std::string started = tools.path("started");
  // The script appends its process id and then becomes sleep through exec, which keeps that id, so
  // killing it ends the sleeping process itself. Appending gives one line for each run, which the
  // last check counts.
  tools.write_file("gtk-update-icon-cache",
                   "#!/bin/sh\necho $$ >> '" + started + "'\nexec sleep 300\n");
  chmod(tools.path("gtk-update-icon-cache").c_str(), 0755);
  // Copied into a string, since the pointer from g_getenv may no longer be valid once g_setenv has
  // changed the variable.
  const std::string old_path = g_getenv("PATH");
  // The fake's folder goes in front, so it is found before the real tool while every other program
  // is still found.
  g_setenv("PATH", (tools.path() + ":" + old_path).c_str(), TRUE);

  drops.png("green.png", 64, 64, 0x00ff00ffu);
  drops.png("blue.png", 64, 64, 0x0000ffffu);
  add_replaced_row("folder.png", drops.path("green.png"));
  save();
  /* the save is over and reported while the tool runs */
  EXPECT_EQ(first_pixel(theme.path("48x48/places/folder.png")), 0x00ff00ffu);
  std::vector<MessageBar> bars = message_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].type, GTK_MESSAGE_INFO);
  EXPECT_THAT(bars[0].text, HasSubstr("Saved 1 icon"));
  // The tool starts on its own time, so the test waits for its id to be written; the kill further
  // down needs it. The events pumped after that show the window stays busy for as long as the tool
  // runs.
  ASSERT_TRUE(run_until([&] { return !read_file(started).empty(); }));
  pump_events();
  EXPECT_TRUE(is_busy());

  /* a second save is refused, and says why */
  add_replaced_row("folder.png", drops.path("blue.png"));
  // The file must stay green, and the refusal must take the place of the first report, as just one
  // bar is expected.
  save();
  EXPECT_EQ(first_pixel(theme.path("48x48/places/folder.png")), 0x00ff00ffu);
  bars = message_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_THAT(bars[0].text,
              HasSubstr("The icon cache is being refreshed: try again when it ends."));

  // g_strstrip trims the newline in place and returns the same pointer, so the holder owns the
  // copy made by g_strdup.
  GCharPtr pid(g_strstrip(g_strdup(read_file(started).c_str())));
  // Death by a signal is the tool's failure here. The report must then turn from information to a
  // warning and still say that the icon was saved, as only the cache is out of date.
  ASSERT_EQ(0, kill(atoi(pid.get()), SIGKILL));
  ASSERT_TRUE(run_until([] { return !is_busy(); }));
  bars = message_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].type, GTK_MESSAGE_WARNING);
  EXPECT_THAT(bars[0].text, HasSubstr("Saved 1 icon"));
  EXPECT_THAT(bars[0].text, HasSubstr("Programs that run now may show the old icons: "));

  /* with the real tool again the refused save goes through */
  g_setenv("PATH", old_path.c_str(), TRUE);
  save();
  EXPECT_EQ(first_pixel(theme.path("48x48/places/folder.png")), 0x0000ffffu);
  ASSERT_TRUE(run_until([] { return !is_busy(); }));
  EXPECT_EQ(message_bars().at(0).type, GTK_MESSAGE_INFO);
  // The first newline is also the last character, so the file holds one line: neither the refused
  // save nor the one after PATH was restored started the fake.
  EXPECT_EQ(read_file(started).find('\n'), read_file(started).size() - 1)
      << "the tool ran once under the fake name";
}

// Three rows and two folders of the context make six files to write. A loop that stopped at the
// first row or the first folder would leave some of them at 8x8.
TEST_F(WriterTwoTest, EveryMatchingRecordTakesEveryReplacedRow)
{
  current_theme = theme.path();
  show_context();
  theme.write_index(
      "[Icon Theme]\nDirectories=16x16/places,16x16/apps,24x24/places\n\n"
      "[16x16/places]\nSize=16\nContext=Places\n\n"
      "[16x16/apps]\nSize=16\nContext=Applications\n\n"
      "[24x24/places]\nSize=24\nContext=Places\n");
  const char *names[] = {"a", "b", "c"};
  for (const char *n : names) {
    // 8x8 is the size of no folder in the index, so a file left alone can be told from one that
    // was rewritten.
    for (const char *d : {"16x16/places", "16x16/apps", "24x24/places"})
      theme.png(std::string(d) + "/" + n + ".png", 8, 8);
    drops.png(std::string(n) + ".png", 64, 64);
    add_replaced_row(std::string(n) + ".png", drops.path(std::string(n) + ".png"));
  }

  save();

  for (const char *n : names) {
    SCOPED_TRACE(n);
    EXPECT_EQ(image_size(theme.path(std::string("16x16/places/") + n + ".png")),
              std::make_pair(16, 16));
    EXPECT_EQ(image_size(theme.path(std::string("24x24/places/") + n + ".png")),
              std::make_pair(24, 24));
    EXPECT_EQ(image_size(theme.path(std::string("16x16/apps/") + n + ".png")), std::make_pair(8, 8))
        << "another context is left alone";
  }
}

/* Installed themes link icons of one context into another; replacing the
   link's name must not change the icon it points at. */
TEST_F(WriterTwoTest, ALinkAtTheNameIsReplacedAndItsTargetKept)
{
  current_theme = theme.path();
  current_context = "Actions";
  show_context();
  // scalable/places is not listed: its SVG is there only as the target of a link.
  theme.write_index(
      "[Icon Theme]\nDirectories=16x16/actions,16x16/places,scalable/actions\n\n"
      "[16x16/actions]\nSize=16\nContext=Actions\n\n"
      "[16x16/places]\nSize=16\nContext=Places\n\n"
      "[scalable/actions]\nSize=48\nContext=Actions\n");
  theme.png("16x16/places/folder.png", 16, 16, 0x123456ff);
  theme.svg("scalable/places/folder.svg", 48, 48);
  // The targets are relative to the link's own folder, so go.png in 16x16/actions leads to
  // 16x16/places/folder.png.
  theme.symlink("16x16/actions/go.png", "../places/folder.png");
  theme.symlink("scalable/actions/go.svg", "../places/folder.svg");
  // Opening the link's name for writing would follow it and change these bytes, so they are
  // compared after each pass.
  std::string png_before = read_file(theme.path("16x16/places/folder.png"));
  std::string svg_before = read_file(theme.path("scalable/places/folder.svg"));

  // The PNG pass replaces the PNG link but leaves the SVG one, since a PNG does not replace an
  // SVG. The scalable link is therefore checked only after the SVG pass; by then go.png is a plain
  // file and is written again from the SVG.
  for (bool svg : {false, true}) {
    SCOPED_TRACE(svg ? "SVG replacement" : "PNG replacement");
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    std::string repl = drops.path(svg ? "go.svg" : "go.png");
    if (svg)
      drops.svg("go.svg", 32, 32, "#ff00ff");
    else
      drops.png("go.png", 32, 32, 0xff00ffff);
    add_replaced_row("go.png", repl);
    gtk_window_set_title(GTK_WINDOW(mwindow), "*ikonel-(T)");
    save();

    EXPECT_EQ(read_file(theme.path("16x16/places/folder.png")), png_before);
    EXPECT_EQ(read_file(theme.path("scalable/places/folder.svg")), svg_before);
    EXPECT_FALSE(is_symlink(theme.path("16x16/actions/go.png")));
    EXPECT_EQ(image_size(theme.path("16x16/actions/go.png")), std::make_pair(16, 16));
  }
  EXPECT_FALSE(is_symlink(theme.path("scalable/actions/go.svg")));
  EXPECT_EQ(read_file(theme.path("scalable/actions/go.svg")), read_file(drops.path("go.svg")));
}

TEST_F(WriterTwoTest, AReplacementThatNoLongerLoadsKeepsTheMarker)
{
  use_theme(theme);
  theme.png("16x16/places/folder.png", 16, 16, 0x112233ff);
  theme.png("48x48/places/folder.png", 48, 48, 0x112233ff);
  std::string before = read_file(theme.path("48x48/places/folder.png"));
  // No picture is ever made at this path, as if it had been deleted after it was chosen.
  add_replaced_row("folder.png", drops.path("deleted.png"));

  EXPECT_EQ(save(), "");

  EXPECT_EQ(read_file(theme.path("48x48/places/folder.png")), before);
  EXPECT_EQ(title(), "*ikonel-(T)");
  EXPECT_EQ(unsaved_count(), 1);
  std::vector<std::string> errors = visible_bars(GTK_MESSAGE_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  // The icon fails in two folders: the headline counts one icon, and each of the two files gets a
  // line of its own.
  EXPECT_THAT(errors[0], HasSubstr("1 icon could not be saved\n"))
      << "icons are counted, not files";
  EXPECT_THAT(errors[0], HasSubstr(theme.path("16x16/places/folder.png") + ": "));
  EXPECT_THAT(errors[0], HasSubstr(theme.path("48x48/places/folder.png") + ": "));
}

// The theme folder has no index.theme at all. The picture named by the row does not exist either,
// but the one failure expected is that of the index.
TEST_F(WriterTwoTest, AnUnreadableIndexKeepsTheMarker)
{
  current_theme = theme.path();
  show_context();
  add_replaced_row("folder.png", drops.path("x.png"));

  save();

  EXPECT_EQ(title(), "*ikonel-(T)");
  EXPECT_EQ(unsaved_count(), 1);
  EXPECT_THAT(visible_bars(GTK_MESSAGE_ERROR),
              testing::ElementsAre(testing::AllOf(HasSubstr("1 icon could not be saved\nfolder: "),
                                                  HasSubstr(theme.path("index.theme")))))
      << "one failure, one bar";
}

/* Saved means the desktop shows the picture: a theme without a folder of the
   context cannot show it anywhere. */
TEST_F(WriterTwoTest, AnIndexWithoutFoldersOfTheContextKeepsTheMarker)
{
  current_theme = theme.path();
  show_context();
  // The index can be read but lists no directories, so the save has nowhere to write and must
  // report that rather than succeed with no files.
  theme.write_index("[Icon Theme]\nName=T\n");
  add_replaced_row("folder.png", drops.path("x.png"));

  save();

  EXPECT_EQ(title(), "*ikonel-(T)");
  EXPECT_THAT(visible_bars(GTK_MESSAGE_ERROR),
              testing::ElementsAre(HasSubstr("the theme lists no folder of the context Places")));
}

TEST_F(WriterTwoTest, AFailedCopyIsAFailureAndTheOtherFoldersAreWritten)
{
  use_theme(theme);
  /* a folder at the icon's name takes no file, whoever runs the test */
  theme.mkdir("16x16/places/folder.svg");
  theme.png("48x48/places/folder.png", 48, 48, 0x112233ff);
  // An SVG goes unchanged to an SVG name, which the folder above blocks, and is drawn as a PNG for
  // the 48 folder. One failure must not stop the other write, yet the icon as a whole stays
  // unsaved.
  drops.svg("new.svg", 32, 32);
  add_replaced_row("folder.png", drops.path("new.svg"));

  save();

  EXPECT_EQ(image_size(theme.path("48x48/places/folder.png")), std::make_pair(48, 48));
  EXPECT_NE(first_pixel(theme.path("48x48/places/folder.png")), 0x112233ffu);
  EXPECT_EQ(title(), "*ikonel-(T)");
  EXPECT_EQ(unsaved_count(), 1);
  EXPECT_THAT(visible_bars(GTK_MESSAGE_ERROR),
              testing::ElementsAre(HasSubstr(theme.path("16x16/places/folder.svg") + ": ")));
}

/* The record for --reapply is made beside the save: a save that fails
   leaves the record as it was, one that succeeds records its pictures (a
   name met before too) and a stamp of the theme as the save left it. */
TEST_F(WriterTwoTest, OnlyASaveThatSucceedsChangesItsRecord)
{
  use_theme(theme);
  for (const char *dir : {"16x16/places/", "48x48/places/"}) {
    theme.png(std::string(dir) + "folder.png", 16, 16, 0x112233ff);
    theme.png(std::string(dir) + "user-home.png", 16, 16, 0x112233ff);
  }
  // Two pictures with the same file name in different folders: the record has to keep them apart,
  // and the colour, green or blue, tells which one it holds.
  drops.png("first/new.png", 64, 64, 0x00ff00ff);
  drops.png("second/new.png", 64, 64, 0x0000ffff);
  const std::string recipes = user_data_folder() + "/ikonel/recipes";
  /* the theme's state recorded is the one a save that succeeds leaves */
  auto recorded_colour = [&](ThemeChange since) {
    // Gives the colour of the one recorded picture. With any other number of records or
    // replacements it gives 0, which equals neither green nor blue, so the caller's check fails.
    RecordedRecipes found = recorded_recipes();
    EXPECT_EQ(found.skipped, 0) << found.first_problem;
    if (found.records.size() != 1 || found.records[0].recipe.replaces.size() != 1) return 0u;
    EXPECT_EQ(theme_changed_since(found.records[0]), since);
    return first_pixel(found.records[0].recipe.replaces[0].second);
  };

  add_replaced_row("folder.png", drops.path("first/new.png"));
  save();
  ASSERT_TRUE(visible_bars(GTK_MESSAGE_ERROR).empty());
  EXPECT_EQ(recorded_colour(ThemeChange::Unchanged), 0x00ff00ffu);
  // The digest covers the whole folder of recipes, so a stray picture left by the failing save
  // would show as well as a changed record.
  const std::string before = tree_digest(recipes);

  /* the second save fails in one folder: its picture of the same name is not recorded */
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  add_replaced_row("folder.png", drops.path("second/new.png"));
  add_replaced_row("user-home.png", drops.path("first/new.png"));
  // The file gives way to a folder of the same name, which no PNG can replace; user-home then
  // fails at 16x16.
  unlink(theme.path("16x16/places/user-home.png").c_str());
  theme.mkdir("16x16/places/user-home.png");
  save();
  ASSERT_EQ(visible_bars(GTK_MESSAGE_ERROR).size(), 1u);
  EXPECT_EQ(tree_digest(recipes), before);
  // The theme itself has changed since the stamp was made, while the record still names the green
  // picture of the first save.
  EXPECT_EQ(recorded_colour(ThemeChange::Changed), 0x00ff00ffu);

  // With the obstacle gone and only folder.png in the list, the same blue picture can now be saved
  // and recorded.
  rmdir(theme.path("16x16/places/user-home.png").c_str());
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  add_replaced_row("folder.png", drops.path("second/new.png"));
  save();
  EXPECT_EQ(recorded_colour(ThemeChange::Unchanged), 0x0000ffffu);
  std::vector<std::string> pictures;
  GDirPtr dir(g_dir_open(
      dirname_of(recorded_recipes().records.at(0).recipe.replaces[0].second).c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) pictures.push_back(name);
  // The green picture must be gone from the record's folder, or each further save would leave one
  // more file there.
  EXPECT_EQ(pictures.size(), 1u) << "the picture no longer recorded is not kept";
}

/* A tmpfs of our own, for folders that must be read-only or full whoever runs
   the test; mounting needs root. */
class ScratchMount {
 public:
  // The check for root comes first, so mount is not even tried without it. A failure of either
  // kind just leaves mounted() false, and the test skips itself.
  explicit ScratchMount(const std::string &where, const char *options) : where_(where)
  {
    mounted_ = geteuid() == 0 && mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
  }
  // The mount has to go before the temporary folder under it is removed. Tests declare it as a
  // local while that folder belongs to the fixture, so it is destroyed first; MNT_DETACH detaches
  // it even if something there is still in use.
  ~ScratchMount()
  {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Root passes over permission bits, so chmod would not stop the writes of a test run as root; a
  // read-only mount does. Files of the theme have to be in place before this call.
  bool remount_read_only()
  {
    return mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string where_;
  bool mounted_ = false;
};

/* A theme the user cannot write gets the replacements in the user's own
   overlay of it, in every folder that has the icon, and is left untouched. */
TEST_F(WriterTwoTest, AReadOnlyThemeGetsTheReplacementsInTheUsersOverlay)
{
  if (geteuid() != 0) GTEST_SKIP() << "a read-only theme is a read-only mount here";
  theme.mkdir("Sys");
  // The folder's name matters: the overlay is looked for under icons/Sys in the user's data
  // folder.
  ScratchMount scratch(theme.path("Sys"), "size=1m");
  if (!scratch.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here";
  std::string root = theme.path("Sys");
  current_theme = root;
  show_context();
  g_file_set_contents((root + "/index.theme").c_str(), places_index, -1, nullptr);
  // The pictures are made in an ordinary temporary folder and copied by their bytes, because the
  // theme's root here is the mount and not the top of a TempDir.
  TempDir made;
  made.png("16x16/places/folder.png", 16, 16, 0x445566ff);
  made.svg("scalable/places/folder.svg", 48, 48);
  made.mkdir("32x32/places");
  for (const char *rel : {"16x16/places/folder.png", "scalable/places/folder.svg"}) {
    // Everything up to the last slash is the folder to make: root/16x16/places for
    // root/16x16/places/folder.png.
    g_mkdir_with_parents((root + "/" + rel).substr(0, (root + "/" + rel).rfind('/')).c_str(), 0755);
    std::string bytes = read_file(made.path(rel));
    g_file_set_contents((root + "/" + rel).c_str(), bytes.data(), bytes.size(), nullptr);
  }
  // Listed in the index but left empty, so that the overlay can be checked for not gaining this
  // folder.
  g_mkdir_with_parents((root + "/32x32/places").c_str(), 0755);
  std::string png_before = read_file(root + "/16x16/places/folder.png");
  ASSERT_TRUE(scratch.remount_read_only());
  drops.png("new.png", 64, 64, 0x00ff00ff);
  add_replaced_row("folder.png", drops.path("new.png"));

  std::string out = save();

  std::string overlay = std::string(g_get_user_data_dir()) + "/icons/Sys";
  EXPECT_EQ(read_file(root + "/16x16/places/folder.png"), png_before);
  EXPECT_EQ(image_size(overlay + "/16x16/places/folder.png"), std::make_pair(16, 16));
  // The theme's own SVG is not touched, so the PNG does not have to match its type: it goes beside
  // it in the overlay as folder.png, at the scalable folder's Size of 48.
  EXPECT_EQ(image_size(overlay + "/scalable/places/folder.png"), std::make_pair(48, 48))
      << "the overlay may hold a PNG where the theme has an SVG";
  EXPECT_FALSE(g_file_test((overlay + "/32x32/places").c_str(), G_FILE_TEST_EXISTS))
      << "a folder without the icon gets none";
  EXPECT_EQ(title(), "ikonel-(T)");
  EXPECT_THAT(visible_bars(GTK_MESSAGE_INFO),
              testing::ElementsAre(HasSubstr("the theme's folder cannot be written")));
}

/* A disk that fills up while the new PNG is written leaves the old icon whole. */
TEST_F(WriterTwoTest, AnInterruptedSaveLeavesTheOldIconWhole)
{
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  theme.mkdir("mnt");
  // The 96 KiB have to hold the index and the old icon but not the new one.
  ScratchMount scratch(theme.path("mnt"), "size=96k");
  if (!scratch.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here";
  std::string root = theme.path("mnt");
  current_theme = root;
  show_context();
  g_file_set_contents((root + "/index.theme").c_str(),
                      "[Icon Theme]\nDirectories=256x256/places\n\n"
                      "[256x256/places]\nSize=256\nContext=Places\n",
                      -1, nullptr);
  g_mkdir_with_parents((root + "/256x256/places").c_str(), 0755);
  std::string icon = root + "/256x256/places/folder.png";
  {
    // One flat colour compresses to a small file, so the old icon fits on the small disk.
    GObjectPtr<GdkPixbuf> p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 256, 256));
    gdk_pixbuf_fill(p.get(), 0x445566ff);
    gdk_pixbuf_save(p.get(), icon.c_str(), "png", nullptr, nullptr);
  }
  std::string before = read_file(icon);
  /* noise does not compress: its PNG needs about 256 KiB, more than the disk has */
  GObjectPtr<GdkPixbuf> noise(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 256, 256));
  // 256 rows of 256 pixels at 4 bytes are 262144 bytes, and the loop covers whole rows by their
  // stride. The fixed seed gives the same picture on every run.
  guchar *pixels = gdk_pixbuf_get_pixels(noise.get());
  GRand *rand = g_rand_new_with_seed(7);
  for (int i = 0; i < 256 * gdk_pixbuf_get_rowstride(noise.get()); ++i)
    pixels[i] = g_rand_int(rand) & 0xff;
  g_rand_free(rand);
  // Saved in drops, outside the small mount, so the picture is complete and only writing the icon
  // can run out of space.
  ASSERT_TRUE(
      gdk_pixbuf_save(noise.get(), drops.path("noise.png").c_str(), "png", nullptr, nullptr));
  add_replaced_row("folder.png", drops.path("noise.png"));

  save();

  EXPECT_EQ(read_file(icon), before);
  GDirPtr dir(g_dir_open((root + "/256x256/places").c_str(), 0, nullptr));
  std::vector<std::string> entries;
  while (const char *name = g_dir_read_name(dir.get())) entries.push_back(name);
  // Comparing the names, not just their number, shows that the entry left is the icon and not a
  // partly written file.
  EXPECT_EQ(entries, std::vector<std::string>{"folder.png"}) << "the temporary file is gone";
  EXPECT_EQ(title(), "*ikonel-(T)");
  EXPECT_EQ(unsaved_count(), 1);
  EXPECT_THAT(visible_bars(GTK_MESSAGE_ERROR),
              testing::ElementsAre(HasSubstr("No space left on device")));
}

}  // namespace
