/* Reading only regular files, within bounds, pictures measured first; and
   telling "not there" from "cannot be looked for". */
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostile.h"
#include "io/safe_read.h"
#include "support.h"
#include "util/glib_holders.h"

namespace {

using testing::HasSubstr;

/* A read that blocks on a FIFO would hang the suite: end it loudly instead. */
class SafeReadTest : public LogCheckedTest {
 protected:
  // SetUp runs before each test, so the thirty seconds are per test. The default action of SIGALRM
  // ends the whole process, not just the test that hangs.
  void SetUp() override { alarm(30); }
  void TearDown() override
  {
    // Cancelled first, so that seconds left over cannot run out in the base class's teardown or in
    // a later test.
    alarm(0);
    LogCheckedTest::TearDown();
  }
};

// One path and the verdict that check_regular_file and read_regular_file must agree on. The error
// text doubles as the flag: null means both succeed, anything else is a piece of the message they
// must give.
struct EntryCase {
  const char *what;
  std::string path;
  const char *error; /* nullptr: a regular file */
};

// Fills dir with one entry of each kind and returns their full paths, so dir has to outlive the
// loop over them. Link targets without a leading slash are looked up beside the link itself.
std::vector<EntryCase> entry_cases(const TempDir &dir)
{
  dir.write_file("file.png", "bytes");
  dir.symlink("link.png", "file.png");
  dir.mkdir("folder.png");
  hostile::make_fifo(dir.path("fifo.png"));
  dir.symlink("fifo-link.png", "fifo.png");
  // /dev/zero never reaches an end, so a reader that looked only for end of file would go on
  // reading until some limit stopped it.
  dir.symlink("zero.png", "/dev/zero");
  dir.symlink("dangling.png", "missing.png");
  // Links are judged by what they lead to: file.png through link.png is accepted, fifo.png through
  // fifo-link.png is refused as a FIFO. A dangling link gives the same text as a name that was
  // never there.
  return {
      {"a regular file", dir.path("file.png"), nullptr},
      {"a link to a regular file", dir.path("link.png"), nullptr},
      {"a folder", dir.path("folder.png"), "is a folder, not a file"},
      {"a FIFO", dir.path("fifo.png"), "is a FIFO, not a file"},
      {"a link to a FIFO", dir.path("fifo-link.png"), "is a FIFO, not a file"},
      {"a device", dir.path("zero.png"), "is a device, not a file"},
      {"a link to nothing", dir.path("dangling.png"), "No such file or directory"},
      {"nothing", dir.path("missing.png"), "No such file or directory"},
  };
}

TEST_F(SafeReadTest, OnlyRegularFilesAreReadAndTheErrorSaysWhatTheEntryIs)
{
  TempDir dir;
  for (const EntryCase &c : entry_cases(dir)) {
    GErrorPtr error;
    // A fresh holder is used for each call, because GLib expects the error location to be null
    // when a function sets it.
    EXPECT_EQ(check_regular_file(c.path.c_str(), out_ptr(error)), c.error == nullptr) << c.what;
    if (c.error) {
      ASSERT_TRUE(error) << c.what;
      EXPECT_THAT(error->message, HasSubstr(c.error)) << c.what;
      // The message names the path as it was asked for, not the target of a link: for
      // fifo-link.png it must not speak of fifo.png.
      EXPECT_THAT(error->message, HasSubstr(c.path)) << c.what;
    }

    // The old text shows both outcomes: a refused read must leave it alone, and a good one must
    // replace it, giving "bytes" and not "oldbytes".
    std::string contents = "old";
    GErrorPtr read_error;
    EXPECT_EQ(read_regular_file(c.path.c_str(), 1024, contents, out_ptr(read_error)),
              c.error == nullptr)
        << c.what;
    if (c.error) {
      EXPECT_THAT(read_error->message, HasSubstr(c.error)) << c.what;
      EXPECT_EQ(contents, "old") << c.what;
    } else {
      EXPECT_EQ(contents, "bytes") << c.what;
    }

    GErrorPtr load_error;
    GObjectPtr<GdkPixbuf> picture(load_picture(c.path.c_str(), 48, 48, out_ptr(load_error)));
    // The load fails in each case, also for the regular file, whose five bytes are no picture.
    // Only the entries refused for their kind have a message to compare.
    EXPECT_FALSE(picture) << c.what;
    if (c.error) {
      EXPECT_THAT(load_error->message, HasSubstr(c.error)) << c.what;
    }
  }
}

TEST_F(SafeReadTest, ReadingStopsAtTheLimitAndNamesTheSize)
{
  TempDir dir;
  // The limit is inclusive: with a limit of 1000 a file of 1000 bytes is read whole and one of
  // 1001 is refused.
  dir.write_file("at-limit", std::string(1000, '\n'));
  dir.write_file("over-limit", std::string(1001, '\n'));
  dir.write_file("empty", "");

  std::string contents;
  GErrorPtr error;
  EXPECT_TRUE(read_regular_file(dir.path("at-limit").c_str(), 1000, contents, out_ptr(error)));
  EXPECT_EQ(contents.size(), 1000u);
  // The string still holds the 1000 newlines of the read before, so this also shows that an empty
  // file is a success that clears it.
  EXPECT_TRUE(read_regular_file(dir.path("empty").c_str(), 1000, contents, out_ptr(error)));
  EXPECT_EQ(contents, "");

  contents = "kept";
  EXPECT_FALSE(read_regular_file(dir.path("over-limit").c_str(), 1000, contents, out_ptr(error)));
  ASSERT_TRUE(error);
  EXPECT_THAT(error->message, HasSubstr("too large"));
  // The message gives the size of the file, 1001, and not the limit of 1000 that it broke.
  EXPECT_THAT(error->message, HasSubstr("1001 bytes"));
  EXPECT_THAT(error->message, HasSubstr(dir.path("over-limit")));
  EXPECT_EQ(contents, "kept");
}

/* The picture that is accepted is exactly what the toolkit's loader gives. */
TEST_F(SafeReadTest, AcceptedPicturesLoadAsTheToolkitLoadsThem)
{
  TempDir dir;
  // The size asked for is a box that keeps the picture's proportions: 100 by 50 into 48 by 48
  // gives 48 by 24. A width and height of -1 keep the picture's own size.
  dir.png("wide.png", 100, 50, 0x12345678);
  dir.svg("icon.svg", 16, 16);
  // Exactly at the limit on one side, so it must still load; the test of declared sizes takes one
  // pixel more and must be refused.
  dir.png("limit.png", PICTURE_SIDE_LIMIT, 1);
  const struct {
    const char *file;
    int width, height;
  } cases[] = {
      {"wide.png", 48, 48}, {"icon.svg", 48, 48}, {"wide.png", -1, -1}, {"limit.png", 64, 64}};
  for (const auto &c : cases) {
    std::string path = dir.path(c.file);
    // The expected picture comes from the toolkit in the same run, so no pixel values are written
    // down here that another loader version could change.
    GObjectPtr<GdkPixbuf> expected(
        gdk_pixbuf_new_from_file_at_size(path.c_str(), c.width, c.height, nullptr));
    GErrorPtr error;
    GObjectPtr<GdkPixbuf> loaded(load_picture(path.c_str(), c.width, c.height, out_ptr(error)));
    ASSERT_TRUE(loaded) << c.file << ": " << (error ? error->message : "");
    ASSERT_EQ(gdk_pixbuf_get_width(loaded.get()), gdk_pixbuf_get_width(expected.get()));
    ASSERT_EQ(gdk_pixbuf_get_height(loaded.get()), gdk_pixbuf_get_height(expected.get()));
    // Compared before the pixels, and ending the test on a difference, so that memcmp stays inside
    // both buffers.
    ASSERT_EQ(gdk_pixbuf_get_byte_length(loaded.get()), gdk_pixbuf_get_byte_length(expected.get()));
    EXPECT_EQ(memcmp(gdk_pixbuf_read_pixels(loaded.get()), gdk_pixbuf_read_pixels(expected.get()),
                     gdk_pixbuf_get_byte_length(loaded.get())),
              0)
        << c.file;
  }

  GErrorPtr error;
  // A regular, small file passes the checks on kind and size, so this failure has to come from the
  // decoding and still set an error.
  dir.write_file("not-a-picture.png", "text");
  EXPECT_FALSE(GObjectPtr<GdkPixbuf>(
      load_picture(dir.path("not-a-picture.png").c_str(), 48, 48, out_ptr(error))));
  EXPECT_TRUE(error);
}

TEST_F(SafeReadTest, APictureThatDeclaresAHugeSizeIsRefusedBeforeDecoding)
{
  TempDir dir;
  // The second case breaks the limit by its width alone and the third by its height alone, so
  // neither side can go unchecked. At four bytes a pixel, 30000 by 30000 would need 3.6 GB if it
  // were decoded.
  const struct {
    int width, height;
    const char *declared;
  } cases[] = {{30000, 30000, "30000 by 30000"},
               {PICTURE_SIDE_LIMIT + 1, 16, "8193 by 16"},
               {16, 100000, "16 by 100000"}};
  for (const auto &c : cases) {
    std::string path = dir.path("bomb.png");
    hostile::declared_huge_png(path, c.width, c.height);
    GErrorPtr error;
    GObjectPtr<GdkPixbuf> picture(load_picture(path.c_str(), 48, 48, out_ptr(error)));
    EXPECT_FALSE(picture) << c.declared;
    ASSERT_TRUE(error) << c.declared;
    EXPECT_THAT(error->message, HasSubstr(c.declared));
    EXPECT_THAT(error->message, HasSubstr(path));
  }
}

TEST_F(SafeReadTest, LoadingPicturesFromManyThreadsAtOnce)
{
  TempDir dir;
  dir.png("icon.png", 64, 64);
  hostile::declared_huge_png(dir.path("bomb.png"));
  // Good and refused loads alternate in eight threads, so state shared between loads would show up
  // as a wrong count.
  std::vector<GThread *> threads;
  for (int i = 0; i < 8; i++)
    threads.push_back(g_thread_new(
        "load",
        [](gpointer data) -> gpointer {
          const std::string &folder = *static_cast<std::string *>(data);
          int good = 0;
          for (int round = 0; round < 20; round++) {
            GObjectPtr<GdkPixbuf> icon(
                load_picture((folder + "/icon.png").c_str(), 48, 48, nullptr));
            GObjectPtr<GdkPixbuf> bomb(
                load_picture((folder + "/bomb.png").c_str(), 48, 48, nullptr));
            // Adds one only when the icon came out 48 wide and the huge picture was refused in the
            // same round; twenty rounds therefore give 20.
            good += icon && gdk_pixbuf_get_width(icon.get()) == 48 && !bomb;
          }
          return GINT_TO_POINTER(good);
        },
        new std::string(dir.path())));
  // Joining waits for the threads, which read from dir, before dir goes out of scope. The count
  // comes back inside the pointer, and the checks stay on the main thread.
  for (GThread *thread : threads) EXPECT_EQ(GPOINTER_TO_INT(g_thread_join(thread)), 20);
}

TEST_F(SafeReadTest, PresenceTellsAbsentFromUnknown)
{
  TempDir dir;
  dir.write_file("theme/32x32/places/folder.png", "x");
  dir.write_file("theme/file", "x");
  // Presence is about the entry itself: this link leads nowhere and still counts as present.
  dir.symlink("theme/32x32/places/dangling.png", "nothing.png");
  const struct {
    const char *rel;
    Presence presence;
  } cases[] = {
      {"theme/32x32/places/folder.png", Presence::PRESENT},
      {"theme/32x32/places/dangling.png", Presence::PRESENT},
      {"theme/32x32/places", Presence::PRESENT},
      {"theme/32x32/places/missing.png", Presence::ABSENT},
      {"theme/64x64/places/folder.png", Presence::ABSENT},
      {"theme/file/folder.png", Presence::ABSENT},
  };
  for (const auto &c : cases) {
    GErrorPtr error;
    EXPECT_EQ(file_presence(dir.path(c.rel), out_ptr(error)), c.presence) << c.rel;
    // Absent is an answer, not a failure, so no error is set even where the path runs through
    // theme/file, which is no folder.
    EXPECT_FALSE(error) << c.rel;
  }

  /* a folder that cannot be searched hides whether the icon is there */
  for (mode_t mode : {mode_t(0), mode_t(0644)}) {
    // Neither mode has the search bit: 0644 lets the names in the folder be listed but not looked
    // up, so both must give unknown and not absent.
    TempDir parent;
    std::string theme = hostile::unsearchable_folder(parent, mode);
    // Root passes over search permission, so the lookups run as an ordinary user. The number
    // returned tells which check failed, and 0 means none did.
    int result = hostile::run_as_ordinary_user([&] {
      GErrorPtr error;
      if (file_presence(theme + "/32x32/places/folder.png", out_ptr(error)) != Presence::UNKNOWN)
        return 1;
      if (!error || !strstr(error->message, "Permission denied")) return 2;
      if (!strstr(error->message, "32x32/places/folder.png")) return 3;
      GErrorPtr other;
      // Another size of the same theme is still found, so one closed folder does not make the
      // whole theme unknown.
      return file_presence(theme + "/48x48/places/folder.png", out_ptr(other)) == Presence::PRESENT
                 ? 0
                 : 4;
    });
    EXPECT_EQ(result, 0) << "mode " << std::oct << mode;
  }
}

/* A refused picture is told in the user's words: its name and what to do. */
TEST_F(SafeReadTest, ARefusedPictureIsToldInTheUsersWords)
{
  TempDir dir;
  dir.write_file("notes.png", "not a picture\n");
  dir.write_file("empty.png", "");
  hostile::declared_huge_png(dir.path("huge.png"));
  hostile::make_fifo(dir.path("pipe.png"));
  dir.mkdir("folder.png");
  dir.png("unreadable.png", 16, 16);
  chmod(dir.path("unreadable.png").c_str(), 0);
  const struct {
    const char *file, *said;
  } cases[] = {
      {"notes.png", "notes.png is not a picture ikonel can read."},
      {"empty.png", "empty.png is not a picture ikonel can read."},
      {"huge.png", "huge.png is larger than 8192 pixels on a side: scale it down first."},
      {"pipe.png", "pipe.png is not a picture file."},
      {"folder.png", "folder.png is a folder, not a picture file."},
      {"gone.png", "gone.png is not there any more."},
  };
  // Loads and, on failure, turns the error into the user's sentence while the error is still held.
  // An unexpected success comes back as "loaded", which matches no expected sentence.
  auto refusal = [&](const char *file) {
    const std::string path = dir.path(file);
    GErrorPtr error;
    GObjectPtr<GdkPixbuf> picture(load_picture(path.c_str(), 48, 48, out_ptr(error)));
    return picture ? std::string("loaded") : picture_refusal(path.c_str(), error.get());
  };
  for (const auto &c : cases) EXPECT_EQ(refusal(c.file), c.said) << c.file;

  /* root reads it whatever its mode says: the ordinary user is refused */
  chmod(dir.path().c_str(), 0755);
  // Others must be able to pass through the temporary folder, or the refusal would come from the
  // folder and not from the picture's own mode.
  EXPECT_EQ(hostile::run_as_ordinary_user([&] {
              return refusal("unreadable.png") == "You may not read unreadable.png." ? 0 : 1;
            }),
            0);
}

}  // namespace
