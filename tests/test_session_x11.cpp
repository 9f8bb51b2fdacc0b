/* Whole sessions with the real program, driven from outside with the keyboard
   and the pointer as a user would. */
#include <gmock/gmock.h>
#include <unistd.h>

#include "drag_source_client.h"
#include "program.h"
#include "support.h"
#include "util/glib_holders.h"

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
  std::string out = tmp.path("out");

  SessionFiles()
  {
    tmp.write_file("home/.icons/Fixture/index.theme", fixture_index);
    for (const char *dir : {"16x16/places", "48x48/places"}) {
      int size = dir[0] == '1' ? 16 : 48;
      tmp.png(std::string("home/.icons/Fixture/") + dir + "/folder.png", size, size, 0x808080ff);
      tmp.png(std::string("home/.icons/Fixture/") + dir + "/user-home.png", size, size, 0x404040ff);
    }
    tmp.svg("home/.icons/Fixture/scalable/places/folder.svg", 48, 48, "#808080");
    tmp.svg("home/.icons/Fixture/scalable/places/user-home.svg", 48, 48, "#404040");
    tmp.png("home/.icons/Fixture/48x48/apps/app.png", 48, 48);
    tmp.symlink("home/.icons/Fixture/48x48/places/inode-directory.png", "folder.png");
    tmp.write_file("home/.icons/Fixture/48x48/places/folder.icon",
                   "[Icon Data]\nDisplayName=Folder\n");
    /* where the toolkit keeps its list of recently used files */
    tmp.mkdir("home/.local/share");
    tmp.mkdir("out");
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
  explicit Session(const SessionFiles &files) : Session(files.options()) {}
  explicit Session(const Program::Options &options) : program_(options)
  {
    main_ = find_x_window("ikonel");
  }

  Program &program() { return program_; }
  XWindowId main_window() const { return main_; }
  std::string title() const { return x_window_name(main_); }

  bool title_becomes(const std::string &title, int timeout_ms = 10000)
  {
    return ::title_becomes(main_, title, timeout_ms);
  }

  /* Drops a file onto the icon at place (0: first, 1: second, in name order)
     of the view's first row, from a drag source right of the main window. */
  void drop(const std::string &file, int place)
  {
    auto [wx, wy] = x_window_origin(main_);
    DragSource source("uri", {file}, 760, 120);
    EXPECT_EQ(drag_to(source, wx + icon_x[place], wy + icon_y), "drag-end 1") << file;
  }

  /* Closes the main window as the window manager does; the program must end
     at once, cleanly, having printed no warning.  Returns its standard output. */
  std::string close_without_question()
  {
    send_wm_delete(main_);
    EXPECT_EQ(program_.wait_exit(10000), 0);
    EXPECT_EQ(program_.err(), "");
    return program_.out();
  }

  void choose_method(bool method_one) { ASSERT_TRUE(::choose_method(main_, method_one)); }

  /* In the Save window: the folder typed into the folder chooser's dialog,
     "default" left on, then Save. */
  void save_into(const std::string &folder)
  {
    XWindowId save = find_x_window("Save");
    ASSERT_NE(save, 0u);
    /* past the name and the first choice, the folder button's list ends with
       "Other...", which opens its dialog; the list opens on the folder shown */
    keys(save, "Tab Tab space");
    usleep(300 * 1000);
    xdotool("key End Return");
    XWindowId chooser = find_x_window("Select a File");
    ASSERT_NE(chooser, 0u);
    /* leave "Recently Used" first: the toolkit's location entry trips over it */
    auto [cx, cy] = x_window_origin(chooser);
    xdotool("mousemove " + std::to_string(cx + 52) + " " + std::to_string(cy + 151) + " click 1");
    usleep(300 * 1000);
    keys(chooser, "ctrl+l");
    xdotool("type --delay 20 '" + folder + "'");
    xdotool("key Return");
    ASSERT_TRUE(run_until([&] { return find_x_window("Select a File", 0) == 0; }));
    /* the stock Save button's mnemonic */
    keys(save, "alt+s");
    ASSERT_TRUE(run_until([&] { return find_x_window("Save", 0) == 0; }));
  }

  /* Opens the first theme of the list and its first context. */
  void open_first_theme() { ASSERT_TRUE(open_next_theme(main_)); }

  /* Opens the theme of ~/.icons (the list is sorted by name, and in Method One
     holds the system's themes too) through "other...", the last row, and its
     first context. */
  void open_theme_by_hand()
  {
    keys(main_, "alt+f Down Return");
    XWindowId dialog = find_x_window("Open");
    ASSERT_NE(dialog, 0u);
    keys(dialog, "End");
    XWindowId chooser = 0;
    ASSERT_TRUE(run_until([&] {
      for (XWindowId w : visible_windows("Open"))
        if (w != dialog) chooser = w;
      return chooser != 0;
    }));
    usleep(500 * 1000);
    /* it starts in ~/.icons, whose one folder is the theme's, showing the
       index among its folders last; no typed location, which the toolkit
       would keep for the Save window's chooser */
    keys(chooser, "Down Return");
    usleep(500 * 1000);
    keys(chooser, "End Return");
    ASSERT_TRUE(run_until([&] { return visible_windows("Open").size() == 1; }));
    usleep(300 * 1000);
    /* the focus is back on the theme list */
    keys(dialog, "Tab Down Tab Tab space");
    ASSERT_TRUE(run_until([&] { return find_x_window("Open", 0) == 0; }));
  }

  static std::vector<XWindowId> visible_windows(const std::string &title)
  {
    std::vector<XWindowId> out;
    std::string command = "xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null";
    FILE *list = popen(command.c_str(), "r");
    if (!list) return out;
    unsigned long id = 0;
    while (fscanf(list, "%lu", &id) == 1) out.push_back(id);
    pclose(list);
    return out;
  }

 private:
  Program program_;
  XWindowId main_ = 0;
  /* the middle of the pictures of the view's first row, from the window's origin */
  static constexpr int icon_x[] = {102, 251};
  static constexpr int icon_y = 147 + 31; /* below the filter bar */
};

/* The colour of a picture's top left pixel as 0xRRGGBB, and its size. */
struct Picture {
  int width = 0, height = 0;
  guint32 rgb = 0;
};

Picture picture(const std::string &path)
{
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
  if (!pixbuf) return {};
  const guchar *p = gdk_pixbuf_get_pixels(pixbuf.get());
  return {gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get()),
          guint32(p[0] << 16 | p[1] << 8 | p[2])};
}

/* Each file below folder is a picture of its size, filled with its colour. */
struct Expected {
  const char *file;
  int size;
  guint32 rgb;
};

void expect_pictures(const std::string &folder, const std::vector<Expected> &expected)
{
  for (const Expected &e : expected) {
    Picture p = picture(folder + "/" + e.file);
    EXPECT_EQ(p.width, e.size) << e.file;
    EXPECT_EQ(p.height, e.size) << e.file;
    EXPECT_EQ(p.rgb, e.rgb) << e.file;
  }
}

}  // namespace

TEST(Session, MethodTwoReplacesTheIconsInEverySize)
{
  SessionFiles files;
  const std::string svg_before = read_file(files.theme + "/scalable/places/folder.svg");
  const std::string app_before = read_file(files.theme + "/48x48/apps/app.png");
  Session session(files);
  ASSERT_NE(session.main_window(), 0u) << session.program().err();
  session.choose_method(false);
  session.open_first_theme();
  ASSERT_TRUE(session.title_becomes("ikonel-(Fixture)")) << session.title();

  session.drop(files.drops + "/red.png", 0);
  session.drop(files.drops + "/blue.svg", 1);
  ASSERT_TRUE(session.title_becomes("*ikonel-(Fixture)")) << session.title();

  keys(session.main_window(), "ctrl+s");
  ASSERT_TRUE(session.title_becomes("ikonel-(Fixture)")) << session.title();

  expect_pictures(files.theme, {
                                   {"16x16/places/folder.png", 16, 0xff0000},
                                   {"48x48/places/folder.png", 48, 0xff0000},
                                   {"16x16/places/user-home.png", 16, 0x0000ff},
                                   {"48x48/places/user-home.png", 48, 0x0000ff},
                               });
  /* an SVG is replaced by an SVG only */
  EXPECT_EQ(read_file(files.theme + "/scalable/places/folder.svg"), svg_before);
  EXPECT_EQ(read_file(files.theme + "/scalable/places/user-home.svg"),
            read_file(files.drops + "/blue.svg"));
  EXPECT_EQ(read_file(files.theme + "/48x48/apps/app.png"), app_before);

  EXPECT_THAT(session.close_without_question(),
              HasSubstr("*.svg type icon needs *.svg type icon for replacement\n"));
}

TEST(Session, MethodOneWritesANewIconSet)
{
  SessionFiles files;
  Session session(files);
  ASSERT_NE(session.main_window(), 0u) << session.program().err();
  session.choose_method(true);
  session.open_theme_by_hand();
  ASSERT_TRUE(session.title_becomes("ikonel-(Fixture)")) << session.title();

  session.drop(files.drops + "/red.png", 0);
  session.drop(files.drops + "/blue.svg", 1);
  ASSERT_TRUE(session.title_becomes("*ikonel-(Fixture)")) << session.title();
  keys(session.main_window(), "ctrl+s");
  session.save_into(files.out);
  ASSERT_TRUE(session.title_becomes("ikonel-(Fixture)")) << session.title();

  expect_pictures(files.out,
                  {
                      {"16x16/places/folder.png", 16, 0xff0000},
                      {"48x48/places/folder.png", 48, 0xff0000},
                      /* the reference's SVG is not replaced by a PNG: a PNG at the folder's size */
                      {"scalable/places/folder.png", 48, 0xff0000},
                      {"16x16/places/user-home.png", 16, 0x0000ff},
                      {"48x48/places/user-home.png", 48, 0x0000ff},
                  });
  EXPECT_EQ(read_file(files.out + "/scalable/places/user-home.svg"),
            read_file(files.drops + "/blue.svg"));
  EXPECT_FALSE(
      g_file_test((files.out + "/scalable/places/user-home.png").c_str(), G_FILE_TEST_EXISTS));
  /* the reference's link, made again where it has it, relative */
  EXPECT_EQ(link_text(files.out + "/48x48/places/inode-directory.png"), "folder.png");
  EXPECT_FALSE(is_symlink(files.out + "/16x16/places/inode-directory.png"));
  EXPECT_EQ(read_file(files.out + "/48x48/places/folder.icon"),
            "[Icon Data]\nDisplayName=Folder\n");
  /* nothing of the other context; an index that makes it a theme */
  EXPECT_FALSE(g_file_test((files.out + "/48x48/apps").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_THAT(read_file(files.out + "/index.theme"), HasSubstr("Name=Fixture custom\n"));

  EXPECT_THAT(session.close_without_question(), HasSubstr("Saving done in "));
}

TEST(Session, ClosingWithUnsavedIconsAsksAndQuitWritesNothing)
{
  SessionFiles files;
  const std::string before = read_file(files.theme + "/48x48/places/folder.png");
  Session session(files);
  ASSERT_NE(session.main_window(), 0u) << session.program().err();
  session.choose_method(false);
  session.open_first_theme();
  ASSERT_TRUE(session.title_becomes("ikonel-(Fixture)")) << session.title();
  session.drop(files.drops + "/red.png", 0);
  ASSERT_TRUE(session.title_becomes("*ikonel-(Fixture)")) << session.title();

  send_wm_delete(session.main_window());
  XWindowId question = find_x_window("Unsaved Icons");
  ASSERT_NE(question, 0u);
  EXPECT_TRUE(session.program().running());
  keys(question, "alt+w");
  EXPECT_EQ(session.program().wait_exit(10000), 0);
  EXPECT_EQ(read_file(files.theme + "/48x48/places/folder.png"), before);
  EXPECT_EQ(session.program().err(), "");
}

TEST(Session, MethodOneWithoutAChosenFolderSavesIntoMyIcons)
{
  SessionFiles files;
  Session session(files);
  ASSERT_NE(session.main_window(), 0u) << session.program().err();
  session.choose_method(true);
  session.open_theme_by_hand();
  ASSERT_TRUE(session.title_becomes("ikonel-(Fixture)")) << session.title();
  session.drop(files.drops + "/red.png", 0);
  ASSERT_TRUE(session.title_becomes("*ikonel-(Fixture)")) << session.title();

  keys(session.main_window(), "ctrl+s");
  XWindowId save = find_x_window("Save");
  ASSERT_NE(save, 0u);
  keys(save, "alt+s");
  ASSERT_TRUE(session.title_becomes("ikonel-(Fixture)")) << session.title();

  /* the user keeps the theme in ~/.icons: the user's icon folder is that one */
  std::string mine = files.home + "/.icons/Fixture custom";
  expect_pictures(mine, {
                            {"16x16/places/folder.png", 16, 0xff0000},
                            {"48x48/places/folder.png", 48, 0xff0000},
                            {"scalable/places/folder.png", 48, 0xff0000},
                        });
  /* only the replaced icon, and never into the working folder */
  EXPECT_FALSE(g_file_test((mine + "/48x48/places/user-home.png").c_str(), G_FILE_TEST_EXISTS));
  GDirPtr work(g_dir_open(files.work.c_str(), 0, nullptr));
  EXPECT_EQ(g_dir_read_name(work.get()), nullptr);
  EXPECT_THAT(session.close_without_question(), HasSubstr("Saving done in "));
}
