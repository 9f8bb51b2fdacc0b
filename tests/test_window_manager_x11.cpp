/* The real program under a real window manager: its dialogs are dialogs that
   stand on the main window, and Help opens beside the main window. */
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "program.h"
#include "support.h"
#include "util/glib_holders.h"

using ::testing::HasSubstr;

namespace {

std::string property(XWindowId window, const char *name)
{
  return output_of("xprop -id " + std::to_string(window) + " " + name);
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

/* The window's frame as the window manager placed it. */
Geometry frame_of(XWindowId window)
{
  Geometry g;
  std::string out = output_of("xdotool getwindowgeometry --shell " + std::to_string(window));
  sscanf(out.c_str(), "WINDOW=%*u\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &g.x, &g.y, &g.width,
         &g.height);
  return g;
}

/* Keys to a window activated as the user would, by the window manager. */
void press(XWindowId window, const std::string &keys)
{
  xdotool("windowactivate --sync " + std::to_string(window));
  xdotool("key --delay 60 " + keys);
}

TEST(WindowManagerX11, DialogsStandOnTheMainWindowAndHelpOpensBesideIt)
{
  if (std::string why = WindowManager::unavailable(); !why.empty()) GTEST_SKIP() << why;
  WindowManager manager;
  ASSERT_TRUE(manager.running());

  TempDir tmp;
  tmp.write_file("home/.icons/Fixture/index.theme",
                 "[Icon Theme]\nName=Fixture\nDirectories=48x48/places\n\n"
                 "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
  tmp.png("home/.icons/Fixture/48x48/places/folder.png", 48, 48);
  /* a narrow main window leaves room beside it */
  tmp.write_file("home/.config/ikonel/settings.ini",
                 "[ikonel]\nwindow_width=560\nwindow_height=500\n");
  give_to_ordinary_user(tmp.path());
  Program::Options options;
  options.env = {"HOME=" + tmp.path("home"), "XDG_CONFIG_HOME=" + tmp.path("home/.config"),
                 "XDG_DATA_HOME=" + tmp.path("home/.local/share")};
  options.as_ordinary_user = true;
  Program program(options);

  XWindowId main = client_window("ikonel");
  ASSERT_NE(main, 0u) << program.err();
  xdotool("windowmove --sync " + std::to_string(main) + " 0 0");
  EXPECT_THAT(property(main, "_NET_WM_WINDOW_TYPE"), HasSubstr("_NET_WM_WINDOW_TYPE_NORMAL"));

  /* each dialog: the dialog type, and transient for the main window */
  const struct {
    const char *keys, *title, *close;
  } dialogs[] = {{"ctrl+n", "New", "Return"}, {"ctrl+o", "Open", "Escape"}};
  for (const auto &d : dialogs) {
    SCOPED_TRACE(d.title);
    press(main, d.keys);
    XWindowId dialog = client_window(d.title);
    ASSERT_NE(dialog, 0u);
    EXPECT_THAT(property(dialog, "_NET_WM_WINDOW_TYPE"), HasSubstr("_NET_WM_WINDOW_TYPE_DIALOG"));
    std::string transient = property(dialog, "WM_TRANSIENT_FOR");
    char hex[32];
    snprintf(hex, sizeof hex, "%lx", main);
    EXPECT_THAT(transient, HasSubstr(std::string("window id # 0x") + hex)) << transient;
    /* it holds the window behind it: a key meant for the main window does not reach it */
    EXPECT_THAT(property(dialog, "_NET_WM_STATE"), HasSubstr("_NET_WM_STATE_MODAL"));
    press(main, "ctrl+q");
    EXPECT_TRUE(program.running()) << "Ctrl+Q did not reach the main window";
    EXPECT_NE(client_window(d.title, 0), 0u) << "the window that asks is still up";
    press(dialog, d.close);
    EXPECT_TRUE(run_until([&] { return client_window(d.title, 0) == 0; })) << d.title;
  }

  /* F1: Help, a window of its own beside the main window, at its top */
  press(main, "F1");
  XWindowId help = client_window("Help");
  ASSERT_NE(help, 0u);
  EXPECT_THAT(property(help, "_NET_WM_WINDOW_TYPE"), HasSubstr("_NET_WM_WINDOW_TYPE_NORMAL"));
  EXPECT_THAT(property(help, "WM_TRANSIENT_FOR"), ::testing::Not(HasSubstr("window id")));
  Geometry m = frame_of(main), h = frame_of(help);
  EXPECT_GE(h.x, m.x + m.width) << "Help at " << h.x << ", the main window ends at "
                                << m.x + m.width;
  EXPECT_LE(h.x, m.x + m.width + 40);
  EXPECT_LE(std::abs(h.y - m.y), 40);
  EXPECT_GE(h.height, m.height - 40);
  const char *shots = g_getenv("IKONEL_SCREENSHOTS");
  if (shots) {
    std::string shot = "import -window root '" + std::string(shots) + "/help.png'";
    EXPECT_EQ(system(shot.c_str()), 0);
  }

  send_wm_delete(help);
  send_wm_delete(main);
  EXPECT_EQ(program.wait_exit(10000), 0);
  EXPECT_EQ(program.err(), "");
}

}  // namespace
