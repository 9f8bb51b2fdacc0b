/* The lookup rules: icon names, folder keys, render sizes, the shown folder. */
#include <gmock/gmock.h>

#include "support.h"
#include "theme/lookup.h"
#include "util/glib_holders.h"

namespace {

using Table = std::vector<IconProperties>;

class LookupTest : public LogCheckedTest {};

TEST_F(LookupTest, IconNameDropsOnlyTheFinalIconSuffix)
{
  // The suffix counts in lower case and at the end alone, so folder.PNG and archive.tar.gz come
  // back whole and dots inside a name stay. ".symbolic.png" goes as one suffix, which leaves
  // edit-copy-symbolic with the ending that is part of its name. A bare .png leaves the empty
  // name.
  const std::pair<const char *, const char *> cases[] = {
      {"folder.png", "folder"},
      {"org.gnome.Usage.svg", "org.gnome.Usage"},
      {"application-vnd.adobe.flash.movie.png", "application-vnd.adobe.flash.movie"},
      {"edit-copy-symbolic.symbolic.png", "edit-copy-symbolic"},
      {"folder.icon", "folder"},
      {"folder.PNG", "folder.PNG"},
      {"archive.tar.gz", "archive.tar.gz"},
      {".png", ""},
  };
  for (const auto &[file, name] : cases) EXPECT_EQ(icon_name(file), name) << file;
}

// dir holds the keys as text; the numbers and the flag are what the dir_ functions must make of
// them.
struct KeyCase {
  const char *what;
  IconProperties dir;
  int size, scale, min_size, max_size, threshold;
  bool scalable;
};

TEST_F(LookupTest, FolderKeysTakeTheirDefaults)
{
  // A missing smallest or largest size falls back to the size: "48" alone serves 48 to 48, at
  // scale 1 with threshold 2. A text must be a number as a whole, so "2x" gives scale 1 and not 2,
  // and "1.5" as the largest size gives 24, the size, and not 1.
  const KeyCase cases[] = {
      {"nothing but a size", {.size = "48"}, 48, 1, 48, 48, 2, false},
      {"Papirus 16x16@2x/apps",
       {.size = "16", .context = "Applications", .type = "Fixed", .scale = "2"},
       16,
       2,
       16,
       16,
       2,
       false},
      {"elementary-xfce places/symbolic",
       {.size = "16", .context = "Places", .type = "Scalable", .min_size = "8", .max_size = "512"},
       16,
       1,
       8,
       512,
       2,
       true},
      {"a threshold folder",
       {.size = "48", .type = "Threshold", .threshold = "8"},
       48,
       1,
       48,
       48,
       8,
       false},
      {"blanks around numbers are allowed",
       {.size = "32", .scale = " 3 ", .max_size = "\t64"},
       32,
       3,
       32,
       64,
       2,
       false},
      {"texts that are no whole numbers take the defaults",
       {.size = "24", .scale = "2x", .min_size = "big", .max_size = "1.5", .threshold = ""},
       24,
       1,
       24,
       24,
       2,
       false},
      {"a scale below 1 is 1", {.size = "24", .scale = "0"}, 24, 1, 24, 24, 2, false},
      {"type is compared exactly", {.size = "48", .type = "scalable"}, 48, 1, 48, 48, 2, false},
  };
  // Each record goes through the six functions, so a case about one key also shows that the others
  // keep their defaults.
  for (const KeyCase &c : cases) {
    EXPECT_EQ(dir_size(c.dir), c.size) << c.what;
    EXPECT_EQ(dir_scale(c.dir), c.scale) << c.what;
    EXPECT_EQ(dir_min_size(c.dir), c.min_size) << c.what;
    EXPECT_EQ(dir_max_size(c.dir), c.max_size) << c.what;
    EXPECT_EQ(dir_threshold(c.dir), c.threshold) << c.what;
    EXPECT_EQ(dir_is_scalable(c.dir), c.scalable) << c.what;
  }
}

TEST_F(LookupTest, RenderPixelsPerFolderType)
{
  // The lower bound is the size and not min_size: a picture of 8 gives 16 although the folder
  // serves from 8. Between 16 and 512 the picture decides, so 256 stays 256, and 1024 is cut to
  // 512.
  const IconProperties symbolic{
      .size = "16", .type = "Scalable", .min_size = "8", .max_size = "512"};
  // Both bounds are multiplied by the scale: 48 * 2 = 96 and 256 * 2 = 512. A picture of 50 is
  // thus raised to 96 and one of 1000 cut to 512.
  const IconProperties scaled_scalable{
      .size = "48", .type = "Scalable", .scale = "2", .max_size = "256"};
  const struct {
    const char *what;
    IconProperties dir;
    // picture is the size of the source picture; in Fixed and Threshold folders it has no say, as
    // 512 in a fixed 48 folder still gives 48.
    int picture, pixels;
  } cases[] = {
      {"fixed: size", {.size = "48", .type = "Fixed"}, 512, 48},
      {"fixed at scale 2: twice the size", {.size = "16", .type = "Fixed", .scale = "2"}, 8, 32},
      {"threshold: size", {.size = "32", .type = "Threshold", .max_size = "256"}, 512, 32},
      {"scalable: as large as the picture", symbolic, 256, 256},
      {"scalable: no more than it serves", symbolic, 1024, 512},
      {"scalable: never less than its size", symbolic, 8, 16},
      {"scalable at scale 2", scaled_scalable, 1000, 512},
      {"scalable at scale 2, small picture", scaled_scalable, 50, 96},
  };
  for (const auto &c : cases) EXPECT_EQ(render_pixels(c.dir, c.picture), c.pixels) << c.what;
}

struct DisplayCase {
  const char *what;
  Table table;
  const char *expected; /* directory, or none */
};

TEST_F(LookupTest, DisplayFolderIsTheOneTheLookupPicksFor48)
{
  // Distances from 48 decide where no folder matches: 32 and 64 are both 16 away, so the one
  // listed first wins. 22 at scale 2 is 44 pixels and ties with 52 at 4 away, where scale 1 wins
  // though listed later. A range that ends at 32 is 16 away, nearer than 72 at 24. With the
  // default threshold of 2, the folder of 50 reaches down to 48 and matches.
  const DisplayCase cases[] = {
      {"an exact size wins over one listed before it",
       {{"128", "Places", "Fixed", "128/places"}, {"48", "Places", "Fixed", "48/places"}},
       "48/places"},
      {"the first folder that takes 48 px, other contexts passed over",
       {{"48", "Apps", "Fixed", "48/apps"},
        {.size = "16",
         .context = "Places",
         .type = "Scalable",
         .directory = "sc/places",
         .min_size = "8",
         .max_size = "512"},
        {"48", "Places", "Fixed", "48/places"}},
       "sc/places"},
      {"a threshold folder within its threshold",
       {{"32", "Places", "Fixed", "32"}, {"46", "Places", "Threshold", "46"}},
       "46"},
      {"no type means threshold",
       {{"64", "Places", "Fixed", "64"}, {"50", "Places", "", "50"}},
       "50"},
      {"breeze shape, 16/22/32/64: nearest, the first listed on a tie",
       {{"16", "Places", "Fixed", "16"},
        {"22", "Places", "Fixed", "22"},
        {"32", "Places", "Fixed", "32"},
        {"64", "Places", "Fixed", "64"}},
       "32"},
      {"a folder of another scale does not match 48 px at scale 1",
       {{.size = "48", .context = "Places", .type = "Fixed", .directory = "48@2x", .scale = "2"},
        {"40", "Places", "Fixed", "40"}},
       "40"},
      {"but it serves by its pixels when it is nearest",
       {{"32", "Places", "Fixed", "32"},
        {.size = "24", .context = "Places", .type = "Fixed", .directory = "24@2x", .scale = "2"}},
       "24@2x"},
      {"on a tie, scale 1 before another scale",
       {{.size = "22", .context = "Places", .type = "Fixed", .directory = "22@2x", .scale = "2"},
        {"52", "Places", "Fixed", "52"}},
       "52"},
      {"scalable range below 48: distance to its top",
       {{.size = "16", .context = "Places", .type = "Scalable", .directory = "s", .max_size = "32"},
        {"72", "Places", "Fixed", "72"}},
       "s"},
      {"a context spelt in another case is the same context",
       {{"32", "Places", "Fixed", "32"}, {"48", "PLACES", "Fixed", "48"}},
       "48"},
      {"no folder of the context", {{"48", "Apps", "Fixed", "48/apps"}}, nullptr},
      {"an empty table", {}, nullptr},
  };
  for (const DisplayCase &c : cases) {
    const IconProperties *shown = display_folder(c.table, "Places");
    if (!c.expected) {
      EXPECT_EQ(shown, nullptr) << c.what;
      continue;
    }
    // Stops the test before the next line reads through a null pointer; the cases after it are
    // then not run.
    ASSERT_NE(shown, nullptr) << c.what;
    EXPECT_EQ(shown->directory, c.expected) << c.what;
  }
}

TEST_F(LookupTest, DisplayFolderPassesOverSymbolicFoldersGivenTheTheme)
{
  ThemeDir theme;
  theme.svg("symbolic/folder-symbolic.svg", 16, 16);
  theme.svg("symbolic/user-home-symbolic.svg", 16, 16);
  theme.png("32/folder.png", 32, 32);
  theme.png("only-symbolic/a-symbolic.symbolic.png", 16, 16);
  // The symbolic folder is listed first and its range of 8 to 512 takes 48, so by the table alone
  // it beats the 32 folder, which is 16 away.
  const Table table = {
      {.size = "16",
       .context = "Places",
       .type = "Scalable",
       .directory = "symbolic",
       .min_size = "8",
       .max_size = "512"},
      {"32", "Places", "Fixed", "32"},
      {.size = "16",
       .context = "Status",
       .type = "Scalable",
       .directory = "only-symbolic",
       .max_size = "512"},
  };
  EXPECT_EQ(display_folder(table, "Places")->directory, "symbolic");
  // With the theme's path the files on disk count too: the symbolic folder holds symbolic icons
  // alone and drops out, which leaves 32.
  EXPECT_EQ(display_folder(table, "Places", theme.path().c_str())->directory, "32");
  /* a context of symbolic icons alone still shows them */
  EXPECT_EQ(display_folder(table, "Status", theme.path().c_str())->directory, "only-symbolic");
}

TEST_F(LookupTest, SymbolicFoldersTakeOnlySymbolicIcons)
{
  ThemeDir theme;
  theme.svg("symbolic/folder-symbolic.svg", 16, 16);
  theme.symlink("symbolic/folder-open-symbolic.svg", "folder-symbolic.svg");
  theme.write_file("symbolic/folder-symbolic.icon", "");
  theme.write_file("symbolic/notes.txt", "");
  theme.png("legacy/folder-symbolic.symbolic.png", 16, 16);
  theme.png("mixed/folder.png", 16, 16);
  theme.svg("mixed/folder-symbolic.svg", 16, 16);
  // Left empty, so that nothing but its name can speak for symbolic icons.
  theme.mkdir("places/symbolic");
  theme.mkdir("empty");
  theme.write_file("no-icons/readme.txt", "");

  // A folder of symbolic icons alone refuses "folder" and takes "folder-symbolic"; one plain icon,
  // as in mixed, is enough for it to take both. A folder that is empty, holds no icons or does not
  // exist takes both too, unless its listed name says otherwise.
  const struct {
    const char *folder;
    bool symbolic_only;
    bool takes_folder, takes_folder_symbolic;
  } cases[] = {
      {"symbolic", true, false, true},
      {"legacy", true, false, true},
      {"mixed", false, true, true},
      {"empty", false, true, true},
      {"no-icons", false, true, true},
      /* with no icons yet, its listed name says what it holds */
      {"places/symbolic", false, false, true},
      {"missing", false, true, true},
  };
  for (const auto &c : cases) {
    std::string path = theme.path(c.folder);
    // The record carries the listed name and path the full one on disk; folder_takes_icon gets
    // both, as the name decides while there are no icons.
    IconProperties dir{"16", "Places", "Scalable", c.folder};
    EXPECT_EQ(folder_is_symbolic_only(path.c_str()), c.symbolic_only) << c.folder;
    EXPECT_EQ(folder_takes_icon(dir, path.c_str(), "folder"), c.takes_folder) << c.folder;
    EXPECT_EQ(folder_takes_icon(dir, path.c_str(), "folder-symbolic"), c.takes_folder_symbolic)
        << c.folder;
  }
}

/* Every context of every installed theme has a folder to show, and that
   folder holds icons: none is left unopenable. */
TEST_F(LookupTest, EveryContextOfTheInstalledThemesHasAFolderOfIcons)
{
  // Counts the themes that could be read. The others are skipped, so without the check at the end
  // a machine with none would pass with nothing looked at.
  int themes = 0;
  for (const char *name :
       {"Papirus", "elementary-xfce", "breeze", "breeze-dark", "Tango", "Adwaita"}) {
    GCharPtr root(g_build_filename("/usr/share/icons", name, nullptr));
    Table table;
    if (!read_icon_theme(table, root.get())) continue;
    themes++;
    std::vector<std::string> contexts;
    for (const IconProperties &record : table)
      if (std::find(contexts.begin(), contexts.end(), record.context) == contexts.end())
        contexts.push_back(record.context);
    for (const std::string &context : contexts) {
      const IconProperties *shown = display_folder(table, context, root.get());
      ASSERT_NE(shown, nullptr) << name << " " << context;
      EXPECT_EQ(shown->context, context);
      GCharPtr folder(g_build_filename(root.get(), shown->directory.c_str(), nullptr));
      GDirPtr dir(g_dir_open(folder.get(), 0, nullptr));
      bool has_icons = false;
      // A folder that cannot be opened leaves dir null; the loop then does not run and has_icons
      // stays false, so the check below reports it.
      while (const char *entry = dir ? g_dir_read_name(dir.get()) : nullptr)
        has_icons = has_icons || g_str_has_suffix(entry, ".png") || g_str_has_suffix(entry, ".svg");
      EXPECT_TRUE(has_icons) << name << " " << context << ": " << shown->directory;
    }
  }
  EXPECT_GT(themes, 0) << "no installed theme to look at";
}

}  // namespace
