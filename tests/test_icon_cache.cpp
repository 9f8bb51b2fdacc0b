/* Telling the desktop: the icon cache rebuilt as it was built, the theme
   folder's time set, and a running GTK program that then shows the new
   pictures; caches that cannot be read. */
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

#include "app/glib_holders.h"
#include "io/file_output.h"
#include "io/icon_cache.h"
#include "support.h"

namespace {

const char RED[] = "ff0000", BLUE[] = "0000ff";

enum class Cache { NONE, INDEX_ONLY, IMAGE_DATA };

void build_cache(const std::string &theme_dir, Cache cache)
{
  if (cache == Cache::NONE) return;
  std::string command = std::string("gtk-update-icon-cache --force --quiet ") +
                        (cache == Cache::IMAGE_DATA ? "--include-image-data " : "--index-only ") +
                        "'" + theme_dir + "'";
  ASSERT_EQ(0, system(command.c_str())) << command;
}

time_t mtime(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

/* A theme in a system-like data folder, with a red folder icon at 16 and 48 px. */
class IconCacheTest : public LogCheckedTest {
 protected:
  TempDir data;
  const std::string theme_dir = data.path("share/icons/Watched");
  const std::vector<std::string> env = {"XDG_DATA_DIRS=" + data.path("share") + ":/usr/share"};

  void SetUp() override
  {
    data.write_file("share/icons/Watched/index.theme",
                    "[Icon Theme]\nName=Watched\nDirectories=16x16/places,48x48/places\n\n"
                    "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
                    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
    for (int size : {16, 48}) {
      data.mkdir("share/icons/Watched/" + std::to_string(size) + "x" + std::to_string(size) + "/places");
      paint(size, 0xff0000ff);
    }
  }

  std::string icon(int size) const
  {
    return theme_dir + "/" + std::to_string(size) + "x" + std::to_string(size) + "/places/folder.png";
  }

  /* Replaces the icon at one size as Method Two does: a new file renamed over it. */
  void paint(int size, guint32 rgba)
  {
    TempDir staging;
    staging.png("new.png", size, size, rgba);
    GErrorPtr error;
    ASSERT_TRUE(copy_file_atomic(staging.path("new.png").c_str(), icon(size).c_str(),
                                 FileMode::KeepExisting, out_ptr(error)));
  }
};

struct RefreshCase {
  const char *what;
  Cache cache;
};

TEST_F(IconCacheTest, ARunningProgramShowsTheNewPicturesAfterTheRefresh)
{
  const RefreshCase cases[] = {
      {"no cache", Cache::NONE},
      {"a cache without image data", Cache::INDEX_ONLY},
      {"a cache with image data", Cache::IMAGE_DATA},
  };
  for (const RefreshCase &c : cases) {
    SCOPED_TRACE(c.what);
    for (int size : {16, 48}) paint(size, 0xff0000ff);
    build_cache(theme_dir, c.cache);
    const std::string cache_file = theme_dir + "/icon-theme.cache";
    /* an hour ago, so that "now" can be told apart */
    struct utimbuf old = {time(nullptr) - 3600, time(nullptr) - 3600};
    ASSERT_EQ(0, utime(theme_dir.c_str(), &old));

    IconWatch watch(env, "Watched", "folder", {16, 48});
    std::vector<std::string> shown = watch.wait_for_colour(RED, 10000);
    ASSERT_EQ((std::vector<std::string>{"16 " + icon(16) + " " + RED, "48 " + icon(48) + " " + RED}),
              shown);
    for (int size : {16, 48}) paint(size, 0x0000ffff);
    /* unrefreshed, the program keeps what it has */
    EXPECT_EQ(shown, watch.shown(1000));

    GErrorPtr error;
    time_t before = time(nullptr);
    ASSERT_TRUE(refresh_theme_cache(theme_dir, out_ptr(error))) << error->message;
    EXPECT_GE(mtime(theme_dir), before);
    EXPECT_EQ(c.cache != Cache::NONE, g_file_test(cache_file.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(c.cache == Cache::IMAGE_DATA, bool(cache_has_image_data(cache_file)));
    /* a cache older than its folder is one that programs pass over */
    if (c.cache != Cache::NONE) {
      EXPECT_GE(mtime(cache_file), mtime(theme_dir));
    }

    EXPECT_EQ((std::vector<std::string>{"16 " + icon(16) + " " + BLUE,
                                        "48 " + icon(48) + " " + BLUE}),
              watch.wait_for_colour(BLUE, 5000));
    /* a program started now sees the same, the cache's pixels included */
    EXPECT_EQ(watch.shown(0), desktop_shows(env, "Watched", "folder", {16, 48}));
    unlink(cache_file.c_str());
  }
}

TEST_F(IconCacheTest, CachesThatCannotBeReadHaveNoImageData)
{
  TempDir caches;
  /* a header whose one icon chains to itself */
  const std::string circle("\x00\x01\x00\x00\x00\x00\x00\x0c\x00\x00\x00\x00"
                           "\x00\x00\x00\x01\x00\x00\x00\x14"
                           "\x00\x00\x00\x14\x00\x00\x00\x00\x00\x00\x00\x20"
                           "\x00\x00\x00\x00",
                           36);
  caches.write_file("circle.cache", circle);
  caches.write_file("empty.cache", "");
  caches.write_file("truncated.cache", circle.substr(0, 18));
  caches.write_file("version-2.cache", std::string("\x00\x02", 2) + circle.substr(2));
  caches.write_file("huge-counts.cache", std::string("\x00\x01\x00\x00\x00\x00\x00\x0c\x00\x00\x00\x00"
                                                     "\xff\xff\xff\xff", 16));
  ASSERT_EQ(0, mkfifo(caches.path("fifo.cache").c_str(), 0644));
  for (const char *name : {"circle.cache", "empty.cache", "truncated.cache", "version-2.cache",
                           "huge-counts.cache", "fifo.cache", "missing.cache"}) {
    EXPECT_FALSE(cache_has_image_data(caches.path(name))) << name;
  }

  build_cache(theme_dir, Cache::IMAGE_DATA);
  EXPECT_TRUE(cache_has_image_data(theme_dir + "/icon-theme.cache"));
  build_cache(theme_dir, Cache::INDEX_ONLY);
  EXPECT_FALSE(cache_has_image_data(theme_dir + "/icon-theme.cache"));
}

TEST_F(IconCacheTest, AFailedRefreshSaysWhy)
{
  struct Case {
    const char *what;
    std::string folder;
    const char *message;
  } const cases[] = {
      {"no theme folder", data.path("share/icons/Gone"), "Could not tell the desktop that"},
      {"a cache the tool cannot replace", theme_dir, "The icon cache was not rebuilt:"},
  };
  data.write_file("share/icons/Watched/icon-theme.cache/keep", "a folder where the cache goes");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GErrorPtr error;
    time_t before = time(nullptr);
    ASSERT_FALSE(refresh_theme_cache(c.folder, out_ptr(error)));
    EXPECT_NE(std::string::npos, std::string(error->message).find(c.message)) << error->message;
    /* a cache that failed still leaves the folder's time for programs to see */
    if (c.folder == theme_dir) {
      EXPECT_GE(mtime(theme_dir), before);
    }
  }
}

}  // namespace
