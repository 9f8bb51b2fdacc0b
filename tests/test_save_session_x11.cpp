/* Whole sessions with the real program that end in a save: New, Open, a drop
   from another program, Save, and the files on disk read back. */
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "glib_holders.h"
#include "program.h"
#include "support.h"

namespace {

// The directories listed must match the files that SetUp writes, and Name is what the window title
// shows. The scalable folder has Size=48, which is why Method One is expected to write a 48 by 48
// PNG there.
const char fixture_index[] =
    "[Icon Theme]\nName=Fixture\nDirectories=16x16/places,48x48/places,scalable/places\n\n"
    "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
    "[scalable/places]\nSize=48\nContext=Places\nType=Scalable\n";

/* The drag source helper, told what to do line by line. */
class DragSource {
 public:
  // Starts the helper with its input and output on pipes. If that fails, the test is marked as
  // failed and the members keep their initial values, which the other methods check before use.
  explicit DragSource(const std::string &file)
  {
    const char *dir = getenv("IKONEL_TEST_HELPERS");
    if (!dir) {
      ADD_FAILURE() << "IKONEL_TEST_HELPERS is not set";
      return;
    }
    std::vector<std::string> args = {std::string(dir) + "/drag_source", "uri", "760", "120", file};
    std::vector<gchar *> argv;
    // The pointers borrow the strings in args, so args must stay unchanged until the helper is
    // started.
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    gint out = -1;
    GErrorPtr error;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid_, &in_, &out, nullptr, out_ptr(error))) {
      ADD_FAILURE() << "cannot start the drag source: " << error->message;
      return;
    }
    output_ = g_io_channel_unix_new(out);
    g_io_channel_set_close_on_unref(output_, TRUE);
    // Without this a read would block until the helper writes, and the timeout of wait_for could
    // not take effect.
    g_io_channel_set_flags(output_, G_IO_FLAG_NONBLOCK, nullptr);
  }

  ~DragSource()
  {
    if (in_ >= 0) close(in_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      g_spawn_close_pid(pid_);
    }
    if (output_) g_io_channel_unref(output_);
  }

  // The helper takes one command a line, hence the newline. A short or failed write marks the test
  // as failed but does not stop it.
  void send(const std::string &command)
  {
    std::string line = command + "\n";
    if (in_ < 0 || write(in_, line.data(), line.size()) != ssize_t(line.size()))
      ADD_FAILURE() << "cannot send " << command;
  }

  /* The first line that begins with prefix, "" after the timeout. */
  std::string wait_for(const std::string &prefix, int timeout_ms = 5000)
  {
    std::string found;
    run_until(
        [&] {
          gchar *line = nullptr;
          gsize end = 0;
          // Takes every line available and keeps the first match; the others are dropped, even
          // those after it. So wait for a line right after the command that brings it, and in the
          // order they come.
          while (output_ && g_io_channel_read_line(output_, &line, nullptr, &end, nullptr) ==
                                G_IO_STATUS_NORMAL) {
            // end is where the line terminator begins, so the text has no newline and can be
            // compared whole, as with "drag-end 1".
            std::string text(line, end);
            g_free(line);
            if (found.empty() && text.compare(0, prefix.size(), prefix) == 0) found = text;
          }
          return !found.empty();
        },
        timeout_ms);
    return found;
  }

 private:
  GPid pid_ = 0;
  gint in_ = -1;
  GIOChannel *output_ = nullptr;
};

class SaveSession : public ::testing::Test {
 protected:
  void SetUp() override
  {
    for (const char *dir : {"16x16/places", "48x48/places"}) {
      // The first character is enough to tell the folders apart: "16x16/places" gives 16,
      // "48x48/places" gives 48.
      int size = dir[0] == '1' ? 16 : 48;
      tmp.png(theme_rel + dir + "/folder.png", size, size, 0x808080ff);
      tmp.png(theme_rel + dir + "/user-home.png", size, size, 0x404040ff);
    }
    tmp.svg(theme_rel + "scalable/places/folder.svg", 48, 48, "#808080");
    tmp.svg(theme_rel + "scalable/places/user-home.svg", 48, 48, "#404040");
    tmp.write_file(theme_rel + "index.theme", fixture_index);
    // The size differs from both icon sizes, so a file of 16 or 48 pixels must have been scaled by
    // the program; the red differs from the grey icons.
    tmp.png("drops/red.png", 64, 64, 0xff0000ff);
    tmp.mkdir("work");
    // Must come last: files made later would not be handed over to the user the program runs as.
    give_to_ordinary_user(tmp.path());
  }

  Program::Options options() const
  {
    Program::Options o;
    o.env = {"HOME=" + tmp.path("home")};
    o.cwd = tmp.path("work");
    o.as_ordinary_user = true;
    // Makes GLib end the program at any warning or critical message, so such a message fails the
    // session.
    o.args = {"--g-fatal-warnings"};
    return o;
  }

  static void keys(XWindowId window, const std::string &keys)
  {
    // The key command names no window and types into the focused one, so the focus has to have
    // arrived first.
    xdotool("windowfocus --sync " + std::to_string(window));
    xdotool("key --delay 60 " + keys);
  }

  /* New with the chosen method, then Open on the first theme and its first context. */
  void open_fixture(XWindowId main, bool method_one)
  {
    keys(main, "alt+f Return");
    XWindowId window = find_x_window("New");
    ASSERT_NE(window, 0u);
    // The first method is already chosen when the window opens; Down moves to the second. Tab then
    // reaches the button that Space presses.
    keys(window, method_one ? "Tab space" : "Down Tab space");
    ASSERT_TRUE(run_until([&] { return find_x_window("New", 0) == 0; }));
    keys(main, "alt+f Down Return");
    XWindowId dialog = find_x_window("Open");
    ASSERT_NE(dialog, 0u);
    keys(dialog, "Down");
    usleep(300 * 1000);
    keys(dialog, "Tab Down Tab Tab space");
    ASSERT_TRUE(run_until([&] { return find_x_window("Open", 0) == 0; }));
    ASSERT_TRUE(run_until([&] { return x_window_name(main) == "ikonel-(Fixture)"; }))
        << x_window_name(main);
  }

  /* Drags the replacement from the helper onto the first icon of the view. */
  void drop_on_first_icon(XWindowId main)
  {
    DragSource source(tmp.path("drops/red.png"));
    std::string ready = source.wait_for("ready ");
    int sx = 0, sy = 0;
    ASSERT_EQ(sscanf(ready.c_str(), "ready %d %d", &sx, &sy), 2);
    auto [wx, wy] = x_window_origin(main);
    /* below the menu and tool bars, in the middle of the first item's picture */
    int tx = wx + 100, ty = wy + 145;
    source.send("move " + std::to_string(sx) + " " + std::to_string(sy));
    source.send("press");
    // A move of 20 pixels with the button held passes the toolkit's drag threshold; only then does
    // the helper report that the drag began.
    source.send("move " + std::to_string(sx + 20) + " " + std::to_string(sy));
    ASSERT_NE(source.wait_for("drag-begin"), "");
    source.send("move " + std::to_string(tx) + " " + std::to_string(ty));
    usleep(300 * 1000);
    // One more pixel gives the window a motion event while the pointer is already over the icon,
    // before the button is released.
    source.send("move " + std::to_string(tx + 1) + " " + std::to_string(ty));
    usleep(300 * 1000);
    source.send("release");
    ASSERT_EQ(source.wait_for("drag-end "), "drag-end 1");
    // The asterisk marks unsaved changes: the drop was not only accepted but taken into the theme.
    ASSERT_TRUE(run_until([&] { return x_window_name(main) == "*ikonel-(Fixture)"; }))
        << x_window_name(main);
  }

  TempDir tmp;
  const std::string theme_rel = "home/.icons/Fixture/";
  // Built from the two members above, so it must stay declared after them.
  std::string theme = tmp.path(theme_rel);
};

TEST_F(SaveSession, MethodTwoRewritesTheThemesIcons)
{
  std::string svg_before = read_file(theme + "scalable/places/folder.svg");
  Program program(options());
  XWindowId main = find_x_window("ikonel");
  ASSERT_NE(main, 0u) << program.err();
  open_fixture(main, false);
  drop_on_first_icon(main);

  keys(main, "ctrl+s");

  // The asterisk is gone once the save has ended, so the files can be read from here on.
  ASSERT_TRUE(run_until([&] { return x_window_name(main) == "ikonel-(Fixture)"; }))
      << x_window_name(main) << program.err();
  EXPECT_EQ(find_x_window("Save", 0), 0u);
  EXPECT_EQ(image_size(theme + "16x16/places/folder.png"), std::make_pair(16, 16));
  EXPECT_EQ(image_size(theme + "48x48/places/folder.png"), std::make_pair(48, 48));
  GObjectPtr<GdkPixbuf> written(
      gdk_pixbuf_new_from_file((theme + "48x48/places/folder.png").c_str(), nullptr));
  ASSERT_TRUE(written);
  EXPECT_EQ(gdk_pixbuf_get_pixels(written.get())[0], 0xff) << "red now";
  // A PNG cannot replace an SVG, so the scalable icon stays as it was and the program says so on
  // its output.
  EXPECT_EQ(read_file(theme + "scalable/places/folder.svg"), svg_before);
  EXPECT_EQ(read_file(theme + "48x48/places/user-home.png").empty(), false);
  // The result is not checked here: if the line does not come in time, the comparison below fails
  // and shows what was printed instead.
  run_until([&] { return program.out().find("*.svg type icon") != std::string::npos; }, 2000);
  EXPECT_EQ(program.out(), "*.svg type icon needs *.svg type icon for replacement\n");
}

TEST_F(SaveSession, MethodOneWritesANewSetIntoTheCurrentFolder)
{
  Program program(options());
  XWindowId main = find_x_window("ikonel");
  ASSERT_NE(main, 0u) << program.err();
  open_fixture(main, true);
  drop_on_first_icon(main);

  keys(main, "ctrl+s");
  XWindowId save = find_x_window("Save");
  ASSERT_NE(save, 0u) << program.err();
  /* the focus goes to "default", Cancel, then Save */
  keys(save, "Tab Tab Tab space");

  std::string work = tmp.path("work/");
  // The program prints this at the end of the save, so the files are looked at only after it.
  ASSERT_TRUE(run_until([&] { return program.out().find("Saving done in") != std::string::npos; }))
      << program.out() << program.err();
  EXPECT_EQ(x_window_name(main), "ikonel-(Fixture)");
  EXPECT_EQ(find_x_window("Save", 0), 0u);
  EXPECT_EQ(image_size(work + "16x16/places/folder.png"), std::make_pair(16, 16));
  EXPECT_EQ(image_size(work + "48x48/places/folder.png"), std::make_pair(48, 48));
  EXPECT_EQ(image_size(work + "scalable/places/folder.png"), std::make_pair(48, 48));
  // The new set holds the replaced icon only; user-home was not touched and must not be copied
  // along.
  EXPECT_FALSE(g_file_test((work + "48x48/places/user-home.png").c_str(), G_FILE_TEST_EXISTS));
}

}  // namespace
