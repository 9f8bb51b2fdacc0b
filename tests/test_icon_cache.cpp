/* Telling the desktop: the icon cache rebuilt as it was built, the theme
   folder's time set, and a running GTK program that then shows the new
   pictures; caches that cannot be read. */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

#include "io/file_output.h"
#include "io/icon_cache.h"
#include "support.h"
#include "util/glib_holders.h"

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
      data.mkdir("share/icons/Watched/" + std::to_string(size) + "x" + std::to_string(size) +
                 "/places");
      paint(size, 0xff0000ff);
    }
  }

  std::string icon(int size) const
  {
    return theme_dir + "/" + std::to_string(size) + "x" + std::to_string(size) +
           "/places/folder.png";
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
    ASSERT_EQ(
        (std::vector<std::string>{"16 " + icon(16) + " " + RED, "48 " + icon(48) + " " + RED}),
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

    EXPECT_EQ(
        (std::vector<std::string>{"16 " + icon(16) + " " + BLUE, "48 " + icon(48) + " " + BLUE}),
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
  const std::string circle(
      "\x00\x01\x00\x00\x00\x00\x00\x0c\x00\x00\x00\x00"
      "\x00\x00\x00\x01\x00\x00\x00\x14"
      "\x00\x00\x00\x14\x00\x00\x00\x00\x00\x00\x00\x20"
      "\x00\x00\x00\x00",
      36);
  caches.write_file("circle.cache", circle);
  caches.write_file("empty.cache", "");
  caches.write_file("truncated.cache", circle.substr(0, 18));
  caches.write_file("version-2.cache", std::string("\x00\x02", 2) + circle.substr(2));
  caches.write_file("huge-counts.cache",
                    std::string("\x00\x01\x00\x00\x00\x00\x00\x0c\x00\x00\x00\x00"
                                "\xff\xff\xff\xff",
                                16));
  /* a megabyte in which every bucket names one icon whose list of images
     claims the whole file: read once, not once per bucket */
  std::string crowded(1024 * 1024, '\0');
  auto card32 = [&](size_t at, guint32 value) {
    for (int i = 0; i < 4; ++i) crowded[at + i] = char(value >> (24 - 8 * i));
  };
  crowded[1] = 1;
  card32(4, 12);
  const guint32 buckets = 100000, icon = 12 + 4 + 4 * buckets, list = icon + 12;
  card32(12, buckets);
  for (guint32 b = 0; b < buckets; ++b) card32(16 + 4 * b, icon);
  card32(icon, 0xffffffff);
  card32(icon + 8, list);
  card32(list, 0xffffffff);
  caches.write_file("crowded.cache", crowded);
  ASSERT_EQ(0, mkfifo(caches.path("fifo.cache").c_str(), 0644));
  for (const char *name : {"circle.cache", "empty.cache", "truncated.cache", "version-2.cache",
                           "huge-counts.cache", "crowded.cache", "fifo.cache", "missing.cache"}) {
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

/* A process that is still running (a zombie is not). */
bool running(const std::string &pid_text)
{
  if (pid_text.empty()) return false;
  std::string stat = read_file("/proc/" + pid_text + "/stat");
  size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

/* A cache tool that does not end is ended with all it started at the time
   limit; meanwhile the main loop runs on. */
TEST_F(IconCacheTest, AToolThatHangsIsEndedWithItsGroupWhileTheMainLoopRuns)
{
  build_cache(theme_dir, Cache::INDEX_ONLY);
  TempDir tools;
  const std::string started = tools.path("started");
  const struct {
    const char *what;
    std::string script;
    bool fails;
  } cases[] = {
      {"hangs", "echo $$ > '" + started + "'\nexec sleep 300\n", true},
      {"starts a child that hangs, and hangs",
       "sleep 300 &\necho $! > '" + started + "'\nsleep 300\n", true},
      {"starts a child that hangs, and ends", "sleep 300 &\necho $! > '" + started + "'\n", false},
  };
  const std::string old_path = g_getenv("PATH");
  g_setenv("PATH", (tools.path() + ":" + old_path).c_str(), TRUE);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(started.c_str());
    tools.write_file("gtk-update-icon-cache", "#!/bin/sh\n" + c.script);
    chmod(tools.path("gtk-update-icon-cache").c_str(), 0755);

    struct Ticks {
      int count = 0;
      gint64 last = 0, longest = 0;
    } ticks;
    ticks.last = g_get_monotonic_time();
    guint ticker = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
          Ticks *ticks = static_cast<Ticks *>(data);
          const gint64 now = g_get_monotonic_time();
          ticks->longest = std::max(ticks->longest, now - ticks->last);
          ticks->last = now;
          ++ticks->count;
          return G_SOURCE_CONTINUE;
        },
        &ticks);
    GErrorPtr error;
    const gboolean refreshed = refresh_theme_cache(theme_dir, out_ptr(error), 1);
    g_source_remove(ticker);
    EXPECT_EQ(!c.fails, bool(refreshed));
    if (c.fails) {
      ASSERT_TRUE(error);
      EXPECT_EQ(std::string("The icon cache was not rebuilt: gtk-update-icon-cache took more "
                            "than 1 s"),
                error->message);
      EXPECT_GT(ticks.count, 20) << "the main loop ran while the tool ran";
    }
    const std::string pid = read_file(started);
    ASSERT_FALSE(pid.empty());
    GCharPtr stripped(g_strstrip(g_strdup(pid.c_str())));
    /* the kill reaches every process of the group at once; the reaper may lag */
    for (int i = 0; i < 100 && running(stripped.get()); ++i) g_usleep(20000);
    EXPECT_FALSE(running(stripped.get())) << "process " << stripped.get() << " still runs";
  }
  g_setenv("PATH", old_path.c_str(), TRUE);
}

/* The caller gets the outcome later, from the main loop, never before it got back. */
TEST_F(IconCacheTest, ARefreshReportsFromTheMainLoop)
{
  build_cache(theme_dir, Cache::INDEX_ONLY);
  for (const std::string &folder : {theme_dir, data.path("share/icons/Gone")}) {
    SCOPED_TRACE(folder);
    bool over = false;
    std::string failure = "unset";
    refresh_theme_cache_then(folder, [&](const std::string &why) {
      failure = why;
      over = true;
    });
    EXPECT_FALSE(over);
    while (!over) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(folder == theme_dir, failure.empty()) << failure;
  }
}

}  // namespace
