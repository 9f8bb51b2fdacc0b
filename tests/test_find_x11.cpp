/* Finding and replacing an icon with the keyboard alone, in the real program,
   judged by what a desktop program sees afterwards. */
#include <gmock/gmock.h>
#include <unistd.h>

#include "program.h"
#include "support.h"

namespace {

const char *fixture_index =
    "[Icon Theme]\n"
    "Name=Fixture\n"
    "Directories=16x16/places,48x48/places,scalable/places\n"
    "\n"
    "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
    "[scalable/places]\nSize=48\nMinSize=8\nMaxSize=512\nContext=Places\nType=Scalable\n";

const int many = 120;

}  // namespace

TEST(FindX11, AnIconIsFoundByTypingReplacedThroughTheChooserAndSavedWithKeysAlone)
{
  TempDir tmp;
  const std::string home = tmp.path("home");
  const std::string theme = tmp.path("home/.icons/Fixture");
  tmp.write_file("home/.icons/Fixture/index.theme", fixture_index);
  /* more icons than a window shows, the one looked for among the last */
  for (int i = 0; i < many; i++) {
    char name[32];
    g_snprintf(name, sizeof name, "folder-%03d", i);
    for (int size : {16, 48})
      tmp.png("home/.icons/Fixture/" + std::to_string(size) + "x" + std::to_string(size) +
                  "/places/" + name + ".png",
              size, size, 0x808080ff);
  }
  for (int size : {16, 48})
    tmp.png("home/.icons/Fixture/" + std::to_string(size) + "x" + std::to_string(size) +
                "/places/user-home.png",
            size, size, 0x404040ff);
  tmp.svg("home/.icons/Fixture/scalable/places/user-home.svg", 48, 48, "#404040");
  /* the icon the theme list shows beside the theme's name */
  tmp.png("home/.icons/Fixture/48x48/places/folder.png", 48, 48, 0x808080ff);
  tmp.mkdir("home/.local/share");
  tmp.png("pictures/red.png", 64, 64, 0xff0000ff);
  tmp.mkdir("work");
  give_to_ordinary_user(tmp.path());
  const std::string svg_before = read_file(theme + "/scalable/places/user-home.svg");
  const std::string other_before = read_file(theme + "/48x48/places/folder-119.png");

  const std::vector<std::string> env = {"HOME=" + home, "XDG_DATA_DIRS=/usr/share"};
  const std::vector<std::string> before = desktop_shows(env, "Fixture", "user-home", {16, 48, 96});
  ASSERT_EQ(before.size(), 3u);
  for (const std::string &line : before) ASSERT_THAT(line, ::testing::EndsWith(" 404040"));

  Program::Options options;
  options.env = {"HOME=" + home};
  options.cwd = tmp.path("work");
  options.as_ordinary_user = true;
  options.args = {"--g-fatal-warnings"};
  Program program(options);
  XWindowId main = find_x_window("ikonel");
  ASSERT_NE(main, 0u) << program.err();

  /* Method Two: Down picks it in the New window, Enter is OK */
  keys(main, "ctrl+n", 80);
  XWindowId method = find_x_window("New");
  ASSERT_NE(method, 0u);
  keys(method, "Down Return", 80);
  ASSERT_TRUE(run_until([&] { return find_x_window("New", 0) == 0; }));

  keys(main, "ctrl+o", 80);
  XWindowId open = find_x_window("Open");
  ASSERT_NE(open, 0u);
  /* the dialog shows with its list filled, and the contexts follow the theme at once */
  keys(open, "Down Tab Down Tab Tab space", 80);
  ASSERT_TRUE(run_until([&] { return find_x_window("Open", 0) == 0; }));
  ASSERT_TRUE(run_until([&] { return x_window_name(main) == "ikonel-(Fixture)"; }, 10000))
      << x_window_name(main);

  /* typing in the view filters by name; Enter goes to the first icon left,
     a second Enter opens the chooser for it */
  type_text(main, "user-h");
  keys(main, "Return", 80);
  usleep(300 * 1000);
  keys(main, "Return", 80);
  XWindowId chooser = find_x_window("Replace user-home");
  ASSERT_NE(chooser, 0u) << program.err();
  keys(chooser, "ctrl+l", 80);
  type_text(chooser, tmp.path("pictures/red.png"));
  keys(chooser, "Return", 80);
  ASSERT_TRUE(run_until([&] { return find_x_window("Replace user-home", 0) == 0; }));
  ASSERT_TRUE(run_until([&] { return x_window_name(main) == "*ikonel-(Fixture)"; }, 10000))
      << x_window_name(main);

  keys(main, "ctrl+s", 80);
  ASSERT_TRUE(run_until([&] { return x_window_name(main) == "ikonel-(Fixture)"; }, 10000))
      << x_window_name(main);

  /* what a desktop program shows now: the new picture at the sizes of PNGs,
     the theme's SVG at the large ones, as the preview pane said */
  std::vector<std::string> after = desktop_shows(env, "Fixture", "user-home", {16, 48, 96});
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], "16 " + theme + "/16x16/places/user-home.png ff0000");
  EXPECT_EQ(after[1], "48 " + theme + "/48x48/places/user-home.png ff0000");
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(read_file(theme + "/scalable/places/user-home.svg"), svg_before);
  /* no other icon was written */
  EXPECT_EQ(read_file(theme + "/48x48/places/folder-119.png"), other_before);

  send_wm_delete(main);
  EXPECT_EQ(program.wait_exit(10000), 0);
  EXPECT_EQ(program.err(), "");
}
