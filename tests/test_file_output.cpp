/* Atomic writing of PNGs, SVG copies and data files. */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "io/file_output.h"
#include "app/glib_holders.h"
#include "support.h"

namespace {

using FileOutputTest = LogCheckedTest;

std::vector<std::string> entries(const std::string &folder)
{
  std::vector<std::string> out;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

GObjectPtr<GdkPixbuf> picture(int w, int h, guint32 rgba)
{
  GObjectPtr<GdkPixbuf> p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h));
  gdk_pixbuf_fill(p.get(), rgba);
  return p;
}

/* The three writers, each asked to put "its" content at a path. */
struct Writer {
  const char *what;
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
         dir.svg("src/new.svg", 30, 30);
         return copy_file_atomic(dir.path("src/new.svg").c_str(), path.c_str(), mode, error);
       },
       [](const TempDir &dir, const std::string &path) {
         EXPECT_EQ(read_file(path), read_file(dir.path("src/new.svg")));
       }},
      {"data file",
       [](const TempDir &, const std::string &path, FileMode mode, GError **error) {
         static const char data[] = "[Icon Data]\n\0tail";
         return write_data_file(path.c_str(), data, sizeof data - 1, mode, error);
       },
       [](const TempDir &, const std::string &path) {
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

      EXPECT_FALSE(is_symlink(path));
      w.check(dir, path);
      EXPECT_EQ(read_file(dir.path("other/kept.png")), "the icon that a link points at");
      EXPECT_FALSE(g_file_test(dir.path("other/missing.png").c_str(), G_FILE_TEST_EXISTS));
      EXPECT_EQ(entries(dir.path("out")), std::vector<std::string>{"icon"});
    }
  }
}

TEST_F(FileOutputTest, PermissionBitsAreKeptOnlyWhenAsked)
{
  mode_t mask = umask(022);
  for (const Writer &w : writers()) {
    SCOPED_TRACE(w.what);
    TempDir dir;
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
  dir.write_file("big.svg", std::string(64 * 1024, ' '));
  GObjectPtr<GdkPixbuf> noise(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 128, 128));
  guchar *px = gdk_pixbuf_get_pixels(noise.get());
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
    small.rlim_cur = 4096;
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    GErrorPtr error;
    gboolean ok = a.write(out_ptr(error));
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
  EXPECT_FALSE(batch.add_copy(dir.path("src/gone.svg").c_str(), b.c_str(), FileMode::Default,
                              out_ptr(error)));
  EXPECT_EQ(read_file(a), "old a");
  /* a folder that takes the place of c before the commit */
  dir.mkdir("out/c.png");
  std::vector<std::string> failed;
  batch.commit([&](const std::string &path, const char *) { failed.push_back(path); });

  EXPECT_EQ(failed, std::vector<std::string>{c});
  EXPECT_EQ(image_size(a), std::make_pair(6, 6));
  EXPECT_EQ(read_file(b), read_file(dir.path("src/new.svg")));
  EXPECT_EQ(entries(dir.path("out")), (std::vector<std::string>{"a.png", "b.svg", "c.png"}));
}

}  // namespace
