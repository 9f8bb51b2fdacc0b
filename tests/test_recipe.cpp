/* Recipes: bad ones refused with the line and reason and nothing filled in,
   files and pictures written and read back as they were, the command line's
   recipe, and the records that let a save be applied again after an upgrade. */
#include <fcntl.h>
#include <glib/gstdio.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "hostile.h"
#include "io/file_output.h"
#include "io/safe_read.h"
#include "io/user_dirs.h"
#include "program.h"
#include "recipe/recipe.h"
#include "recipe/records.h"
#include "save/save_record.h"
#include "support.h"
#include "util/glib_holders.h"

namespace {

using testing::HasSubstr;

// g_path_get_dirname() returns a new string; the holder frees it after the return value has been
// copied from it.
std::string dirname_of(const std::string &path)
{
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  return dir.get();
}

/* Each test has a home of its own; a read that blocks on a FIFO ends the
   test loudly instead of hanging the suite. */
class RecipeTest : public LogCheckedTest {
 protected:
  // Two separate folders: home stands for the user's home in the environment, dir holds the
  // recipes and pictures that a test makes. Writing a recipe therefore never mixes with the
  // records kept under home.
  TempDir home, dir;
  std::vector<std::pair<std::string, std::string>> saved_env;

  void SetUp() override
  {
    // Unless handled, SIGALRM ends the whole process, so a test that hangs for 60 seconds cannot
    // go unnoticed. TearDown() cancels the alarm, or the time left would run on into the next
    // test.
    alarm(60);
    const std::pair<const char *, std::string> env[] = {
        {"HOME", home.path()},
        {"XDG_DATA_HOME", home.path(".local/share")},
        {"XDG_CONFIG_HOME", home.path(".config")},
        {"XDG_CACHE_HOME", home.path(".cache")},
        {"XDG_DATA_DIRS", home.path("system") + ":/usr/share"}};
    for (const auto &[name, value] : env) {
      const char *old = g_getenv(name);
      saved_env.emplace_back(name, old ? old : "");
      g_setenv(name, value.c_str(), TRUE);
    }
    // The valid picture that most tests refer to. Recipes are written straight into dir, so
    // "pictures/good.png" in their text is found relative to the recipe.
    dir.png("pictures/good.png", 8, 8);
  }
  void TearDown() override
  {
    for (const auto &[name, value] : saved_env) g_setenv(name.c_str(), value.c_str(), TRUE);
    alarm(0);
    LogCheckedTest::TearDown();
  }

  // Writes the text as it is instead of going through write_recipe(), which makes malformed
  // recipes possible. With the default name a later call replaces the earlier recipe, so a test
  // can go through many texts.
  std::string write_recipe_text(const std::string &text, const std::string &name = "recipe.ikonel")
  {
    dir.write_file(name, text);
    return dir.path(name);
  }
};

const std::string HEAD = "[Recipe]\nVersion=1\nTheme=Plain\nContext=Places\nMethod=Two\n";

struct BadRecipe {
  const char *what;
  std::string text;
  int line; /* 0: the error names no line */
  // Looked for anywhere in the message, so it may be just the part that matters to the case.
  std::string reason;
  // Cases about the text of a recipe keep this default; those about a picture file that cannot be
  // used set RECIPE_ERROR_PICTURE.
  RecipeError code = RECIPE_ERROR_INVALID;
};

TEST_F(RecipeTest, BadRecipesAreRefusedWithTheirLineAndReason)
{
  dir.mkdir("pictures/folder.png");
  hostile::make_fifo(dir.path("pictures/fifo.png"));
  // The refusal expected for this one quotes the size that the file declares, 30000 by 30000
  // pixels.
  hostile::declared_huge_png(dir.path("pictures/huge.png"));
  dir.write_file("pictures/text.png", "no picture at all");
  const BadRecipe cases[] = {
      {.what = "unknown version",
       .text = "[Recipe]\nVersion=2\nTheme=Plain\nContext=Places\nMethod=Two\n",
       .line = 2,
       .reason = "version '2' is not known: this ikonel reads recipes of version 1"},
      {.what = "no version",
       .text = "# mine\n[Recipe]\nTheme=Plain\nContext=Places\nMethod=Two\n",
       .line = 2,
       .reason = "[Recipe] has no Version"},
      {.what = "no [Recipe] group",
       .text = "[Replace]\nfolder=pictures/good.png\n",
       .line = 0,
       .reason = "there is no [Recipe] group"},
      {.what = "no context",
       .text = "[Recipe]\nVersion=1\nTheme=Plain\nMethod=Two\n",
       .line = 1,
       .reason = "[Recipe] has no Context"},
      {.what = "a theme path, not a name",
       .text = "[Recipe]\nVersion=1\nTheme=../Plain\nContext=Places\nMethod=Two\n",
       .line = 3,
       .reason = "'../Plain' is not a folder name"},
      {.what = "unknown method",
       .text = "[Recipe]\nVersion=1\nTheme=Plain\nContext=Places\nMethod=Three\n",
       .line = 5,
       .reason = "'Three' is not a method: write One or Two"},
      {.what = "Method One without a name",
       .text = "[Recipe]\nVersion=1\nTheme=Plain\nContext=Places\nMethod=One\n",
       .line = 1,
       .reason = "Method One needs the Name of the new theme"},
      {.what = "bad colour",
       .text = HEAD + "\n[Recolour]\nfolder=#ff8800\nuser-home=blue\n",
       .line = 9,
       .reason = "'blue' is not a colour: write it as #rrggbb"},
      {.what = "short colour",
       .text = HEAD + "[Recolour]\nfolder=#f80\n",
       .line = 7,
       .reason = "'#f80' is not a colour"},
      {.what = "unknown colour flag",
       .text = HEAD + "[Recolour]\nfolder=#ff8800;Half\n",
       .line = 7,
       .reason = "'#ff8800;Half' is not a colour"},
      {.what = "a FIFO as picture",
       .text = HEAD + "[Replace]\nfolder=pictures/good.png\nuser-home=pictures/fifo.png\n",
       .line = 8,
       .reason = "the picture for 'user-home' cannot be used: '" + dir.path("pictures/fifo.png") +
                 "' is a FIFO, not a file",
       .code = RECIPE_ERROR_PICTURE},
      {.what = "a picture over the size limit",
       .text = HEAD + "[Replace]\nfolder=pictures/huge.png\n",
       .line = 7,
       .reason = "declares a picture of 30000 by 30000 pixels; at most 8192 pixels a side",
       .code = RECIPE_ERROR_PICTURE},
      {.what = "a missing picture",
       .text = HEAD + "[Replace]\nfolder=" + dir.path("pictures/gone.png") + "\n",
       .line = 7,
       .reason = "No such file or directory",
       .code = RECIPE_ERROR_PICTURE},
      {.what = "a folder as picture",
       .text = HEAD + "[Replace]\nfolder=pictures/folder.png\n",
       .line = 7,
       .reason = "is a folder, not a file",
       .code = RECIPE_ERROR_PICTURE},
      {.what = "no picture in the file",
       .text = HEAD + "[Replace]\nfolder=pictures/text.png\n",
       .line = 7,
       .reason = "the picture for 'folder' cannot be used",
       .code = RECIPE_ERROR_PICTURE},
      {.what = "no picture given",
       .text = HEAD + "[Replace]\nfolder=\n",
       .line = 7,
       .reason = "no picture is given for 'folder'"},
      {.what = "an icon name with a slash",
       .text = HEAD + "[Replace]\n../places/folder=pictures/good.png\n",
       .line = 7,
       .reason = "'../places/folder' is not an icon name: it holds a '/'"},
      {.what = "an icon name of dots",
       .text = HEAD + "[Recolour]\n..=#ff8800\n",
       .line = 7,
       .reason = "'..' is not an icon name"},
      {.what = "a line of nothing known",
       .text = HEAD + "[Replace]\njust some words\n",
       .line = 7,
       .reason = "this line is no group, key or comment"},
      {.what = "a key of stray brackets",
       .text = HEAD + "[Replace]\nfolder]=pictures/good.png\n",
       .line = 7,
       .reason = "this line is no group, key or comment"},
      {.what = "not UTF-8",
       .text = HEAD + "Name=caf\xe9\n",
       .line = 6,
       .reason = "the recipe is not UTF-8 text"},
  };
  for (const BadRecipe &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = write_recipe_text(c.text);
    Recipe recipe;
    // A mark to recognise: a read that fails must leave the caller's recipe as it was, not half
    // filled in.
    recipe.theme = "untouched";
    GErrorPtr error;
    EXPECT_FALSE(read_recipe(path, recipe, out_ptr(error)));
    ASSERT_TRUE(error);
    EXPECT_TRUE(g_error_matches(error.get(), RECIPE_ERROR, c.code)) << error->message;
    std::string where = c.line ? path + ":" + std::to_string(c.line) + ": " : path + ": ";
    // Compares the start of the message, since a path and line found further on would not do.
    EXPECT_EQ(std::string(error->message).substr(0, where.size()), where) << error->message;
    EXPECT_THAT(error->message, HasSubstr(c.reason));
    EXPECT_EQ(recipe.theme, "untouched");
    EXPECT_TRUE(recipe.replaces.empty() && recipe.recolours.empty());
  }
}

TEST_F(RecipeTest, ARecipeThatIsNoReadableFileIsRefused)
{
  hostile::make_fifo(dir.path("fifo.ikonel"));
  dir.mkdir("folder.ikonel");
  // A valid head followed by a comment that alone has as many bytes as the limit allows. Size is
  // then the only reason to refuse the file.
  dir.write_file("big.ikonel", HEAD + "# " + std::string(TEXT_FILE_LIMIT, 'x') + "\n");
  const struct {
    const char *name, *reason;
  } cases[] = {{"fifo.ikonel", "is a FIFO, not a file"},
               {"folder.ikonel", "is a folder, not a file"},
               {"big.ikonel", "is too large to read"},
               {"gone.ikonel", "No such file or directory"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Recipe recipe;
    GErrorPtr error;
    EXPECT_FALSE(read_recipe(dir.path(c.name), recipe, out_ptr(error)));
    ASSERT_TRUE(error);
    // Trouble with the recipe file itself has its own code, apart from RECIPE_ERROR_PICTURE for a
    // picture that it names.
    EXPECT_TRUE(g_error_matches(error.get(), RECIPE_ERROR, RECIPE_ERROR_FILE));
    EXPECT_THAT(error->message, HasSubstr(c.reason));
  }
}

TEST_F(RecipeTest, APictureTheUserCannotReadIsRefused)
{
  std::string path = write_recipe_text(HEAD + "[Replace]\nfolder=pictures/good.png\n");
  // Root may read a file whatever its mode, so removing the permissions proves something only when
  // the read is done as an ordinary user. That user must also be able to reach the folder, hence
  // the next call.
  chmod(dir.path("pictures/good.png").c_str(), 0);
  give_to_ordinary_user(dir.path());
  // The outcome comes back as a number: 0 for the expected refusal, 1 if the recipe was accepted,
  // 2 if it was refused with another code or message.
  int refused = hostile::run_as_ordinary_user([&] {
    Recipe recipe;
    GErrorPtr error;
    if (read_recipe(path, recipe, out_ptr(error))) return 1;
    return g_error_matches(error.get(), RECIPE_ERROR, RECIPE_ERROR_PICTURE) &&
                   strstr(error->message, ":7: the picture for 'folder' cannot be used") &&
                   strstr(error->message, "Permission denied")
               ? 0
               : 2;
  });
  EXPECT_EQ(refused, 0);
}

/* Keys of later versions are let pass and named, with their line. */
TEST_F(RecipeTest, UnknownKeysAndGroupsAreWarningsNotRefusals)
{
  std::string path = write_recipe_text(HEAD +
                                       "Colourspace=OkLCh\n[Replace]\nfolder=pictures/good.png\n"
                                       "[Shadows]\nfolder=soft\n");
  Recipe recipe;
  GErrorPtr error;
  ASSERT_TRUE(read_recipe(path, recipe, out_ptr(error))) << error->message;
  EXPECT_EQ(recipe.warnings,
            (std::vector<std::string>{
                path + ":6: 'Colourspace' is not known to this ikonel and is left alone",
                path + ":9: the group [Shadows] is not known to this ikonel and is left alone"}));
  // The known entry between the two unknown ones must still be read.
  ASSERT_EQ(recipe.replaces.size(), 1u);
  EXPECT_EQ(recipe.replaces[0].second, dir.path("pictures/good.png"));
}

/* Opening a recipe in the window lists what is gone instead of refusing it
   all; what is there but unusable is still refused. */
TEST_F(RecipeTest, MissingPicturesCanBeListedInsteadOfRefused)
{
  hostile::make_fifo(dir.path("pictures/fifo.png"));
  std::string path = write_recipe_text(HEAD +
                                       "[Replace]\nfolder=pictures/good.png\n"
                                       "user-home=pictures/gone.png\n"
                                       "[Recolour]\nuser-home=#00ff00\n");
  Recipe recipe;
  GErrorPtr error;
  ASSERT_TRUE(read_recipe(path, recipe, out_ptr(error), MissingPictures::Listed)) << error->message;
  ASSERT_EQ(recipe.replaces.size(), 1u);
  EXPECT_EQ(recipe.replaces[0].first, "folder");
  // Holds the name of the icon, not the path of the picture.
  EXPECT_EQ(recipe.missing, std::vector<std::string>{"user-home"});
  ASSERT_EQ(recipe.warnings.size(), 1u);
  EXPECT_THAT(recipe.warnings[0], HasSubstr(path + ":8: the picture for 'user-home' is missing"));
  // 'folder' counts by its picture and 'user-home' by its recolour.
  EXPECT_EQ(changed_icons(recipe), 2u);

  // The FIFO exists, so it is not missing, and asking for a list does not excuse it.
  path = write_recipe_text(HEAD + "[Replace]\nfolder=pictures/fifo.png\n");
  EXPECT_FALSE(read_recipe(path, recipe, out_ptr(error), MissingPictures::Listed));
  ASSERT_TRUE(error);
  EXPECT_THAT(error->message, HasSubstr(":7: the picture for 'folder' cannot be used"));
}

/* Names and paths that a key file must escape, or cannot hold as keys. */
const std::vector<std::string> AWKWARD_NAMES = {"folder",     "my folder",   "a=b",  "#first",
                                                "semi;colon", "café-ordner", "100%", "x[de]",
                                                " spaced ",   "back\\slash"};

// Builds a recipe in which nearly all fields hold something a key file treats specially. Each
// awkward name gets both a picture and a recolour, so the name has to survive as a key in two
// groups. The pictures are really made, because reading the recipe back checks them.
Recipe awkward_recipe(const TempDir &dir, const std::string &outside)
{
  Recipe recipe;
  recipe.theme = "Plain Thème";
  recipe.context = "Places";
  recipe.method = RecipeMethod::One;
  recipe.name = "Plain = orange; #1";
  recipe.destination = "/srv/thèmes";
  int n = 0;
  for (const std::string &name : AWKWARD_NAMES) {
    // n is raised here, so the rest of the loop sees the next number. The first name gets picture
    // 0, colour #ff8811 and no Whole; the second gets picture 1, #ff8812 and Whole. Ten names end
    // at #ff8820, so the colour always has six digits.
    std::string rel = "pic tures/" + std::to_string(n++) + " a=b#c;d é.png";
    dir.png(rel, 8, 8);
    recipe.replaces.emplace_back(name, dir.path(rel));
    recipe.recolours.emplace_back(name, Recolour{"#ff88" + std::to_string(10 + n), n % 2 == 0});
  }
  // This picture does not lie under the recipe's folder, so no path inside that folder can stand
  // for it.
  recipe.replaces.emplace_back("outside", outside);
  return recipe;
}

// Compares all that must be the same however the pictures were stored. Their paths are left to the
// callers, since a recipe written with copies rightly names other files than the original did. A
// warning on reading also counts as a difference.
void expect_same_changes(const Recipe &read, const Recipe &written)
{
  EXPECT_EQ(read.theme, written.theme);
  EXPECT_EQ(read.context, written.context);
  EXPECT_EQ(read.method, written.method);
  EXPECT_EQ(read.name, written.name);
  EXPECT_EQ(read.destination, written.destination);
  // The sizes are asserted before the loops, which use one index for both lists.
  ASSERT_EQ(read.recolours.size(), written.recolours.size());
  for (size_t i = 0; i < read.recolours.size(); ++i) {
    EXPECT_EQ(read.recolours[i].first, written.recolours[i].first);
    EXPECT_EQ(read.recolours[i].second.colour, written.recolours[i].second.colour);
    EXPECT_EQ(read.recolours[i].second.whole, written.recolours[i].second.whole);
  }
  ASSERT_EQ(read.replaces.size(), written.replaces.size());
  for (size_t i = 0; i < read.replaces.size(); ++i)
    EXPECT_EQ(read.replaces[i].first, written.replaces[i].first);
  EXPECT_TRUE(read.warnings.empty());
}

TEST_F(RecipeTest, ARecipeReadsBackAsItWasWritten)
{
  TempDir elsewhere;
  elsewhere.png("far away.png", 8, 8);
  Recipe written = awkward_recipe(dir, elsewhere.path("far away.png"));
  std::string path = dir.path("my recipe.ikonel");
  GErrorPtr error;
  // With false the pictures stay where they are and the recipe only points to them; the last check
  // of this test makes sure that no pictures folder appears.
  ASSERT_TRUE(write_recipe(path, written, false, out_ptr(error))) << error->message;

  Recipe read;
  ASSERT_TRUE(read_recipe(path, read, out_ptr(error))) << error->message;
  expect_same_changes(read, written);
  for (size_t i = 0; i < read.replaces.size(); ++i)
    EXPECT_EQ(read.replaces[i].second, written.replaces[i].second);
  // Both are set by reading, not stored in the file: where the recipe was read from, and the
  // folder its relative paths start from.
  EXPECT_EQ(read.path, path);
  EXPECT_EQ(read.folder, dir.path());

  /* a picture beside the recipe goes by its relative path, another by its absolute one */
  std::string text = read_file(path);
  EXPECT_THAT(text, HasSubstr("=pic tures/0 a=b#c;d é.png\n"));
  EXPECT_THAT(text, HasSubstr("outside=" + elsewhere.path("far away.png") + "\n"));
  // A recolour without Whole has no suffix; the next line shows the form with it.
  EXPECT_THAT(text, HasSubstr("\nfolder=#ff8811\n"));
  EXPECT_THAT(text, HasSubstr("\nmy folder=#ff8812;Whole\n"));
  EXPECT_EQ(file_presence(dir.path("my recipe-pictures"), nullptr), Presence::ABSENT);
}

TEST_F(RecipeTest, CopiedPicturesTravelWithTheRecipe)
{
  TempDir one, two;
  // The two files share a name but differ in colour, so a copy that overwrote the other can be
  // told by its first pixel.
  one.png("folder.png", 8, 8, 0x112233ff);
  two.png("folder.png", 8, 8, 0x445566ff);
  one.svg("pic é;#=.svg", 8, 8);
  Recipe written;
  written.theme = "Plain";
  written.context = "Places";
  // 'folder' and 'folder-open' use the same file and must share one copy. The picture of
  // 'user-home' is another file of the same name and has to get a new one, folder-2.png.
  written.replaces = {{"folder", one.path("folder.png")},
                      {"folder-open", one.path("folder.png")},
                      {"user-home", two.path("folder.png")},
                      {"a=b c", one.path("pic é;#=.svg")}};
  std::string path = dir.path("shared/orange #1.ikonel");
  dir.mkdir("shared");
  GErrorPtr error;
  ASSERT_TRUE(write_recipe(path, written, true, out_ptr(error))) << error->message;

  // The pictures folder is named after the recipe, with "-pictures" in place of ".ikonel".
  const std::string pictures = dir.path("shared/orange #1-pictures");
  const std::pair<const char *, const char *> expected[] = {{"folder", "folder.png"},
                                                            {"folder-open", "folder.png"},
                                                            {"user-home", "folder-2.png"},
                                                            {"a=b c", "pic é;#=.svg"}};
  /* the recipe still reads when the originals are gone, from another folder */
  std::string text = read_file(path);
  for (const auto &[name, file] : expected)
    EXPECT_THAT(text, HasSubstr(std::string("=orange #1-pictures/") + file + "\n"));
  // Renaming the folder proves that the recipe names its copies relative to itself: an absolute
  // path would now lead nowhere.
  g_rename(dir.path("shared").c_str(), dir.path("moved").c_str());
  // The original is now plain text, so a read that still went to it would be refused.
  one.write_file("folder.png", "gone");
  Recipe read;
  ASSERT_TRUE(read_recipe(dir.path("moved/orange #1.ikonel"), read, out_ptr(error)))
      << error->message;
  expect_same_changes(read, written);
  for (size_t i = 0; i < read.replaces.size(); ++i)
    EXPECT_EQ(read.replaces[i].second, dir.path("moved/orange #1-pictures/") + expected[i].second);
  // The second picture must have kept its own colour under the new name.
  EXPECT_EQ(first_pixel(dir.path("moved/orange #1-pictures/folder-2.png")), 0x445566ffu);

  /* saved again where it is, its pictures stay as they are */
  std::string before = tree_digest(dir.path("moved"));
  ASSERT_TRUE(write_recipe(dir.path("moved/orange #1.ikonel"), read, true, out_ptr(error)))
      << error->message;
  EXPECT_EQ(tree_digest(dir.path("moved")), before);
}

/* More pictures than go to disk in one batch: every one is copied. */
TEST_F(RecipeTest, EveryPictureOfALargeRecipeIsCopied)
{
  TempDir pictures;
  Recipe written;
  written.theme = "Plain";
  written.context = "Apps";
  for (guint32 i = 0; i < 150; ++i) {
    std::string file = "app-" + std::to_string(i) + ".png";
    // The number goes into the blue byte with full opacity, so each picture has a colour of its
    // own: 149 gives 0x000095ff. A copy mixed up with another is then found by its first pixel,
    // below.
    pictures.png(file, 4, 4, (i << 8) | 0xff);
    written.replaces.emplace_back("app-" + std::to_string(i), pictures.path(file));
  }
  GErrorPtr error;
  ASSERT_TRUE(write_recipe(dir.path("large.ikonel"), written, true, out_ptr(error)))
      << error->message;
  Recipe read;
  ASSERT_TRUE(read_recipe(dir.path("large.ikonel"), read, out_ptr(error))) << error->message;
  ASSERT_EQ(150u, read.replaces.size());
  for (guint32 i = 0; i < 150; ++i) {
    // The file names differ from one another, so no copy needs a number added.
    EXPECT_EQ(dir.path("large-pictures/app-" + std::to_string(i) + ".png"),
              read.replaces[i].second);
    EXPECT_EQ((i << 8) | 0xff, first_pixel(read.replaces[i].second));
  }
}

TEST_F(RecipeTest, APicturesFolderThatIsALinkIsRefused)
{
  TempDir elsewhere;
  elsewhere.write_file("keep.txt", "mine");
  // The link has the name that the pictures folder of r.ikonel would have, so a write that
  // followed it would put its copies in the other folder.
  dir.symlink("r-pictures", elsewhere.path());
  Recipe recipe;
  recipe.theme = "Plain";
  recipe.context = "Places";
  recipe.replaces = {{"folder", dir.path("pictures/good.png")}};
  std::string before = tree_digest(elsewhere.path());
  GErrorPtr error;
  EXPECT_FALSE(write_recipe(dir.path("r.ikonel"), recipe, true, out_ptr(error)));
  ASSERT_TRUE(error);
  EXPECT_THAT(error->message, HasSubstr("is in the way of a folder: it is a link"));
  EXPECT_EQ(tree_digest(elsewhere.path()), before);
  // A refusal over the pictures must not leave a recipe behind that names copies never made.
  EXPECT_EQ(file_presence(dir.path("r.ikonel"), nullptr), Presence::ABSENT);
}

TEST_F(RecipeTest, KeysAreEncodedOnlyWhereAKeyFileNeedsIt)
{
  // A '#' is encoded only at the start, where it would begin a comment: "#x#y" becomes "%23x#y".
  // Spaces count only at the ends, where a key file would lose them. A '%' is always encoded, or a
  // name such as "50%" could be mistaken for the start of an escape when decoded. Valid UTF-8
  // stays readable, while the stray byte \xff becomes %FF.
  const std::pair<std::string, std::string> cases[] = {
      {"folder", "folder"}, {"my folder", "my folder"},  {"a=b", "a%3Db"},
      {"#x#y", "%23x#y"},   {" x ", "%20x%20"},          {"x[de]", "x%5Bde%5D"},
      {"50%", "50%25"},     {"tab\there", "tab%09here"}, {"café", "café"},
      {"bad\xff", "bad%FF"}};
  for (const auto &[name, key] : cases) {
    // Both directions are checked, since an encoding that does not decode to the same name would
    // change another icon.
    EXPECT_EQ(encode_icon_key(name), key);
    EXPECT_EQ(decode_icon_key(key), name);
  }
  /* a '%' of a name written by hand that starts no escape stays */
  EXPECT_EQ(decode_icon_key("50%-off"), "50%-off");

  /* a name that no key can hold is refused, not handed to the key file */
  for (const char *name : {"", "a/b", ".."}) {
    Recipe recipe;
    recipe.theme = "Plain";
    recipe.context = "Places";
    recipe.recolours = {{name, Recolour{"#ff8800", false}}};
    GErrorPtr error;
    EXPECT_FALSE(write_recipe(dir.path("r.ikonel"), recipe, false, out_ptr(error)));
    EXPECT_TRUE(g_error_matches(error.get(), RECIPE_ERROR, RECIPE_ERROR_INVALID));
  }
  EXPECT_EQ(file_presence(dir.path("r.ikonel"), nullptr), Presence::ABSENT);
}

struct ArgumentCase {
  const char *what;
  RecipeArguments arguments;
  const char *reason; /* nullptr: accepted */
  // Mistakes in the arguments share this code; only a picture that cannot be used gives another.
  RecipeError code = RECIPE_ERROR_USAGE;
};

TEST_F(RecipeTest, TheCommandLineGivesARecipeOrSaysWhatIsWrong)
{
  hostile::make_fifo(dir.path("pictures/fifo.png"));
  // A set of arguments that is accepted as it stands. Each refused case changes a single thing in
  // it, so the error can come only from that change.
  const RecipeArguments base{.theme = "Plain",
                             .context = "Places",
                             .method = "two",
                             .name = "",
                             .destination = std::nullopt,
                             .replaces = {"folder=pictures/good.png"},
                             .recolours = {},
                             .current_folder = dir.path()};
  // Works on a copy, so base stays the same from case to case. The parameter of the change is auto
  // to let the short lambdas in the table take the arguments by reference without naming their
  // type.
  auto with = [&](auto change) {
    RecipeArguments arguments = base;
    change(arguments);
    return arguments;
  };
  // A message names the option at fault and, for --replace and --recolour, quotes the argument as
  // given, since those can be given more than once.
  const ArgumentCase cases[] = {
      {"good", base, nullptr},
      {"method in capitals", with([](auto &a) { a.method = "TWO"; }), nullptr},
      {"no theme", with([](auto &a) { a.theme = ""; }), "--theme: theme is empty"},
      {"theme path", with([](auto &a) { a.theme = "/usr/share/icons/Plain"; }),
       "--theme: '/usr/share/icons/Plain' is not a folder name"},
      {"no context", with([](auto &a) { a.context = ""; }), "--context is missing"},
      {"bad method", with([](auto &a) { a.method = "both"; }),
       "--method: 'both' is not a method: give one or two"},
      {"Method One without a name", with([](auto &a) { a.method = "one"; }),
       "--method one needs --name"},
      {"nothing to change", with([](auto &a) { a.replaces.clear(); }), "nothing to change"},
      {"no '='", with([](auto &a) { a.replaces = {"folder"}; }),
       "--replace 'folder': write it as NAME=PICTURE"},
      {"bad name", with([](auto &a) { a.replaces = {"a/b=pictures/good.png"}; }),
       "--replace 'a/b=pictures/good.png': 'a/b' is not an icon name"},
      {"bad colour", with([](auto &a) { a.recolours = {"folder=blue"}; }),
       "--recolour 'folder=blue': 'blue' is not a colour: write it as #rrggbb"},
      {"FIFO picture", with([](auto &a) { a.replaces = {"folder=pictures/fifo.png"}; }),
       "is a FIFO, not a file", RECIPE_ERROR_PICTURE},
      {"missing picture", with([](auto &a) { a.replaces = {"folder=gone.png"}; }),
       "No such file or directory", RECIPE_ERROR_PICTURE},
  };
  for (const ArgumentCase &c : cases) {
    SCOPED_TRACE(c.what);
    Recipe recipe;
    GErrorPtr error;
    gboolean made = recipe_from_arguments(c.arguments, recipe, out_ptr(error));
    if (!c.reason) {
      EXPECT_TRUE(made) << error->message;
      // An accepted case has no error, so the checks below do not apply to it.
      continue;
    }
    EXPECT_FALSE(made);
    ASSERT_TRUE(error);
    EXPECT_TRUE(g_error_matches(error.get(), RECIPE_ERROR, c.code)) << error->message;
    EXPECT_THAT(error->message, HasSubstr(c.reason));
  }
}

TEST_F(RecipeTest, TheCommandLineRecipeTakesPicturesFromTheCurrentFolder)
{
  TempDir other;
  other.png("abs.png", 8, 8);
  other.png("a=b.png", 8, 8);
  // The two lists split at different places. A picture path may hold '=', so "x=.../a=b.png" is
  // cut at the first one; a colour never does, so "a=b=#FF8800;Whole" is cut at the last, which
  // leaves the icon name "a=b".
  RecipeArguments arguments{.theme = "Plain",
                            .context = "Places",
                            .method = "one",
                            .name = "Plain orange",
                            .destination = std::nullopt,
                            .replaces = {"folder=pictures/good.png", "x=" + other.path("a=b.png"),
                                         "folder=" + other.path("abs.png")},
                            .recolours = {"a=b=#FF8800;Whole", "user-home=#00ff00"},
                            .current_folder = dir.path()};
  Recipe recipe;
  GErrorPtr error;
  ASSERT_TRUE(recipe_from_arguments(arguments, recipe, out_ptr(error))) << error->message;
  EXPECT_EQ(recipe.method, RecipeMethod::One);
  EXPECT_EQ(recipe.name, "Plain orange");
  EXPECT_FALSE(recipe.destination);
  // This recipe comes from no file.
  EXPECT_TRUE(recipe.path.empty());
  /* a name given twice takes the later picture; a picture path may hold '=' */
  ASSERT_EQ(recipe.replaces.size(), 2u);
  // The second 'folder' replaces the picture but keeps the place of the first, so it still comes
  // before 'x'.
  EXPECT_EQ(recipe.replaces[0], std::make_pair(std::string("folder"), other.path("abs.png")));
  EXPECT_EQ(recipe.replaces[1], std::make_pair(std::string("x"), other.path("a=b.png")));
  ASSERT_EQ(recipe.recolours.size(), 2u);
  EXPECT_EQ(recipe.recolours[0].first, "a=b");
  // Colours are brought to lower case, whatever was typed.
  EXPECT_EQ(recipe.recolours[0].second.colour, "#ff8800");
  EXPECT_TRUE(recipe.recolours[0].second.whole);
  EXPECT_FALSE(recipe.recolours[1].second.whole);

  // The same recipe is filled again: the earlier pictures must not remain in it, and a relative
  // path now has to be joined to current_folder.
  arguments.replaces = {"folder=pictures/good.png"};
  ASSERT_TRUE(recipe_from_arguments(arguments, recipe, out_ptr(error))) << error->message;
  EXPECT_EQ(recipe.replaces[0].second, dir.path("pictures/good.png"));
}

/* Records live in the test's own data folder. */
class RecordTest : public RecipeTest {
 protected:
  TempDir themes;
  // The full path of the theme. Records are made, stamped and forgotten by this path, while the
  // recipe inside holds just the name "Plain".
  std::string theme;

  void SetUp() override
  {
    // Must come first in the chain: it sets the environment that keeps the records inside the
    // temporary home.
    RecipeTest::SetUp();
    theme = hostile::plain_theme(themes, "Plain");
  }

  Recipe recipe_of(const std::vector<std::pair<std::string, std::string>> &replaces,
                   const std::vector<std::pair<std::string, Recolour>> &recolours = {})
  {
    Recipe recipe;
    recipe.theme = "Plain";
    recipe.context = "Places";
    recipe.replaces = replaces;
    recipe.recolours = recolours;
    return recipe;
  }

  // An assertion that fails here leaves only this helper; the failure is reported, but the test
  // that called it goes on.
  void record(const Recipe &recipe)
  {
    GErrorPtr error;
    ASSERT_TRUE(record_recipe(theme, recipe, out_ptr(error))) << error->message;
  }

  // A record is several entries in this folder, which the tests below find by their endings: the
  // recipe (.ikonel), the stamp of the theme (.stamp) and a folder of copied pictures (-pictures).
  static std::string store() { return user_data_folder() + "/ikonel/recipes"; }
};

TEST_F(RecordTest, ARecordOutlivesItsPicturesAndNoticesAnUpgrade)
{
  dir.png("orange.png", 8, 8, 0xff8800ff);
  dir.png("blue.png", 8, 8, 0x0000ffff);
  record(recipe_of({{"folder", dir.path("orange.png")}}, {{"user-home", {"#ff8800", true}}}));
  // With the original gone, the picture can be read back only if the record has a copy of its own.
  g_unlink(dir.path("orange.png").c_str());

  RecordedRecipes found = recorded_recipes();
  EXPECT_EQ(found.skipped, 0);
  ASSERT_EQ(found.records.size(), 1u);
  const RecipeRecord &first = found.records[0];
  EXPECT_EQ(first.theme_dir, theme);
  ASSERT_EQ(first.recipe.replaces.size(), 1u);
  EXPECT_EQ(first_pixel(first.recipe.replaces[0].second), 0xff8800ffu);
  EXPECT_EQ(first.recipe.recolours.size(), 1u);
  // The stamp taken while recording is compared with the theme as it is now, and nothing has
  // touched the theme since.
  EXPECT_EQ(theme_changed_since(first), ThemeChange::Unchanged);

  /* a second save of the theme adds its icons; the same icon takes the later change */
  record(recipe_of({{"folder", dir.path("blue.png")}, {"folder-open", dir.path("blue.png")}},
                   {{"user-home", {"#00ff00", false}}}));
  found = recorded_recipes();
  ASSERT_EQ(found.records.size(), 1u);
  const Recipe &merged = found.records[0].recipe;
  ASSERT_EQ(merged.replaces.size(), 2u);
  EXPECT_EQ(merged.replaces[0].first, "folder");
  EXPECT_EQ(merged.replaces[1].first, "folder-open");
  for (const auto &entry : merged.replaces) EXPECT_EQ(first_pixel(entry.second), 0x0000ffffu);
  ASSERT_EQ(merged.recolours.size(), 1u);
  EXPECT_EQ(merged.recolours[0].second.colour, "#00ff00");
  /* the picture no record names any more is not kept */
  GDirPtr pictures(g_dir_open(dirname_of(merged.replaces[0].second).c_str(), 0, nullptr));
  int kept = 0;
  while (g_dir_read_name(pictures.get())) ++kept;
  // g_dir_read_name() leaves out "." and "..", so this counts the files alone. Both icons share
  // the one copy of blue.png, and orange.png was removed when its last use went.
  EXPECT_EQ(kept, 1);

  /* the package manager puts a newer index in place */
  struct stat info;
  ASSERT_EQ(stat((theme + "/index.theme").c_str(), &info), 0);
  // UTIME_OMIT leaves the access time alone. The modification time moves ten seconds on, far
  // enough not to be lost in a coarse clock. The text of the index stays the same, so the time by
  // itself must count as a change.
  struct timespec times[2] = {{0, UTIME_OMIT}, {info.st_mtim.tv_sec + 10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (theme + "/index.theme").c_str(), times, 0), 0);
  EXPECT_EQ(theme_changed_since(recorded_recipes().records.at(0)), ThemeChange::Changed);

  GErrorPtr error;
  // Takes the theme as it is now for the new point of comparison, so the upgrade is not reported
  // again.
  ASSERT_TRUE(update_stamp(theme, out_ptr(error))) << error->message;
  EXPECT_EQ(theme_changed_since(recorded_recipes().records.at(0)), ThemeChange::Unchanged);

  ASSERT_TRUE(forget_recipe(theme, out_ptr(error))) << error->message;
  EXPECT_TRUE(recorded_recipes().records.empty());
  GDirPtr left(g_dir_open(store().c_str(), 0, nullptr));
  // Forgetting the only record must leave no recipe, stamp or pictures behind; the folder for the
  // records itself stays.
  EXPECT_EQ(g_dir_read_name(left.get()), nullptr);
}

TEST_F(RecordTest, ANewOrChangedSizeFolderIsAnUpgradeAndAGoneThemeIsSaid)
{
  record(recipe_of({{"folder", dir.path("pictures/good.png")}}));
  // From here on this name hides the helper record(), which was called just before.
  RecipeRecord record = recorded_recipes().records.at(0);

  // A new icon in a size folder that the theme already has; the index is not touched, so the
  // folder itself must be part of the stamp.
  themes.png("Plain/32x32/places/new-icon.png", 32, 32);
  EXPECT_EQ(theme_changed_since(record), ThemeChange::Changed);
  GErrorPtr error;
  ASSERT_TRUE(update_stamp(theme, out_ptr(error))) << error->message;
  // A record is a copy of what was stored when it was read, so it has to be read again to get the
  // new stamp.
  record = recorded_recipes().records.at(0);
  EXPECT_EQ(theme_changed_since(record), ThemeChange::Unchanged);

  /* a size folder that the index lists and did not before */
  themes.png("Plain/64x64/places/folder.png", 64, 64);
  std::string index = read_file(theme + "/index.theme");
  struct stat info;
  stat((theme + "/index.theme").c_str(), &info);
  size_t at = index.find("Directories=");
  ASSERT_NE(at, std::string::npos);
  // Adds the folder at the end of the Directories line, just before its line break; the group that
  // describes it follows at the end of the file.
  index.insert(index.find('\n', at), ",64x64/places");
  index += "\n[64x64/places]\nSize=64\nContext=Places\nType=Fixed\n";
  themes.write_file("Plain/index.theme", index);
  EXPECT_EQ(theme_changed_since(record), ThemeChange::Changed);
  // Writing the index would count as a change by itself, so the stamp is looked into directly: it
  // has an entry for each of these size folders, under the name the index gives them.
  ThemeStamp now = stamp_theme(theme);
  EXPECT_TRUE(now.count("64x64/places"));
  EXPECT_TRUE(now.count("32x32/places"));

  // The size folders are still there, but without its index a theme is gone, not merely changed.
  g_unlink((theme + "/index.theme").c_str());
  EXPECT_EQ(theme_changed_since(record), ThemeChange::Gone);
}

TEST_F(RecordTest, AnUnreadableRecordIsSkippedAndCounted)
{
  themes.mkdir("Other");
  std::string other = hostile::plain_theme(themes, "Other");
  record(recipe_of({{"folder", dir.path("pictures/good.png")}}));
  GErrorPtr error;
  ASSERT_TRUE(
      record_recipe(other, recipe_of({{"folder", dir.path("pictures/good.png")}}), out_ptr(error)))
      << error->message;
  ASSERT_EQ(recorded_recipes().records.size(), 2u);

  /* one record's recipe is spoilt; another stamp is a FIFO */
  GDirPtr entries(g_dir_open(store().c_str(), 0, nullptr));
  std::vector<std::string> names;
  // The names are all collected before a file is rewritten, so the folder does not change while it
  // is being read.
  for (const char *name; (name = g_dir_read_name(entries.get()));) names.push_back(name);
  std::sort(names.begin(), names.end());
  // The entries of a record begin with the folder name of its theme, so this finds the recipe of
  // Other and leaves that of Plain alone.
  for (const std::string &name : names)
    if (g_str_has_prefix(name.c_str(), "Other-") && g_str_has_suffix(name.c_str(), ".ikonel"))
      write_data_file((store() + "/" + name).c_str(), "[Recipe]\nVersion=9\n", 20,
                      FileMode::Default, nullptr);
  // A stamp without a recipe, and one that would block a plain open() for reading; in that case
  // the alarm of the fixture would end the test.
  hostile::make_fifo(store() + "/Stray-0000.stamp");

  RecordedRecipes found = recorded_recipes();
  ASSERT_EQ(found.records.size(), 1u);
  EXPECT_EQ(found.records[0].theme_dir, theme);
  // The spoilt recipe and the stray stamp; the record of Plain must still be found beside them.
  EXPECT_EQ(found.skipped, 2);
  EXPECT_FALSE(found.first_problem.empty());
}

TEST_F(RecordTest, ALinkAtTheRecordsFolderIsRefusedAndNothingIsWrittenThroughIt)
{
  TempDir elsewhere;
  elsewhere.write_file("keep.txt", "mine");
  // The link is tried at the records folder and then at the folder above it, since a check of the
  // last part of the path alone would miss the second.
  for (const char *planted : {"ikonel/recipes", "ikonel"}) {
    SCOPED_TRACE(planted);
    std::string at = user_data_folder() + "/" + planted;
    g_mkdir_with_parents(user_data_folder().c_str(), 0700);
    // For the first round "ikonel" has to be a real folder that the link can lie in. In the second
    // the link takes that name itself, so the folder must not exist.
    if (std::string(planted) == "ikonel/recipes")
      g_mkdir((user_data_folder() + "/ikonel").c_str(), 0700);
    ASSERT_EQ(symlink(elsewhere.path().c_str(), at.c_str()), 0);
    std::string before = tree_digest(elsewhere.path());

    GErrorPtr error;
    EXPECT_FALSE(record_recipe(theme, recipe_of({{"folder", dir.path("pictures/good.png")}}),
                               out_ptr(error)));
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr("is a link where ikonel keeps its recipes"));
    // Changing and removing records must refuse the link as well, and do so when the caller wants
    // no error.
    EXPECT_FALSE(update_stamp(theme, nullptr));
    EXPECT_FALSE(forget_recipe(theme, nullptr));
    // Reading refuses it too and gives the reason, so a blocked folder is not taken for one
    // without records.
    RecordedRecipes found = recorded_recipes();
    EXPECT_TRUE(found.records.empty());
    EXPECT_THAT(found.first_problem, HasSubstr("is a link"));
    EXPECT_EQ(tree_digest(elsewhere.path()), before);
    g_unlink(at.c_str());
    // Clears the real folder of the first round to make room for the link of the second. In the
    // second round it is already gone and the call has no effect.
    g_rmdir((user_data_folder() + "/ikonel").c_str());
  }
}

/* A link put in place of a record's pictures folder sends no copy and no
   removal through it. */
TEST_F(RecordTest, ALinkAtARecordsPicturesIsRefusedAndLeftAlone)
{
  record(recipe_of({{"folder", dir.path("pictures/good.png")}}));
  GDirPtr entries(g_dir_open(store().c_str(), 0, nullptr));
  std::string pictures;
  // The name of the record's folder is not known here, so it is found by its ending.
  for (const char *name; (name = g_dir_read_name(entries.get()));)
    if (g_str_has_suffix(name, "-pictures")) pictures = store() + "/" + name;
  ASSERT_FALSE(pictures.empty());
  TempDir elsewhere;
  // Has the same name as the picture in the record, so a copy or a removal that went through the
  // link would hit this file and change the digest.
  elsewhere.write_file("good.png", "mine");
  elsewhere.write_file("other.png", "mine too");
  std::string before = tree_digest(elsewhere.path());
  // g_rmdir() removes only an empty folder, so the copied picture has to go before the link can
  // take the folder's place.
  g_unlink((pictures + "/good.png").c_str());
  ASSERT_EQ(g_rmdir(pictures.c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.path().c_str(), pictures.c_str()), 0);

  GErrorPtr error;
  EXPECT_FALSE(record_recipe(theme, recipe_of({{"user-home", dir.path("pictures/good.png")}}),
                             out_ptr(error)));
  ASSERT_TRUE(error);
  EXPECT_THAT(error->message, HasSubstr("is in the way of a folder: it is a link"));
  EXPECT_EQ(tree_digest(elsewhere.path()), before);

  // Forgetting succeeds in spite of the link: the link itself is removed and what it points to is
  // left as it was.
  EXPECT_TRUE(forget_recipe(theme, out_ptr(error)));
  EXPECT_EQ(tree_digest(elsewhere.path()), before);
  EXPECT_EQ(file_presence(pictures, nullptr), Presence::ABSENT);
}

}  // namespace

/* What a save records: pictures and recolours; a colour variant, which a
   recipe cannot hold, is left out rather than recorded as a picture. */
TEST(RecipeOfSaveTest, PicturesAndRecoloursAreRecordedAndVariantsLeftOut)
{
  SaveInputs inputs;
  inputs.theme = "/usr/share/icons/Plain";
  inputs.context = "Places";
  // The form of the value decides: a leading '#' makes it a recolour with an optional Whole, a
  // leading '@' refers to another icon and is left out, and a path is a picture. So three changes
  // give one picture and one recolour.
  Recipe recipe = recipe_of_save(inputs,
                                 {{"folder", "/pics/blue.png"},
                                  {"user-home", "#FF8800;Whole"},
                                  {"folder-blue", "@folder-orange"}},
                                 "");
  ASSERT_EQ(recipe.replaces.size(), 1u);
  EXPECT_EQ(recipe.replaces[0],
            std::make_pair(std::string("folder"), std::string("/pics/blue.png")));
  ASSERT_EQ(recipe.recolours.size(), 1u);
  EXPECT_EQ(recipe.recolours[0].first, "user-home");
  // The colour is stored in lower case, and the flag after the ';' ends up in its own field.
  EXPECT_EQ(recipe.recolours[0].second.colour, "#ff8800");
  EXPECT_TRUE(recipe.recolours[0].second.whole);
}
