/* The real program with a system theme the user cannot write: opened from
   the Method Two list, a folder of pictures named for aliases dropped,
   saved into the user's own copy, opened again: the view shows the copy. */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "drag_source_client.h"
#include "program.h"
#include "support.h"
#include "util/glib_holders.h"

namespace {

constexpr int STEP_MS = 20000;

/* How many pixels of the window have the colour 0xRRGGBB, from a screenshot. */
int pixels_of_colour(XWindowId window, guint32 rgb, const TempDir &tmp)
{
  std::string shot = tmp.path("shot.png");
  std::string command = "import -window " + std::to_string(window) + " " + shot;
  if (system(command.c_str()) != 0) return -1;
  GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new_from_file(shot.c_str(), nullptr));
  unlink(shot.c_str());
  if (!picture) return -1;
  int count = 0, channels = gdk_pixbuf_get_n_channels(picture.get());
  const guchar *pixels = gdk_pixbuf_get_pixels(picture.get());
  for (int y = 0; y < gdk_pixbuf_get_height(picture.get()); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(picture.get()); ++x) {
      const guchar *p = pixels + y * gdk_pixbuf_get_rowstride(picture.get()) + x * channels;
      count += guint32(p[0] << 16 | p[1] << 8 | p[2]) == rgb;
    }
  return count;
}

}  // namespace

TEST(SystemCopyX11, ASystemThemeSavedInMethodTwoShowsTheUsersPicturesWhenOpenedAgain)
{
  TempDir tmp;
  chmod(tmp.path().c_str(), 0755);
  tmp.write_file("sys/icons/Sys/index.theme",
                 "[Icon Theme]\nName=Sys\nDirectories=16x16/places,48x48/places\n\n"
                 "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
                 "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
  for (const char *dir : {"16x16/places", "48x48/places"}) {
    int side = atoi(dir);
    tmp.png(std::string("sys/icons/Sys/") + dir + "/folder-blue.png", side, side, 0x2040a0ff);
    tmp.png(std::string("sys/icons/Sys/") + dir + "/user-home.png", side, side, 0x808080ff);
    tmp.symlink(std::string("sys/icons/Sys/") + dir + "/folder.png", "folder-blue.png");
  }
  /* the toolkit's fallback theme and the MIME data, nothing else of the system */
  tmp.symlink("share/mime", "/usr/share/mime");
  tmp.write_file("share/icons/hicolor/index.theme", "[Icon Theme]\nName=Hicolor\nDirectories=\n");
  /* named for the alias, not for the icon's own file */
  tmp.png("drops/pictures/folder.png", 64, 64, 0xff0000ff);
  tmp.mkdir("home/.local/share");
  give_to_ordinary_user(tmp.path("home"));
  give_to_ordinary_user(tmp.path("drops"));
  ASSERT_EQ(system(("chmod -R a+rX,a-w " + tmp.path("sys")).c_str()), 0);
  std::string system_before = tree_digest(tmp.path("sys"));

  Program::Options o;
  o.env = {"HOME=" + tmp.path("home"),
           "XDG_DATA_DIRS=" + tmp.path("sys") + ":" + tmp.path("share")};
  o.cwd = tmp.path("home");
  o.as_ordinary_user = true;
  Program program(o);
  XWindowId main = find_x_window("ikonel");
  ASSERT_NE(main, 0u) << program.err();
  /* the list starts on the theme opened last, else on none */
  auto open_first_theme = [&](bool first_time) {
    keys(main, "alt+f Down Return");
    XWindowId dialog = find_x_window("Open", STEP_MS);
    ASSERT_NE(dialog, 0u) << program.err();
    /* the dialog shows with its list filled, and the contexts follow the theme at once */
    keys(dialog, std::string(first_time ? "Down " : "") + "Tab Down Tab Tab space");
    ASSERT_TRUE(run_until([&] { return find_x_window("Open", 0) == 0; }, STEP_MS));
    ASSERT_TRUE(run_until([&] { return x_window_name(main) == "ikonel-(Sys)"; }, STEP_MS))
        << x_window_name(main) << program.err();
  };

  /* File > New, Method Two: the system's theme is listed */
  ASSERT_TRUE(choose_method(main, false, STEP_MS)) << program.err();
  open_first_theme(true);
  usleep(500 * 1000);
  EXPECT_EQ(pixels_of_colour(main, 0xff0000, tmp), 0);

  auto [wx, wy] = x_window_origin(main);
  {
    DragSource source("uri", {tmp.path("drops/pictures")}, 760, 120);
    EXPECT_EQ(drag_to(source, wx + 102, wy + 178), "drag-end 1");
  }
  ASSERT_TRUE(run_until([&] { return x_window_name(main) == "*ikonel-(Sys)"; }, STEP_MS))
      << program.err();
  keys(main, "ctrl+s");
  ASSERT_TRUE(run_until([&] { return x_window_name(main) == "ikonel-(Sys)"; }, STEP_MS))
      << program.err();

  std::string copy = tmp.path("home/.local/share/icons/Sys");
  EXPECT_EQ(image_size(copy + "/16x16/places/folder-blue.png"), std::make_pair(16, 16));
  EXPECT_EQ(link_text(copy + "/48x48/places/folder.png"), "folder-blue.png");
  EXPECT_EQ(tree_digest(tmp.path("sys")), system_before);

  /* opened again, the view shows the user's copy: the red picture, not replaced */
  open_first_theme(false);
  EXPECT_TRUE(run_until([&] { return pixels_of_colour(main, 0xff0000, tmp) >= 40 * 40; }, 5000))
      << pixels_of_colour(main, 0xff0000, tmp);
  send_wm_delete(main);
  EXPECT_EQ(program.wait_exit(STEP_MS), 0) << program.err();
}
