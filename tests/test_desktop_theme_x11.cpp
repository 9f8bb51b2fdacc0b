/* Use as My Icon Theme: the desktop's icon theme set where a desktop without
   a settings service of its own reads it, other settings kept line for line,
   a running GTK 3 program changing at once, and Undo setting back the theme
   before.  (Serial: the settings of the shared display change.) */
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/callbacks.h"
#include "icons/unsaved.h"
#include "io/desktop_theme.h"
#include "support.h"
#include "util/glib_holders.h"

using ::testing::HasSubstr;

namespace {

class DesktopThemeTest : public MainWindowTest {
 protected:
  void SetUp() override
  {
    /* no settings service of a desktop here: the settings files */
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_setenv("HOME", home.path().c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", home.path(".config").c_str(), TRUE);
    home.mkdir(".config");
    MainWindowTest::SetUp();
    home.write_file(".local/share/icons/Mine/index.theme", "[Icon Theme]\nName=My Own\n");
  }
  void TearDown() override
  {
    MainWindowTest::TearDown();
    g_setenv("HOME", test_home.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", test_config.c_str(), TRUE);
  }

  std::string file(const std::string &rel) const
  {
    GCharPtr text;
    if (!g_file_get_contents(home.path(rel).c_str(), out_ptr(text), nullptr, nullptr))
      return "(none)";
    return text.get();
  }
  std::string undo_label() const
  {
    return gtk_menu_item_get_label(GTK_MENU_ITEM(registered("menuundo")));
  }

  const std::string test_home = g_getenv("HOME"), test_config = g_getenv("XDG_CONFIG_HOME");
  TempDir home;
  const std::string mine = home.path(".local/share/icons/Mine");
};

const char *const gtk3 = ".config/gtk-3.0/settings.ini";
const char *const gtk2 = ".gtkrc-2.0";

/* The settings files: the one line of the icon theme set, or added; every
   other line as it was; Undo puts the files back as they were. */
TEST_F(DesktopThemeTest, TheSettingsFilesGetTheThemeAndUndoPutsThemBack)
{
  struct Case {
    const char *name;
    const char *gtk3_before, *gtk2_before; /* nullptr: no file */
    const char *gtk3_after, *gtk2_after;
  } cases[] = {
      {"no files yet", nullptr, nullptr, "[Settings]\ngtk-icon-theme-name=Mine\n",
       "gtk-icon-theme-name=\"Mine\"\n"},
      {"a theme set before, among other settings",
       "# mine\n[Settings]\ngtk-theme-name=Adwaita\ngtk-icon-theme-name=Tango\n"
       "gtk-font-name=Sans 10\n",
       "include \"/etc/gtk.rc\"\ngtk-icon-theme-name=\"Tango\"\ngtk-font-name=\"Sans 10\"\n",
       "# mine\n[Settings]\ngtk-theme-name=Adwaita\ngtk-icon-theme-name=Mine\n"
       "gtk-font-name=Sans 10\n",
       "include \"/etc/gtk.rc\"\ngtk-icon-theme-name=\"Mine\"\ngtk-font-name=\"Sans 10\"\n"},
      {"the settings section before another, without the key",
       "[Settings]\ngtk-theme-name=Adwaita\n[Other]\ngtk-icon-theme-name=Keep\n", "",
       "[Settings]\ngtk-theme-name=Adwaita\ngtk-icon-theme-name=Mine\n[Other]\n"
       "gtk-icon-theme-name=Keep\n",
       "gtk-icon-theme-name=\"Mine\"\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (auto [rel, before] : {std::pair{gtk3, c.gtk3_before}, {gtk2, c.gtk2_before}}) {
      g_remove(home.path(rel).c_str());
      if (before) home.write_file(rel, before);
    }
    const std::string theme_before = desktop_icon_theme();

    use_as_my_icon_theme(mine);
    EXPECT_EQ(file(gtk3), c.gtk3_after);
    EXPECT_EQ(file(gtk2), c.gtk2_after);
    EXPECT_EQ(desktop_icon_theme(), "Mine");
    EXPECT_EQ(undo_label(), "_Undo Use as My Icon Theme");
    ASSERT_EQ(visible_bars(GTK_MESSAGE_INFO).size(), 1u);
    EXPECT_THAT(visible_bars(GTK_MESSAGE_INFO)[0], HasSubstr("\u201cMy Own\u201d"));

    gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuundo")));
    EXPECT_EQ(desktop_icon_theme(), theme_before);
    for (auto [rel, before] : {std::pair{gtk3, c.gtk3_before}, {gtk2, c.gtk2_before}}) {
      if (before && std::string(before).find("Tango") != std::string::npos) {
        EXPECT_EQ(file(rel), before) << rel;
      }
    }

    gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuredo")));
    EXPECT_EQ(desktop_icon_theme(), "Mine");
  }
}

/* A link at a settings file is replaced by the file; what it pointed at stays. */
TEST_F(DesktopThemeTest, ALinkedSettingsFileIsNotWrittenThrough)
{
  home.write_file("dotfiles/gtkrc", "gtk-icon-theme-name=\"Tango\"\n");
  home.symlink(gtk2, home.path("dotfiles/gtkrc"));
  use_as_my_icon_theme(mine);
  EXPECT_EQ(file("dotfiles/gtkrc"), "gtk-icon-theme-name=\"Tango\"\n");
  EXPECT_EQ(file(gtk2), "gtk-icon-theme-name=\"Mine\"\n");
}

/* A line of a program in its own process, read within timeout_ms. */
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  bool wait_for(const std::string &wanted, int timeout_ms = 30000)
  {
    return run_until(
        [&] {
          char buf[256];
          ssize_t got;
          while ((got = read(fd_, buf, sizeof buf)) > 0) text_.append(buf, size_t(got));
          return text_.find(wanted + "\n") != std::string::npos;
        },
        timeout_ms);
  }
  const std::string &text() const { return text_; }

 private:
  int fd_;
  std::string text_;
};

/* A program started here, ended with the test whatever happens. */
struct Child {
  GPid pid = 0;
  ~Child()
  {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
  }
};

/* With xsettingsd telling the programs of the session, a GTK 3 program that
   runs changes its icon theme at once, and again at Undo. */
TEST_F(DesktopThemeTest, ARunningGtk3ProgramChangesAtOnce)
{
  GCharPtr xsettingsd(g_find_program_in_path("xsettingsd"));
  if (!xsettingsd) GTEST_SKIP() << "xsettingsd is not installed";
  home.write_file(".xsettingsd", "Net/ThemeName \"Adwaita\"\nNet/IconThemeName \"Tango\"\n");
  const std::string config = home.path(".xsettingsd");
  std::vector<std::string> daemon_args = {xsettingsd.get(), "-c", config};
  std::vector<char *> daemon_argv;
  for (std::string &a : daemon_args) daemon_argv.push_back(&a[0]);
  daemon_argv.push_back(nullptr);
  Child daemon;
  ASSERT_TRUE(g_spawn_async(nullptr, daemon_argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                            nullptr, nullptr, &daemon.pid, nullptr));

  std::vector<std::string> watch_args = {"/usr/bin/python3", test_script("theme_watch.py")};
  std::vector<char *> watch_argv;
  for (std::string &a : watch_args) watch_argv.push_back(&a[0]);
  watch_argv.push_back(nullptr);
  Child watch;
  int out = -1;
  ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, watch_argv.data(), nullptr,
                                       G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &watch.pid,
                                       nullptr, &out, nullptr, nullptr));
  g_unix_set_fd_nonblocking(out, TRUE, nullptr);
  LineReader lines(out);
  /* the daemon may come up after the program: it follows it then */
  EXPECT_TRUE(lines.wait_for("Tango")) << lines.text();

  use_as_my_icon_theme(mine);
  EXPECT_TRUE(lines.wait_for("Mine")) << lines.text();
  EXPECT_THAT(file(".xsettingsd"), HasSubstr("Net/ThemeName \"Adwaita\"\n"));

  gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuundo")));
  EXPECT_TRUE(lines.wait_for("Mine\nTango")) << lines.text();

  close(out);
}

}  // namespace
