/* Recipes in the window: a recipe opened, saved again and applied by the
   real program without a display gives the window's own save; the bar at
   start for a theme updated since its save, and its Apply again, seen by
   GTK 3's lookup in another process. */
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <sstream>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "hostile.h"
#include "program.h"
#include "recipe/recipe.h"
#include "recipe/records.h"
#include "support.h"
#include "ui/writers.h"
#include "util/glib_holders.h"

namespace {

/* XDG_DATA_DIRS for one test: the themes of the system are its own. */
class SystemThemes {
 public:
  explicit SystemThemes(const std::string &folder)
  {
    const char *was = g_getenv("XDG_DATA_DIRS");
    if (was) before_ = std::string(was);
    g_setenv("XDG_DATA_DIRS", folder.c_str(), TRUE);
  }
  ~SystemThemes()
  {
    if (before_)
      g_setenv("XDG_DATA_DIRS", before_->c_str(), TRUE);
    else
      g_unsetenv("XDG_DATA_DIRS");
  }

 private:
  std::optional<std::string> before_;
};

/* Plain with an alias in each size, in tmp/<where>/icons. */
std::string linked_theme(const TempDir &tmp, const std::string &where)
{
  std::string theme = hostile::plain_theme(tmp, where + "/icons/Plain");
  tmp.symlink(where + "/icons/Plain/32x32/places/inode-directory.png", "folder.png");
  tmp.symlink(where + "/icons/Plain/48x48/places/inode-directory.png", "folder.png");
  return theme;
}

class RecipeWindowTest : public MainWindowTest {
 protected:
  /* File > Open Recipe… of path, to its end: whether it was opened. */
  static bool opened(const std::string &path)
  {
    std::optional<bool> told;
    if (!open_recipe(path, [&](bool ok) { told = ok; })) return false;
    EXPECT_TRUE(run_until([&] { return told.has_value(); }, 30000)) << "the recipe opens";
    return told.value_or(false);
  }
  /* The check at start, to its end. */
  static void check_updates()
  {
    bool over = false;
    check_updated_themes([&] { over = true; });
    EXPECT_TRUE(run_until([&] { return over; }, 30000));
  }
};

/* A recipe's changes go onto its context once the load completes: a load
   cancelled before then leaves the context on view without them. */
TEST_F(RecipeWindowTest, ACancelledLoadOfTheRecipesContextAppliesNothing)
{
  TempDir tmp;
  linked_theme(tmp, "a");
  tmp.png("pics/blue.png", 64, 64, 0x0000ffff);
  tmp.write_file("opened.ikonel",
                 "[Recipe]\nVersion=1\nTheme=Plain\nContext=Places\nMethod=Two\n"
                 "[Replace]\ninode-directory=pics/blue.png\n");
  const std::string before = loaded_context().theme;
  {
    SystemThemes themes(tmp.path("a"));
    std::optional<bool> told;
    ASSERT_TRUE(open_recipe(tmp.path("opened.ikonel"), [&](bool ok) { told = ok; }));
    /* read on a worker first, then its context loads */
    ASSERT_TRUE(run_until([] { return context_loading(); }));
    cancel_context_load();
    EXPECT_EQ(told, std::optional<bool>(false)) << "told at once";
    ASSERT_TRUE(run_until([] { return !context_loading(); }));
  }
  pump_events();
  EXPECT_EQ(unsaved_count(), 0);
  EXPECT_FALSE(title_has_marker());
  EXPECT_EQ(loaded_context().theme, before) << "the context on view stays";
}

TEST_F(RecipeWindowTest, TheCommandLineSavesWhatTheWindowSaves)
{
  TempDir tmp;
  const std::string mine = linked_theme(tmp, "a");
  tmp.png("pics/blue.png", 64, 64, 0x0000ffff);
  tmp.svg("pics/home.svg", 64, 64, "#ff8800");
  tmp.write_file("opened.ikonel",
                 "[Recipe]\nVersion=1\nTheme=Plain\nContext=Places\nMethod=Two\n"
                 "[Replace]\ninode-directory=pics/blue.png\nuser-home=pics/home.svg\n"
                 "gone-icon=pics/blue.png\n");
  {
    SystemThemes themes(tmp.path("a"));
    ASSERT_TRUE(opened(tmp.path("opened.ikonel")));
  }
  EXPECT_EQ(unsaved_count(), 2) << "two icons replaced, unsaved";
  std::vector<MessageBar> bars = message_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_NE(bars[0].text.find("gone-icon: the context has no such icon"), std::string::npos)
      << bars[0].text;

  /* File > Save Recipe, its pictures copied beside it */
  Recipe recipe;
  std::string refusal;
  ASSERT_TRUE(recipe_on_view(recipe, refusal)) << refusal;
  tmp.mkdir("out");
  GErrorPtr error;
  ASSERT_TRUE(write_recipe(tmp.path("out/saved.ikonel"), recipe, true, out_ptr(error)))
      << error->message;
  ASSERT_TRUE(save_method_two());

  TempDir other;
  const std::string fresh = linked_theme(other, "sys");
  ASSERT_EQ(system(("cp -a '" + tmp.path("out") + "' '" + other.path("out") + "'").c_str()), 0);
  other.mkdir("home");
  give_to_ordinary_user(other.path());
  Program::Options o;
  o.env = {"DISPLAY",
           "HOME=" + other.path("home"),
           "XDG_DATA_HOME=" + other.path("home/.local/share"),
           "XDG_CACHE_HOME=" + other.path("home/.cache"),
           "XDG_CONFIG_HOME=" + other.path("home/.config"),
           "XDG_DATA_DIRS=" + other.path("sys")};
  o.args = {"--apply", other.path("out/saved.ikonel")};
  o.as_ordinary_user = true;
  Program apply(o);
  ASSERT_EQ(apply.wait_exit(60000), 0) << apply.err();
  EXPECT_EQ(tree_digest(fresh), tree_digest(mine));
  EXPECT_NE(apply.out().find("folder: 2 files"), std::string::npos) << apply.out();
}

TEST_F(RecipeWindowTest, ABadRecipeIsRefusedWithItsLineAndNothingChanges)
{
  TempDir tmp;
  linked_theme(tmp, "a");
  tmp.write_file("bad.ikonel",
                 "[Recipe]\nVersion=1\nTheme=Plain\nContext=Places\nMethod=Two\n"
                 "[Recolour]\nfolder=orange\n");
  SystemThemes themes(tmp.path("a"));
  EXPECT_FALSE(opened(tmp.path("bad.ikonel")));
  std::vector<MessageBar> bars = message_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_NE(bars[0].text.find("bad.ikonel:7:"), std::string::npos) << bars[0].text;
  EXPECT_TRUE(loaded_context().empty());
  EXPECT_EQ(unsaved_count(), 0);
}

TEST_F(RecipeWindowTest, TheRecipeIsReadOffTheWindowAndCancelChangesNothing)
{
  TempDir tmp;
  linked_theme(tmp, "a");
  tmp.png("pics/blue.png", 64, 64, 0x0000ffff);
  tmp.write_file("opened.ikonel",
                 "[Recipe]\nVersion=1\nTheme=Plain\nContext=Places\nMethod=Two\n"
                 "[Replace]\ninode-directory=pics/blue.png\n");
  SystemThemes themes(tmp.path("a"));
  std::optional<bool> told;
  ASSERT_TRUE(open_recipe(tmp.path("opened.ikonel"), [&](bool ok) { told = ok; }));
  /* before the main loop runs again: the recipe is read on a worker */
  EXPECT_TRUE(is_busy());
  EXPECT_EQ(status_line_text(), "Reading the recipe\u2026");
  ASSERT_TRUE(status_line_cancel());
  gtk_button_clicked(GTK_BUTTON(status_line_cancel()));
  EXPECT_EQ(told, std::optional<bool>(false));
  EXPECT_FALSE(is_busy());
  pump_events();
  EXPECT_TRUE(loaded_context().empty()) << "no context was opened";
  EXPECT_EQ(unsaved_count(), 0);
  EXPECT_TRUE(message_bars().empty());

  /* opened to its end, the same recipe changes its icon */
  ASSERT_TRUE(opened(tmp.path("opened.ikonel")));
  EXPECT_EQ(unsaved_count(), 1);
}

/* A recipe's recolour is applied as Edit > Recolour… would: the icon shows
   its picture recoloured, unsaved, and Undo takes it back. */
TEST_F(RecipeWindowTest, ARecolourOfTheRecipeIsAnUnsavedStep)
{
  TempDir tmp;
  linked_theme(tmp, "a");
  tmp.write_file("red.ikonel",
                 "[Recipe]\nVersion=1\nTheme=Plain\nContext=Places\nMethod=Two\n"
                 "[Recolour]\nuser-home=#ff0000;Whole\n");
  {
    SystemThemes themes(tmp.path("a"));
    ASSERT_TRUE(opened(tmp.path("red.ikonel")));
  }
  EXPECT_EQ(unsaved_count(), 1);
  EXPECT_TRUE(message_bars().empty()) << message_bars()[0].text;
  Recipe recipe;
  std::string refusal;
  ASSERT_TRUE(recipe_on_view(recipe, refusal)) << refusal;
  ASSERT_EQ(recipe.recolours.size(), 1u);
  EXPECT_EQ(recipe.recolours[0].first, "user-home");
  EXPECT_EQ(recipe.recolours[0].second.colour, "#ff0000");
  EXPECT_TRUE(recipe.recolours[0].second.whole);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(registered("menuundo"))),
               "_Undo Open Recipe of user-home");
  gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuundo")));
  pump_events();
  EXPECT_EQ(unsaved_count(), 0) << "Undo takes the recolour back";
}

/* GTK 3's lookup in another process: the colour of the middle pixel of each
   name at each size in the theme Plain, searched in the folders. */
std::vector<std::string> desktop_colours(const std::string &search,
                                         const std::vector<std::string> &names)
{
  std::vector<std::string> args = {
      "/usr/bin/python3", test_script("icon_table.py"), "Plain", search, "32,48", "1"};
  args.insert(args.end(), names.begin(), names.end());
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  /* the picture loaders find their types in the system's data, not the test's */
  GStrvPtr env(g_environ_setenv(g_get_environ(), "XDG_DATA_DIRS", "/usr/share", TRUE));
  GCharPtr out, err;
  gint status = 0;
  std::vector<std::string> colours;
  if (!g_spawn_sync(nullptr, argv.data(), env.get(), G_SPAWN_DEFAULT, nullptr, nullptr,
                    out_ptr(out), out_ptr(err), &status, nullptr))
    return colours;
  std::istringstream lines(out.get());
  for (std::string line; std::getline(lines, line);) {
    colours.push_back(line.substr(line.rfind(' ') + 1));
    if (colours.back() != "0000ff") ADD_FAILURE() << line << "\n" << err.get();
  }
  return colours;
}

/* The bar's Apply again, or nullptr. */
GtkWidget *apply_again_button(const MessageBar &bar)
{
  for (GtkWidget *button : bar.buttons)
    if (g_strcmp0(gtk_button_get_label(GTK_BUTTON(button)), "_Apply again") == 0) return button;
  return nullptr;
}

TEST_F(RecipeWindowTest, AnUpdatedSystemThemeIsOfferedAtStartAndAppliedAgain)
{
  TempDir tmp;
  const std::string theme = linked_theme(tmp, "sys");
  tmp.png("pics/blue.png", 64, 64, 0x0000ffff);
  /* the system's theme: read-only (and root's when the tests run as root) */
  auto sys = [&](const std::string &command) {
    ASSERT_EQ(system((command + " '" + tmp.path("sys") + "'").c_str()), 0) << command;
  };
  sys("chmod -R a-w");
  SystemThemes themes(tmp.path("sys"));
  Recipe recipe;
  recipe.theme = "Plain";
  recipe.context = "Places";
  recipe.replaces = {{"folder", tmp.path("pics/blue.png")}};
  GErrorPtr error;
  ASSERT_TRUE(record_recipe(theme, recipe, out_ptr(error))) << error->message;
  check_updates();
  EXPECT_TRUE(message_bars().empty()) << "nothing changed since";

  /* an upgrade underneath: a newer index, a new file */
  sys("chmod -R u+w");
  tmp.png("sys/icons/Plain/48x48/places/folder-new.png", 48, 48);
  tmp.write_file("sys/icons/Plain/index.theme", read_file(theme + "/index.theme") + "\n");
  sys("chmod -R a-w");
  check_updates();
  std::vector<MessageBar> bars = message_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].text, "Plain was updated since you changed 1 icon");
  GtkWidget *again = apply_again_button(bars[0]);
  ASSERT_NE(again, nullptr);
  gtk_button_clicked(GTK_BUTTON(again));
  pump_events();

  const std::string copy = std::string(g_getenv("XDG_DATA_HOME")) + "/icons";
  for (const std::string &colour :
       desktop_colours(copy + ":" + tmp.path("sys/icons"), {"folder", "inode-directory"}))
    EXPECT_EQ(colour, "0000ff");
  RecordedRecipes recorded = recorded_recipes();
  ASSERT_EQ(recorded.records.size(), 1u);
  EXPECT_EQ(theme_changed_since(recorded.records[0]), ThemeChange::Unchanged);
  sys("chmod -R u+w");
  GErrorPtr forget;
  forget_recipe(theme, out_ptr(forget));
}

/* Apply again that fails says in the bar what failed and why, not only
   that something did. */
TEST_F(RecipeWindowTest, AnApplyAgainThatFailsNamesWhatFailed)
{
  TempDir tmp;
  const std::string theme = linked_theme(tmp, "sys");
  auto sys = [&](const std::string &command) {
    ASSERT_EQ(system((command + " '" + tmp.path("sys") + "'").c_str()), 0) << command;
  };
  sys("chmod -R a-w");
  SystemThemes themes(tmp.path("sys"));
  Recipe recipe;
  recipe.theme = "Plain";
  recipe.context = "Places";
  tmp.png("pics/blue.png", 64, 64, 0x0000ffff);
  recipe.replaces = {{"folder", tmp.path("pics/blue.png")}};
  GErrorPtr error;
  ASSERT_TRUE(record_recipe(theme, recipe, out_ptr(error))) << error->message;
  /* an upgrade that leaves the theme without the context */
  sys("chmod -R u+w");
  tmp.write_file("sys/icons/Plain/index.theme", "[Icon Theme]\nName=Plain\nDirectories=\n");
  sys("chmod -R a-w");
  check_updates();
  std::vector<MessageBar> bars = message_bars();
  ASSERT_EQ(bars.size(), 1u);
  GtkWidget *again = apply_again_button(bars[0]);
  ASSERT_NE(again, nullptr);
  testing::internal::CaptureStderr();
  gtk_button_clicked(GTK_BUTTON(again));
  pump_events();
  testing::internal::GetCapturedStderr();
  bars = message_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].type, GTK_MESSAGE_ERROR);
  EXPECT_NE(bars[0].text.find("could not all be applied again"), std::string::npos) << bars[0].text;
  EXPECT_NE(bars[0].text.find("Places"), std::string::npos)
      << "the bar names what failed: " << bars[0].text;
  EXPECT_EQ(bars[0].text.find("--reapply"), std::string::npos) << "no terminal needed";
  sys("chmod -R u+w");
  GErrorPtr forget;
  forget_recipe(theme, out_ptr(forget));
  take_logs();
}

}  // namespace
