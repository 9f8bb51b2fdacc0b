/* Where a Method One save goes: the user's icons or the folder chosen, never
   over another theme, and checked for the right to write before the first file. */
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "hostile.h"
#include "io/user_dirs.h"
#include "program.h"
#include "support.h"
#include "ui/writers.h"
#include "util/glib_holders.h"

#include <gmock/gmock.h>

namespace {

// Gives method_one_place and writable_refusal a small world of their own: temporary folders stand
// in for the user's home, the system's data folders and the reference theme. SetUp points the
// environment and the program's two test hooks at them, and TearDown undoes both, so nothing is
// looked up among the real themes of the machine. The tests then add themes and folders to this
// world and ask where a save would go.
class MethodOnePlaceTest : public LogCheckedTest {
 protected:
  TempDir home, system, ref;
  // Optional, because a variable that was not set differs from one set to an empty text: the first
  // has to be removed again in TearDown, the second written back.
  std::optional<std::string> saved_dirs, saved_data;

  void SetUp() override
  {
    // Copied into a string at once, as the pointer from g_getenv may no longer be valid after the
    // g_setenv calls below.
    if (const char *dirs = g_getenv("XDG_DATA_DIRS")) saved_dirs = dirs;
    if (const char *data = g_getenv("XDG_DATA_HOME")) saved_data = data;
    g_setenv("XDG_DATA_DIRS", system.path().c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", home.path(".local/share").c_str(), TRUE);
    set_account_for_tests("alice", home.path().c_str());
    // No folder of this name is created, so the fixed system icon place holds nothing; system
    // themes can come only from XDG_DATA_DIRS.
    set_system_icons_for_tests(system.path("none").c_str());
    home.mkdir(".local/share/icons");
    ref.write_index("[Icon Theme]\nName=Ref\nDirectories=16x16\n\n[16x16]\nSize=16\n");
  }
  void TearDown() override
  {
    set_account_for_tests(nullptr, nullptr);
    set_system_icons_for_tests(nullptr);
    if (saved_dirs)
      g_setenv("XDG_DATA_DIRS", saved_dirs->c_str(), TRUE);
    else
      g_unsetenv("XDG_DATA_DIRS");
    if (saved_data)
      g_setenv("XDG_DATA_HOME", saved_data->c_str(), TRUE);
    else
      g_unsetenv("XDG_DATA_HOME");
    LogCheckedTest::TearDown();
  }

  /* An index as this program writes it, made from the reference of that folder name. */
  std::string own_index(const std::string &reference) const
  {
    // The X-Ikonel-Reference line is what sets a theme of this program apart from others. The
    // cases pass either ref_name() or "Other" to get the same reference or a different one.
    return "[Icon Theme]\nName=Mine\nX-Ikonel-Reference=" + reference + "\n";
  }
  // The folder's name is computed because a temporary folder has no fixed one. It is this name
  // that counts as the reference, not the "Ref" written in the index.
  std::string ref_name() const
  {
    GCharPtr name(g_path_get_basename(ref.path().c_str()));
    return name.get();
  }
};

TEST_F(MethodOnePlaceTest, ANewThemeNeverTakesTheNameOrTheFolderOfAnother)
{
  TempDir places;
  const std::string my_icons = home.path(".local/share/icons");
  struct Case {
    const char *what;
    std::function<void()> before;
    std::optional<std::string> chosen; /* none: into my icons */
    std::string root;                  /* empty: refused */
    bool adds = false;
    std::string said; /* the note, or part of the refusal */
  } cases[] = {
      {"my icons, nothing of that name", [] {}, std::nullopt, my_icons + "/Mine", false, ""},
      {"my icons, a theme of the user's of that name",
       [&] { home.write_file(".local/share/icons/Mine/index.theme", "[Icon Theme]\nName=M\n"); },
       std::nullopt, "", false, "There is already a theme \u201cMine\u201d in "},
      {"my icons, a theme installed on the system of that name",
       [&] { system.write_file("icons/Mine/index.theme", "[Icon Theme]\nName=M\n"); }, std::nullopt,
       "", false, "There is already a theme \u201cMine\u201d in " + system.path("icons")},
      {"my icons, a theme this program made from the same reference",
       [&] { home.write_file(".local/share/icons/Mine/index.theme", own_index(ref_name())); },
       std::nullopt, my_icons + "/Mine", true, ""},
      {"my icons, a theme this program made from another reference",
       [&] { home.write_file(".local/share/icons/Mine/index.theme", own_index("Other")); },
       std::nullopt, "", false, "There is already a theme \u201cMine\u201d in "},
      {"my icons, a folder of that name holding other files",
       [&] { home.write_file(".local/share/icons/Mine/notes.txt", "mine"); }, std::nullopt, "",
       false, "holds no theme of this program"},
      {"an empty folder", [&] { places.mkdir("Empty"); }, places.path("Empty"),
       places.path("Empty"), false, ""},
      {"a folder elsewhere, while my icons have a theme of that name",
       [&] {
         places.mkdir("Empty");
         home.write_file(".local/share/icons/Mine/index.theme", "[Icon Theme]\nName=M\n");
       },
       places.path("Empty"), places.path("Empty"), false, ""},
      {"a folder with other files", [&] { places.write_file("Desktop/todo.txt", "x"); },
       places.path("Desktop"), places.path("Desktop/Mine"), false,
       "The theme goes into a new folder \u201cMine\u201d inside Desktop."},
      {"another theme's folder",
       [&] { places.write_file("Other/index.theme", "[Icon Theme]\nName=Other\n"); },
       places.path("Other"), "", false, "holds another theme: choose another folder."},
      {"a theme made from another reference",
       [&] { places.write_file("Made/index.theme", own_index("Other")); }, places.path("Made"), "",
       false, "holds another theme"},
      {"a theme made from the same reference",
       [&] { places.write_file("Made/index.theme", own_index(ref_name())); }, places.path("Made"),
       places.path("Made"), true, ""},
      {"a folder inside a theme",
       [&] {
         places.write_file("Other/index.theme", "[Icon Theme]\nName=Other\n");
         places.write_file("Other/16x16/a.png", "x");
       },
       places.path("Other/16x16"), "", false, "lies inside the theme \u201cOther\u201d"},
      {"a folder whose sub-folder of the name holds other files",
       [&] { places.write_file("Desktop/Mine/todo.txt", "x"); }, places.path("Desktop"), "", false,
       "is there already"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what earlier cases left, yet keeps the icons folder and places themselves. The star
    // stands outside the quotes so that the shell expands it; when nothing matches, rm -f still
    // ends with 0.
    ASSERT_EQ(0, ::system(("rm -rf '" + my_icons + "/Mine' '" + system.path("icons") + "' '" +
                           places.path() + "'/*")
                              .c_str()));
    c.before();
    // Taken after the case has set up its files and before the question is asked, so any
    // difference later was made by method_one_place itself.
    const std::string before = tree_digest(home.path()) + tree_digest(places.path());

    MethodOnePlace place = method_one_place(c.chosen, "Mine", ref.path());

    // A refusal is compared in part, as several of the expected texts are only pieces of the
    // sentence. An accepted place must match exactly, including an empty note where nothing needs
    // saying.
    if (c.root.empty()) {
      EXPECT_THAT(place.refusal, testing::HasSubstr(c.said));
    } else {
      EXPECT_EQ(place.refusal, "");
      EXPECT_EQ(place.root, c.root);
      EXPECT_EQ(place.note, c.said);
    }
    // Checked for refusals as well, where it has to stay false: adding is expected just in the
    // cases whose theme came from the same reference.
    EXPECT_EQ(place.adds_to_own, c.adds);
    EXPECT_EQ(tree_digest(home.path()) + tree_digest(places.path()), before)
        << "nothing is written";
  }
}

/* As an ordinary user: a place that cannot be made or written is told in one
   sentence, and leaves nothing behind. */
TEST_F(MethodOnePlaceTest, APlaceThatCannotBeWrittenIsToldBeforeAnyFile)
{
  TempDir tmp;
  tmp.mkdir("ro");
  tmp.mkdir("open");
  tmp.symlink("link", tmp.path("open"));
  give_to_ordinary_user(tmp.path());
  // Mode 0555 takes the right to write even from the owner, but root is not bound by it. That is
  // why the question is put as an ordinary user further down.
  ASSERT_EQ(0, chmod(tmp.path("ro").c_str(), 0555));
  struct Case {
    // The refusal names the nearest folder that exists, not the one asked for: for ro/a/b it
    // speaks of ro, because that is where the first new folder would have to be made.
    const char *what;
    std::string root;
    std::string said; /* empty: it may be written */
  } cases[] = {
      {"a folder in /", "/Mine", "You may not write into /: choose another folder."},
      {"a read-only folder", tmp.path("ro"),
       "You may not write into " + tmp.path("ro") + ": choose another folder."},
      {"a folder to be made in a read-only one", tmp.path("ro/a/b"),
       "You may not write into " + tmp.path("ro") + ": choose another folder."},
      {"a link", tmp.path("link"), tmp.path("link") + " is no folder: choose another folder."},
      {"folders to be made", tmp.path("open/a/b"), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = tree_digest(tmp.path());
    const std::string said_file = tmp.path("said");
    int status = hostile::run_as_ordinary_user([&] {
      // The sentence comes back through a file, since the return value carries no more than a
      // status. The file lies in tmp, which was handed to the ordinary user and so can be written.
      std::ofstream(said_file) << writable_refusal(c.root);
      return 0;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(read_file(said_file), c.said);
    // Removed before the digests are compared, as it was not there when the first one was taken.
    g_unlink(said_file.c_str());
    if (c.said.empty()) {
      GDirPtr made(g_dir_open(c.root.c_str(), 0, nullptr));
      ASSERT_TRUE(made) << "the folder is made";
      // GLib leaves out the entries "." and "..", so null on the first read means that the folder
      // is empty.
      EXPECT_EQ(g_dir_read_name(made.get()), nullptr) << "the probe is gone";
    } else {
      EXPECT_EQ(tree_digest(tmp.path()), before) << "nothing is left behind";
      EXPECT_FALSE(g_file_test("/Mine", G_FILE_TEST_EXISTS));
    }
  }
  chmod(tmp.path("ro").c_str(), 0755);
}

}  // namespace
