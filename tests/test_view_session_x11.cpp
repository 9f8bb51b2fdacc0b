/* The real program under openbox, driven by keys: the filter's placeholder,
   an icon found by its alias, and the zoom keys, judged by what the window
   shows on the screen; the zoom is still there in the next run. */
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "program.h"
#include "support.h"
#include "util/glib_holders.h"

namespace {

/* Keys to a window activated as the user would, by the window manager. */
void press(XWindowId window, const std::string &keys)
{
  xdotool("windowactivate --sync " + std::to_string(window));
  xdotool("key --delay 80 " + keys);
}

/* What a screenshot of the window holds: pixels of the pure colours of the
   fixture's icons, and of the grey of insensitive text. */
struct Shot {
  int red = 0, blue = 0, green = 0, grey = 0;
};

Shot shoot(XWindowId window, const std::string &file)
{
  Shot shot;
  if (output_of("import -window " + std::to_string(window) + " '" + file + "' && echo ok").empty())
    return shot;
  GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new_from_file(file.c_str(), nullptr));
  if (!picture) return shot;
  const int w = gdk_pixbuf_get_width(picture.get()), h = gdk_pixbuf_get_height(picture.get());
  const int stride = gdk_pixbuf_get_rowstride(picture.get());
  const int channels = gdk_pixbuf_get_n_channels(picture.get());
  const guchar *pixels = gdk_pixbuf_get_pixels(picture.get());
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const guchar *p = pixels + y * stride + x * channels;
      shot.red += p[0] > 240 && p[1] < 15 && p[2] < 15;
      shot.blue += p[0] < 15 && p[1] < 15 && p[2] > 240;
      shot.green += p[0] < 15 && p[1] > 240 && p[2] < 15;
      shot.grey += abs(p[0] - p[1]) < 8 && abs(p[1] - p[2]) < 8 && p[0] > 110 && p[0] < 200;
    }
  return shot;
}

/* Screenshots of the window until one shows what drawn says the keys lead
   to, or timeout_ms passed: the last one. */
Shot shoot_until(XWindowId window, const std::string &file,
                 const std::function<bool(const Shot &)> &drawn, int timeout_ms = 10000)
{
  Shot shot;
  run_until([&] { return drawn(shot = shoot(window, file)); }, timeout_ms);
  return shot;
}

TEST(ViewSessionX11, TheFilterAndTheZoomByKeys)
{
  if (std::string why = WindowManager::unavailable(); !why.empty()) GTEST_SKIP() << why;
  WindowManager manager;
  ASSERT_TRUE(manager.running());

  TempDir tmp;
  tmp.write_file("home/.icons/Fixture/index.theme",
                 "[Icon Theme]\nName=Fixture\nDirectories=48x48/places\n\n"
                 "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
  tmp.png("home/.icons/Fixture/48x48/places/folder.png", 48, 48, 0xff0000ff);
  tmp.png("home/.icons/Fixture/48x48/places/user-home.png", 48, 48, 0x0000ffff);
  tmp.png("home/.icons/Fixture/48x48/places/network.png", 48, 48, 0x00ff00ff);
  tmp.symlink("home/.icons/Fixture/48x48/places/folder-home.png", "user-home.png");
  tmp.mkdir("home/.local/share");
  tmp.mkdir("data");
  tmp.mkdir("shots");
  give_to_ordinary_user(tmp.path());
  Program::Options options;
  options.env = {"HOME=" + tmp.path("home"), "XDG_CONFIG_HOME=" + tmp.path("home/.config"),
                 "XDG_DATA_HOME=" + tmp.path("home/.local/share"),
                 "XDG_CACHE_HOME=" + tmp.path("home/.cache"), "XDG_DATA_DIRS=" + tmp.path("data")};
  options.as_ordinary_user = true;
  options.args = {"--g-fatal-warnings"};

  const std::string shots = tmp.path("shots") + "/";
  auto open_fixture = [&shots](XWindowId main) {
    press(main, "ctrl+n");
    XWindowId method = client_window("New");
    ASSERT_NE(method, 0u);
    press(method, "Down Tab Tab space");
    ASSERT_TRUE(run_until([] { return client_window("New", 0) == 0; }));
    press(main, "ctrl+o");
    XWindowId open = client_window("Open");
    ASSERT_NE(open, 0u);
    /* the first theme, whether the list starts on the one opened last or on
       none; the themes are read after the dialog shows, so Home is pressed
       until the fixture, with its red folder icon, is the theme chosen */
    const Shot chosen = shoot_until(open, shots + "open.png", [&](const Shot &s) {
      if (s.red > 100) return true;
      press(open, "Home");
      return false;
    });
    EXPECT_GT(chosen.red, 100) << "the theme is chosen";
    /* the context list follows the theme's row at once */
    press(open, "Tab Down Tab Tab space");
    ASSERT_TRUE(run_until([] { return client_window("Open", 0) == 0; }));
    ASSERT_TRUE(run_until([&] { return x_window_name(main) == "ikonel-(Fixture)"; }));
  };
  int zoomed_blue = 0;
  {
    Program program(options);
    XWindowId main = client_window("ikonel");
    ASSERT_NE(main, 0u) << program.err();
    open_fixture(main);

    /* every icon is drawn once the load is in place */
    auto every_icon = [](const Shot &s) { return s.red > 1000 && s.blue > 1000 && s.green > 1000; };
    const Shot all = shoot_until(main, shots + "all.png", every_icon);
    EXPECT_TRUE(every_icon(all)) << all.red << " " << all.blue << " " << all.green;

    /* the filter bar has the focus after a load; Tab leaves it empty, unfocused,
       and its placeholder is drawn in grey */
    press(main, "Tab");
    const Shot placeholder = shoot_until(main, shots + "placeholder.png",
                                         [&](const Shot &s) { return s.grey - all.grey > 150; });
    press(main, "shift+Tab");
    const Shot focused = shoot_until(main, shots + "focused.png", [&](const Shot &s) {
      return placeholder.grey - s.grey > 150;
    });
    EXPECT_GT(placeholder.grey - focused.grey, 150) << "Filter icons by name is drawn";

    /* an alias finds its icon */
    xdotool("type --delay 60 folder-h");
    const Shot alias = shoot_until(main, shots + "alias.png", [&](const Shot &s) {
      return s.red == 0 && s.green == 0 && s.blue == all.blue;
    });
    EXPECT_EQ(alias.red, 0);
    EXPECT_EQ(alias.green, 0);
    EXPECT_EQ(alias.blue, all.blue);

    /* Escape empties the filter: every icon again */
    press(main, "Escape");
    auto as_all = [&](const Shot &s) { return s.red == all.red && s.blue == all.blue; };
    EXPECT_EQ(shoot_until(main, shots + "cleared.png", as_all).red, all.red);

    /* 150%: the picture's side by 1.5, its surface by 2.25 */
    auto near = [&](double ratio, double within) {
      return [&all, ratio, within](const Shot &s) {
        return std::abs(double(s.blue) / all.blue - ratio) <= within;
      };
    };
    press(main, "ctrl+plus");
    zoomed_blue = shoot_until(main, shots + "zoomed.png", near(2.25, 0.2)).blue;
    EXPECT_NEAR(double(zoomed_blue) / all.blue, 2.25, 0.2);
    press(main, "ctrl+0");
    EXPECT_EQ(shoot_until(main, shots + "normal.png", as_all).blue, all.blue);
    press(main, "ctrl+minus");
    EXPECT_NEAR(double(shoot_until(main, shots + "smaller.png", near(0.5625, 0.1)).blue) / all.blue,
                0.5625, 0.1);
    press(main, "ctrl+0 ctrl+plus");
    /* the zoom that the next run starts with is the one drawn */
    shoot_until(main, shots + "last.png", near(2.25, 0.2));
    press(main, "ctrl+q");
    EXPECT_EQ(program.wait_exit(10000), 0) << program.err();
  }
  /* the next run shows the icons at the zoom the last one had */
  Program program(options);
  XWindowId main = client_window("ikonel");
  ASSERT_NE(main, 0u) << program.err();
  open_fixture(main);
  const Shot next = shoot_until(main, shots + "next-run.png", [&](const Shot &s) {
    return std::abs(s.blue - zoomed_blue) <= zoomed_blue * 0.05;
  });
  EXPECT_NEAR(double(next.blue), zoomed_blue, zoomed_blue * 0.05);
  press(main, "ctrl+q");
  EXPECT_EQ(program.wait_exit(10000), 0) << program.err();
}

}  // namespace
