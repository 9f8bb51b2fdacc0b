/* ikonel --export: a theme of one user packed into a .tar.xz archive that
   another user unpacks into his icons folder, where the desktop's lookup
   finds every icon at once. */
#include <gmock/gmock.h>

#include "program.h"
#include "support.h"
#include "util/glib_holders.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

/* What a command printed, run with argv (no shell); its exit status in status. */
std::string run(const std::vector<std::string> &args, int *status = nullptr)
{
  std::vector<char *> argv;
  std::vector<std::string> held = args;
  // The strings are copied into held because argv needs writable char pointers. They point into
  // held's own buffers, so held must not change or go away before the spawn returns.
  for (std::string &arg : held) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  GCharPtr out;
  gint wait = 0;
  // Standard error is not captured, so a command's complaints show up in the test's own output. If
  // the command cannot be started, status keeps the value the caller gave it.
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                    out_ptr(out), nullptr, &wait, nullptr))
    return "";
  // Any ending other than a normal exit with 0 becomes 1, be it another exit code or a signal.
  if (status) *status = g_spawn_check_wait_status(wait, nullptr) ? 0 : 1;
  return out ? out.get() : "";
}

// The sender's home, the receiver's home and the folder for the archive, all inside one temporary
// folder. The paths are built from tmp, so tmp has to stay the first member: members are
// initialised in the order of their declaration.
struct Homes {
  TempDir tmp;
  const std::string sender = tmp.path("sender"), receiver = tmp.path("receiver");
  const std::string theme = sender + "/.local/share/icons/Mine";
  const std::string archive = tmp.path("out/mine.tar.xz");

  Homes()
  {
    tmp.write_file("sender/.local/share/icons/Mine/index.theme",
                   "[Icon Theme]\nName=Mine\nDirectories=16x16/places,48x48/places\n\n"
                   "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
                   "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
    tmp.png("sender/.local/share/icons/Mine/48x48/places/user-home.png", 48, 48, 0xc03030ff);
    /* an absolute link inside the theme, and one that leads out of it */
    tmp.symlink("sender/.local/share/icons/Mine/48x48/places/gnome-fs-home.png",
                theme + "/48x48/places/user-home.png");
    // This picture lies outside the theme and has a colour of its own. The 16 pixel icon can show
    // 30c030 at the receiver only if the export packed the picture itself instead of the link.
    tmp.png("sender/pictures/small.png", 16, 16, 0x30c030ff);
    tmp.symlink("sender/.local/share/icons/Mine/16x16/places/user-home.png",
                sender + "/pictures/small.png");
    tmp.write_file("sender/.local/share/icons/Mine/icon-theme.cache", "stale");
    tmp.mkdir("receiver/.local/share/icons");
    tmp.mkdir("out");
    // This comes after everything is written, because the export runs as the ordinary user and has
    // to read the theme and write into out.
    give_to_ordinary_user(tmp.path());
  }

  // Runs the program in the sender's home and returns its exit status. The working folder is out,
  // so a relative archive name such as nobody.tar.xz would land there.
  int export_theme(const std::vector<std::string> &args, std::string *err = nullptr)
  {
    Program::Options o;
    o.env = {"HOME=" + sender, "XDG_DATA_DIRS=/usr/share"};
    o.cwd = tmp.path("out");
    o.as_ordinary_user = true;
    o.args = args;
    Program ikonel(o);
    int status = ikonel.wait_exit(60000);
    if (err) *err = ikonel.err();
    return status;
  }
};

TEST(Export, AnotherUserUnpacksTheThemeAndTheDesktopFindsEveryIcon)
{
  Homes homes;
  ASSERT_EQ(homes.export_theme({"--export", "Mine", homes.archive}), 0);

  // The verbose listing prints links as "name -> target" and, with numeric owners, each owner as
  // "uid/gid". The checks below search for those forms.
  const std::string listing =
      run({"tar", "--list", "--verbose", "--numeric-owner", "--xz", "--file", homes.archive});
  EXPECT_THAT(listing, HasSubstr("Mine/index.theme"));
  EXPECT_THAT(listing, HasSubstr("Mine/48x48/places/gnome-fs-home.png -> user-home.png"))
      << "a link inside the theme is relative";
  EXPECT_THAT(listing, Not(HasSubstr("-> /"))) << listing;
  EXPECT_THAT(listing, Not(HasSubstr(homes.sender))) << "nothing of the sender's home";
  EXPECT_THAT(listing, Not(HasSubstr("icon-theme.cache")));
  EXPECT_THAT(listing, Not(HasSubstr(" 65534/"))) << "no owner of this machine";

  /* the sender and his files are gone when the receiver looks */
  ASSERT_EQ(system(("rm -rf '" + homes.sender + "'").c_str()), 0);
  const std::string icons = homes.receiver + "/.local/share/icons";
  // Stays -1 if tar cannot be started, which then fails the check as well.
  int status = -1;
  run({"tar", "--extract", "--xz", "--file", homes.archive, "--directory", icons}, &status);
  ASSERT_EQ(status, 0);
  GCharPtr index;
  ASSERT_TRUE(
      g_file_get_contents((icons + "/Mine/index.theme").c_str(), out_ptr(index), nullptr, nullptr));
  // The index.theme that the sender wrote has no Inherits line, so the export must have added it.
  EXPECT_THAT(index.get(), HasSubstr("Inherits=hicolor"));

  const std::vector<std::string> env = {"HOME=" + homes.receiver,
                                        "XDG_DATA_HOME=" + homes.receiver + "/.local/share",
                                        "XDG_DATA_DIRS=/usr/share"};
  struct Case {
    const char *icon;
    int size;
    const char *colour;
  } cases[] = {
      {"user-home", 48, "c03030"}, {"gnome-fs-home", 48, "c03030"}, {"user-home", 16, "30c030"}};
  // The link is looked up by its own name and must give the colour of its target, c03030.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.icon) + " at " + std::to_string(c.size));
    std::vector<std::string> shown = desktop_shows(env, "Mine", c.icon, {c.size});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_THAT(shown[0], HasSubstr(icons + "/Mine/"));
    EXPECT_THAT(shown[0], EndsWith(c.colour));
  }
}

TEST(Export, WhatCannotBeExportedIsRefusedAndNoArchiveIsLeft)
{
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *says;
  } cases[] = {
      {"no such theme", {"--export", "Nobody", "nobody.tar.xz"}, 1, "there is no theme"},
      {"no archive named", {"--export", "Mine"}, 2, "--export takes a theme"},
      {"a folder the archive cannot go into",
       {"--export", "Mine", "/nonexistent/mine.tar.xz"},
       1,
       "the theme was not exported"},
  };
  Homes homes;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    EXPECT_EQ(homes.export_theme(c.args, &err), c.status);
    EXPECT_THAT(err, HasSubstr(c.says));
    // With -A, ls lists hidden names too, so a temporary file left under a dot name would fail
    // this. The cases share one Homes, hence out has to be empty after each.
    EXPECT_EQ(run({"ls", "-A", homes.tmp.path("out")}), "");
  }
}

}  // namespace
