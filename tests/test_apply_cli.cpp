/* Recipes applied by the real program without a display: what it refuses,
   what --dry-run lists, and --reapply after the theme was updated. */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hostile.h"
#include "io/save_lock.h"
#include "program.h"
#include "support.h"
#include "util/glib_holders.h"

namespace {

/* The environment of a run in tmp: its own home, data, cache and config,
   the system's themes in tmp/sys. */
std::vector<std::string> isolated(const TempDir &tmp)
{
  // DISPLAY stands here without "=" or a value, which the command-line tests expect to read as
  // "DISPLAY is not set". The C locale keeps the messages, those of the system too, in the words
  // the tests look for.
  return {"DISPLAY",
          "LANG=C",
          "LC_ALL=C",
          "HOME=" + tmp.path("home"),
          "XDG_DATA_HOME=" + tmp.path("home/.local/share"),
          "XDG_CACHE_HOME=" + tmp.path("home/.cache"),
          "XDG_CONFIG_HOME=" + tmp.path("home/.config"),
          "XDG_DATA_DIRS=" + tmp.path("sys")};
}

struct Ran {
  int status;
  std::string out, err;
};

Ran ikonel(const TempDir &tmp, const std::vector<std::string> &args, const std::string &input = "")
{
  Program::Options o;
  o.stdin_file = input;
  o.env = isolated(tmp);
  o.cwd = tmp.path();
  o.args = args;
  o.as_ordinary_user = true;
  Program program(o);
  int status = program.wait_exit(60000);
  return {status, program.out(), program.err()};
}

const char RECIPE_HEAD[] = "[Recipe]\nVersion=1\nTheme=Plain\nContext=Places\n";

/* A theme of the system's (Plain), a picture, and the tree handed to the ordinary user. */
void fixture(TempDir &tmp)
{
  hostile::plain_theme(tmp, "sys/icons/Plain");
  // An alias in both sizes, so replacing folder makes four files: two pictures and two links.
  tmp.symlink("sys/icons/Plain/32x32/places/inode-directory.png", "folder.png");
  tmp.symlink("sys/icons/Plain/48x48/places/inode-directory.png", "folder.png");
  tmp.png("pics/blue.png", 64, 64, 0x0000ffff);
  // Only home itself is made; .local/share/icons below it is left for the program to create.
  tmp.mkdir("home");
}

/* Runs command (chown, chmod) on the system's themes of tmp. */
void on_system_themes(const TempDir &tmp, const std::string &command)
{
  ASSERT_EQ(system((command + " '" + tmp.path("sys") + "'").c_str()), 0) << command;
}

TEST(ApplyCli, RefusesWhatIsNoRecipeAndWritesNothing)
{
  struct Case {
    const char *what;
    std::string recipe; /* written to r.ikonel; empty: none */
    std::vector<std::string> args;
    int status;
    std::vector<std::string> err; /* texts stderr holds */
    bool piped = false;           /* the recipe is given on standard input */
  };
  const Case cases[] = {
      {"an unknown version",
       "[Recipe]\nVersion=7\nTheme=Plain\nContext=Places\n[Replace]\nfolder=pics/blue.png\n",
       {"--apply", "r.ikonel"},
       1,
       {"r.ikonel:2:", "version"}},
      {"no [Recipe] group",
       "[Replace]\nfolder=pics/blue.png\n",
       {"--apply", "r.ikonel"},
       1,
       {"r.ikonel", "no [Recipe] group"}},
      {"a bad colour",
       std::string(RECIPE_HEAD) + "Method=Two\n[Recolour]\nfolder=#ff88\n",
       {"--apply", "r.ikonel"},
       1,
       {"r.ikonel:7:", "is not a colour"}},
      {"a bad colour on standard input",
       std::string(RECIPE_HEAD) + "Method=Two\n[Recolour]\nfolder=#ff88\n",
       {"--apply", "-"},
       1,
       {"ikonel: standard input:7:", "is not a colour"},
       true},
      {"a picture that is a FIFO",
       std::string(RECIPE_HEAD) + "Method=Two\n[Replace]\nfolder=pics/fifo.png\n",
       {"--apply", "r.ikonel"},
       1,
       {"r.ikonel:7:", "is a FIFO"}},
      {"a picture that is missing",
       std::string(RECIPE_HEAD) + "Method=Two\n[Replace]\nfolder=pics/none.png\n",
       {"--apply", "r.ikonel"},
       1,
       {"r.ikonel:7:", "No such file"}},
      {"a recipe file that is not there", "", {"--apply", "none.ikonel"}, 1, {"none.ikonel"}},
      {"an icon the context lacks",
       std::string(RECIPE_HEAD) + "Method=Two\n[Replace]\nno-such-icon=pics/blue.png\n",
       {"--apply", "r.ikonel"},
       1,
       {"no-such-icon: the context Places has no such icon"}},
      {"a theme that is not there",
       "[Recipe]\nVersion=1\nTheme=Gone\nContext=Places\nMethod=Two\n"
       "[Replace]\nfolder=pics/blue.png\n",
       {"--apply", "r.ikonel"},
       1,
       {"no theme \"Gone\""}},
      {"a destination the user may not write",
       std::string(RECIPE_HEAD) + "Method=One\nName=Mine\nDestination=ro\n[Replace]\n"
                                  "folder=pics/blue.png\n",
       {"--apply", "r.ikonel"},
       1,
       {"You may not write"}},
      {"arguments without a context",
       "",
       {"--theme", "Plain", "--replace", "folder=pics/blue.png"},
       2,
       {"--context", "ikonel --help"}},
      {"an unknown method",
       "",
       {"--theme", "Plain", "--context", "Places", "--method", "three", "--replace",
        "folder=pics/blue.png"},
       2,
       {"three"}},
      {"two modes at once", "", {"--apply", "r.ikonel", "--reapply"}, 2, {"one of a kind"}},
      {"an unknown option", "", {"--apply", "r.ikonel", "--frobnicate"}, 2, {"--frobnicate"}},
      {"--dry-run alone", "", {"--dry-run"}, 2, {"--dry-run"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    fixture(tmp);
    mkfifo(tmp.path("pics/fifo.png").c_str(), 0644);
    if (!c.recipe.empty()) tmp.write_file("r.ikonel", c.recipe);
    tmp.mkdir("ro");
    give_to_ordinary_user(tmp.path());
    chmod(tmp.path("ro").c_str(), 0555);
    const std::string before = tree_digest(tmp.path());
    Ran run = ikonel(tmp, c.args, c.piped ? tmp.path("r.ikonel") : "");
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string &text : c.err)
      EXPECT_NE(run.err.find(text), std::string::npos) << text << " in:\n" << run.err;
    EXPECT_EQ(tree_digest(tmp.path()), before) << "nothing is written";
  }
}

/* The paths below root of a manifest's lines that are no folders. */
std::set<std::string> files_of(const std::string &digest)
{
  std::set<std::string> files;
  std::istringstream lines(digest);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" folder ") == std::string::npos) files.insert(line.substr(0, line.find(' ')));
  return files;
}

TEST(ApplyCli, DryRunWritesNothingAndListsWhatTheRunWrites)
{
  TempDir tmp;
  fixture(tmp);
  tmp.write_file("r.ikonel", std::string(RECIPE_HEAD) +
                                 "Method=One\nName=Plain blue\n[Replace]\n"
                                 "inode-directory=pics/blue.png\nuser-home=pics/blue.png\n");
  give_to_ordinary_user(tmp.path());
  const std::string before = tree_digest(tmp.path());
  Ran dry = ikonel(tmp, {"--apply", "r.ikonel", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(tree_digest(tmp.path()), before);

  const std::string root = tmp.path("home/.local/share/icons/Plain blue");
  std::set<std::string> listed;
  std::istringstream lines(dry.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("file ", 0) != 0 && line.rfind("link ", 0) != 0) continue;
    std::string path = line.substr(5);
    ASSERT_EQ(path.compare(0, root.size() + 1, root + "/"), 0) << path;
    listed.insert(path.substr(root.size() + 1));
  }
  EXPECT_NE(dry.out.find("folder: 4 files"), std::string::npos) << dry.out;
  /* the same recipe on standard input, its pictures found from the current folder */
  Ran piped = ikonel(tmp, {"--apply", "-", "--dry-run"}, tmp.path("r.ikonel"));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, dry.out);
  EXPECT_EQ(tree_digest(tmp.path()), before);

  Ran real = ikonel(tmp, {"--apply", "r.ikonel"});
  ASSERT_EQ(real.status, 0) << real.err;
  EXPECT_NE(real.out.find("Saved 2 icons: 7 files"), std::string::npos) << real.out;
  EXPECT_EQ(files_of(tree_digest(root)), listed);
  EXPECT_TRUE(is_symlink(root + "/32x32/places/inode-directory.png"));
  EXPECT_EQ(image_size(root + "/48x48/places/folder.png"), std::make_pair(48, 48));
}

/* A change of an alias set aside for its icon's own change is a notice: the
   save works, says which picture both names show, and exits 0. */
TEST(ApplyCli, AnAliasChangeSetAsideIsANoticeNotAFailure)
{
  TempDir tmp;
  fixture(tmp);
  tmp.png("pics/red.png", 64, 64, 0xff0000ff);
  give_to_ordinary_user(tmp.path());
  Ran run = ikonel(tmp, {"--theme", "Plain", "--context", "Places", "--method", "two", "--replace",
                         "folder=pics/blue.png", "--replace", "inode-directory=pics/red.png"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("inode-directory: folder took its own change ("), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("blue.png), which inode-directory shows too"), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("Saved 1 icon: 2 files"), std::string::npos) << run.out;
  const std::string theme = tmp.path("sys/icons/Plain");
  EXPECT_EQ(first_pixel(theme + "/48x48/places/folder.png"), 0x0000ffffu);
  EXPECT_EQ(link_text(theme + "/48x48/places/inode-directory.png"), "folder.png");
}

TEST(ApplyCli, ReappliesOnceTheSystemThemeWasUpdated)
{
  TempDir tmp;
  fixture(tmp);
  give_to_ordinary_user(tmp.path());
  auto sys = [&](const std::string &command) { on_system_themes(tmp, command); };
  /* the system's theme: root's (when the tests run as root), read-only */
  if (geteuid() == 0) sys("chown -R 0:0");
  sys("chmod -R a-w");
  const std::vector<std::string> args = {"--theme",  "Plain", "--context", "Places",
                                         "--method", "two",   "--replace", "folder=pics/blue.png"};
  const std::string before = tree_digest(tmp.path());
  std::vector<std::string> dry_args = args;
  dry_args.push_back("--dry-run");
  Ran dry = ikonel(tmp, dry_args);
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(tree_digest(tmp.path()), before);
  const std::string copy = tmp.path("home/.local/share/icons/Plain");
  EXPECT_EQ(dry.out, "folder " + copy + "\nfile " + copy + "/32x32/places/folder.png\nfile " +
                         copy + "/48x48/places/folder.png\nlink " + copy +
                         "/32x32/places/inode-directory.png\nlink " + copy +
                         "/48x48/places/inode-directory.png\nfolder: 4 files\n"
                         "Would save 1 icon: 4 files in ~/.local/share/icons/Plain\n");

  Ran first = ikonel(tmp, args);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(files_of(tree_digest(copy)),
            (std::set<std::string>{"32x32/places/folder.png", "48x48/places/folder.png",
                                   "32x32/places/inode-directory.png",
                                   "48x48/places/inode-directory.png"}));
  const std::string mine = read_file(copy + "/48x48/places/folder.png");
  ASSERT_FALSE(mine.empty());

  Ran quiet = ikonel(tmp, {"--reapply"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_NE(quiet.out.find("unchanged since the save"), std::string::npos) << quiet.out;

  /* an upgrade: the user's copy lost, a newer index, a new file */
  ASSERT_EQ(system(("rm -rf '" + copy + "/48x48'").c_str()), 0);
  sys("chmod -R u+w");
  tmp.png("sys/icons/Plain/48x48/places/folder-new.png", 48, 48);
  tmp.write_file("sys/icons/Plain/index.theme",
                 read_file(tmp.path("sys/icons/Plain/index.theme")) + "\n");
  sys("chmod -R a-w");
  Ran again = ikonel(tmp, {"--reapply"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Plain was updated since you changed 1 icon;"), std::string::npos)
      << again.out;
  EXPECT_EQ(read_file(copy + "/48x48/places/folder.png"), mine);
  Ran after = ikonel(tmp, {"--reapply"});
  EXPECT_NE(after.out.find("unchanged since the save"), std::string::npos) << after.out;
  sys("chmod -R u+w");
}

}  // namespace

/* A recolour of the recipe, by a run without a display: every size of the
   icon from its own picture, and the alias that leads to it. */
TEST(ApplyCli, RecoloursEverySizeFromItsOwnPicture)
{
  TempDir tmp;
  fixture(tmp);
  tmp.write_file("r.ikonel", std::string(RECIPE_HEAD) +
                                 "Method=One\nName=Plain red\n[Recolour]\nfolder=#ff0000\n");
  give_to_ordinary_user(tmp.path());
  const std::string root = tmp.path("home/.local/share/icons/Plain red");
  Ran dry = ikonel(tmp, {"--apply", "r.ikonel", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  for (int size : {32, 48})
    EXPECT_NE(dry.out.find("file " + root + "/" + std::to_string(size) + "x" +
                           std::to_string(size) + "/places/folder.png"),
              std::string::npos)
        << "the dry run lists the recoloured files too:\n"
        << dry.out;
  Ran run = ikonel(tmp, {"--apply", "r.ikonel"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (int size : {32, 48}) {
    const std::string folder = root + "/" + std::to_string(size) + "x" + std::to_string(size);
    SCOPED_TRACE(folder);
    // Each size keeps its own measure, 32 or 48, as a recolour starts from the icon's picture in
    // that folder.
    EXPECT_EQ(image_size(folder + "/places/folder.png"), std::make_pair(size, size));
    GObjectPtr<GdkPixbuf> picture(
        gdk_pixbuf_new_from_file((folder + "/places/folder.png").c_str(), nullptr));
    ASSERT_TRUE(picture);
    // Points into the pixbuf's own memory, so picture must outlive it. The bytes are those of the
    // top left pixel, red first, then green.
    const guchar *pixel = gdk_pixbuf_get_pixels(picture.get());
    EXPECT_GT(pixel[0], 200) << "red";
    EXPECT_LT(pixel[1], 60) << "no longer green";
    EXPECT_TRUE(is_symlink(folder + "/places/inode-directory.png")) << "its alias follows";
  }
}

/* One recolour asked on the command line and in a recipe writes the same
   bytes, every size of it. */
TEST(ApplyCli, TheCommandLineAndARecipeRecolourAlike)
{
  TempDir tmp;
  fixture(tmp);
  tmp.write_file("r.ikonel", std::string(RECIPE_HEAD) +
                                 "Method=One\nName=By recipe\n[Recolour]\nfolder=#e25252\n");
  give_to_ordinary_user(tmp.path());
  Ran recipe = ikonel(tmp, {"--apply", "r.ikonel"});
  ASSERT_EQ(recipe.status, 0) << recipe.err;
  Ran line = ikonel(tmp, {"--theme", "Plain", "--context", "Places", "--method", "one", "--name",
                          "By line", "--recolour", "folder=#e25252"});
  ASSERT_EQ(line.status, 0) << line.err;
  for (const char *size : {"32x32", "48x48"}) {
    const std::string file = std::string("/") + size + "/places/folder.png";
    std::string made = read_file(tmp.path("home/.local/share/icons/By recipe") + file);
    EXPECT_FALSE(made.empty()) << size;
    EXPECT_EQ(made, read_file(tmp.path("home/.local/share/icons/By line") + file)) << size;
  }
}

/* The desktop colours symbolic icons as it draws them: a recolour of one is
   refused with the reason, and nothing is written for it. */
TEST(ApplyCli, ASymbolicIconIsNotRecolouredAndNothingIsWritten)
{
  TempDir tmp;
  fixture(tmp);
  for (const char *size : {"32x32", "48x48"})
    tmp.svg("sys/icons/Plain/" + std::string(size) + "/places/folder-symbolic.svg", 16, 16,
            "#bebebe");
  give_to_ordinary_user(tmp.path());
  Ran run = ikonel(tmp, {"--theme", "Plain", "--context", "Places", "--method", "two", "--recolour",
                         "folder-symbolic=#ff0000"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("folder-symbolic: the desktop colours symbolic icons as it draws them: "
                         "they are not recoloured"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("Saved 1 icon"), std::string::npos) << run.out;
  EXPECT_FALSE(g_file_test(tmp.path("home/.local/share/icons/Plain").c_str(), G_FILE_TEST_EXISTS))
      << "no copy of the theme for it";
}

/* An earlier save's file of the other kind that cannot be removed would still
   be what the desktop shows: the save says so instead of "Saved". */
TEST(ApplyCli, AnEarlierFileThatStaysIsAFailureNotASave)
{
  if (geteuid() != 0) GTEST_SKIP() << "a file the user may not remove is set up by root";
  TempDir tmp;
  hostile::plain_theme(tmp, "sys/icons/Plain", ",scalable/places",
                       "[scalable/places]\nSize=48\nMinSize=8\nMaxSize=512\nContext=Places\n"
                       "Type=Scalable\n\n");
  tmp.svg("sys/icons/Plain/scalable/places/folder.svg", 48, 48);
  tmp.png("pics/blue.png", 64, 64, 0x0000ffff);
  tmp.svg("pics/blue.svg", 64, 64, "#0000ff");
  tmp.mkdir("home");
  const std::string head = std::string(RECIPE_HEAD) + "Method=One\nName=Mine\n[Replace]\n";
  tmp.write_file("png.ikonel", head + "folder=pics/blue.png\n");
  tmp.write_file("svg.ikonel", head + "folder=pics/blue.svg\n");
  give_to_ordinary_user(tmp.path());
  Ran first = ikonel(tmp, {"--apply", "png.ikonel"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string scalable = tmp.path("home/.local/share/icons/Mine/scalable/places");
  ASSERT_TRUE(g_file_test((scalable + "/folder.png").c_str(), G_FILE_TEST_IS_REGULAR)) << first.out;
  /* a shared folder of root's: anyone adds files, only a file's owner removes it */
  ASSERT_EQ(chmod(scalable.c_str(), 01777), 0);
  ASSERT_EQ(lchown(scalable.c_str(), 0, 0), 0);
  ASSERT_EQ(lchown((scalable + "/folder.png").c_str(), 0, 0), 0);

  Ran run = ikonel(tmp, {"--apply", "svg.ikonel"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.err.find("folder.png, which the desktop would show instead, could not be removed"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("Saved 1 icon"), std::string::npos) << run.out;
}

/* The save lock of a folder held by another process of the account the
   program runs as, until released. */
class LockHeldElsewhere {
 public:
  explicit LockHeldElsewhere(const std::string &folder)
  {
    int ready[2], release[2];
    /* the program started meanwhile keeps no end of them */
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(release[1]);
      if (geteuid() == 0 && (setgid(ordinary_uid) != 0 || setuid(ordinary_uid) != 0)) _exit(2);
      std::string refusal;
      std::unique_ptr<SaveLock> lock = SaveLock::take(folder, 0, refusal);
      char c = lock ? 1 : 0;
      if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) < 0) _exit(3);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char c = 0;
    held = read(ready[0], &c, 1) == 1 && c == 1;
    close(ready[0]);
    release_fd_ = release[1];
  }
  ~LockHeldElsewhere() { release(); }
  void release()
  {
    if (release_fd_ < 0) return;
    close(release_fd_);
    release_fd_ = -1;
    waitpid(pid_, nullptr, 0);
  }
  bool held = false;

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
};

/* Two saves of one theme never mix: the command line waits for the other to
   end, writing nothing meanwhile, and then saves. */
TEST(ApplyCli, ASaveOfTheSameThemeIsWaitedFor)
{
  TempDir tmp;
  fixture(tmp);
  tmp.write_file("r.ikonel",
                 std::string(RECIPE_HEAD) + "Method=Two\n[Replace]\nfolder=pics/blue.png\n");
  give_to_ordinary_user(tmp.path());
  LockHeldElsewhere other(tmp.path("sys/icons/Plain"));
  ASSERT_TRUE(other.held);
  const std::string before = tree_digest(tmp.path());

  Program::Options o;
  o.env = isolated(tmp);
  o.cwd = tmp.path();
  o.args = {"--apply", "r.ikonel"};
  o.as_ordinary_user = true;
  Program program(o);
  ASSERT_TRUE(run_until(
      [&] { return program.err().find("waiting for it to end") != std::string::npos; }, 30000))
      << program.err();
  EXPECT_TRUE(program.running());
  EXPECT_EQ(tree_digest(tmp.path()), before) << "nothing is written while it waits";

  other.release();
  EXPECT_EQ(program.wait_exit(60000), 0) << program.err();
  EXPECT_NE(program.out().find("Saved 1 icon"), std::string::npos) << program.out();
  EXPECT_EQ(first_pixel(tmp.path("sys/icons/Plain/48x48/places/folder.png")), 0x0000ffffu);
}

/* Paths below root whose last part starts with ".ikonel-", as a killed save leaves them. */
std::vector<std::string> temporaries_below(const std::string &root)
{
  std::vector<std::string> found;
  std::istringstream lines(tree_digest(root));
  for (std::string line; std::getline(lines, line);) {
    std::string path = line.substr(0, line.find(' '));
    if (path.substr(path.rfind('/') + 1).rfind(".ikonel-", 0) == 0) found.push_back(path);
  }
  return found;
}

/* What saves killed in the middle leave in the store of originals (marks of
   the old form and of a process that is gone, a link's temporary) is removed
   by the next save of the theme; the store's records stay. */
TEST(ApplyCli, WhatAKilledSaveLeftIsRemovedByTheNextSave)
{
  TempDir tmp;
  fixture(tmp);
  tmp.png("pics/red.png", 64, 64, 0xff0000ff);
  const std::string head = std::string(RECIPE_HEAD) + "Method=Two\n[Replace]\n";
  tmp.write_file("blue.ikonel", head + "folder=pics/blue.png\n");
  tmp.write_file("red.ikonel", head + "folder=pics/red.png\n");
  give_to_ordinary_user(tmp.path());
  ASSERT_EQ(ikonel(tmp, {"--apply", "blue.ikonel"}).status, 0);

  const std::string originals = tmp.path("home/.local/share/ikonel/originals");
  std::string saved;
  GDirPtr stores(g_dir_open(originals.c_str(), 0, nullptr));
  ASSERT_TRUE(stores);
  for (const char *name; (name = g_dir_read_name(stores.get()));)
    saved = originals + "/" + name + "/saved/48x48/places";
  ASSERT_TRUE(g_file_test(saved.c_str(), G_FILE_TEST_IS_DIR)) << saved;
  const std::string records = tree_digest(originals);
  /* a process id that no process has */
  const std::string gone = std::to_string(std::numeric_limits<int>::max() - 7);
  tmp.write_file(saved.substr(tmp.path().size() + 1) + "/.ikonel-mark-Ab12Cd", "digest");
  tmp.write_file(saved.substr(tmp.path().size() + 1) + "/.ikonel-" + gone + "-mark-Ef34Gh", "d");
  ASSERT_EQ(symlink("folder.png", (saved + "/.ikonel-" + gone + "-0badf00d").c_str()), 0);
  give_to_ordinary_user(tmp.path());
  ASSERT_EQ(temporaries_below(originals).size(), 3u);

  Ran next = ikonel(tmp, {"--apply", "red.ikonel"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(temporaries_below(tmp.path("home")), std::vector<std::string>{});
  EXPECT_EQ(temporaries_below(tmp.path("sys")), std::vector<std::string>{});
  EXPECT_EQ(files_of(tree_digest(originals)), files_of(records)) << "the records stay";
}

/* A size folder larger than any desktop draws gets no picture, whatever its
   index says (and Size x Scale never overflows): the sentence says why, and
   the theme's other folders are written. */
TEST(ApplyCli, AFolderOfAHugeSizeGetsNoPicture)
{
  const struct {
    const char *what, *section;
  } cases[] = {
      {"thirty thousand pixels", "Size=30000\nType=Fixed"},
      {"a size whose scale overflows", "Size=100000000\nScale=100\nType=Fixed"},
      {"a fair size at a large scale", "Size=600\nScale=2\nType=Fixed"},
      {"a scalable folder that says so", "Size=2000\nMinSize=8\nMaxSize=4000\nType=Scalable"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    hostile::plain_theme(tmp, "sys/icons/Plain", ",huge/places",
                         std::string("[huge/places]\nContext=Places\n") + c.section + "\n\n");
    tmp.png("sys/icons/Plain/huge/places/folder.png", 16, 16);
    tmp.svg("pics/blue.svg", 64, 64, "#0000ff");
    tmp.mkdir("home");
    give_to_ordinary_user(tmp.path());
    const std::string huge_before = read_file(tmp.path("sys/icons/Plain/huge/places/folder.png"));
    Ran run = ikonel(tmp, {"--theme", "Plain", "--context", "Places", "--method", "two",
                           "--replace", "folder=pics/blue.svg"});
    EXPECT_NE(run.err.find("more than the 1024 that any desktop draws"), std::string::npos)
        << run.err;
    EXPECT_EQ(read_file(tmp.path("sys/icons/Plain/huge/places/folder.png")), huge_before);
    EXPECT_EQ(image_size(tmp.path("sys/icons/Plain/48x48/places/folder.png")),
              std::make_pair(48, 48));
    EXPECT_EQ(first_pixel(tmp.path("sys/icons/Plain/48x48/places/folder.png")), 0x0000ffffu);
  }
}

/* The dry run says no wherever the run says no, with the same sentence, and
   neither writes anything. */
TEST(ApplyCli, TheDryRunRefusesWhatTheRunRefuses)
{
  const std::string long_name(300, 'n');
  struct Case {
    const char *what;
    std::string lines; /* of the recipe, after its head */
    const char *said;
  };
  const Case cases[] = {
      {"the root folder", "Method=One\nName=Mine\nDestination=/\n", "You may not write into /"},
      {"the system's icons", "Method=One\nName=Mine\nDestination=/usr/share/icons\n",
       "You may not write into /usr/share/icons"},
      {"/etc", "Method=One\nName=Mine\nDestination=/etc\n", "You may not write into /etc"},
      {"up from the recipe's folder", "Method=One\nName=Mine\nDestination=../../..\n",
       "You may not write into /"},
      {"another user's folder", "Method=One\nName=Mine\nDestination=theirs/icons\n",
       "You may not write into"},
      {"a name no folder can have", "Method=One\nName=" + long_name + "\n",
       "longer than a folder's name may be"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    fixture(tmp);
    tmp.write_file("r.ikonel",
                   std::string(RECIPE_HEAD) + c.lines + "[Replace]\nfolder=pics/blue.png\n");
    tmp.mkdir("theirs/icons");
    give_to_ordinary_user(tmp.path());
    /* root's, as another account's folder is */
    for (const char *rel : {"theirs", "theirs/icons"}) {
      ASSERT_EQ(chmod(tmp.path(rel).c_str(), 0555), 0);
      if (geteuid() == 0) {
        ASSERT_EQ(lchown(tmp.path(rel).c_str(), 0, 0), 0);
      }
    }
    const std::string before = tree_digest(tmp.path());
    Ran dry = ikonel(tmp, {"--apply", "r.ikonel", "--dry-run"});
    Ran run = ikonel(tmp, {"--apply", "r.ikonel"});
    for (const Ran *ran : {&dry, &run}) {
      EXPECT_EQ(ran->status, 1) << ran->out;
      EXPECT_NE(ran->err.find(c.said), std::string::npos) << ran->err;
      EXPECT_EQ(ran->out.find("save 1 icon"), std::string::npos) << ran->out;
    }
    EXPECT_EQ(tree_digest(tmp.path()), before);
  }
}

/* A record whose user's copy is no longer the folder ikonel made: the dry run
   of --reapply refuses it as --reapply does. */
TEST(ApplyCli, TheDryRunOfReapplyRefusesACopyThatIkonelDidNotMake)
{
  TempDir tmp;
  fixture(tmp);
  give_to_ordinary_user(tmp.path());
  auto sys = [&](const std::string &command) { on_system_themes(tmp, command); };
  /* the system's theme: root's (when the tests run as root), read-only */
  if (geteuid() == 0) sys("chown -R 0:0");
  sys("chmod -R a-w");
  ASSERT_EQ(ikonel(tmp, {"--theme", "Plain", "--context", "Places", "--method", "two", "--replace",
                         "folder=pics/blue.png"})
                .status,
            0);
  /* the copy replaced by a folder of the user's own, and the theme updated */
  const std::string copy = tmp.path("home/.local/share/icons/Plain");
  ASSERT_EQ(system(("rm -rf '" + copy + "'").c_str()), 0);
  tmp.png("home/.local/share/icons/Plain/48x48/places/mine.png", 48, 48);
  give_to_ordinary_user(tmp.path("home"));
  sys("chmod -R u+w");
  tmp.write_file("sys/icons/Plain/index.theme",
                 read_file(tmp.path("sys/icons/Plain/index.theme")) + "\n");
  sys("chmod -R a-w");
  const std::string before = tree_digest(tmp.path());
  Ran dry = ikonel(tmp, {"--reapply", "--dry-run"});
  Ran run = ikonel(tmp, {"--reapply"});
  for (const Ran *ran : {&dry, &run}) {
    EXPECT_EQ(ran->status, 1) << ran->out;
    EXPECT_NE(ran->err.find("is a folder that ikonel did not make"), std::string::npos) << ran->err;
  }
  EXPECT_EQ(dry.out.find("Would save"), std::string::npos) << dry.out;
  EXPECT_EQ(tree_digest(tmp.path()), before);
}

/* A recipe's "~" is the home folder; a Name that is no usable folder name is
   refused with the sentence the Save window gives, writing nothing. */
TEST(ApplyCli, RecipeNamesLandWhereTheUserLooks)
{
  struct Case {
    const char *what, *lines;
    int status;
    const char *said;    /* on stderr, when refused */
    const char *written; /* the new theme's index, when saved */
  };
  const Case cases[] = {
      {"~ is the home folder", "Name=Mine\nDestination=~\n", 0, "", "home/Mine/index.theme"},
      {"~/ starts in the home folder", "Name=Mine\nDestination=~/themes\n", 0, "",
       "home/themes/index.theme"},
      {"a name of two dots", "Name=..\n", 1, "would be a hidden folder", nullptr},
      {"a hidden name", "Name=.bashrc\n", 1, "would be a hidden folder", nullptr},
      {"a name with a control character", "Name=a\tb\n", 1, "control character", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    fixture(tmp);
    tmp.write_file("home/.profile", "# the user's\n");
    tmp.write_file("r/r.ikonel", std::string(RECIPE_HEAD) + "Method=One\n" + c.lines +
                                     "[Replace]\nfolder=../pics/blue.png\n");
    give_to_ordinary_user(tmp.path());
    const std::string before = tree_digest(tmp.path());
    Ran run = ikonel(tmp, {"--apply", "r/r.ikonel"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    if (c.written) {
      EXPECT_TRUE(g_file_test(tmp.path(c.written).c_str(), G_FILE_TEST_IS_REGULAR)) << run.out;
      EXPECT_FALSE(g_file_test(tmp.path("r/~").c_str(), G_FILE_TEST_EXISTS));
    } else {
      EXPECT_EQ(tree_digest(tmp.path()), before);
    }
  }
}

/* A cache tool that fails is said on the command line, after the files are saved. */
TEST(ApplyCli, AFailedCacheRefreshIsSaid)
{
  TempDir tmp;
  fixture(tmp);
  ASSERT_EQ(system(("gtk-update-icon-cache --force --quiet --index-only '" +
                    tmp.path("sys/icons/Plain") + "'")
                       .c_str()),
            0);
  tmp.write_file("tools/gtk-update-icon-cache", "#!/bin/sh\necho 'the disk is full' >&2\nexit 1\n");
  ASSERT_EQ(chmod(tmp.path("tools/gtk-update-icon-cache").c_str(), 0755), 0);
  give_to_ordinary_user(tmp.path());
  Program::Options o;
  o.env = isolated(tmp);
  o.env.push_back("PATH=" + tmp.path("tools") + ":" + g_getenv("PATH"));
  o.cwd = tmp.path();
  o.args = {"--theme",  "Plain", "--context", "Places",
            "--method", "two",   "--replace", "folder=pics/blue.png"};
  o.as_ordinary_user = true;
  Program program(o);
  EXPECT_EQ(program.wait_exit(60000), 0) << program.err();
  EXPECT_NE(program.out().find("Saved 1 icon"), std::string::npos) << program.out();
  EXPECT_NE(program.err().find("programs that run now may show the old icons: The icon cache was "
                               "not rebuilt: the disk is full"),
            std::string::npos)
      << program.err();
}
