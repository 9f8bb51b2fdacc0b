/* The real program as an ordinary user recolours the icons a filter shows in
   a system theme it cannot write: Ctrl+Shift+C, a colour, Enter, Ctrl+S into
   the user's own copy; the desktop's lookup shows the new colour for the
   icons and their aliases, and Restore Originals brings the system look back. */
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "colour/colour_space.h"
#include "program.h"
#include "recolour_fixture.h"
#include "support.h"
#include "util/glib_holders.h"

namespace {

// The longest wait for one step, in milliseconds, so 20 seconds.
constexpr int STEP_MS = 20000;

/* name at size -> the file GTK 3 finds and the colour of its middle pixel. */
using Lookup = std::map<std::pair<std::string, int>, std::pair<std::string, guint32>>;

Lookup desktop_lookup(const std::string &search, const std::vector<std::string> &names)
{
  std::string program = test_script("icon_table.py");
  std::vector<std::string> args = {"/usr/bin/python3", program, "Sys", search, "16,48,96", "1"};
  args.insert(args.end(), names.begin(), names.end());
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  GCharPtr out, err;
  gint status = 0;
  Lookup found;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, out_ptr(out),
                    out_ptr(err), &status, nullptr)) {
    ADD_FAILURE() << "the lookup did not start";
    return found;
  }
  std::istringstream lines(out.get());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, file, pixels, colour;
    int size = 0, scale = 0;
    words >> name >> size >> scale >> file >> pixels >> colour;
    found[{name, size}] = {file, guint32(g_ascii_strtoull(colour.c_str(), nullptr, 16))};
  }
  EXPECT_EQ(found.size(), names.size() * 3) << err.get();
  return found;
}

double hue_of(guint32 rgb)
{
  return rgb24_to_oklch(rgb).h;
}

}  // namespace

/* A system theme of folders (with an alias) and one other icon, which the
   user may not write, and the real program on it as an ordinary user, in
   Method Two, the theme open. */
class RecolourX11 : public ::testing::Test {
 protected:
  void SetUp() override
  {
    chmod(tmp.path().c_str(), 0755);
    tmp.write_file(
        sys + "index.theme",
        "[Icon Theme]\nName=Sys\nDirectories=16x16/places,48x48/places,scalable/places\n\n"
        "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
        "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
        "[scalable/places]\nSize=48\nMinSize=8\nMaxSize=512\nContext=Places\n"
        "Type=Scalable\n");
    for (const char *dir : {"16x16/places", "48x48/places"}) {
      int side = atoi(dir);
      tmp.mkdir(sys + dir);
      GObjectPtr<GdkPixbuf> drawn(fixture::two_colour_pixbuf());
      GObjectPtr<GdkPixbuf> sized(
          gdk_pixbuf_scale_simple(drawn.get(), side, side, GDK_INTERP_HYPER));
      for (const char *name : {"folder", "folder-documents"}) {
        std::string path = tmp.path(sys + dir + "/" + name + ".png");
        gdk_pixbuf_save(sized.get(), path.c_str(), "png", nullptr, nullptr);
      }
      tmp.png(sys + dir + "/user-home.png", side, side, 0x808080ff);
      tmp.symlink(sys + dir + "/inode-directory.png", "folder.png");
    }
    tmp.write_file(sys + "scalable/places/folder.svg", fixture::two_colour_svg());
    tmp.symlink(sys + "scalable/places/inode-directory.svg", "folder.svg");
    tmp.symlink("share/mime", "/usr/share/mime");
    tmp.write_file("share/icons/hicolor/index.theme", "[Icon Theme]\nName=Hicolor\nDirectories=\n");
    tmp.mkdir("home/.local/share/icons");
    give_to_ordinary_user(tmp.path("home"));
    ASSERT_EQ(system(("chmod -R a+rX,a-w " + tmp.path("sys")).c_str()), 0);
    system_before = tree_digest(tmp.path("sys"));
    icons_before = tree_digest(tmp.path("home/.local/share/icons"));
    search = tmp.path("home/.local/share/icons") + ":" + tmp.path("sys/icons");
    before = desktop_lookup(search, names);

    Program::Options o;
    o.env = {"HOME=" + tmp.path("home"), "XDG_DATA_HOME=" + tmp.path("home/.local/share"),
             "XDG_CONFIG_HOME=" + tmp.path("home/.config"),
             "XDG_CACHE_HOME=" + tmp.path("home/.cache"),
             "XDG_DATA_DIRS=" + tmp.path("sys") + ":" + tmp.path("share")};
    o.cwd = tmp.path("home");
    o.as_ordinary_user = true;
    program = std::make_unique<Program>(o);
    main = find_x_window("ikonel");
    ASSERT_NE(main, 0u) << program->err();

    /* File > New, Method Two; File > Open of the system's theme */
    ASSERT_TRUE(choose_method(main, false, STEP_MS)) << program->err();
    ASSERT_TRUE(open_next_theme(main, STEP_MS)) << program->err();
    ASSERT_TRUE(title_becomes(main, "ikonel-(Sys)", STEP_MS))
        << x_window_name(main) << program->err();
  }

  /* the filter shows the folders; Ctrl+Shift+C recolours what it shows */
  void recolour_folders()
  {
    keys(main, "ctrl+f");
    type_text(main, "folder");
    usleep(300 * 1000);
    keys(main, "ctrl+shift+c");
    XWindowId recolour = find_x_window("Recolour", STEP_MS);
    ASSERT_NE(recolour, 0u) << program->err();
    type_text(recolour, "#ff0000");
    keys(recolour, "Return");
    ASSERT_TRUE(run_until([&] { return x_window_name(main) == "*ikonel-(Sys)"; }, STEP_MS))
        << x_window_name(main) << program->err();
  }

  TempDir tmp;
  const std::string sys = "sys/icons/Sys/";
  const std::vector<std::string> names = {"folder", "inode-directory", "folder-documents",
                                          "user-home"};
  std::string system_before, icons_before, search;
  Lookup before;
  std::unique_ptr<Program> program;
  XWindowId main = 0;
};

TEST_F(RecolourX11, TheFilteredIconsOfASystemThemeAreRecolouredInTheUsersCopyAndRestored)
{
  ASSERT_NO_FATAL_FAILURE(recolour_folders());
  keys(main, "ctrl+s");
  ASSERT_TRUE(run_until([&] { return x_window_name(main) == "ikonel-(Sys)"; }, STEP_MS))
      << program->err();
  EXPECT_EQ(tree_digest(tmp.path("sys")), system_before);

  const std::string copy = tmp.path("home/.local/share/icons/Sys/");
  const double red = hue_of(0xff0000);
  Lookup after = desktop_lookup(search, names);
  for (const auto &[key, was] : before) {
    SCOPED_TRACE(key.first + " at " + std::to_string(key.second));
    const auto &[file, colour] = after[key];
    if (key.first == "user-home") {
      EXPECT_EQ(after[key], was);
      continue;
    }
    EXPECT_TRUE(g_str_has_prefix(file.c_str(), copy.c_str())) << file;
    EXPECT_LT(std::abs(hue_difference(hue_of(colour), red)), 5.0) << std::hex << colour;
    EXPECT_GT(std::abs(hue_difference(hue_of(was.second), red)), 60.0) << std::hex << was.second;
  }
  EXPECT_EQ(link_text(copy + "48x48/places/inode-directory.png"), "folder.png");
  EXPECT_TRUE(g_file_test((copy + "scalable/places/folder.svg").c_str(), G_FILE_TEST_IS_REGULAR));

  /* File > Restore Originals, everything checked: the system's look again */
  keys(main, "alt+f t");
  XWindowId restore = find_x_window("Restore Originals", STEP_MS);
  ASSERT_NE(restore, 0u) << program->err();
  keys(restore, "Return");
  ASSERT_TRUE(run_until([&] { return find_x_window("Restore Originals", 0) == 0; }, STEP_MS));
  ASSERT_TRUE(run_until(
      [&] { return !g_file_test((copy + "48x48/places/folder.png").c_str(), G_FILE_TEST_EXISTS); },
      STEP_MS));
  EXPECT_EQ(desktop_lookup(search, names), before);
  EXPECT_EQ(tree_digest(tmp.path("home/.local/share/icons")), icons_before);
  EXPECT_EQ(tree_digest(tmp.path("sys")), system_before);
  send_wm_delete(main);
  EXPECT_EQ(program->wait_exit(STEP_MS), 0) << program->err();
}

/* One Ctrl+Z takes the whole recolour back: nothing is left to save and the
   desktop sees every name at every size as before; one Ctrl+Shift+Z gives it
   again, and its save shows the new colour. */
TEST_F(RecolourX11, OneRecolourIsTakenBackByOneUndoAndGivenAgainByOneRedo)
{
  ASSERT_NO_FATAL_FAILURE(recolour_folders());
  keys(main, "ctrl+z");
  ASSERT_TRUE(run_until([&] { return x_window_name(main) == "ikonel-(Sys)"; }, STEP_MS))
      << "one Undo leaves nothing unsaved: " << x_window_name(main) << program->err();
  keys(main, "ctrl+s");
  EXPECT_EQ(desktop_lookup(search, names), before);
  EXPECT_EQ(tree_digest(tmp.path("home/.local/share/icons")), icons_before);

  keys(main, "ctrl+shift+z");
  ASSERT_TRUE(run_until([&] { return x_window_name(main) == "*ikonel-(Sys)"; }, STEP_MS))
      << x_window_name(main) << program->err();
  keys(main, "ctrl+s");
  ASSERT_TRUE(run_until([&] { return x_window_name(main) == "ikonel-(Sys)"; }, STEP_MS))
      << program->err();
  Lookup after = desktop_lookup(search, names);
  for (const auto &[key, was] : before) {
    SCOPED_TRACE(key.first + " at " + std::to_string(key.second));
    if (key.first == "user-home")
      EXPECT_EQ(after[key], was);
    else
      EXPECT_LT(std::abs(hue_difference(hue_of(after[key].second), hue_of(0xff0000))), 5.0)
          << std::hex << after[key].second;
  }
  send_wm_delete(main);
  EXPECT_EQ(program->wait_exit(STEP_MS), 0) << program->err();
}
