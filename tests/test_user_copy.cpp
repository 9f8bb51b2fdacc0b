/* The user's copy of a theme the user cannot write: Method Two writes into
   it only when ikonel made it, keeps the user's own files in it as
   originals, and Restore never removes anything behind a copy that was
   swapped for a link.  Judged by the whole home folder before and after. */
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "app/callbacks.h"
#include "io/originals.h"
#include "io/user_dirs.h"
#include "support.h"
#include "util/glib_holders.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const char places_index[] =
    "[Icon Theme]\nName=Sys\nDirectories=16x16/places,48x48/places\n\n"
    "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n";

GtkWidget *restore_window()
{
  std::vector<GtkWidget *> found = toplevels_of_type(GTK_TYPE_DIALOG, "Restore Originals");
  return found.size() == 1 ? found[0] : nullptr;
}

/* A home folder of its own, and a theme Sys outside it that cannot be
   written: a read-only mount for root, a read-only folder otherwise. */
class UserCopyTest : public MainWindowTest {
 protected:
  TempDir root;
  const std::string home = root.path("home");
  const std::string copy = root.path("home/.local/share/icons/Sys");
  const std::string theme = root.path("sys/Sys");
  std::string saved_home = g_getenv("HOME"), saved_data = g_getenv("XDG_DATA_HOME");
  bool mounted = false;
  bool with_alias = false; /* folder-open, a link to folder in 48x48 */

  void SetUp() override
  {
    g_setenv("HOME", home.c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", root.path("home/.local/share").c_str(), TRUE);
    MainWindowTest::SetUp();
    root.mkdir("sys/Sys");
    if (geteuid() == 0) mounted = mount("tmpfs", theme.c_str(), "tmpfs", 0, "size=1m") == 0;
    for (const char *size : {"16", "48"})
      for (const char *icon : {"folder", "user-home"})
        root.png(std::string("sys/Sys/") + size + "x" + size + "/places/" + icon + ".png", 48, 48,
                 0x808080ff);
    root.write_file("sys/Sys/index.theme", places_index);
    if (with_alias) root.symlink("sys/Sys/48x48/places/folder-open.png", "folder.png");
    if (mounted)
      ASSERT_EQ(0, mount("tmpfs", theme.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr));
    else if (geteuid() == 0)
      GTEST_SKIP() << "no file system could be mounted here";
    else
      chmod(theme.c_str(), 0555);
    /* what a link put in place of the copy would lead to */
    root.png("home/Pictures/48x48/places/folder.png", 48, 48, 0xffff00ff);
    root.png("home/Pictures/holiday.png", 20, 20, 0x00ffffff);
    root.png("drops/red.png", 64, 64, 0xff0000ff);
  }
  void TearDown() override
  {
    MainWindowTest::TearDown();
    if (mounted) umount2(theme.c_str(), MNT_DETACH);
    chmod(theme.c_str(), 0755);
    g_setenv("HOME", saved_home.c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", saved_data.c_str(), TRUE);
  }

  /* Method Two's File > Save of icon replaced by the red picture. */
  void save(const char *icon)
  {
    show_context(theme, "Places");
    gtk_window_set_title(GTK_WINDOW(mwindow), "*ikonel-(Sys)");
    add_replaced_row(std::string(icon) + ".png", root.path("drops/red.png"));
    testing::internal::CaptureStdout();
    save_icons_two();
    testing::internal::GetCapturedStdout();
  }

  /* Restores everything through the window, as the user does. */
  void restore_all()
  {
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("menurestore")));
    run_until([] { return restore_window() != nullptr; });
    GtkWidget *window = restore_window();
    ASSERT_TRUE(window);
    gtk_button_clicked(GTK_BUTTON(find_widget(window, "restoreok")));
    ASSERT_TRUE(run_until([&] { return restore_window() == nullptr; }, 10000));
  }

  std::vector<std::string> bar_texts()
  {
    std::vector<std::string> out;
    for (const MessageBar &bar : message_bars()) out.push_back(bar.text);
    return out;
  }
};

struct CopyCase {
  const char *what;
  std::function<void(const TempDir &root)> put; /* what is there before the save */
  const char *said;
};

TEST_F(UserCopyTest, ACopyThatIkonelDidNotMakeIsNotWritten)
{
  const CopyCase cases[] = {
      {"a link to the pictures",
       [](const TempDir &r) { r.symlink("home/.local/share/icons/Sys", r.path("home/Pictures")); },
       "~/.local/share/icons/Sys is a link to ~/Pictures, not a copy made by ikonel: remove or "
       "rename it to save into your own copy."},
      {"a file", [](const TempDir &r) { r.write_file("home/.local/share/icons/Sys", "mine"); },
       "~/.local/share/icons/Sys is a file, not a copy made by ikonel: remove or rename it to save "
       "into your own copy."},
      {"a folder of the user's icons",
       [](const TempDir &r) {
         r.png("home/.local/share/icons/Sys/48x48/places/folder.png", 48, 48);
       },
       "~/.local/share/icons/Sys is a folder that ikonel did not make: rename it to save into your "
       "own copy."},
  };
  for (const CopyCase &c : cases) {
    SCOPED_TRACE(c.what);
    c.put(root);
    const std::string before = tree_digest(root.path());
    save("folder");
    EXPECT_EQ(before, tree_digest(root.path())) << "nothing is written anywhere";
    EXPECT_THAT(bar_texts(), ElementsAre(c.said));
    EXPECT_EQ("*ikonel-(Sys)", title());
    clear_messages();
    ASSERT_EQ(0, system(("rm -rf '" + copy + "'").c_str()));
  }
  /* with nothing there, the copy is made and written */
  save("folder");
  EXPECT_EQ(image_size(copy + "/48x48/places/folder.png"), std::make_pair(48, 48));
  EXPECT_FALSE(is_symlink(copy));
  EXPECT_EQ("ikonel-(Sys)", title());
}

TEST_F(UserCopyTest, TheUsersOwnIconsInTheCopyAreKeptAndComeBack)
{
  save("folder");
  ASSERT_EQ(image_size(copy + "/16x16/places/folder.png"), std::make_pair(16, 16));
  /* the user adds an icon of their own to the copy ikonel made */
  root.png("home/.local/share/icons/Sys/48x48/places/user-home.png", 48, 48, 0x0000ffff);
  root.png("home/.local/share/icons/Sys/48x48/places/mine.png", 48, 48, 0x0000ffff);
  const std::string own = read_file(copy + "/48x48/places/user-home.png");
  save("user-home");
  EXPECT_NE(own, read_file(copy + "/48x48/places/user-home.png"));

  restore_all();
  EXPECT_THAT(bar_texts(), ElementsAre(HasSubstr("Restored 2 icons")));
  EXPECT_EQ(own, read_file(copy + "/48x48/places/user-home.png")) << "put back, not removed";
  EXPECT_TRUE(g_file_test((copy + "/48x48/places/mine.png").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test((copy + "/48x48/places/folder.png").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test((copy + "/16x16").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(kept_themes().empty());
  /* the copy is still ikonel's to save into */
  clear_messages();
  save("folder");
  EXPECT_EQ("ikonel-(Sys)", title());
}

class UserCopyAliasTest : public UserCopyTest {
 protected:
  void SetUp() override
  {
    with_alias = true;
    UserCopyTest::SetUp();
  }
};

TEST_F(UserCopyAliasTest, AnIconTheCopyHoldsKeepsItsAliases)
{
  save("folder");
  ASSERT_EQ(image_size(copy + "/48x48/places/folder.png"), std::make_pair(48, 48));
  press_open_ok(theme, "Places");
  ASSERT_TRUE(run_until([] { return !context_loading(); }));
  EXPECT_THAT(icon_aliases_of("folder"), ElementsAre("folder-open"));
  EXPECT_EQ(copy + "/48x48/places/folder.png", shown_source("folder"))
      << "the picture the desktop shows";
}

TEST_F(UserCopyTest, RestoreRemovesNothingBehindACopySwappedForALink)
{
  save("folder");
  ASSERT_EQ(image_size(copy + "/48x48/places/folder.png"), std::make_pair(48, 48));
  ASSERT_EQ(0, system(("rm -rf '" + copy + "'").c_str()));
  root.symlink("home/.local/share/icons/Sys", home + "/Pictures");
  const std::string pictures = tree_digest(home + "/Pictures");

  restore_all();
  EXPECT_EQ(pictures, tree_digest(home + "/Pictures"));
  std::vector<std::string> bars = bar_texts();
  ASSERT_EQ(1u, bars.size());
  EXPECT_THAT(bars[0], HasSubstr("~/.local/share/icons/Sys is a link now, not the copy ikonel "
                                 "made: nothing behind it was removed."));
}

}  // namespace
