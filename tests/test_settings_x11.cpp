/* The settings file as the real program keeps it: one it cannot read is set
   aside whole, never written over with less; a relative XDG_CONFIG_HOME is
   not a folder of the working directory. */
#include <glib/gstdio.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/callbacks.h"
#include "util/glib_holders.h"
#include "app/settings.h"
#include "program.h"
#include "support.h"

using ::testing::HasSubstr;

namespace {

/* Every setting a user builds up over weeks, and one line no key file takes. */
const char LIVED_IN[] =
    "[ikonel]\n"
    "recent=/usr/share/icons/Adwaita|Places;\n"
    "zoom=150\n"
    "window_width=700\n"
    "window_height=520\n"
    "this line is no key\n"
    "[save 0123456789abcdef]\n"
    "reference=/usr/share/icons/Adwaita\n"
    "name=Mine\n"
    "folder=\n";

/* The window resized: the program remembers its size once the resize settles. */
void resize_main_window(const Program &program)
{
  XWindowId main = find_x_window("ikonel");
  ASSERT_NE(main, 0u) << program.err();
  ASSERT_TRUE(xdotool("windowsize --sync " + std::to_string(main) + " 640 480"));
}

bool exists(const std::string &path)
{
  struct stat st;
  return g_lstat(path.c_str(), &st) == 0;
}

TEST(SettingsX11, AFileThatCannotBeReadIsKeptAndNotWrittenOverWithLess)
{
  TempDir tmp;
  const std::string config = tmp.path("home/.config/ikonel");
  tmp.write_file("home/.config/ikonel/settings.ini", LIVED_IN);
  give_to_ordinary_user(tmp.path());
  const std::string before = tree_digest(tmp.path("home"));

  Program::Options options;
  options.env = {"HOME=" + tmp.path("home"), "XDG_CONFIG_HOME=" + tmp.path("home/.config"),
                 "XDG_DATA_HOME=" + tmp.path("home/.local/share")};
  options.as_ordinary_user = true;
  Program program(options);
  resize_main_window(program);
  ASSERT_TRUE(run_until(
      [&] {
        return read_file(config + "/settings.ini").find("window_height=480") != std::string::npos;
      },
      15000))
      << program.err();
  send_wm_delete(find_x_window("ikonel"));
  ASSERT_EQ(program.wait_exit(10000), 0);

  /* the old file, byte for byte, beside the new one that holds the size */
  EXPECT_EQ(read_file(config + "/settings.ini.unreadable"), LIVED_IN);
  EXPECT_THAT(read_file(config + "/settings.ini"), HasSubstr("window_width=640"));
  EXPECT_THAT(program.err(), HasSubstr("settings.ini.unreadable"));
  /* nothing else in the home folder changed */
  g_rename((config + "/settings.ini.unreadable").c_str(), (config + "/kept").c_str());
  g_unlink((config + "/settings.ini").c_str());
  g_rename((config + "/kept").c_str(), (config + "/settings.ini").c_str());
  EXPECT_EQ(tree_digest(tmp.path("home")), before);
}

TEST(SettingsX11, ARelativeConfigFolderIsIgnored)
{
  TempDir tmp;
  tmp.mkdir("home");
  tmp.mkdir("work");
  give_to_ordinary_user(tmp.path());
  Program::Options options;
  options.env = {"HOME=" + tmp.path("home"), "XDG_CONFIG_HOME=rel/config",
                 "XDG_DATA_HOME=" + tmp.path("home/.local/share")};
  options.cwd = tmp.path("work");
  options.as_ordinary_user = true;
  Program program(options);
  resize_main_window(program);
  ASSERT_TRUE(
      run_until([&] { return exists(tmp.path("home/.config/ikonel/settings.ini")); }, 15000))
      << program.err();
  EXPECT_FALSE(exists(tmp.path("work/rel")));
}

/* In the window: the bar that says so, and a file that cannot be set aside stays whole. */
class SettingsBarTest : public MainWindowTest {};

TEST_F(SettingsBarTest, TheBarSaysSoAndAFileThatCannotBeMovedIsLeftAlone)
{
  const std::string config = std::string(g_getenv("XDG_CONFIG_HOME")) + "/ikonel";
  g_mkdir_with_parents(config.c_str(), 0700);
  const std::string path = config + "/settings.ini";
  ASSERT_TRUE(g_file_set_contents(path.c_str(), LIVED_IN, -1, nullptr));
  /* the window as it starts on that file */
  g_signal_handlers_disconnect_by_func(mwindow, (gpointer)gtk_main_quit, nullptr);
  gtk_widget_destroy(mwindow);
  create_main_window();
  pump_events();
  std::vector<std::string> warnings = visible_bars(GTK_MESSAGE_WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("The settings could not be read"));
  EXPECT_THAT(warnings[0], HasSubstr("settings.ini.unreadable"));
  EXPECT_EQ(read_file(path + ".unreadable"), LIVED_IN);
  EXPECT_FALSE(settings_problem()) << "the file set aside is told of once";
  g_unlink((path + ".unreadable").c_str());
  take_logs();

  if (geteuid() == 0) GTEST_SKIP() << "root writes into a folder it may not write";
  ASSERT_TRUE(g_file_set_contents(path.c_str(), LIVED_IN, -1, nullptr));
  ASSERT_EQ(g_chmod(config.c_str(), 0500), 0);
  setting_set("window_width", "640");
  EXPECT_EQ(read_file(path), LIVED_IN);
  std::optional<SettingsProblem> problem = settings_problem();
  g_chmod(config.c_str(), 0700);
  take_logs();
  ASSERT_TRUE(problem);
  EXPECT_THAT(problem->headline, HasSubstr("nothing is remembered"));
  g_unlink(path.c_str());
}

}  // namespace
