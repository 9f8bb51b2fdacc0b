/* The listing of a context folder: links to names of the folder are
   followed among the names listed, every other link as the system follows
   it; both give what realpath gives, for the links a theme holds and for
   the ones it should not. */
#include <glib/gstdio.h>
#include <gmock/gmock.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "support.h"
#include "theme/context_listing.h"
#include "theme/lookup.h"
#include "theme/theme_index.h"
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

/* The names GTK 3 finds in each of the folders of the theme, each folder
   read alone (tests/helpers/folder_names.py), by folder. */
std::map<std::string, std::set<std::string>> names_gtk_finds(
    const std::string &theme, const std::vector<std::string> &folders)
{
  std::vector<std::string> args = {"/usr/bin/python3", test_script("folder_names.py"), theme};
  args.insert(args.end(), folders.begin(), folders.end());
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  GCharPtr out, err;
  gint status = 0;
  std::map<std::string, std::set<std::string>> found;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, out_ptr(out),
                    out_ptr(err), &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr)) {
    ADD_FAILURE() << "GTK's listing of " << theme << " did not run: " << (err ? err.get() : "");
    return found;
  }
  std::istringstream lines(out.get());
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) found[line.substr(0, tab)].insert(line.substr(tab + 1));
  }
  return found;
}

/* Every context of every theme installed shows every name the desktop finds
   in the folder it shows, and no other: each icon under its own name or as
   one of its aliases. */
TEST(ContextListing, InstalledThemesShowTheNamesGtkFinds)
{
  const char *const icons = "/usr/share/icons";
  GDirPtr dir(g_dir_open(icons, 0, nullptr));
  std::vector<std::string> themes;
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) {
    GCharPtr index(g_build_filename(icons, name, "index.theme", nullptr));
    if (g_file_test(index.get(), G_FILE_TEST_IS_REGULAR)) themes.emplace_back(name);
  }
  if (themes.empty()) GTEST_SKIP() << "no icon theme is installed in " << icons;
  std::sort(themes.begin(), themes.end());
  for (const std::string &name : themes) {
    SCOPED_TRACE(name);
    GCharPtr theme(g_build_filename(icons, name.c_str(), nullptr));
    std::vector<IconProperties> table;
    if (!read_theme_table(table, theme.get(), nullptr)) continue;
    std::vector<std::string> contexts;
    for (const IconProperties &record : table)
      if (std::none_of(contexts.begin(), contexts.end(), [&](const std::string &context) {
            return same_context(context, record.context);
          }))
        contexts.push_back(record.context);
    /* each context's listing, by the folder it shows */
    struct Shown {
      std::string context;
      size_t icons;
      std::set<std::string> names;
    };
    std::map<std::string, Shown> shown;
    std::vector<std::string> folders;
    for (const std::string &context : contexts) {
      FolderListing out;
      std::string error;
      if (!list_context(theme.get(), context, out, error)) continue;
      const std::string folder = out.folder.substr(strlen(theme.get()) + 1);
      std::set<std::string> names;
      for (const ListedIcon &entry : out.entries) {
        names.insert(entry.sname);
        const auto aliases = out.aliases.find(entry.sname);
        if (aliases != out.aliases.end())
          names.insert(aliases->second.begin(), aliases->second.end());
      }
      folders.push_back(folder);
      shown[folder] = {context, out.entries.size(), std::move(names)};
    }
    std::map<std::string, std::set<std::string>> gtk = names_gtk_finds(theme.get(), folders);
    for (const auto &[folder, listed] : shown) {
      const std::set<std::string> &finds = gtk[folder];
      std::vector<std::string> missing, extra;
      std::set_difference(finds.begin(), finds.end(), listed.names.begin(), listed.names.end(),
                          std::back_inserter(missing));
      std::set_difference(listed.names.begin(), listed.names.end(), finds.begin(), finds.end(),
                          std::back_inserter(extra));
      std::cout << name << " " << listed.context << " (" << folder << "): ikonel " << listed.icons
                << " icons, " << listed.names.size() << " names; GTK " << finds.size()
                << " names\n";
      missing.resize(std::min<size_t>(missing.size(), 10));
      extra.resize(std::min<size_t>(extra.size(), 10));
      EXPECT_THAT(missing, ElementsAre())
          << listed.context << " lacks names GTK finds in " << folder;
      EXPECT_THAT(extra, ElementsAre())
          << listed.context << " shows names GTK does not find in " << folder;
    }
  }
}

}  // namespace
