/* The real ikonel binary on the X server. */
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstring>

#include "app/callbacks.h"
#include "drag_source_client.h"
#include "io/user_dirs.h"
#include "program.h"
#include "support.h"
#include "util/glib_holders.h"

TEST(Program, ShowsItsWindowAndEndsOnTheWindowManagersClose)
{
  Program ikonel;
  XWindowId window = find_x_window("ikonel");
  ASSERT_NE(window, 0u) << ikonel.err();

  send_wm_delete(window);
  EXPECT_EQ(ikonel.wait_exit(10000), 0);
  EXPECT_EQ(ikonel.err(), "");
}

namespace {

/* A home whose .icons holds one small theme, and a picture to drop. */
struct Home {
  TempDir tmp;
  std::string theme = tmp.path("home/.icons/Fixture");
  std::string icon = theme + "/48x48/places/folder.png";
  std::string drop = tmp.path("drops/red.png");

  Home()
  {
    tmp.write_file("home/.icons/Fixture/index.theme",
                   "[Icon Theme]\nName=Fixture\nDirectories=48x48/places\n\n"
                   "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
    tmp.png("home/.icons/Fixture/48x48/places/folder.png", 48, 48, 0x808080ff);
    tmp.png("home/.icons/Fixture/48x48/places/user-home.png", 48, 48, 0x404040ff);
    tmp.mkdir("home/.local/share");
    tmp.png("drops/red.png", 64, 64, 0xff0000ff);
    tmp.mkdir("work");
    give_to_ordinary_user(tmp.path());
  }

  Program::Options options() const
  {
    Program::Options o;
    o.env = {"HOME=" + tmp.path("home")};
    o.cwd = tmp.path("work");
    o.as_ordinary_user = true;
    o.args = {"--g-fatal-warnings"};
    return o;
  }
};

/* Types keys into a window, giving it the focus first (there is no window manager). */
/* The colour of a picture's middle pixel as 0xRRGGBB. */
guint32 middle_colour(const std::string &path)
{
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
  if (!pixbuf) return 0;
  const guchar *p =
      gdk_pixbuf_get_pixels(pixbuf.get()) +
      gdk_pixbuf_get_height(pixbuf.get()) / 2 * gdk_pixbuf_get_rowstride(pixbuf.get()) +
      gdk_pixbuf_get_width(pixbuf.get()) / 2 * gdk_pixbuf_get_n_channels(pixbuf.get());
  return guint32(p[0] << 16 | p[1] << 8 | p[2]);
}

/* How the question is met: keys typed into it, or the window manager's close. */
struct Answer {
  const char *name;
  const char *keys; /* nullptr: the window manager closes the question */
  bool ends;        /* the program ends */
  guint32 icon;     /* the theme's icon afterwards */
};

const Answer answers[] = {
    {"Cancel", "alt+c", false, 0x808080},
    {"Escape", "Escape", false, 0x808080},
    {"the question closed", nullptr, false, 0x808080},
    {"Close without Saving", "alt+w", true, 0x808080},
    {"Save", "alt+s", true, 0xff0000},
    {"Return", "Return", true, 0xff0000},
};

/* Method Two, the theme's Places, and red.png dropped onto its first icon. */
void replace_first_icon(const Home &home, XWindowId main)
{
  ASSERT_TRUE(choose_method(main, false));
  ASSERT_TRUE(open_next_theme(main));
  ASSERT_TRUE(title_becomes(main, "ikonel-(Fixture)")) << x_window_name(main);

  auto [wx, wy] = x_window_origin(main);
  DragSource source("uri", {home.drop}, 760, 120);
  /* the middle of the first picture of the view, below the filter bar */
  EXPECT_EQ(drag_to(source, wx + 102, wy + 178), "drag-end 1");
  ASSERT_TRUE(title_becomes(main, "*ikonel-(Fixture)")) << x_window_name(main);
}

}  // namespace

/* The window manager's close, and Ctrl+Q, with an icon replaced: the question
   comes up over the window, and only its Save and Close without Saving let
   the program end; Save writes the icon first. */
TEST(Program, TheCloseQuestionAnsweredEachWay)
{
  for (const Answer &answer : answers) {
    for (bool by_quit : {false, true}) {
      SCOPED_TRACE(std::string(answer.name) + (by_quit ? ", after Ctrl+Q" : ", after a close"));
      Home home;
      Program ikonel(home.options());
      XWindowId main = find_x_window("ikonel");
      ASSERT_NE(main, 0u) << ikonel.err();
      replace_first_icon(home, main);
      if (testing::Test::HasFatalFailure()) return;

      if (by_quit)
        keys(main, "ctrl+q");
      else
        send_wm_delete(main);
      XWindowId question = find_x_window("Unsaved Icons");
      ASSERT_NE(question, 0u) << ikonel.err();
      EXPECT_TRUE(ikonel.running());
      if (answer.keys)
        keys(question, answer.keys);
      else
        send_wm_delete(question);

      if (answer.ends) {
        EXPECT_EQ(ikonel.wait_exit(10000), 0);
      } else {
        EXPECT_TRUE(run_until([] { return find_x_window("Unsaved Icons", 0) == 0; }));
        EXPECT_TRUE(ikonel.running());
        EXPECT_EQ(x_window_name(main), "*ikonel-(Fixture)");
      }
      EXPECT_EQ(middle_colour(home.icon), answer.icon);
      if (!answer.ends) {
        /* asked again, and let go this time */
        send_wm_delete(main);
        question = find_x_window("Unsaved Icons");
        ASSERT_NE(question, 0u);
        keys(question, "alt+w");
        EXPECT_EQ(ikonel.wait_exit(10000), 0);
        EXPECT_EQ(middle_colour(home.icon), 0x808080u);
      }
      EXPECT_EQ(ikonel.err(), "");
    }
  }
}

namespace {

/* Every line of a log that only reports files that could not be loaded. */
bool only_unloaded_files(const std::string &log)
{
  GStrvPtr lines(g_strsplit(log.c_str(), "\n", -1));
  for (gchar **line = lines.get(); *line; ++line)
    if (**line &&
        !(g_str_has_prefix(*line, "ikonel-Message: ") && strstr(*line, ": Pixbuf Load Error:")))
      return false;
  return true;
}

}  // namespace

/* With the toolkit's warnings fatal, the real program lists every installed
   theme and opens a context of each, one after another, and ends cleanly.
   What the themes hold is theirs: a file that does not load is refused and
   reported, as in the user's own theme of broken files here. */
TEST(Program, OpensEveryInstalledThemeWithWarningsFatal)
{
  TempDir home;
  home.mkdir(".local/share");
  const std::string broken = home.path(".icons/Broken");
  home.write_file(".icons/Broken/index.theme",
                  "[Icon Theme]\nName=Broken\nDirectories=48x48/places\n"
                  "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
  home.png(".icons/Broken/48x48/places/folder.png", 48, 48);
  const std::vector<std::pair<std::string, std::string>> broken_files = {
      {"not-a-picture.png", "not a picture at all"},
      {"text-in-png.png", "<svg/>"},
      {"empty.svg", ""},
      {"unclosed.svg", "<svg"},
      {"no-size.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"/>"},
  };
  for (const auto &[name, bytes] : broken_files)
    home.write_file(".icons/Broken/48x48/places/" + name, bytes);

  /* the themes the Open dialog lists in Method One for that home, as a user
     who is not root finds them */
  const std::string test_home = g_getenv("HOME"), test_data = g_getenv("XDG_DATA_HOME");
  g_setenv("HOME", home.path().c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", home.path(".local/share").c_str(), TRUE);
  set_account_for_tests("someone", home.path().c_str());
  method1 = TRUE;
  GtkWidget *combo = gtk_combo_box_new();
  g_object_ref_sink(combo);
  GObjectPtr<GtkTreeModel> listed(create_model_open());
  fill_model_open(combo, nullptr, listed.get());
  gtk_widget_destroy(combo);
  g_object_unref(combo);
  std::vector<std::string> themes = theme_list;
  reset_app_state();
  set_account_for_tests(nullptr, nullptr);
  g_setenv("HOME", test_home.c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", test_data.c_str(), TRUE);
  ASSERT_GE(themes.size(), 6u);
  ASSERT_THAT(themes, testing::Contains(broken));

  give_to_ordinary_user(home.path());
  Program::Options o;
  o.env = {"HOME=" + home.path()};
  o.cwd = home.path();
  o.as_ordinary_user = true;
  o.args = {"--g-fatal-warnings"};
  Program ikonel(o);
  XWindowId main = find_x_window("ikonel");
  ASSERT_NE(main, 0u) << ikonel.err();
  ASSERT_TRUE(choose_method(main, true));

  for (const std::string &theme : themes) {
    SCOPED_TRACE(theme);
    /* the list starts on the theme opened last; the next one is below it */
    ASSERT_TRUE(open_next_theme(main)) << ikonel.err();
    GCharPtr name(g_path_get_basename(theme.c_str()));
    EXPECT_TRUE(run_until(
        [&] { return x_window_name(main) == std::string("ikonel-(") + name.get() + ")"; }, 60000))
        << x_window_name(main) << "\n"
        << ikonel.err();
    ASSERT_TRUE(ikonel.running()) << ikonel.err();
  }
  send_wm_delete(main);
  EXPECT_EQ(ikonel.wait_exit(10000), 0);
  const std::string err = ikonel.err();
  EXPECT_TRUE(only_unloaded_files(err)) << err;
  for (const auto &[name, bytes] : broken_files)
    EXPECT_NE(err.find(broken + "/48x48/places/" + name), std::string::npos) << name << " in\n"
                                                                             << err;
}
