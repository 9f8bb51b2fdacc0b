/* The real program's theme scan against a window manager's close request that
   arrives while the scan hands events to the main loop. */
#include <string>

#include "program.h"
#include "support.h"

namespace {

/* A home folder whose .icons holds one theme and many links to it: a scan long
   enough for a close request to arrive in the middle of it. */
struct ManyThemes {
  TempDir tmp;
  std::string home = tmp.path("home");

  explicit ManyThemes(int links)
  {
    tmp.write_file("home/.icons/Real/index.theme",
                   "[Icon Theme]\nDirectories=48x48/places\n\n"
                   "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
    tmp.png("home/.icons/Real/48x48/places/folder.png", 48, 48);
    for (int i = 0; i < links; ++i) tmp.symlink("home/.icons/Link" + std::to_string(i), "Real");
    give_to_ordinary_user(tmp.path());
  }
};

}  // namespace

TEST(OpenDialogX11, CloseRequestDuringTheScanIsRefused)
{
  ManyThemes files(3000);
  Program::Options options;
  options.env = {"HOME=" + files.home};
  options.as_ordinary_user = true;
  options.args = {"--g-fatal-warnings"};
  Program program(options);
  XWindowId main_window = find_x_window("ikonel");
  ASSERT_NE(main_window, 0u) << program.err();

  ASSERT_TRUE(choose_method(main_window, false));

  /* File > Open, and the close right behind it: the program meets the close
     inside the scan that File > Open starts */
  keys(main_window, "alt+f Down Return");
  send_wm_delete(main_window);

  XWindowId open = find_x_window("Open", 20000);
  ASSERT_NE(open, 0u) << program.err();
  EXPECT_TRUE(program.running()) << program.err();
  EXPECT_EQ("ikonel", x_window_name(main_window));

  /* the dialog holds the main window behind it; once it is closed the main
     window closes as usual */
  send_wm_delete(main_window);
  EXPECT_TRUE(x_window_answers(main_window));
  EXPECT_TRUE(program.running()) << "the main window waits for the question";
  send_wm_delete(open);
  ASSERT_TRUE(run_until([] { return find_x_window("Open", 0) == 0; }, 10000));
  send_wm_delete(main_window);
  EXPECT_EQ(0, program.wait_exit(10000)) << program.err();
}
