/* The preview cache: a pack gives a preview only for the file it was made
   from, as it was; a damaged pack gives none and is written anew; the cache
   writes and removes only its own packs, in a folder it made. */
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <functional>
#include <random>

#include "io/preview_cache.h"
#include "support.h"
#include "util/glib_holders.h"

namespace {

// A missing picture counts as different, so a failed load or a miss can't pass as equal. Sizes and
// channel counts are compared first because the loop below reads both buffers by the first
// picture's measures.
bool same_pixels(GdkPixbuf *a, GdkPixbuf *b)
{
  if (!a || !b || gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
      gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) ||
      gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
    return false;
  // Only the bytes that hold pixels are compared. A row may end in padding whose content means
  // nothing: 47 pixels of 3 channels take 141 bytes, while GdkPixbuf rounds the row up to 144.
  const int row = gdk_pixbuf_get_width(a) * gdk_pixbuf_get_n_channels(a);
  for (int y = 0; y < gdk_pixbuf_get_height(a); ++y)
    if (memcmp(gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
               gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b), row) != 0)
      return false;
  return true;
}

// files[i] and pictures[i] belong together by index. SetUp fills both, write_all() packs each
// picture under the key of its file, and found_in() asks a pack for the same keys and compares.
// The cache folder is only named here, so that a test can arrange what stands in its place before
// the first write.
class PreviewCacheTest : public LogCheckedTest {
 protected:
  TempDir theme, home;
  std::string cache; /* the cache folder, two levels below home */
  std::vector<std::string> files;
  std::vector<GObjectPtr<GdkPixbuf>> pictures;

  void SetUp() override
  {
    LogCheckedTest::SetUp();
    cache = home.path("cache/ikonel/previews");
    theme.svg("apps/editor.svg", 96, 64, "#00000080");
    theme.png("apps/flat.png", 48, 48, 0x336699ff);
    theme.png("apps/wide.png", 30, 20, 0x336699ff);
    for (const char *name : {"apps/editor.svg", "apps/flat.png", "apps/wide.png"}) {
      files.push_back(theme.path(name));
      pictures.emplace_back(gdk_pixbuf_new_from_file_at_size(files.back().c_str(), PREVIEW_SIDE,
                                                             PREVIEW_SIDE, nullptr));
    }
    /* a picture without alpha whose rows are padded */
    pictures[2].reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 47, 31));
    // Without alpha the fill's last byte is ignored, so each pixel is 12 34 56. The file on disk
    // is 30 by 20 and this picture 47 by 31: a match can only come from what was packed, not from
    // reading the file again.
    gdk_pixbuf_fill(pictures[2].get(), 0x12345600);
  }

  // The key is taken from the file on disk at each call. A failure is recorded without ending the
  // test, since a gtest ASSERT can't be used in a function that returns a value.
  PreviewKey key_of(const std::string &path)
  {
    PreviewKey key;
    EXPECT_TRUE(preview_key(path.c_str(), key)) << path;
    return key;
  }
  bool write_all()
  {
    std::vector<PackedPreview> previews;
    for (size_t i = 0; i < files.size(); ++i)
      previews.push_back({key_of(files[i]), pictures[i].get()});
    return write_preview_pack(cache, theme.path("apps"), previews, nullptr);
  }
  /* How many of the files the pack gives the right pixels for; a wrong
     picture fails the test. */
  int found_in(const PreviewPack &pack)
  {
    int found = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      GObjectPtr<GdkPixbuf> read(pack.find(key_of(files[i])));
      if (!read) continue;
      EXPECT_TRUE(same_pixels(pictures[i].get(), read.get())) << files[i];
      ++found;
    }
    return found;
  }
  std::string pack_path()
  {
    std::vector<std::string> packs;
    GDirPtr dir(g_dir_open(cache.c_str(), 0, nullptr));
    while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr)
      if (g_str_has_suffix(name, ".ikpack")) packs.push_back(cache + "/" + name);
    EXPECT_EQ(1u, packs.size());
    return packs.empty() ? "" : packs[0];
  }
};

TEST_F(PreviewCacheTest, APackGivesBackThePixelsOnlyForTheFilesAsTheyWere)
{
  EXPECT_EQ(0, found_in(PreviewPack(cache, theme.path("apps")))) << "no pack yet";
  ASSERT_TRUE(write_all());
  PreviewPack pack(cache, theme.path("apps"));
  EXPECT_EQ(3u, pack.size());
  EXPECT_EQ(3, found_in(pack));
  EXPECT_EQ(0, found_in(PreviewPack(cache, theme.path("other")))) << "each folder its own pack";
  /* the pictures outlive the pack that gave them */
  std::vector<GObjectPtr<GdkPixbuf>> kept;
  {
    PreviewPack once(cache, theme.path("apps"));
    // The pack is destroyed at the end of this block, before the comparison, so a picture that
    // only pointed into its memory would show up here.
    for (const std::string &file : files) kept.emplace_back(once.find(key_of(file)));
  }
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_TRUE(same_pixels(pictures[i].get(), kept[i].get())) << files[i];

  /* the same file by another way in has the same entry */
  theme.symlink("via-link", theme.path("apps"));
  // This finds the entry only if the key resolves the link: the path asked for differs from the
  // one the pack was written with.
  GObjectPtr<GdkPixbuf> by_link(pack.find(key_of(theme.path("via-link/flat.png"))));
  EXPECT_TRUE(same_pixels(pictures[1].get(), by_link.get()));

  const struct {
    const char *change;
    std::function<void(PreviewKey &)> apply;
  } misses[] = {
      {"modified a second later", [](PreviewKey &k) { k.mtime_sec += 1; }},
      {"modified within the second", [](PreviewKey &k) { k.mtime_nsec += 1; }},
      {"another size", [](PreviewKey &k) { k.size += 1; }},
      {"another file", [](PreviewKey &k) { k.real_path += "x"; }},
  };
  for (const auto &miss : misses) {
    SCOPED_TRACE(miss.change);
    PreviewKey changed = key_of(files[1]);
    miss.apply(changed);
    GObjectPtr<GdkPixbuf> none(pack.find(changed));
    EXPECT_FALSE(none);
  }
}

TEST_F(PreviewCacheTest, ADamagedPackGivesNoWrongPictureAndIsWrittenAnew)
{
  ASSERT_TRUE(write_all());
  const std::string path = pack_path();
  const std::string good = read_file(path);
  const auto put = [&](const std::string &bytes) {
    ASSERT_TRUE(g_file_set_contents(path.c_str(), bytes.data(), gssize(bytes.size()), nullptr));
  };
  auto flipped = [&](size_t at, unsigned char mask) {
    std::string bytes = good;
    bytes[at] = char(bytes[at] ^ mask);
    return bytes;
  };
  TempDir other;
  // A file outside the cache, for the case with the link: writing through the link would overwrite
  // it. The check after the loop looks for that.
  other.write_file("victim", "keep me");
  const struct {
    const char *name;
    std::function<void()> spoil;
  } cases[] = {
      {"empty", [&] { put(""); }},
      {"cut in its header", [&] { put(good.substr(0, 20)); }},
      {"cut in an entry", [&] { put(good.substr(0, good.size() / 2)); }},
      {"one byte short", [&] { put(good.substr(0, good.size() - 1)); }},
      {"a byte more", [&] { put(good + "x"); }},
      {"another magic", [&] { put(flipped(0, 0x20)); }},
      {"another version", [&] { put(flipped(16, 0x02)); }},
      {"a count past the entries", [&] { put(flipped(20, 0x10)); }},
      {"a path length past the end", [&] { put(flipped(32 + 3, 0x40)); }},
      {"a picture wider than a preview", [&] { put(flipped(32 + 32, 0x80)); }},
      {"text", [&] { put("not a pack at all"); }},
      {"a FIFO",
       [&] {
         // mkfifo fails on a name that exists, so the pack goes first. Opening a FIFO to read
         // blocks until a writer comes, unless it is opened non-blocking; a reader that took it
         // for a plain file would hang the test.
         g_unlink(path.c_str());
         ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
       }},
      {"a link to another file",
       [&] {
         g_unlink(path.c_str());
         ASSERT_EQ(0, symlink(other.path("victim").c_str(), path.c_str()));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    PreviewPack damaged(cache, theme.path("apps"));
    EXPECT_EQ(0, found_in(damaged));
    ASSERT_TRUE(write_all());
    EXPECT_FALSE(is_symlink(path));
    EXPECT_EQ(3, found_in(PreviewPack(cache, theme.path("apps")))) << "mended";
  }
  EXPECT_EQ("keep me", read_file(other.path("victim")));

  /* any byte changed, anywhere: no crash, and never another picture */
  std::mt19937 random(22);
  for (int round = 0; round < 400; ++round) {
    const size_t at = random() % good.size();
    // The mask runs from 1 to 255: a remainder of 0 gives 1 and 254 gives 255. Zero would leave
    // the pack intact and waste the round.
    put(flipped(at, (unsigned char)(1 + random() % 255)));
    PreviewPack pack(cache, theme.path("apps"));
    // The count isn't checked, since entries the change didn't reach may still be given.
    // found_in() itself fails on a picture with wrong pixels.
    found_in(pack);
  }
  /* and cut anywhere, the pack gives nothing */
  for (size_t length = 0; length < good.size(); length += 97) {
    put(good.substr(0, length));
    EXPECT_EQ(0, found_in(PreviewPack(cache, theme.path("apps")))) << length;
  }
}

TEST_F(PreviewCacheTest, TheCacheTakesAtMostItsLimitOnDiskAndRemovesOnlyItsOwnPacksOldestFirst)
{
  ASSERT_TRUE(write_all());
  // The first 32 bytes of a real pack go into the made-up ones below, 32 + 12256 = 12288 bytes
  // each, so that they can be known as the cache's own.
  const std::string own = read_file(pack_path());
  g_unlink(pack_path().c_str());
  /* a dozen packs of 12 KiB written a minute apart, and others' files */
  std::string pack_bytes = own.substr(0, 32) + std::string(12 * 1024 - 32, 'x');
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    GCharPtr sum(g_compute_checksum_for_string(G_CHECKSUM_MD5, std::to_string(i).c_str(), -1));
    names.push_back(cache + "/" + sum.get() + ".ikpack");
  }
  // One name that isn't a pack's, and two that end like one but hold no pack; 192 KiB together. If
  // they counted, even the first, larger limit would be exceeded.
  const std::string foreign[] = {cache + "/photo.jpg",
                                 cache + "/0123456789abcdef0123456789abcdef.ikpack",
                                 cache + "/0123456789ABCDEF0123456789ABCDEF.ikpack"};
  for (const std::string &name : foreign)
    ASSERT_TRUE(
        g_file_set_contents(name.c_str(), std::string(64 * 1024, 'y').c_str(), -1, nullptr));
  /* a sparse pack takes no disk space, whatever its length */
  const std::string sparse = cache + "/ffffffffffffffffffffffffffffffff.ikpack";
  int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // The header marks the file as a pack, so it is spared for its small use of the disk and not for
  // being unknown.
  ASSERT_EQ(ssize_t(32), write(fd, own.data(), 32));
  ASSERT_EQ(0, ftruncate(fd, 1024 * 1024 * 1024));
  close(fd);
  struct utimbuf newest = {2000000, 2000000};
  // Set after the last write, which would have moved the time to now. 2000000 lies past 1000660,
  // the newest of the dozen.
  ASSERT_EQ(0, utime(sparse.c_str(), &newest));
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(g_file_set_contents(names[i].c_str(), pack_bytes.data(), gssize(pack_bytes.size()),
                                    nullptr));
    struct utimbuf when = {1000000 + i * 60, 1000000 + i * 60};
    ASSERT_EQ(0, utime(names[i].c_str(), &when));
  }

  // Twelve packs of 12 KiB make 144 KiB, which fits in 160, so nothing may go.
  trim_previews(cache, 160 * 1024);
  for (const std::string &name : names) EXPECT_TRUE(g_file_test(name.c_str(), G_FILE_TEST_EXISTS));

  // 144 KiB is over 128, and three quarters of that is 96. Eight packs would fill the 96 by
  // themselves, before the sparse pack's own block is counted; seven take 84. So indexes 0 to 4,
  // the oldest, go.
  trim_previews(cache, 128 * 1024);
  /* down to three quarters of the limit: the seven newest stay */
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(i >= 5, g_file_test(names[i].c_str(), G_FILE_TEST_EXISTS)) << i;
  EXPECT_TRUE(g_file_test(sparse.c_str(), G_FILE_TEST_EXISTS));
  for (const std::string &name : foreign)
    EXPECT_TRUE(g_file_test(name.c_str(), G_FILE_TEST_EXISTS)) << name;
}

/* A cache folder that is a link, or a folder the program did not make, is
   not used: nothing is written into it or removed from it. */
TEST_F(PreviewCacheTest, AFolderThatIsALinkOrNotItsOwnIsLeftAlone)
{
  TempDir photos;
  photos.write_file("holiday.png", std::string(40 * 1024, 'p'));
  photos.write_file("previews/0123456789abcdef0123456789abcdef.ikpack", "not ours");
  photos.write_file("previews/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
  const struct {
    const char *name;
    std::function<void()> arrange;
  } cases[] = {
      {"its parent a link to photos",
       [&] {
         g_mkdir_with_parents(home.path("cache").c_str(), 0700);
         home.symlink("cache/ikonel", photos.path());
       }},
      {"itself a link to photos",
       [&] {
         g_mkdir_with_parents(home.path("cache/ikonel").c_str(), 0700);
         home.symlink("cache/ikonel/previews", photos.path("previews"));
       }},
      {"a folder the program did not make",
       [&] {
         g_mkdir_with_parents(home.path("cache/ikonel/previews").c_str(), 0700);
         home.write_file("cache/ikonel/previews/0123456789abcdef0123456789abcdef.ikpack",
                         std::string(1024, 'q'));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no cache folder. rm removes a link itself and not what it points to,
    // so photos survives the cleaning.
    ASSERT_EQ(0, system(("rm -rf '" + home.path("cache") + "'").c_str()));
    c.arrange();
    const std::string before = tree_digest(photos.path());
    const std::string home_before = tree_digest(home.path());
    EXPECT_FALSE(write_all());
    // With a limit of one byte, anything taken for the cache's own would have to go.
    trim_previews(cache, 1);
    EXPECT_EQ(0, found_in(PreviewPack(cache, theme.path("apps"))));
    EXPECT_EQ(before, tree_digest(photos.path()));
    EXPECT_EQ(home_before, tree_digest(home.path()));
  }
}

TEST_F(PreviewCacheTest, TheFolderFollowsTheCacheHome)
{
  // Copied into a string, because the pointer from g_getenv may not survive the g_setenv calls.
  const std::string saved = g_getenv("XDG_CACHE_HOME") ? g_getenv("XDG_CACHE_HOME") : "";
  g_setenv("XDG_CACHE_HOME", "/some/cache", TRUE);
  EXPECT_EQ("/some/cache/ikonel/previews", preview_cache_folder());
  /* a relative value is not a base folder */
  g_setenv("XDG_CACHE_HOME", "relative", TRUE);
  EXPECT_EQ(std::string(g_get_home_dir()) + "/.cache/ikonel/previews", preview_cache_folder());
  g_setenv("XDG_CACHE_HOME", saved.c_str(), TRUE);
}

}  // namespace
