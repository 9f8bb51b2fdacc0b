/* Whole sessions with the real program, driven from outside with the keyboard
   and the pointer as a user would. */
#include "support.h"
#include "program.h"

#include <gmock/gmock.h>

#include <unistd.h>

using ::testing::HasSubstr;

namespace {

const char *fixture_index =
    "[Icon Theme]\n"
    "Name=Fixture\n"
    "Directories=16x16/places,48x48/places,scalable/places,48x48/apps\n"
    "\n"
    "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
    "[scalable/places]\nSize=48\nContext=Places\nType=Scalable\n\n"
    "[48x48/apps]\nSize=48\nContext=Applications\nType=Fixed\n";

/* A home folder whose .icons holds the theme "Fixture", replacement pictures
   beside it, and a fresh folder to work in. */
struct SessionFiles {
  TempDir tmp;
  std::string home = tmp.path("home");
  std::string theme = tmp.path("home/.icons/Fixture");
  std::string drops = tmp.path("drops");
  std::string work = tmp.path("work");

  SessionFiles()
  {
    tmp.write_file("home/.icons/Fixture/index.theme", fixture_index);
    for (const char *dir : {"16x16/places", "48x48/places"}) {
      int size = dir[0] == '1' ? 16 : 48;
      tmp.png(std::string("home/.icons/Fixture/") + dir + "/folder.png", size, size, 0x808080ff);
      tmp.png(std::string("home/.icons/Fixture/") + dir + "/user-home.png", size, size,
              0x404040ff);
    }
    tmp.svg("home/.icons/Fixture/scalable/places/folder.svg", 48, 48, "#808080");
    tmp.svg("home/.icons/Fixture/scalable/places/user-home.svg", 48, 48, "#404040");
    tmp.png("home/.icons/Fixture/48x48/apps/app.png", 48, 48);
    tmp.png("drops/red.png", 64, 64, 0xff0000ff);
    tmp.svg("drops/blue.svg", 64, 64, "#0000ff");
    tmp.mkdir("work");
    give_to_ordinary_user(tmp.path());
  }

  Program::Options options() const
  {
    Program::Options o;
    o.env = {"HOME=" + home};
    o.cwd = work;
    o.as_ordinary_user = true;
    o.args = {"--g-fatal-warnings"};
    return o;
  }
};

/* The program's windows, reached with the keyboard. */
class Session {
 public:
  explicit Session(const SessionFiles &files) : program_(files.options())
  {
    main_ = find_x_window("ikonel");
  }

  Program &program() { return program_; }
  XWindowId main_window() const { return main_; }
  std::string title() const { return x_window_name(main_); }

  bool title_becomes(const std::string &title, int timeout_ms = 10000)
  {
    return run_until([&] { return x_window_name(main_) == title; }, timeout_ms);
  }

  /* Types keys into a window, giving it the focus first (there is no window manager). */
  static void keys(XWindowId window, const std::string &keys)
  {
    xdotool("windowfocus --sync " + std::to_string(window));
    xdotool("key --delay 60 " + keys);
  }

  void choose_method(bool method_one)
  {
    keys(main_, "alt+f Return");
    XWindowId window = find_x_window("New");
    ASSERT_NE(window, 0u);
    keys(window, method_one ? "Tab space" : "Down Tab space");
    ASSERT_TRUE(run_until([&] { return find_x_window("New", 0) == 0; }));
  }

  /* Opens the first theme of the list and its first context. */
  void open_first_theme()
  {
    keys(main_, "alt+f Down Return");
    XWindowId dialog = find_x_window("Open");
    ASSERT_NE(dialog, 0u);
    keys(dialog, "Down");
    usleep(300 * 1000);
    keys(dialog, "Tab Down Tab Tab space");
    ASSERT_TRUE(run_until([&] { return find_x_window("Open", 0) == 0; }));
  }

 private:
  Program program_;
  XWindowId main_ = 0;
};

}  // namespace

TEST(Session, MethodTwoOpensATheme)
{
  SessionFiles files;
  Session session(files);
  ASSERT_NE(session.main_window(), 0u) << session.program().err();
  session.choose_method(false);
  session.open_first_theme();
  EXPECT_TRUE(session.title_becomes("ikonel-(Fixture)")) << session.title();
}
