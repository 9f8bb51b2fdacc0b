/* Atomic writing of PNGs, SVG copies and data files. */
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "hostile.h"
#include "io/file_output.h"
#include "io/store_files.h"
#include "program.h"
#include "support.h"
#include "util/glib_holders.h"

namespace {

using FileOutputTest = LogCheckedTest;

// The names in a folder, sorted because a directory is read in no fixed order. Hidden names are
// included, which is how the tests notice leftover temporaries. A folder that cannot be opened
// gives an empty list.
std::vector<std::string> entries(const std::string &folder)
{
  std::vector<std::string> out;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

// A picture of one colour, given as 0xRRGGBBAA: 0x00ff00ff is opaque green.
GObjectPtr<GdkPixbuf> picture(int w, int h, guint32 rgba)
{
  GObjectPtr<GdkPixbuf> p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h));
  gdk_pixbuf_fill(p.get(), rgba);
  return p;
}

/* The three writers, each asked to put "its" content at a path. */
struct Writer {
  const char *what;
  // The folder is passed along because the SVG copy needs a source file in it; the other two
  // writers ignore it.
  std::function<gboolean(const TempDir &, const std::string &, FileMode, GError **)> write;
  std::function<void(const TempDir &, const std::string &)> check;
};

std::vector<Writer> writers()
{
  return {
      {"PNG",
       [](const TempDir &, const std::string &path, FileMode mode, GError **error) {
         return write_png_file(picture(20, 10, 0x00ff00ff).get(), path.c_str(), mode, error);
       },
       [](const TempDir &, const std::string &path) {
         EXPECT_EQ(image_size(path), std::make_pair(20, 10));
       }},
      {"SVG copy",
       [](const TempDir &dir, const std::string &path, FileMode mode, GError **error) {
         // The source is written anew on each call, since the tests hand in a fresh folder for
         // each round and check reads the same source again.
         dir.svg("src/new.svg", 30, 30);
         return copy_file_atomic(dir.path("src/new.svg").c_str(), path.c_str(), mode, error);
       },
       [](const TempDir &dir, const std::string &path) {
         EXPECT_EQ(read_file(path), read_file(dir.path("src/new.svg")));
       }},
      {"data file",
       [](const TempDir &, const std::string &path, FileMode mode, GError **error) {
         // The zero byte in the middle shows that the given length counts, not the end of a C
         // string. The array also holds a closing zero, so sizeof data - 1 gives 12 bytes up to
         // the newline, 1 zero byte and 4 for "tail", 17 in all.
         static const char data[] = "[Icon Data]\n\0tail";
         return write_data_file(path.c_str(), data, sizeof data - 1, mode, error);
       },
       [](const TempDir &, const std::string &path) {
         // The length is spelled out because a string built from the literal alone would stop at
         // the zero byte after 12 characters.
         EXPECT_EQ(read_file(path), std::string("[Icon Data]\n\0tail", 17));
       }},
  };
}

TEST_F(FileOutputTest, ReplacesWhateverStandsAtTheNameAndNeverFollowsALink)
{
  enum Before { NOTHING, FILE, LINK, DANGLING_LINK };
  for (const Writer &w : writers()) {
    for (Before before : {NOTHING, FILE, LINK, DANGLING_LINK}) {
      SCOPED_TRACE(std::string(w.what) + " over case " + std::to_string(before));
      TempDir dir;
      dir.write_file("other/kept.png", "the icon that a link points at");
      dir.mkdir("out");
      std::string path = dir.path("out/icon");
      if (before == FILE)
        dir.write_file("out/icon", "old");
      else if (before == LINK)
        dir.symlink("out/icon", "../other/kept.png");
      else if (before == DANGLING_LINK)
        dir.symlink("out/icon", "../other/missing.png");

      GErrorPtr error;
      ASSERT_TRUE(w.write(dir, path, FileMode::Default, out_ptr(error)))
          << (error ? error->message : "");

      // The link itself must have been replaced. Writing through it would have changed kept.png or
      // created missing.png, which the checks below rule out.
      EXPECT_FALSE(is_symlink(path));
      w.check(dir, path);
      EXPECT_EQ(read_file(dir.path("other/kept.png")), "the icon that a link points at");
      EXPECT_FALSE(g_file_test(dir.path("other/missing.png").c_str(), G_FILE_TEST_EXISTS));
      // The single entry also proves that no temporary file stayed beside the icon.
      EXPECT_EQ(entries(dir.path("out")), std::vector<std::string>{"icon"});
    }
  }
}

TEST_F(FileOutputTest, PermissionBitsAreKeptOnlyWhenAsked)
{
  // The mask is fixed so that the expected bits do not depend on who runs the test: a new file
  // gets 0666 & ~022 = 0644. It belongs to the whole process, so it is put back at the end.
  mode_t mask = umask(022);
  for (const Writer &w : writers()) {
    SCOPED_TRACE(w.what);
    TempDir dir;
    // The old file has 0604, which differs from the fresh 0644 in the group's read bit, so kept
    // bits and default bits cannot be mistaken for each other. With no old file, KeepExisting has
    // nothing to keep and gives the default.
    struct Case {
      const char *name;
      bool existing;
      FileMode mode;
      mode_t expected;
    } cases[] = {
        {"kept", true, FileMode::KeepExisting, 0604},
        {"fresh", false, FileMode::KeepExisting, 0644},
        {"default", true, FileMode::Default, 0644},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      std::string path = dir.path(c.name);
      if (c.existing) {
        dir.write_file(c.name, "old");
        // chmod sets exactly these bits, as the umask applies only when a file is created.
        chmod(path.c_str(), 0604);
      }
      GErrorPtr error;
      ASSERT_TRUE(w.write(dir, path, c.mode, out_ptr(error)));
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
  }
  umask(mask);
}

/* A write that fails part-way (here the process may not grow a file past
   4 KiB, as when the disk fills) removes its temporary file and leaves the
   old one whole. */
TEST_F(FileOutputTest, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
  TempDir dir;
  dir.write_file("out/icon.png", "the old icon");
  // Both this source and the picture below must come out larger than the 4096 byte limit, or their
  // writes would succeed.
  dir.write_file("big.svg", std::string(64 * 1024, ' '));
  GObjectPtr<GdkPixbuf> noise(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 128, 128));
  guchar *px = gdk_pixbuf_get_pixels(noise.get());
  // Random pixels hardly compress: 128 * 128 * 4 = 65536 bytes stay far above 4 KiB as a PNG,
  // whereas a plain picture would fit. The fixed seed gives the same noise on every run.
  GRand *rand = g_rand_new_with_seed(11);
  for (int i = 0; i < 128 * gdk_pixbuf_get_rowstride(noise.get()); ++i)
    px[i] = guchar(g_rand_int(rand));
  g_rand_free(rand);
  std::string path = dir.path("out/icon.png");

  struct Attempt {
    const char *what;
    std::function<gboolean(GError **)> write;
  } attempts[] = {
      {"PNG",
       [&](GError **e) { return write_png_file(noise.get(), path.c_str(), FileMode::Default, e); }},
      {"copy",
       [&](GError **e) {
         return copy_file_atomic(dir.path("big.svg").c_str(), path.c_str(), FileMode::Default, e);
       }},
      {"data",
       [&](GError **e) {
         std::string big(64 * 1024, 'x');
         return write_data_file(path.c_str(), big.data(), big.size(), FileMode::Default, e);
       }},
  };
  for (const Attempt &a : attempts) {
    SCOPED_TRACE(a.what);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process when a file would pass the limit. Ignored, it lets the
    // write fail with EFBIG, whose text "File too large" is expected below.
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    GErrorPtr error;
    gboolean ok = a.write(out_ptr(error));
    // The limit is lifted before anything is checked, because it applies to every file this
    // process writes, a redirected test log included.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(ok);
    ASSERT_TRUE(error);
    EXPECT_NE(std::string(error->message).find("File too large"), std::string::npos)
        << error->message;
    EXPECT_EQ(read_file(path), "the old icon");
    EXPECT_EQ(entries(dir.path("out")), std::vector<std::string>{"icon.png"});
  }
}

TEST_F(FileOutputTest, ErrorsNameWhatFailed)
{
  TempDir dir;
  dir.write_file("out/icon.svg", "old");
  struct Case {
    const char *what;
    std::function<gboolean(GError **)> write;
    std::string message_part;
  } cases[] = {
      {"missing source",
       [&](GError **e) {
         return copy_file_atomic(dir.path("gone.svg").c_str(), dir.path("out/icon.svg").c_str(),
                                 FileMode::Default, e);
       },
       "gone.svg"},
      {"missing folder",
       [&](GError **e) {
         return write_data_file(dir.path("none/x.icon").c_str(), "x", 1, FileMode::Default, e);
       },
       dir.path("none")},
      {"a folder at the name",
       [&](GError **e) {
         // The folder is made only when this case runs. It stays in place after the refused write,
         // which is why sub.png is among the entries at the end.
         dir.mkdir("out/sub.png");
         return write_png_file(picture(4, 4, 0).get(), dir.path("out/sub.png").c_str(),
                               FileMode::Default, e);
       },
       "sub.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GErrorPtr error;
    EXPECT_FALSE(c.write(out_ptr(error)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, G_FILE_ERROR);
    EXPECT_NE(std::string(error->message).find(c.message_part), std::string::npos)
        << error->message;
  }
  EXPECT_EQ(read_file(dir.path("out/icon.svg")), "old");
  EXPECT_EQ(entries(dir.path("out")), (std::vector<std::string>{"icon.svg", "sub.png"}));
}

/* A batch puts nothing in place before its commit, reports each output that
   cannot be put in place, and leaves no temporary file either way. */
TEST_F(FileOutputTest, ABatchPutsItsOutputsInPlaceTogether)
{
  TempDir dir;
  dir.write_file("out/a.png", "old a");
  dir.write_file("out/b.svg", "old b");
  dir.svg("src/new.svg", 8, 8);
  GObjectPtr<GdkPixbuf> p = picture(6, 6, 0x00ff00ff);
  std::string a = dir.path("out/a.png"), b = dir.path("out/b.svg"), c = dir.path("out/c.png");
  {
    // This batch goes out of scope without a commit, so its staged picture has to vanish with it.
    OutputBatch dropped;
    ASSERT_TRUE(dropped.add_png(p.get(), a.c_str(), FileMode::Default, nullptr));
  }
  EXPECT_EQ(read_file(a), "old a") << "a batch that is not committed changes nothing";
  EXPECT_EQ(entries(dir.path("out")), (std::vector<std::string>{"a.png", "b.svg"}));

  OutputBatch batch;
  ASSERT_TRUE(batch.add_png(p.get(), a.c_str(), FileMode::Default, nullptr));
  ASSERT_TRUE(
      batch.add_copy(dir.path("src/new.svg").c_str(), b.c_str(), FileMode::Default, nullptr));
  ASSERT_TRUE(batch.add_png(p.get(), c.c_str(), FileMode::Default, nullptr));
  GErrorPtr error;
  // A failed add must not disturb what is already staged: b still receives new.svg from the
  // earlier add when the batch is committed.
  EXPECT_FALSE(batch.add_copy(dir.path("src/gone.svg").c_str(), b.c_str(), FileMode::Default,
                              out_ptr(error)));
  EXPECT_EQ(read_file(a), "old a");
  /* a folder that takes the place of c before the commit */
  dir.mkdir("out/c.png");
  std::vector<std::string> failed;
  // One output that cannot be put in place does not stop the others. The folder at c is reported
  // through the callback, while a and b are replaced.
  batch.commit([&](const std::string &path, const char *) { failed.push_back(path); });

  EXPECT_EQ(failed, std::vector<std::string>{c});
  EXPECT_EQ(image_size(a), std::make_pair(6, 6));
  EXPECT_EQ(read_file(b), read_file(dir.path("src/new.svg")));
  EXPECT_EQ(entries(dir.path("out")), (std::vector<std::string>{"a.png", "b.svg", "c.png"}));

  /* flushed ahead of the commit, still nothing is in place; a file dropped
     after the flush keeps what it holds, one staged after it is flushed too */
  dir.write_file("out/a.png", "old a");
  dir.write_file("out/b.svg", "old b");
  OutputBatch flushed;
  std::string digest;
  ASSERT_TRUE(flushed.add_png(p.get(), a.c_str(), FileMode::Default, nullptr));
  // The digest is filled in while the source is copied and is compared after the commit with one
  // taken from the finished file.
  ASSERT_TRUE(flushed.add_copy(dir.path("src/new.svg").c_str(), b.c_str(), FileMode::Default,
                               nullptr, &digest));
  flushed.flush([](const std::string &path, const char *message) {
    ADD_FAILURE() << path << ": " << message;
  });
  EXPECT_EQ(read_file(a), "old a");
  // d is staged after the flush, so the commit has to deal with a mix of flushed and unflushed
  // files.
  std::string d = dir.path("out/d.png");
  ASSERT_TRUE(flushed.add_png(p.get(), d.c_str(), FileMode::Default, nullptr));
  // Dropping takes a out of the batch although its new content is already flushed; after the
  // commit it still reads "old a".
  flushed.drop(a);
  flushed.commit([](const std::string &path, const char *message) {
    ADD_FAILURE() << path << ": " << message;
  });
  EXPECT_EQ(read_file(a), "old a");
  EXPECT_EQ(read_file(b), read_file(dir.path("src/new.svg")));
  EXPECT_EQ(digest, entry_digest(b)) << "the digest is of the bytes copied";
  EXPECT_EQ(image_size(d), std::make_pair(6, 6));
  EXPECT_EQ(entries(dir.path("out")),
            (std::vector<std::string>{"a.png", "b.svg", "c.png", "d.png"}));
}

/* Until the commit, a staged file has no name in the folder: a kill then
   leaves nothing behind. */
TEST_F(FileOutputTest, StagedFilesHaveNoNameUntilTheCommit)
{
  TempDir dir;
  dir.write_file("out/a.png", "old a");
  GObjectPtr<GdkPixbuf> p = picture(6, 6, 0x00ff00ff);
  OutputBatch batch;
  ASSERT_TRUE(batch.add_png(p.get(), dir.path("out/a.png").c_str(), FileMode::Default, nullptr));
  ASSERT_TRUE(batch.add_png(p.get(), dir.path("out/b.png").c_str(), FileMode::Default, nullptr));
  // Hidden names would be listed too, so a staged file under a dot name would show up here.
  EXPECT_EQ(entries(dir.path("out")), std::vector<std::string>{"a.png"});
  batch.commit([](const std::string &path, const char *message) {
    ADD_FAILURE() << path << ": " << message;
  });
  EXPECT_EQ(entries(dir.path("out")), (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(image_size(dir.path("out/a.png")), std::make_pair(6, 6));
}

TEST_F(FileOutputTest, NamesAsLongAsTheFileSystemAllowsSave)
{
  // The name uses up the whole limit: where NAME_MAX is 255, it is 251 letters and ".png". A
  // temporary name made by adding anything to it would be too long to create.
  const std::string name = std::string(NAME_MAX - 4, 'n') + ".png";
  for (const Writer &w : writers()) {
    TempDir dir;
    dir.mkdir("out");
    /* a new file first, then over it */
    for (const char *what : {" as a new file", " over an old file"}) {
      SCOPED_TRACE(std::string(w.what) + what);
      GErrorPtr error;
      EXPECT_TRUE(w.write(dir, dir.path("out/" + name), FileMode::KeepExisting, out_ptr(error)))
          << (error ? error->message : "");
      w.check(dir, dir.path("out/" + name));
      EXPECT_EQ(entries(dir.path("out")), std::vector<std::string>{name});
    }
    // The batch stages its files in its own way, so it is tried with the long name as well, over
    // the file that the loop left.
    OutputBatch batch;
    EXPECT_TRUE(batch.add_png(picture(3, 3, 0).get(), dir.path("out/" + name).c_str(),
                              FileMode::KeepExisting, nullptr));
    int failures = 0;
    batch.commit([&](const std::string &, const char *) { failures++; });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(image_size(dir.path("out/" + name)), std::make_pair(3, 3));
  }
}

/* A process id that no process has (any more). */
pid_t dead_pid()
{
  // The child ends at once with _exit, which skips the exit handlers it inherited from the test.
  // Until waitpid has collected it, its id would still count as taken.
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(FileOutputTest, TemporariesOfProcessesThatAreGoneAreRemovedByTheNextWrite)
{
  // A temporary carries the id of its writer between ".ikonel-" and the last part. The dead
  // writer's file must go, while those of this process and of process 1, which is always running,
  // must stay.
  const std::string dead = ".ikonel-" + std::to_string(dead_pid()) + "-a1b2c3";
  const std::string mine = ".ikonel-" + std::to_string(getpid()) + "-a1b2c3";
  const std::string live = ".ikonel-1-a1b2c3";
  // Names that do not fit the pattern stay too: an ordinary hidden file, and one with x where the
  // process id belongs.
  const std::vector<std::string> kept = {".hidden.png", ".ikonel-x-a1b2c3", live, mine};
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "one file");
    TempDir dir;
    for (const std::string &name : kept) dir.write_file("out/" + name, "x");
    dir.write_file("out/" + dead, "left by a kill");
    // A folder is left alone even though its name starts like that of the dead writer's file.
    dir.mkdir("out/" + dead + "-folder");
    std::string path = dir.path("out/icon.png");
    if (batch) {
      OutputBatch out;
      ASSERT_TRUE(out.add_png(picture(4, 4, 0).get(), path.c_str(), FileMode::Default, nullptr));
      out.commit([](const std::string &, const char *) {});
    } else {
      ASSERT_TRUE(write_png_file(picture(4, 4, 0).get(), path.c_str(), FileMode::Default, nullptr));
    }
    std::vector<std::string> expected = kept;
    expected.push_back(dead + "-folder");
    expected.push_back("icon.png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(dir.path("out")), expected);
  }
}

/* A rename into a folder the user may write needs no right on the file it
   replaces: Method Two asks for that right itself, and keeps the owner. */
TEST_F(FileOutputTest, KeepExistingReplacesOnlyWhatTheUserMayWrite)
{
  TempDir parent;
  std::string theme = hostile::protected_icons(parent);
  const std::string read_only = theme + "/48x48/places/folder.png";
  const std::string foreign = theme + "/32x32/places/folder.png";
  const std::string own = theme + "/48x48/places/user-home.png";
  const std::string before_read_only = read_file(read_only), before_foreign = read_file(foreign);
  /* only root can hand a file to someone else: otherwise the test's own user owns it */
  std::vector<std::string> refused = {read_only};
  if (geteuid() == 0) refused.push_back(foreign);

  // The returned number tells which step went wrong, with 1 for the first path and 2 for the
  // second: 1 or 2 means the write was not refused, 11 or 12 a wrong message, 21 or 22 that a
  // batch accepted the path, and 30 that the user's own file was not replaced.
  int result = hostile::run_as_ordinary_user([&] {
    GObjectPtr<GdkPixbuf> p = picture(5, 5, 0);
    int code = 0;
    for (const std::string &path : refused) {
      code++;
      GErrorPtr error;
      if (write_png_file(p.get(), path.c_str(), FileMode::KeepExisting, out_ptr(error)))
        return code;
      if (!strstr(error->message, "you may not write it")) {
        fprintf(stderr, "%s\n", error->message);
        return 10 + code;
      }
      OutputBatch batch;
      // The batch has to refuse when the file is added, before anything is staged, not later at
      // the commit.
      if (batch.add_png(p.get(), path.c_str(), FileMode::KeepExisting, nullptr)) return 20 + code;
    }
    /* the user's own file is replaced, the same way */
    return write_png_file(p.get(), own.c_str(), FileMode::KeepExisting, nullptr) ? 0 : 30;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(read_file(read_only), before_read_only);
  EXPECT_EQ(image_size(own), std::make_pair(5, 5));
  // Without root the foreign file belongs to the test's own user and was not tried, so the
  // remaining checks would say nothing.
  if (geteuid() != 0) return;
  EXPECT_EQ(read_file(foreign), before_foreign);
  struct stat st;
  ASSERT_EQ(stat(foreign.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(FileOutputTest, ReplacingAnotherUsersFileKeepsItsOwner)
{
  if (geteuid() != 0) GTEST_SKIP() << "only root may replace another user's file";
  TempDir dir;
  dir.write_file("out/icon.png", "old");
  std::string path = dir.path("out/icon.png");
  // A rename puts a new file in place, which would belong to root here. Owner, group and the bits
  // 0640 therefore have to be carried over from the old file.
  ASSERT_EQ(chown(path.c_str(), ordinary_uid, ordinary_uid), 0);
  chmod(path.c_str(), 0640);
  GErrorPtr error;
  ASSERT_TRUE(
      write_png_file(picture(4, 4, 0).get(), path.c_str(), FileMode::KeepExisting, out_ptr(error)))
      << error->message;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ordinary_uid);
  EXPECT_EQ(st.st_gid, ordinary_uid);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(image_size(path), std::make_pair(4, 4));
}

TEST_F(FileOutputTest, CheckReadableTakesOnlyRegularFiles)
{
  // Opening a FIFO for reading blocks until someone writes to it. If the check did that, the alarm
  // would end the process after 30 seconds instead of letting it hang; alarm(0) below calls it
  // off.
  alarm(30);
  TempDir dir;
  hostile::make_fifo(dir.path("index.theme"));
  GErrorPtr error;
  EXPECT_FALSE(check_readable(dir.path("index.theme").c_str(), out_ptr(error)));
  EXPECT_THAT(error->message, testing::HasSubstr("is a FIFO, not a file"));
  dir.write_file("ok.theme", "x");
  EXPECT_TRUE(check_readable(dir.path("ok.theme").c_str(), nullptr));
  alarm(0);
}

constexpr const char *KILL_ICONS[] = {"folder.png", "user-home.png", "user-desktop.png"};
constexpr int KILL_SIDE = 48;

// An opaque red that tells the saves apart: round 0 gives 0x010000ff, round 7 gives 0x080000ff,
// and after round 249 with 0xfa0000ff the colours repeat. It is never 0, the value that stands for
// a broken picture.
guint32 round_colour(guint32 round)
{
  return 0x000000ffu | ((round % 250 + 1) << 24);
}

/* Started again with IKONEL_SAVE_LOOP set to a folder, this test binary is
   the process that the kill test kills: before any test runs it saves the
   folder's icons over and over, as Method Two saves them, until killed. */
const bool save_loop_child = [] {
  // The initialiser of a global runs before main, hence before the test framework starts. In a
  // normal run the variable is not set and this returns at once.
  const char *folder = getenv("IKONEL_SAVE_LOOP");
  if (!folder) return false;
  // The loop has no way out, so a child that ends by itself shows that something else went wrong.
  for (guint32 round = 1;; round++) {
    GObjectPtr<GdkPixbuf> p = picture(KILL_SIDE, KILL_SIDE, round_colour(round));
    OutputBatch batch;
    for (const char *name : KILL_ICONS) {
      std::string path = std::string(folder) + "/" + name;
      batch.add_png(p.get(), path.c_str(), FileMode::KeepExisting, nullptr);
    }
    batch.commit([](const std::string &, const char *) {});
  }
}();

/* The colour of an icon that is a complete picture of one of the saves; 0 otherwise. */
guint32 whole_picture_colour(const std::string &path)
{
  GObjectPtr<GdkPixbuf> p(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
  if (!p || gdk_pixbuf_get_width(p.get()) != KILL_SIDE ||
      gdk_pixbuf_get_height(p.get()) != KILL_SIDE || !gdk_pixbuf_get_has_alpha(p.get()))
    return 0;
  const guchar *px = gdk_pixbuf_read_pixels(p.get());
  // Every pixel must equal the first one. A file holding parts of two saves would show two colours
  // and count as broken.
  for (int y = 0; y < KILL_SIDE; y++)
    for (int x = 0; x < KILL_SIDE; x++)
      if (memcmp(px + y * gdk_pixbuf_get_rowstride(p.get()) + x * 4, px, 4) != 0) return 0;
  // Put together in the order 0xRRGGBBAA, so the result can be compared directly with
  // round_colour.
  return guint32(px[0]) << 24 | guint32(px[1]) << 16 | guint32(px[2]) << 8 | px[3];
}

TEST_F(FileOutputTest, KilledDuringSavesEveryIconIsOldOrNewAndNothingIsLeftBehind)
{
  TempDir dir;
  dir.mkdir("places");
  for (const char *name : KILL_ICONS)
    dir.png(std::string("places/") + name, KILL_SIDE, KILL_SIDE, round_colour(0));
  // The link leads to the running test binary, so the child is this same program whatever its path
  // is.
  GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
  std::string env = "IKONEL_SAVE_LOOP=" + dir.path("places");
  GRand *rand = g_rand_new_with_seed(20);
  std::set<guint32> seen;
  for (int kill_round = 0; kill_round < 20; kill_round++) {
    pid_t child = fork();
    if (child == 0) {
      char *argv[] = {self.get(), nullptr};
      // The child gets this one variable and nothing else of the test's environment.
      char *envp[] = {const_cast<char *>(env.c_str()), nullptr};
      execve(self.get(), argv, envp);
      // Reached only if execve fails. The child then exits by itself, and the WIFSIGNALED check
      // below reports it.
      _exit(127);
    }
    ASSERT_GT(child, 0);
    // Waits 30 to 199 ms, as the upper bound is excluded, so that the kills hit different moments
    // of a save. The fixed seed repeats the same waits, though not the same moments.
    g_usleep(g_rand_int_range(rand, 30, 200) * 1000);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself";

    for (const char *name : KILL_ICONS) {
      guint32 colour = whole_picture_colour(dir.path("places/") + name);
      EXPECT_NE(colour, 0u) << name << " is no complete picture after kill " << kill_round;
      seen.insert(colour);
    }
    // A kill in the middle of a commit may leave a temporary behind, so those names are allowed
    // here. They have to be gone after the clean save at the end.
    for (const std::string &entry : entries(dir.path("places")))
      EXPECT_TRUE(std::find(std::begin(KILL_ICONS), std::end(KILL_ICONS), entry) !=
                      std::end(KILL_ICONS) ||
                  g_str_has_prefix(entry.c_str(), ".ikonel-"))
          << entry;
  }
  g_rand_free(rand);
  // Had no save finished, seen would hold just the starting colour 0x010000ff. More than two
  // colours means that at least two different saves were observed.
  EXPECT_GT(seen.size(), 2u) << "the kills came before any save";

  /* one clean save afterwards */
  OutputBatch batch;
  GObjectPtr<GdkPixbuf> p = picture(KILL_SIDE, KILL_SIDE, round_colour(7));
  for (const char *name : KILL_ICONS)
    ASSERT_TRUE(batch.add_png(p.get(), dir.path("places/" + std::string(name)).c_str(),
                              FileMode::KeepExisting, nullptr));
  batch.commit([](const std::string &path, const char *message) {
    ADD_FAILURE() << path << ": " << message;
  });
  std::vector<std::string> expected(std::begin(KILL_ICONS), std::end(KILL_ICONS));
  // KILL_ICONS is not in alphabetical order, whereas entries returns sorted names.
  std::sort(expected.begin(), expected.end());
  // The match is exact: this one save must also have cleared away whatever the killed children
  // left, all of which have been collected by waitpid.
  EXPECT_EQ(entries(dir.path("places")), expected);
  for (const char *name : KILL_ICONS)
    EXPECT_EQ(whole_picture_colour(dir.path("places/") + name), round_colour(7));
}

}  // namespace
