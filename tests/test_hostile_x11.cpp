/* The real program on hostile themes: a FIFO where a file belongs blocks
   whoever opens it for reading until a writer comes, which never happens.
   Wherever the program meets one, it must go on answering and end cleanly. */
#include <gmock/gmock.h>
#include <unistd.h>

#include "drag_source_client.h"
#include "hostile.h"
#include "program.h"
#include "support.h"

using ::testing::HasSubstr;

namespace {

/* How long the program may take for one step before it counts as hung. */
constexpr int STEP_MS = 20000;

void keys(XWindowId window, const std::string &keys)
{
  xdotool("windowfocus --sync " + std::to_string(window));
  xdotool("key --delay 60 " + keys);
}

/* The program as the ordinary user, with home as its home folder. */
struct ProgramRun {
  explicit ProgramRun(const std::string &home) : program(options(home)) { main = find_x_window("ikonel"); }

  static Program::Options options(const std::string &home)
  {
    Program::Options o;
    o.env = {"HOME=" + home};
    o.cwd = home;
    o.as_ordinary_user = true;
    return o;
  }

  /* File > New, Method Two: only ~/.icons is scanned. */
  void choose_method_two()
  {
    keys(main, "alt+f Return");
    XWindowId window = find_x_window("New", STEP_MS);
    ASSERT_NE(window, 0u) << program.err();
    keys(window, "Down Tab space");
    ASSERT_TRUE(run_until([&] { return find_x_window("New", 0) == 0; }, STEP_MS));
  }

  /* File > Open, whose theme scan reads every theme's index and sample icon,
     then the first theme of the list and its first context. */
  void open_first_theme()
  {
    keys(main, "alt+f Down Return");
    XWindowId dialog = find_x_window("Open", STEP_MS);
    ASSERT_NE(dialog, 0u) << "the theme scan did not end\n" << program.err();
    keys(dialog, "Down");
    usleep(300 * 1000);
    keys(dialog, "Tab Down Tab Tab space");
    ASSERT_TRUE(run_until([&] { return find_x_window("Open", 0) == 0; }, STEP_MS));
  }

  bool title_becomes(const std::string &title)
  {
    return run_until([&] { return x_window_name(main) == title; }, STEP_MS);
  }

  /* The window manager's close: with nothing unsaved the program ends at once. */
  void close()
  {
    ASSERT_TRUE(x_window_answers(main, STEP_MS)) << "the program does not answer\n"
                                                 << program.err();
    send_wm_delete(main);
    EXPECT_EQ(program.wait_exit(STEP_MS), 0) << program.err();
  }

  Program program;
  XWindowId main = 0;
};

struct FifoCase {
  const char *name;
  hostile::FifoAt where;
  bool listed;      /* the scan lists the theme; otherwise a plain one beside it opens */
  const char *said; /* what the program says on its error output, if anything */
};

}  // namespace

TEST(HostileX11, AFifoInAThemeNeverStopsTheProgram)
{
  const FifoCase cases[] = {
      {"as index.theme", hostile::FifoAt::INDEX, false, nullptr},
      /* listed with the stock folder icon in place of its sample */
      {"as the sample icon", hostile::FifoAt::SAMPLE_ICON, true, nullptr},
      {"as an icon of the context", hostile::FifoAt::CONTEXT_ICON, true,
       "user-home.png' is a FIFO, not a file"},
  };
  for (const FifoCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    hostile::theme_with_fifo(tmp, c.where, "home/.icons/Fifo");
    if (!c.listed) hostile::plain_theme(tmp, "home/.icons/Plain");
    give_to_ordinary_user(tmp.path());

    ProgramRun run(tmp.path("home"));
    ASSERT_NE(run.main, 0u) << run.program.err();
    run.choose_method_two();
    run.open_first_theme();
    EXPECT_TRUE(run.title_becomes(c.listed ? "ikonel-(Fifo)" : "ikonel-(Plain)"))
        << x_window_name(run.main) << "\n"
        << run.program.err();
    run.close();
    if (c.said) {
      EXPECT_THAT(run.program.err(), HasSubstr(c.said));
    }
  }
}

TEST(HostileX11, ADroppedFifoIsRefusedAndTheProgramGoesOn)
{
  TempDir tmp;
  hostile::plain_theme(tmp, "home/.icons/Plain");
  tmp.png("drops/red.png", 64, 64);
  hostile::make_fifo(tmp.path("drops/pipe.png"));
  give_to_ordinary_user(tmp.path());

  ProgramRun run(tmp.path("home"));
  ASSERT_NE(run.main, 0u) << run.program.err();
  run.choose_method_two();
  run.open_first_theme();
  ASSERT_TRUE(run.title_becomes("ikonel-(Plain)")) << x_window_name(run.main);

  /* onto the first icon of the view, from a drag source right of the window */
  auto [wx, wy] = x_window_origin(run.main);
  {
    DragSource source("uri", {tmp.path("drops/pipe.png")}, 760, 120);
    EXPECT_EQ(drag_to(source, wx + 102, wy + 178), "drag-end 0");
  }
  ASSERT_TRUE(x_window_answers(run.main, STEP_MS)) << run.program.err();
  EXPECT_EQ(x_window_name(run.main), "ikonel-(Plain)");

  /* the same drop with a picture is taken */
  {
    DragSource source("uri", {tmp.path("drops/red.png")}, 760, 120);
    EXPECT_EQ(drag_to(source, wx + 102, wy + 178), "drag-end 1");
  }
  EXPECT_TRUE(run.title_becomes("*ikonel-(Plain)")) << x_window_name(run.main);
}

/* A sample icon that declares 30000 by 30000 pixels would cost seconds and
   gigabytes to decode in the theme scan: it is measured and refused. */
TEST(HostileX11, ASampleIconThatDeclaresAHugeSizeIsNotDecoded)
{
  TempDir tmp;
  std::string bomb = hostile::plain_theme(tmp, "home/.icons/Bomb");
  for (const char *size : {"32x32", "48x48"})
    hostile::declared_huge_png(bomb + "/" + size + "/places/folder.png");
  hostile::plain_theme(tmp, "home/.icons/Plain");
  give_to_ordinary_user(tmp.path());

  ProgramRun run(tmp.path("home"));
  ASSERT_NE(run.main, 0u) << run.program.err();
  run.choose_method_two();
  run.open_first_theme();
  EXPECT_TRUE(run.title_becomes("ikonel-(Plain)")) << x_window_name(run.main);
  run.close();
  EXPECT_THAT(run.program.out(), HasSubstr("declares a picture of 30000 by 30000 pixels"));
}
