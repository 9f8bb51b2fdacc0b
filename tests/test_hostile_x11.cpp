/* The real program on hostile themes: a FIFO where a file belongs blocks
   whoever opens it for reading until a writer comes, which never happens.
   Wherever the program meets one, it must go on answering and end cleanly. */
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "drag_source_client.h"
#include "hostile.h"
#include "program.h"
#include "support.h"

using ::testing::HasSubstr;

namespace {

/* How long the program may take for one step before it counts as hung. */
constexpr int STEP_MS = 20000;

/* The program as the ordinary user, with home as its home folder. */
struct ProgramRun {
  explicit ProgramRun(const std::string &home) : program(options(home))
  {
    main = find_x_window("ikonel");
  }

  static Program::Options options(const std::string &home)
  {
    Program::Options o;
    o.env = {"HOME=" + home};
    o.cwd = home;
    o.as_ordinary_user = true;
    return o;
  }

  /* File > New, Method Two: only ~/.icons is scanned. */
  void choose_method_two() { ASSERT_TRUE(choose_method(main, false, STEP_MS)) << program.err(); }

  /* File > New, Method One. */
  void choose_method_one() { ASSERT_TRUE(choose_method(main, true, STEP_MS)) << program.err(); }

  /* File > Open, whose theme scan reads every theme's index and sample icon,
     then the first theme of the list and its first context. */
  void open_first_theme()
  {
    ASSERT_TRUE(open_next_theme(main, STEP_MS)) << "the theme scan did not end\n" << program.err();
  }

  bool title_becomes(const std::string &title) { return ::title_becomes(main, title, STEP_MS); }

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
       "user-home.png is not a picture file."},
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

/* Method One copies the .icon data file of an icon it wrote: a FIFO there
   is refused, and the rest of the save is done. */
TEST(HostileX11, AFifoAsAnIconDataFileIsRefusedInAMethodOneSave)
{
  TempDir tmp;
  /* named to come before the system's themes in the list */
  hostile::theme_with_fifo(tmp, hostile::FifoAt::ICON_DATA, "home/.icons/0Fifo");
  tmp.png("drops/red.png", 64, 64, 0xff0000ff);
  give_to_ordinary_user(tmp.path());

  ProgramRun run(tmp.path("home"));
  ASSERT_NE(run.main, 0u) << run.program.err();
  run.choose_method_one();
  run.open_first_theme();
  ASSERT_TRUE(run.title_becomes("ikonel-(0Fifo)")) << x_window_name(run.main);
  auto [wx, wy] = x_window_origin(run.main);
  {
    DragSource source("uri", {tmp.path("drops/red.png")}, 760, 120);
    EXPECT_EQ(drag_to(source, wx + 102, wy + 178), "drag-end 1");
  }
  ASSERT_TRUE(run.title_becomes("*ikonel-(0Fifo)")) << x_window_name(run.main);

  /* into the user's own icons, the Save window's first choice */
  keys(run.main, "ctrl+s");
  XWindowId save = find_x_window("Save", STEP_MS);
  ASSERT_NE(save, 0u);
  keys(save, "alt+s");
  const std::string set = tmp.path("home/.icons/0Fifo custom");
  EXPECT_TRUE(run_until(
      [&] { return image_size(set + "/48x48/places/folder.png") == std::make_pair(48, 48); },
      STEP_MS));
  EXPECT_TRUE(x_window_answers(run.main, STEP_MS)) << run.program.err();
  EXPECT_TRUE(run_until([&] { return find_x_window("Save", 0) == 0; }, STEP_MS));
  EXPECT_FALSE(g_file_test((set + "/48x48/places/folder.icon").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(x_window_name(run.main), "*ikonel-(0Fifo)") << "a failed save keeps the marker";
}

/* A sample icon that declares 30000 by 30000 pixels would cost seconds and
   gigabytes to decode in the theme scan: it is measured and refused. */
TEST(HostileX11, ASampleIconThatDeclaresAHugeSizeIsNotDecoded)
{
  TempDir tmp;
  std::string bomb = hostile::plain_theme(tmp, "home/.icons/Bomb");
  for (const char *size : {"32x32", "48x48"})
    hostile::declared_huge_png(bomb + "/" + size + "/places/folder.png");
  give_to_ordinary_user(tmp.path());

  ProgramRun run(tmp.path("home"));
  ASSERT_NE(run.main, 0u) << run.program.err();
  run.choose_method_two();
  /* listed with the stock folder icon, and opened */
  run.open_first_theme();
  EXPECT_TRUE(run.title_becomes("ikonel-(Bomb)")) << x_window_name(run.main);
  run.close();
  EXPECT_THAT(run.program.out(), HasSubstr("declares a picture of 30000 by 30000 pixels"));
}

namespace {

/* The middle pixel of a picture as 0xRRGGBB; 0 when it does not load. */
guint32 middle_colour(const std::string &path)
{
  GdkPixbuf *p = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!p) return 0;
  int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p);
  const guchar *px = gdk_pixbuf_get_pixels(p) + (h / 2) * gdk_pixbuf_get_rowstride(p) +
                     (w / 2) * gdk_pixbuf_get_n_channels(p);
  guint32 rgb = guint32(px[0]) << 16 | guint32(px[1]) << 8 | px[2];
  g_object_unref(p);
  return rgb;
}

/* A plain theme with a third size folder, 64x64/places, of the given mode:
   the theme keeps its sample (32 px) and its shown folder (48 px). */
std::string unsearchable_64(const TempDir &parent, mode_t mode)
{
  std::string theme = hostile::plain_theme(parent, "Unsearchable", ",64x64/places",
                                           "[64x64/places]\nSize=64\nContext=Places\nType=Fixed\n");
  parent.png("Unsearchable/64x64/places/folder.png", 64, 64, 0x00ff00ff);
  parent.png("Unsearchable/64x64/places/user-home.png", 64, 64, 0x00ff00ff);
  chmod((theme + "/64x64/places").c_str(), mode);
  return theme;
}

struct RightsCase {
  const char *name;
  std::function<std::string(const TempDir &parent)> build; /* the theme */
  /* files the save must leave as they were, and one it must write, if any */
  std::vector<std::string> kept;
  std::string written;
};

}  // namespace

/* What the user may not do is no success: a folder the user cannot search
   (its icons may be there), a file the user marked read-only or that is
   someone else's.  The marker stays, and those files stay as they were,
   owner and all. */
TEST(HostileX11, MethodTwoFailsWhereTheUserHasNoRight)
{
  std::vector<RightsCase> cases = {
      {"a size folder of mode 644",
       [](const TempDir &p) { return unsearchable_64(p, 0644); },
       {"64x64/places/folder.png"},
       ""},
      {"a size folder of mode 000",
       [](const TempDir &p) { return unsearchable_64(p, 0); },
       {"64x64/places/folder.png"},
       ""},
  };
  /* only root can hand an icon to someone else */
  if (geteuid() == 0)
    cases.push_back({"a read-only icon and one of root's",
                     hostile::protected_icons,
                     {"48x48/places/folder.png", "32x32/places/folder.png"},
                     "48x48/places/user-home.png"});
  else
    cases.push_back({"a read-only icon",
                     hostile::protected_icons,
                     {"48x48/places/folder.png"},
                     "48x48/places/user-home.png"});
  for (const RightsCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    tmp.mkdir("home/.icons");
    tmp.png("drops/red.png", 64, 64, 0xff0000ff);
    tmp.mkdir("parent");
    /* the theme goes under ~/.icons, handed over with its modes */
    TempDir parent;
    const std::string built = c.build(parent);
    GCharPtr name(g_path_get_basename(built.c_str()));
    const std::string theme = tmp.path("home/.icons/") + name.get();
    give_to_ordinary_user(tmp.path());
    ASSERT_EQ(rename(built.c_str(), theme.c_str()), 0) << g_strerror(errno);
    std::vector<std::string> kept;
    std::vector<struct stat> kept_stat;
    /* only root reads through a folder that its owner may not search: the
       test opens it to look, as the user could */
    const std::string size_folder = theme + "/64x64/places";
    struct stat folder_st = {};
    const bool has_size_folder = lstat(size_folder.c_str(), &folder_st) == 0;
    chmod(size_folder.c_str(), 0755);
    for (const std::string &rel : c.kept) {
      struct stat st = {};
      EXPECT_EQ(lstat((theme + "/" + rel).c_str(), &st), 0);
      kept_stat.push_back(st);
      kept.push_back(read_file(theme + "/" + rel));
    }
    if (has_size_folder) chmod(size_folder.c_str(), folder_st.st_mode & 07777);

    ProgramRun run(tmp.path("home"));
    ASSERT_NE(run.main, 0u) << run.program.err();
    run.choose_method_two();
    run.open_first_theme();
    const std::string title = std::string("ikonel-(") + name.get() + ")";
    ASSERT_TRUE(run.title_becomes(title)) << x_window_name(run.main);
    auto [wx, wy] = x_window_origin(run.main);
    for (int x : {102, 251}) {
      DragSource source("uri", {tmp.path("drops/red.png")}, 760, 120);
      EXPECT_EQ(drag_to(source, wx + x, wy + 178), "drag-end 1");
    }
    ASSERT_TRUE(run.title_becomes("*" + title)) << x_window_name(run.main);

    keys(run.main, "ctrl+s");
    if (!c.written.empty()) {
      EXPECT_TRUE(
          run_until([&] { return middle_colour(theme + "/" + c.written) == 0xff0000; }, STEP_MS))
          << "the rest of the save is written";
    } else {
      /* nothing tells from outside that a save wrote nothing: it takes
         milliseconds, this is ample */
      g_usleep(1500 * 1000);
    }
    EXPECT_TRUE(x_window_answers(run.main, STEP_MS));
    EXPECT_EQ(x_window_name(run.main), "*" + title) << "a failed save keeps the marker";
    chmod(size_folder.c_str(), 0755);
    for (size_t i = 0; i < c.kept.size(); ++i) {
      SCOPED_TRACE(c.kept[i]);
      struct stat st = {};
      EXPECT_EQ(lstat((theme + "/" + c.kept[i]).c_str(), &st), 0);
      EXPECT_EQ(read_file(theme + "/" + c.kept[i]), kept[i]);
      EXPECT_EQ(st.st_ino, kept_stat[i].st_ino);
      EXPECT_EQ(st.st_uid, kept_stat[i].st_uid);
      EXPECT_EQ(st.st_mode, kept_stat[i].st_mode);
    }
  }
}
