/* The listing of a context folder: links to names of the folder are
   followed among the names listed, every other link as the system follows
   it; both give what realpath gives, for the links a theme holds and for
   the ones it should not. */
#include <glib/gstdio.h>
#include <gmock/gmock.h>
#include <stdlib.h>

#include <functional>
#include <map>

#include "support.h"
#include "theme/context_listing.h"
#include "util/glib_holders.h"

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

const char INDEX[] =
    "[Icon Theme]\nName=Links\nDirectories=48x48/places,48x48/mimetypes\n\n"
    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
    "[48x48/mimetypes]\nSize=48\nContext=MimeTypes\nType=Fixed\n";

std::string real(const std::string &path)
{
  GCharPtr resolved(realpath(path.c_str(), nullptr));
  return resolved ? resolved.get() : "";
}

TEST(ContextListing, LinksLeadWhereTheSystemSaysAndOddOnesAreLeftOut)
{
  ThemeDir theme;
  theme.write_index(INDEX);
  const std::string places = "48x48/places/";
  theme.png(places + "folder-blue.png", 48, 48);
  theme.symlink(places + "folder.png", "folder-blue.png");
  theme.symlink(places + "inode-directory.png", "folder.png"); /* a chain */
  theme.symlink(places + "by-dot.png", "./folder-blue.png");   /* a path, followed by the system */
  theme.symlink(places + "loop-a.png", "loop-b.png");          /* a loop leads nowhere */
  theme.symlink(places + "loop-b.png", "loop-a.png");
  theme.mkdir(places + "a-folder.png");
  theme.symlink(places + "to-a-folder.png", "a-folder.png"); /* no file at its end */
  theme.write_file(places + "notes.txt", "not an icon");
  theme.symlink(places + "to-notes.png", "notes.txt"); /* a file no icon, yet a file */
  theme.symlink(places + "dangling.png", "nothing-here.png");
  theme.png("48x48/mimetypes/x-network.png", 48, 48);
  theme.symlink(places + "network.png", "../mimetypes/x-network.png");
  theme.symlink(places + "to-network.png", "network.png"); /* a chain out of the folder */

  FolderListing out;
  std::string error;
  ASSERT_TRUE(list_context(theme.path(), "Places", out, error)) << error;
  std::map<std::string, std::string> entries; /* the icon name and the file it shows */
  for (const ListedIcon &entry : out.entries) {
    entries[entry.sname] = entry.path;
    if (!entry.real.empty()) {
      EXPECT_EQ(real(entry.path), entry.real) << entry.sname;
    }
  }
  const std::string network = real(theme.path("48x48/mimetypes/x-network.png"));
  EXPECT_EQ(
      (std::map<std::string, std::string>{{"a-folder", theme.path(places + "a-folder.png")},
                                          {"folder-blue", theme.path(places + "folder-blue.png")},
                                          {"network", network},
                                          {"to-notes", real(theme.path(places + "notes.txt"))}}),
      entries);
  EXPECT_THAT(out.aliases["folder-blue"],
              UnorderedElementsAre("folder", "inode-directory", "by-dot"));
  EXPECT_THAT(out.aliases["network"], ElementsAre("to-network"));
  /* every link is listed for the writers, whatever it leads to */
  EXPECT_EQ(10u, out.llist.size());
  EXPECT_EQ(out.llist.size(), out.flist.size());
}

/* A theme made of another theme's files, as the desktop reads it: a size
   folder that is a link into the other theme, and pictures that are links
   to the other theme's files, are icons of the theme all the same. */
TEST(ContextListing, IconsWhoseFilesAreAnotherThemesAreListed)
{
  TempDir themes;
  themes.write_file("Light/index.theme", INDEX);
  themes.png("Light/48x48/places/folder.png", 48, 48);
  themes.png("Light/48x48/places/user-home.png", 48, 48);
  themes.symlink("Light/48x48/places/folder-open.png", "folder.png");
  const std::string light = real(themes.path("Light/48x48/places"));
  struct Case {
    const char *what;
    std::function<void()> make;
    std::vector<std::string> names;   /* listed */
    std::vector<std::string> aliases; /* of folder */
  };
  const Case cases[] = {
      {"a size folder that is the other theme's",
       [&] { themes.symlink("Dark/48x48", "../Light/48x48"); },
       {"folder", "user-home"},
       {"folder-open"}},
      /* in a folder of links only, each link is an icon of its own */
      {"pictures that are links to the other theme's",
       [&] {
         for (const char *name : {"folder", "user-home"})
           themes.symlink(std::string("Dark/48x48/places/") + name + ".png",
                          std::string("../../../Light/48x48/places/") + name + ".png");
         themes.symlink("Dark/48x48/places/folder-open.png", "folder.png");
       },
       {"folder", "folder-open", "user-home"},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_spawn_command_line_sync(("rm -rf " + themes.path("Dark")).c_str(), nullptr, nullptr, nullptr,
                              nullptr);
    themes.write_file("Dark/index.theme", INDEX);
    c.make();
    FolderListing out;
    std::string error;
    ASSERT_TRUE(list_context(themes.path("Dark"), "Places", out, error)) << error;
    std::map<std::string, std::string> entries, expected;
    for (const ListedIcon &entry : out.entries) entries[entry.sname] = real(entry.path);
    for (const std::string &name : c.names)
      expected[name] = light + (name == "user-home" ? "/user-home.png" : "/folder.png");
    EXPECT_EQ(expected, entries);
    EXPECT_EQ(out.aliases["folder"], c.aliases);
  }
}

}  // namespace
