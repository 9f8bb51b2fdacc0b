/* Hostile themes and pictures through the real handlers: loading a context
   and both writers.  Whatever a theme holds, nothing outside it (or outside
   the save folder) is written, nothing blocks or eats the memory, and what
   could not be done is a failure whose message says why. */
#include <gmock/gmock.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "hostile.h"
#include "support.h"
#include "ui/open_dialog.h"
#include "util/glib_holders.h"

using ::testing::HasSubstr;

namespace {

/* The text of every visible bar, one after another. */
std::string all_bars()
{
  std::string text;
  for (const MessageBar &bar : message_bars()) text += bar.text + "\n";
  return text;
}

class HostileTest : public MainWindowTest {
 protected:
  std::string save_folder; /* where the Save window is pointed */

  void SetUp() override
  {
    MainWindowTest::SetUp();
    current_context = "Places";
    show_context();
    drops.png("red.png", 64, 64, 0xff0000ff);
  }

  /* folder.png replaced by replacement, unsaved, in the theme. */
  void replace_folder(const std::string &theme, const std::string &replacement)
  {
    current_theme = theme;
    show_context();
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    add_replaced_row("folder.png", replacement);
    gtk_window_set_title(GTK_WINDOW(mwindow), "*ikonel-(Hostile)");
    clear_messages();
  }

  /* Runs File > Save (Method One: Save in its window, into save_folder); TRUE
     when the save says it wrote every icon.  Fails the test if it takes
     longer than a plain save would. */
  bool save()
  {
    GTimerPtr timer(g_timer_new());
    bool saved = false, ended = false;
    testing::internal::CaptureStdout();
    if (method1 && !loaded_context().empty()) {
      remember_save_folder(save_folder);
      SaveWindow w = open_save_window();
      EXPECT_TRUE(w.save);
      if (w.save) gtk_button_clicked(GTK_BUTTON(w.save));
      for (GtkWidget *window : toplevels_of_type(GTK_TYPE_WINDOW, "Save"))
        gtk_widget_destroy(window);
      saved = !title_has_marker();
      ended = true;
    } else {
      save_then([&](gboolean ok) {
        saved = ok;
        ended = true;
      });
    }
    run_until([&] { return ended; }, 20000);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ended);
    EXPECT_LT(g_timer_elapsed(timer.get(), nullptr), 10.0);
    EXPECT_EQ(saved, !title_has_marker()) << "the marker follows the outcome";
    pump_events();
    return saved;
  }

  TempDir drops;
};

/* The bytes of each file, to tell later that none changed. */
std::vector<std::string> contents_of(const std::vector<std::string> &files)
{
  std::vector<std::string> out;
  for (const std::string &f : files) out.push_back(read_file(f));
  return out;
}

struct ThemeCase {
  const char *name;
  /* builds the theme in home; the files outside that must keep their bytes */
  std::function<hostile::Escaping(const TempDir &home)> build;
  bool saved;
  const char *said; /* in the window, when not saved */
  /* what the theme must hold afterwards */
  std::function<void(const std::string &theme)> check;
};

void expect_side(const std::string &path, int side)
{
  EXPECT_EQ(image_size(path), std::make_pair(side, side)) << path;
}

}  // namespace

TEST_F(HostileTest, MethodTwoWritesOnlyInsideTheThemeAndSaysWhatItLeftOut)
{
  const ThemeCase cases[] = {
      {"names that lead out of the theme", hostile::escaping_directories, false,
       "../Victim/48x48/places",
       [](const std::string &theme) {
         expect_side(theme + "/32x32/places/folder.png", 32);
         expect_side(theme + "/48x48/places/folder.png", 48);
       }},
      {"a size folder linked into the parent theme", hostile::folder_link_into_sibling, false,
       "Parent",
       [](const std::string &theme) { expect_side(theme + "/32x32/places/folder.png", 32); }},
      {"two listed folders that are one",
       [](const TempDir &home) { return hostile::Escaping{hostile::twin_folders(home), {}}; },
       true, nullptr,
       [](const std::string &theme) {
         /* written once, from the listing that is no link, at its size */
         expect_side(theme + "/32x32/places/folder.png", 32);
       }},
  };
  method1 = FALSE;
  show_context();
  for (const ThemeCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    hostile::Escaping theme = c.build(home);
    const std::vector<std::string> outside = contents_of(theme.outside);
    replace_folder(theme.theme, drops.path("red.png"));

    EXPECT_EQ(save(), c.saved) << all_bars();

    EXPECT_EQ(contents_of(theme.outside), outside);
    if (c.said) {
      EXPECT_THAT(all_bars(), HasSubstr(c.said));
    }
    c.check(theme.theme);
  }
}

/* What the save reads (the index, the replacement) is refused when reading
   it could block or take the memory; the save fails saying so. */
TEST_F(HostileTest, MethodTwoFailsOnWhatItMustNotReadAndSaysWhy)
{
  const struct {
    const char *name;
    /* builds the theme in dir, and the replacement; returns the theme */
    std::function<std::string(const TempDir &dir, const std::string &replacement)> build;
    const char *said;
  } cases[] = {
      {"a FIFO as the replacement",
       [](const TempDir &dir, const std::string &replacement) {
         hostile::make_fifo(replacement);
         return hostile::plain_theme(dir, "Theme");
       },
       "is a FIFO, not a file"},
      {"a replacement that declares 30000 by 30000 pixels",
       [](const TempDir &dir, const std::string &replacement) {
         hostile::declared_huge_png(replacement);
         return hostile::plain_theme(dir, "Theme");
       },
       "30000 by 30000"},
      {"a FIFO as index.theme",
       [](const TempDir &dir, const std::string &) {
         return hostile::theme_with_fifo(dir, hostile::FifoAt::INDEX);
       },
       "is a FIFO, not a file"},
      {"index.theme a link to /dev/zero",
       [](const TempDir &dir, const std::string &) { return hostile::dev_zero_index(dir); },
       "is a device, not a file"},
      {"a directory table too large to hold",
       [](const TempDir &dir, const std::string &) {
         std::string text = "[Icon Theme]\nDirectories=a\n[a]\nContext=" +
                            std::string(1 << 20, 'x') + "\n";
         for (int i = 0; i < 200; i++) text += "[a]\n";
         dir.write_file("Big/index.theme", text);
         dir.png("Big/a/folder.png", 16, 16);
         return dir.path("Big");
       },
       "more than"},
  };
  method1 = FALSE;
  show_context();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, drops_here;
    const std::string replacement = drops_here.path("new.png");
    const std::string theme = c.build(dir, replacement);
    const std::string before = tree_digest(theme);
    replace_folder(theme, replacement);

    EXPECT_FALSE(save());

    EXPECT_THAT(all_bars(), HasSubstr(c.said));
    EXPECT_EQ(tree_digest(theme), before);
    take_logs();
  }
}

/* An unset theme is no folder: the writers never take the working folder for it. */
TEST_F(HostileTest, WithoutAThemeNeitherWriterWritesAnything)
{
  TempDir here;
  hostile::plain_theme(here, ".");
  const std::string before = tree_digest(here.path());
  GCharPtr saved_cwd(g_get_current_dir());
  ASSERT_EQ(0, chdir(here.path().c_str()));
  TempDir out;
  for (bool one : {false, true}) {
    SCOPED_TRACE(one ? "Method One" : "Method Two");
    method1 = one;
    show_context();
    save_folder = out.path();
    replace_folder("", drops.path("red.png"));

    EXPECT_FALSE(save());

    EXPECT_THAT(all_bars(), HasSubstr("no theme"));
  }
  ASSERT_EQ(0, chdir(saved_cwd.get()));
  EXPECT_EQ(tree_digest(here.path()), before);
  GDirPtr listing(g_dir_open(out.path().c_str(), 0, nullptr));
  EXPECT_EQ(g_dir_read_name(listing.get()), nullptr);
}

/* Method One reads the reference theme, links and all, but writes only
   inside the save folder; of the .icon data files only those of the icons it
   wrote, each read as a regular file. */
TEST_F(HostileTest, MethodOneWritesOnlyIntoTheSaveFolder)
{
  method1 = TRUE;
  show_context();
  {
    SCOPED_TRACE("names that lead out");
    TempDir home, out;
    hostile::Escaping evil = hostile::escaping_directories(home);
    const std::vector<std::string> outside = contents_of(evil.outside);
    const std::string home_before = tree_digest(home.path());
    out.mkdir("set");
    save_folder = out.path("set");
    replace_folder(evil.theme, drops.path("red.png"));

    EXPECT_FALSE(save()) << all_bars();

    EXPECT_THAT(all_bars(), HasSubstr("its name leaves the save folder"));
    EXPECT_EQ(contents_of(evil.outside), outside);
    EXPECT_EQ(tree_digest(home.path()), home_before);
    expect_side(out.path("set/32x32/places/folder.png"), 32);
    expect_side(out.path("set/48x48/places/folder.png"), 48);
    /* "../../Pictures" from set/ would be out/../Pictures */
    EXPECT_FALSE(g_file_test(out.path("Pictures").c_str(), G_FILE_TEST_EXISTS));
  }
  {
    SCOPED_TRACE("the reference's folder links into its parent theme");
    TempDir home, out;
    hostile::Escaping child = hostile::folder_link_into_sibling(home);
    const std::vector<std::string> outside = contents_of(child.outside);
    out.mkdir("set");
    save_folder = out.path("set");
    replace_folder(child.theme, drops.path("red.png"));

    EXPECT_TRUE(save()) << all_bars();

    EXPECT_EQ(contents_of(child.outside), outside);
    expect_side(out.path("set/48x48/places/folder.png"), 48);
    EXPECT_FALSE(is_symlink(out.path("set/48x48/places")));
  }
}

TEST_F(HostileTest, MethodOneCopiesTheDataFilesOfTheIconsItWroteOnly)
{
  method1 = TRUE;
  show_context();
  {
    SCOPED_TRACE("plain data files");
    TempDir dir, out;
    std::string theme = hostile::plain_theme(dir, "Theme");
    dir.write_file("Theme/48x48/places/folder.icon", "[Icon Data]\nDisplayName=Folder\n");
    dir.write_file("Theme/48x48/places/user-home.icon", "[Icon Data]\nDisplayName=Home\n");
    save_folder = out.path();
    replace_folder(theme, drops.path("red.png"));

    EXPECT_TRUE(save()) << all_bars();

    EXPECT_EQ(read_file(out.path("48x48/places/folder.icon")),
              "[Icon Data]\nDisplayName=Folder\n");
    EXPECT_FALSE(g_file_test(out.path("48x48/places/user-home.icon").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test(out.path("32x32/places/folder.icon").c_str(), G_FILE_TEST_EXISTS));
  }
  {
    SCOPED_TRACE("a FIFO as the data file");
    TempDir dir, out;
    std::string theme = hostile::theme_with_fifo(dir, hostile::FifoAt::ICON_DATA);
    save_folder = out.path();
    replace_folder(theme, drops.path("red.png"));

    EXPECT_FALSE(save());

    EXPECT_THAT(all_bars(), HasSubstr("folder.icon' is a FIFO, not a file"));
    expect_side(out.path("48x48/places/folder.png"), 48);
    EXPECT_FALSE(g_file_test(out.path("48x48/places/folder.icon").c_str(), G_FILE_TEST_EXISTS));
  }
}

/* The icons of a context that must not be read (a FIFO) or decoded (a
   declared 30000 by 30000 pixels) are left out; the others load, and the
   bar says which file and why, in the user's words. */
TEST_F(HostileTest, AContextLoadsWithoutWhatMustNotBeReadAndSaysWhy)
{
  const struct {
    const char *name;
    std::function<std::string(const TempDir &dir)> build; /* the theme */
    const char *said;
  } cases[] = {
      {"a FIFO",
       [](const TempDir &dir) {
         return hostile::theme_with_fifo(dir, hostile::FifoAt::CONTEXT_ICON);
       },
       "/48x48/places/user-home.png is not a picture file."},
      {"a picture that declares 30000 by 30000 pixels",
       [](const TempDir &dir) {
         std::string theme = hostile::plain_theme(dir, "Bomb");
         hostile::declared_huge_png(theme + "/48x48/places/user-home.png");
         return theme;
       },
       "/48x48/places/user-home.png is larger than 8192 pixels on a side"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string theme = c.build(dir);
    current_theme = theme;
    show_context();
    clear_messages();
    press_open_ok(theme, "Places");
    ASSERT_TRUE(run_until([] { return !context_loading(); }, 20000));
    pump_events();

    EXPECT_EQ(gtk_tree_model_iter_n_children(icon_model(), nullptr), 1) << "folder.png loads";
    EXPECT_THAT(all_bars(), HasSubstr("1 icon file could not be loaded and is not shown"));
    EXPECT_THAT(all_bars(), HasSubstr(c.said));
    std::vector<std::string> logs = take_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_THAT(logs[0], HasSubstr(c.said));
  }
}
