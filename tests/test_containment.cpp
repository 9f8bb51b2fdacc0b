/* Which folders a writer may write: never outside the theme or the save
   folder, never into another theme, one real folder once. */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "hostile.h"
#include "support.h"
#include "theme/containment.h"
#include "util/glib_holders.h"

namespace {

using testing::HasSubstr;

/* The outcome of write_folders as names: allowed listed name -> real path,
   refused listed name -> reason. */
struct Sorted {
  // Vectors rather than maps, so the order in which write_folders gave the folders, and a folder
  // given twice, stay visible to ElementsAre.
  std::vector<std::pair<std::string, std::string>> allowed, refused;
  // A refused folder whose same_as is set goes here and not into refused, so a test can tell a
  // duplicate of a written folder from a name that was turned down; its reason is dropped.
  std::vector<std::pair<std::string, std::string>> twins; /* name, the name written instead */
};

// Runs write_folders on the Places records of the theme's index and copies the names out as
// strings, so the result can be used after the local table is gone. root and theme may differ:
// theme gives the list of folders, root is where they would be written. With create false the two
// are the same in these tests.
Sorted sort_folders(const std::string &root, const std::string &theme, bool create)
{
  std::vector<IconProperties> table;
  EXPECT_TRUE(read_icon_theme(table, theme.c_str()));
  std::vector<WriteFolder> allowed;
  std::vector<RefusedFolder> refused;
  write_folders(root, table, "Places", create, allowed, refused);
  Sorted out;
  for (const WriteFolder &f : allowed) {
    // The path keeps the listed spelling below root, whatever links lie on the way; only real_path
    // shows where it leads.
    EXPECT_EQ(f.path, root + "/" + f.record->directory);
    out.allowed.emplace_back(f.record->directory, f.real_path);
  }
  for (const RefusedFolder &f : refused) {
    if (f.same_as)
      out.twins.emplace_back(f.record->directory, f.same_as->directory);
    else
      out.refused.emplace_back(f.record->directory, f.reason);
  }
  return out;
}

// Gives an empty string when the path does not resolve. Expected paths go through here because the
// temporary folder may itself be reached by a link, while real_path has every link resolved.
std::string real(const std::string &path)
{
  GCharPtr text(realpath(path.c_str(), nullptr));
  return text ? text.get() : "";
}

class ContainmentTest : public LogCheckedTest {};

TEST_F(ContainmentTest, NamesThatLeadOutAreNeverWritten)
{
  TempDir home;
  hostile::Escaping evil = hostile::escaping_directories(home);

  /* in place (Method Two), and into a save folder (Method One) */
  for (bool create : {false, true}) {
    // The save folder starts empty, so there the allowed folders must be made; in place they must
    // exist already. Both rounds expect the same names allowed and refused.
    const std::string root = create ? home.path("save") : evil.theme;
    if (create) home.mkdir("save");
    Sorted sorted = sort_folders(root, evil.theme, create);

    std::vector<std::pair<std::string, std::string>> expected_allowed = {
        {"32x32/places", real(root) + "/32x32/places"},
        {"48x48/places", real(root) + "/48x48/places"}};
    EXPECT_EQ(sorted.allowed, expected_allowed) << "create " << create;
    EXPECT_THAT(sorted.refused,
                testing::ElementsAre(testing::Pair("../Victim/48x48/places", HasSubstr("\"..\"")),
                                     testing::Pair("../../Pictures", HasSubstr("\"..\""))))
        << "create " << create;
    EXPECT_TRUE(sorted.twins.empty());
  }
  /* nothing was made outside the save folder */
  EXPECT_FALSE(g_file_test(home.path("Pictures/32x32").c_str(), G_FILE_TEST_EXISTS));
  // Joined to the save folder, "../Victim/48x48/places" would be Victim/48x48/places beside it, so
  // a Victim folder here would mean a refused name was still created.
  EXPECT_FALSE(g_file_test(home.path("Victim").c_str(), G_FILE_TEST_EXISTS));
  // Shows that the create round did make folders, so the two absences above are not just the
  // result of nothing being made.
  EXPECT_TRUE(g_file_test(home.path("save/48x48/places").c_str(), G_FILE_TEST_IS_DIR));
}

TEST_F(ContainmentTest, NamesThatAreNoFolderInsideAreRefused)
{
  TempDir home;
  std::string theme = hostile::plain_theme(home, "Theme");
  const struct {
    // A std::string because one name holds a NUL. Its length of 14 takes in "48x48", the NUL,
    // "/places" and the literal's closing NUL; without a length the name would end at "48x48", a
    // good folder name.
    std::string name;
    const char *reason;
  } cases[] = {
      {home.path("Theme/48x48/places"), "absolute"},
      {"48x48/places/../../../Other", "\"..\""},
      {"", "names no folder"},
      {"./.", "names no folder"},
      {std::string("48x48\0/places", 14), "NUL"},
  };
  for (const auto &c : cases) {
    // The record is built by hand, so the odd name reaches write_folders exactly as written,
    // without passing through the index reader.
    std::vector<IconProperties> table = {{.size = "48", .context = "Places", .directory = c.name}};
    std::vector<WriteFolder> allowed;
    std::vector<RefusedFolder> refused;
    write_folders(theme, table, "Places", true, allowed, refused);
    EXPECT_TRUE(allowed.empty()) << c.name;
    // Must stop the test on a mismatch, since the next line reads refused[0].
    ASSERT_EQ(refused.size(), 1u) << c.name;
    EXPECT_THAT(refused[0].reason, HasSubstr(c.reason)) << c.name;
  }
  /* "./48x48//places" is the folder 48x48/places */
  std::vector<IconProperties> table = {
      {.size = "48", .context = "Places", .directory = "./48x48//places"}};
  std::vector<WriteFolder> allowed;
  std::vector<RefusedFolder> refused;
  write_folders(theme, table, "Places", false, allowed, refused);
  ASSERT_EQ(allowed.size(), 1u);
  EXPECT_EQ(allowed[0].real_path, real(theme + "/48x48/places"));
}

TEST_F(ContainmentTest, AFolderLinkIntoAnotherThemeIsRefusedNamingIt)
{
  TempDir home;
  hostile::Escaping child = hostile::folder_link_into_sibling(home);
  Sorted sorted = sort_folders(child.theme, child.theme, false);

  // Only the 48x48 folder is the link; its sibling stays writable, so one refusal does not stop
  // the whole theme.
  EXPECT_THAT(sorted.allowed, testing::ElementsAre(testing::Pair("32x32/places", testing::_)));
  ASSERT_EQ(sorted.refused.size(), 1u);
  EXPECT_EQ(sorted.refused[0].first, "48x48/places");
  EXPECT_THAT(sorted.refused[0].second,
              HasSubstr("points into the theme '" + real(home.path(".icons/Parent")) + "'"));
}

TEST_F(ContainmentTest, TwinFoldersAreWrittenOnceFromTheListingThatIsNoLink)
{
  TempDir parent;
  std::string theme = hostile::twin_folders(parent);
  Sorted sorted = sort_folders(theme, theme, false);

  EXPECT_THAT(sorted.allowed,
              testing::ElementsAre(testing::Pair("32x32/places", real(theme) + "/32x32/places")));
  EXPECT_TRUE(sorted.refused.empty());
  // Both listings lead to one real folder. 32x32/places is kept because its real path is its own
  // listed path, and 48x48/places is reported with the name written in its place.
  EXPECT_THAT(sorted.twins, testing::ElementsAre(testing::Pair("48x48/places", "32x32/places")));
}

TEST_F(ContainmentTest, LinksInsideTheRootAreFollowedAndMissingFoldersLeftOut)
{
  TempDir parent;
  std::string theme = hostile::plain_theme(
      parent, "Theme", ",64x64/places,96x96/places,gone/places",
      "[64x64/places]\nSize=64\nContext=Places\n\n[96x96/places]\nSize=96\nContext=Places\n\n"
      "[gone/places]\nSize=128\nContext=Places\n");
  parent.mkdir("Theme/shared/places");
  // The target is relative to the theme folder, so 64x64/places leads to shared/places, still
  // inside the root, and is allowed under that real path.
  parent.symlink("Theme/64x64", "shared");
  parent.mkdir("Theme/96x96/places");
  parent.mkdir("Theme/gone/places");
  /* listed and present when the index was read, gone before the save */
  std::vector<IconProperties> table;
  ASSERT_TRUE(read_icon_theme(table, theme.c_str()));
  // Has to fall between reading the index and write_folders, which is why this test does not use
  // sort_folders. rmdir works here because the folder is empty.
  rmdir((theme + "/gone/places").c_str());

  std::vector<WriteFolder> allowed;
  std::vector<RefusedFolder> refused;
  write_folders(theme, table, "Places", false, allowed, refused);
  std::vector<std::string> names;
  for (const WriteFolder &f : allowed) names.push_back(f.record->directory + " " + f.real_path);
  EXPECT_THAT(names, testing::ElementsAre("32x32/places " + real(theme) + "/32x32/places",
                                          "48x48/places " + real(theme) + "/48x48/places",
                                          "64x64/places " + real(theme) + "/shared/places",
                                          "96x96/places " + real(theme) + "/96x96/places"));
  // The vanished folder is in neither list: without create, a missing folder is passed over and
  // not reported as refused.
  EXPECT_TRUE(refused.empty());
}

/* Method One in a save folder that already holds links, some leading out. */
TEST_F(ContainmentTest, CreatingNeverFollowsALinkOutOfTheSaveFolder)
{
  TempDir home;
  std::string theme = hostile::plain_theme(home, "Reference");
  home.mkdir("save");
  home.mkdir("elsewhere");
  home.symlink("save/48x48", "../elsewhere");
  // The target climbs out of save and comes straight back: from save, "../save/real32" is
  // save/real32, which does not exist yet.
  home.symlink("save/32x32", "../save/real32");

  Sorted sorted = sort_folders(home.path("save"), theme, true);
  /* a link that stays inside but leads nowhere yet is not made through */
  EXPECT_THAT(
      sorted.refused,
      testing::ElementsAre(testing::Pair("32x32/places", HasSubstr("is a link to nothing")),
                           testing::Pair("48x48/places", HasSubstr(real(home.path("elsewhere"))))));
  EXPECT_TRUE(sorted.allowed.empty());
  EXPECT_FALSE(g_file_test(home.path("elsewhere/places").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(home.path("save/real32").c_str(), G_FILE_TEST_EXISTS));

  // Once the link's target exists, the same link is followed and places is made beneath it, so the
  // earlier refusal was about the missing target and not about links as such.
  home.mkdir("save/real32");
  sorted = sort_folders(home.path("save"), theme, true);
  EXPECT_THAT(sorted.allowed, testing::ElementsAre(testing::Pair(
                                  "32x32/places", real(home.path("save")) + "/real32/places")));
}

TEST_F(ContainmentTest, AFolderThatCannotBeSearchedIsRefusedWithTheReason)
{
  // Mode 0 gives no access at all; 0644 lets the owner read the folder's names but, lacking the
  // execute bit, not go into it. Both must end in the same refusal.
  for (mode_t mode : {mode_t(0), mode_t(0644)}) {
    TempDir parent;
    std::string theme = hostile::unsearchable_folder(parent, mode);
    std::vector<IconProperties> table;
    ASSERT_TRUE(read_icon_theme(table, theme.c_str()));

    // Permission bits do not hold back root, so the check runs as an ordinary user. The outcome
    // comes back as a number: 0 for success, 1 for a wrong allowed list, 2 for a wrong refused
    // list, 3 for a wrong reason.
    int result = hostile::run_as_ordinary_user([&] {
      std::vector<WriteFolder> allowed;
      std::vector<RefusedFolder> refused;
      write_folders(theme, table, "Places", false, allowed, refused);
      if (allowed.size() != 1 || allowed[0].record->directory != "48x48/places") return 1;
      if (refused.size() != 1 || refused[0].record->directory != "32x32/places") return 2;
      if (refused[0].reason.find("cannot be searched: Permission denied") == std::string::npos) {
        fprintf(stderr, "reason: %s\n", refused[0].reason.c_str());
        return 3;
      }
      return 0;
    });
    EXPECT_EQ(result, 0) << "mode " << std::oct << mode;
  }
}

}  // namespace
