/* What the desktop sees of a save, judged by GTK 3's own lookup in processes
   of their own, on real themes in a temporary home: a new theme moved to
   another folder, the reference's themes behind it, the user's overlay of a
   read-only system theme, Restore, and a running program that sees a save in
   place without a restart. */
#include <gdk/gdkkeysyms.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <optional>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "io/originals.h"
#include "io/user_dirs.h"
#include "support.h"
#include "ui/writers.h"
#include "util/glib_holders.h"

namespace {

const char GREY[] = "808080", DARK[] = "404040", RED[] = "ff0000", BLUE[] = "0000ff";

const char places_index[] =
    "Directories=16x16/places,24x24/places,48x48/places,scalable/places\n\n"
    "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
    "[24x24/places]\nSize=24\nContext=Places\nType=Fixed\n\n"
    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
    "[scalable/places]\nSize=48\nMinSize=32\nMaxSize=512\nContext=Places\nType=Scalable\n";

/* Sizes that the desktop asks for: each fixed folder and the scalable one. */
const std::vector<int> sizes = {16, 24, 48, 96};

/* A theme as installed ones are: folder (grey) and user-home (dark) in every
   fixed size and as SVG, inode-directory a relative link to folder, and
   user-trash, which no test replaces. */
void make_places_theme(const TempDir &root, const std::string &at, const std::string &name,
                       const std::string &inherits)
{
  root.write_file(at + "/index.theme", "[Icon Theme]\nName=" + name + "\nComment=a test theme\n" +
                                           (inherits.empty() ? "" : "Inherits=" + inherits + "\n") +
                                           places_index);
  for (int size : {16, 24, 48}) {
    std::string dir = at + "/" + std::to_string(size) + "x" + std::to_string(size) + "/places/";
    root.png(dir + "folder.png", size, size, 0x808080ff);
    root.png(dir + "user-home.png", size, size, 0x404040ff);
    root.png(dir + "user-trash.png", size, size, 0x606060ff);
    root.symlink(dir + "inode-directory.png", "folder.png");
  }
  root.svg(at + "/scalable/places/folder.svg", 48, 48, "#808080");
  root.svg(at + "/scalable/places/user-home.svg", 48, 48, "#404040");
  root.symlink(at + "/scalable/places/inode-directory.svg", "folder.svg");
}

/* "SIZE FILE RRGGBB" for each size, as the desktop's lookup prints it. */
std::vector<std::string> lines_for(const std::string &folder, const std::string &rel_of_size,
                                   const char *colour, const std::vector<int> &at = sizes)
{
  std::vector<std::string> out;
  for (int size : at) {
    std::string rel = rel_of_size;
    std::string dir = size == 96 ? "scalable" : std::to_string(size) + "x" + std::to_string(size);
    rel.replace(rel.find("{dir}"), 5, dir);
    out.push_back(std::to_string(size) + " " + folder + "/" + rel + " " + colour);
  }
  return out;
}

/* A folder of its own file system, for what must be read-only whoever runs
   the test (root writes anywhere else); mounting needs root. */
class ReadOnlyMount {
 public:
  explicit ReadOnlyMount(const std::string &where) : where_(where)
  {
    mounted_ = geteuid() == 0 && mount("tmpfs", where.c_str(), "tmpfs", 0, "size=4m") == 0;
  }
  ~ReadOnlyMount()
  {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool seal() { return mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

 private:
  std::string where_;
  bool mounted_ = false;
};

/* A temporary home (the user's data folder in it) and a system-like data
   folder, both searched by the desktop's lookup as a session would. */
class DesktopTest : public MainWindowTest {
 protected:
  TempDir root;
  const std::string home = root.path("home");
  const std::string data = root.path("home/.local/share");
  const std::string system_icons = root.path("sys/share/icons");
  const std::vector<std::string> env = {"HOME=" + home, "XDG_DATA_HOME=" + data,
                                        "XDG_DATA_DIRS=" + root.path("sys/share") + ":/usr/share"};
  TempDir drops;
  std::optional<std::string> saved_home, saved_data;

  void SetUp() override
  {
    if (const char *h = g_getenv("HOME")) saved_home = h;
    if (const char *d = g_getenv("XDG_DATA_HOME")) saved_data = d;
    g_setenv("HOME", home.c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", data.c_str(), TRUE);
    root.mkdir("home/.local/share/icons");
    root.mkdir("sys/share/icons");
    MainWindowTest::SetUp();
    drops.png("red.png", 64, 64, 0xff0000ff);
    drops.svg("blue.svg", 64, 64, "#0000ff");
  }
  void TearDown() override
  {
    MainWindowTest::TearDown();
    for (auto &[name, value] : {std::pair{"HOME", &saved_home}, {"XDG_DATA_HOME", &saved_data}})
      if (*value)
        g_setenv(name, (*value)->c_str(), TRUE);
      else
        g_unsetenv(name);
  }

  /* The context opened, the pictures dropped (row file name, picture), Save. */
  bool save(bool method_one, const std::string &theme,
            const std::vector<std::pair<std::string, std::string>> &replaced,
            const std::string &into = "", const std::string &name = "")
  {
    method1 = method_one;
    show_context(theme, "Places");
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    for (const auto &[row, picture] : replaced) add_replaced_row(row, drops.path(picture));
    testing::internal::CaptureStdout();
    bool saved;
    if (method_one) {
      saved = save_method_one(name, theme, into);
    } else {
      saved = save_method_two();
    }
    testing::internal::GetCapturedStdout();
    /* the icon cache is refreshed from the main loop after the report */
    EXPECT_TRUE(run_until([] { return !is_busy(); }, 30000));
    return saved;
  }

  std::vector<std::string> shown(const std::string &theme, const std::string &icon,
                                 const std::vector<int> &at = sizes)
  {
    return desktop_shows(env, theme, icon, at);
  }

  /* File > Restore Originals, everything checked, Enter. */
  void restore_all()
  {
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("menurestore")));
    /* the store is read on a worker first */
    run_until([] { return !toplevels_of_type(GTK_TYPE_DIALOG, "Restore Originals").empty(); });
    std::vector<GtkWidget *> found = toplevels_of_type(GTK_TYPE_DIALOG, "Restore Originals");
    ASSERT_EQ(1u, found.size());
    press_key(found[0], GDK_Return);
    ASSERT_TRUE(run_until(
        [] { return toplevels_of_type(GTK_TYPE_DIALOG, "Restore Originals").empty(); }, 3000));
  }
};

TEST_F(DesktopTest, ANewThemeMovedElsewhereShowsEveryReplacementAndInheritsTheRest)
{
  /* the reference and its own parent, installed as the system's */
  make_places_theme(root, "sys/share/icons/Ref", "Ref", "Base");
  root.write_file("sys/share/icons/Base/index.theme",
                  "[Icon Theme]\nName=Base\nDirectories=48x48/places\n\n"
                  "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
  root.png("sys/share/icons/Base/48x48/places/network-server.png", 48, 48, 0x00ffffff);
  const std::string reference = system_icons + "/Ref";
  root.mkdir("work");

  ASSERT_TRUE(save(true, reference, {{"folder.png", "red.png"}, {"user-home.png", "blue.svg"}},
                   root.path("work/Mine"), "Ref custom"));
  /* moved to where the user keeps themes, as a downloaded theme is */
  const std::string moved = data + "/icons/Mine";
  ASSERT_EQ(0, rename(root.path("work/Mine").c_str(), moved.c_str()));

  /* the replaced names and the alias of one, from the moved folder at every size */
  EXPECT_EQ(lines_for(moved, "{dir}/places/folder.png", RED), shown("Mine", "folder"));
  EXPECT_EQ(lines_for(moved, "{dir}/places/inode-directory.png", RED),
            shown("Mine", "inode-directory"));
  std::vector<std::string> home_lines = shown("Mine", "user-home");
  ASSERT_EQ(sizes.size(), home_lines.size());
  for (const std::string &line : home_lines) {
    EXPECT_EQ(0u, line.find(std::to_string(atoi(line.c_str())) + " " + moved + "/")) << line;
    EXPECT_EQ(BLUE, line.substr(line.size() - 6)) << line;
  }
  /* what was not replaced comes from the reference, and from the reference's parent */
  EXPECT_EQ(lines_for(reference, "{dir}/places/user-trash.png", "606060", {16, 24, 48}),
            shown("Mine", "user-trash", {16, 24, 48}));
  EXPECT_EQ((std::vector<std::string>{"48 " + system_icons +
                                      "/Base/48x48/places/network-server.png 00ffff"}),
            shown("Mine", "network-server", {48}));
}

TEST_F(DesktopTest, AnOverlayChangesTheSystemThemeAtEverySizeAndRestoreRemovesIt)
{
  if (geteuid() != 0) GTEST_SKIP() << "a read-only system theme is a read-only mount here";
  root.mkdir("sys/share/icons/Sys");
  ReadOnlyMount mount(system_icons + "/Sys");
  if (!mount.mounted()) GTEST_SKIP() << "no file system could be mounted here";
  TempDir staging;
  make_places_theme(staging, "Sys", "Sys", "");
  ASSERT_EQ(0, system(("cp -a '" + staging.path("Sys") + "/.' '" + system_icons + "/Sys/'").c_str()));
  ASSERT_TRUE(mount.seal());
  const std::string theme = system_icons + "/Sys";
  const std::string untouched = tree_digest(system_icons);
  const std::vector<std::string> before = shown("Sys", "folder");
  ASSERT_EQ(sizes.size(), before.size());

  ASSERT_TRUE(save(false, theme, {{"folder.png", "red.png"}}));

  const std::string overlay = data + "/icons/Sys";
  /* the overlay holds a PNG where the theme has its SVG, so that no size keeps the old one */
  std::vector<std::string> expected = lines_for(overlay, "{dir}/places/folder.png", RED);
  EXPECT_EQ(expected, shown("Sys", "folder"));
  EXPECT_EQ(untouched, tree_digest(system_icons));
  EXPECT_EQ(lines_for(theme, "{dir}/places/user-home.png", DARK, {16, 24, 48}),
            shown("Sys", "user-home", {16, 24, 48}));

  restore_all();
  EXPECT_FALSE(g_file_test(overlay.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(before, shown("Sys", "folder"));
  EXPECT_EQ(untouched, tree_digest(system_icons));
}

TEST_F(DesktopTest, RestoreGivesBackTheThemeByteForByteAlsoAfterASaveThatFailedHalfWay)
{
  make_places_theme(root, "home/.local/share/icons/Own", "Own", "");
  const std::string theme = data + "/icons/Own";
  const std::string original = tree_digest(theme);
  const std::vector<std::string> before = shown("Own", "folder");

  /* a whole save, then a second one over it: the first originals are the ones kept */
  ASSERT_TRUE(save(false, theme, {{"folder.png", "red.png"}, {"user-home.png", "blue.svg"}}));
  EXPECT_EQ(lines_for(theme, "{dir}/places/folder.png", RED, {16, 24, 48}),
            shown("Own", "folder", {16, 24, 48}));
  ASSERT_TRUE(save(false, theme, {{"folder.png", "blue.svg"}}));
  EXPECT_NE(original, tree_digest(theme));
  restore_all();
  EXPECT_EQ(original, tree_digest(theme));
  EXPECT_EQ(before, shown("Own", "folder"));
  EXPECT_TRUE(kept_themes().empty());

  /* a save that fails half-way: the 48 px folder cannot be written */
  if (geteuid() != 0) GTEST_SKIP() << "a read-only folder is a read-only mount here";
  const std::string big = theme + "/48x48/places";
  TempDir copy;
  ASSERT_EQ(0, system(("cp -a '" + big + "/.' '" + copy.path() + "/'").c_str()));
  ReadOnlyMount mount(big);
  ASSERT_TRUE(mount.mounted());
  ASSERT_EQ(0, system(("cp -a '" + copy.path() + "/.' '" + big + "/'").c_str()));
  ASSERT_EQ(0, chmod(big.c_str(), 0755));
  ASSERT_TRUE(mount.seal());
  const std::string sealed = tree_digest(theme);
  EXPECT_FALSE(save(false, theme, {{"folder.png", "red.png"}, {"user-home.png", "red.png"}}));
  EXPECT_NE(sealed, tree_digest(theme)) << "the other sizes were written";
  restore_all();
  EXPECT_EQ(sealed, tree_digest(theme));
  /* what the save kept but never got to replace is forgotten, not a failure */
  EXPECT_TRUE(kept_themes().empty());
  EXPECT_EQ(std::vector<std::string>{}, visible_bars(GTK_MESSAGE_ERROR));
}

enum class Cache { NONE, INDEX_ONLY, IMAGE_DATA };

struct RunningCase {
  const char *what;
  Cache cache;
};

TEST_F(DesktopTest, ARunningProgramShowsAMethodTwoSaveWithinFiveSeconds)
{
  const RunningCase cases[] = {
      {"no cache", Cache::NONE},
      {"a cache of names", Cache::INDEX_ONLY},
      {"a cache with the pictures in it", Cache::IMAGE_DATA},
  };
  int n = 0;
  for (const RunningCase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Watched" + std::to_string(n++);
    make_places_theme(root, "home/.local/share/icons/" + name, name, "");
    const std::string theme = data + "/icons/" + name;
    if (c.cache != Cache::NONE) {
      std::string command = std::string("gtk-update-icon-cache --force --quiet ") +
                            (c.cache == Cache::IMAGE_DATA ? "--include-image-data " : "--index-only ") +
                            "'" + theme + "'";
      ASSERT_EQ(0, system(command.c_str())) << command;
    }
    /* the folder's time an hour ago, as a theme installed earlier has it */
    struct utimbuf old = {time(nullptr) - 3600, time(nullptr) - 3600};
    ASSERT_EQ(0, utime(theme.c_str(), &old));

    IconWatch watch(env, name, "folder", {16, 48});
    ASSERT_EQ((std::vector<std::string>{"16 " + theme + "/16x16/places/folder.png " + GREY,
                                        "48 " + theme + "/48x48/places/folder.png " + GREY}),
              watch.wait_for_colour(GREY, 10000));
    ASSERT_TRUE(save(false, theme, {{"folder.png", "red.png"}}));
    EXPECT_EQ(std::vector<std::string>{}, visible_bars(GTK_MESSAGE_WARNING));
    EXPECT_EQ((std::vector<std::string>{"16 " + theme + "/16x16/places/folder.png " + RED,
                                        "48 " + theme + "/48x48/places/folder.png " + RED}),
              watch.wait_for_colour(RED, 5000));
    /* and a second save at once, within the same second of the clock */
    ASSERT_TRUE(save(false, theme, {{"folder.png", "blue.svg"}}));
    EXPECT_EQ((std::vector<std::string>{"16 " + theme + "/16x16/places/folder.png " + BLUE,
                                        "48 " + theme + "/48x48/places/folder.png " + BLUE}),
              watch.wait_for_colour(BLUE, 5000));
  }
}

}  // namespace
