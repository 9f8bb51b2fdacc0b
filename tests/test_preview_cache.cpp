/* The preview cache: an entry is used only for the file it was made from, as
   it was; anything else in its place is a miss that gets written anew. */
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <utime.h>

#include <functional>

#include "app/glib_holders.h"
#include "io/preview_cache.h"
#include "support.h"

namespace {

class PreviewCacheTest : public LogCheckedTest {
 protected:
  TempDir theme, cache;

  GdkPixbuf *preview_of(const std::string &path)
  {
    return gdk_pixbuf_new_from_file_at_size(path.c_str(), PREVIEW_SIDE, PREVIEW_SIDE, nullptr);
  }
  PreviewKey key_of(const std::string &path)
  {
    PreviewKey key;
    EXPECT_TRUE(preview_key(path.c_str(), key)) << path;
    return key;
  }
  /* The one entry the cache folder holds. */
  std::string only_entry()
  {
    std::vector<std::string> names;
    GDirPtr dir(g_dir_open(cache.path().c_str(), 0, nullptr));
    while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) names.push_back(name);
    EXPECT_EQ(1u, names.size());
    return names.empty() ? "" : cache.path(names[0]);
  }
};

bool same_pixels(GdkPixbuf *a, GdkPixbuf *b)
{
  if (!a || !b || gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
      gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) ||
      gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
    return false;
  const int row = gdk_pixbuf_get_width(a) * gdk_pixbuf_get_n_channels(a);
  for (int y = 0; y < gdk_pixbuf_get_height(a); ++y)
    if (memcmp(gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
               gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b), row) != 0)
      return false;
  return true;
}

TEST_F(PreviewCacheTest, AnEntryGivesBackThePixelsOnlyForTheFileAsItWas)
{
  theme.svg("apps/editor.svg", 96, 64, "#00000080");
  theme.png("apps/flat.png", 30, 20, 0x336699ff);
  for (const char *name : {"apps/editor.svg", "apps/flat.png"}) {
    SCOPED_TRACE(name);
    const std::string path = theme.path(name);
    GObjectPtr<GdkPixbuf> preview(preview_of(path));
    PreviewKey key = key_of(path);
    ASSERT_TRUE(write_preview(cache.path(), key, preview.get(), nullptr));
    GObjectPtr<GdkPixbuf> read(read_preview(cache.path(), key));
    EXPECT_TRUE(same_pixels(preview.get(), read.get()));

    /* the same file by another way in has the same entry */
    theme.symlink("via-link", theme.path("apps"));
    GObjectPtr<GdkPixbuf> by_link(
        read_preview(cache.path(), key_of(theme.path(std::string("via-link/") + (name + 5)))));
    EXPECT_TRUE(same_pixels(preview.get(), by_link.get()));
    g_unlink(theme.path("via-link").c_str());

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
      PreviewKey changed = key;
      miss.apply(changed);
      GObjectPtr<GdkPixbuf> none(read_preview(cache.path(), changed));
      EXPECT_FALSE(none);
    }
    g_unlink(only_entry().c_str());
  }
}

TEST_F(PreviewCacheTest, ADamagedOrForeignEntryIsAMissAndIsWrittenAnew)
{
  theme.png("apps/flat.png", 48, 48, 0x336699ff);
  const std::string path = theme.path("apps/flat.png");
  GObjectPtr<GdkPixbuf> preview(preview_of(path));
  const PreviewKey key = key_of(path);
  ASSERT_TRUE(write_preview(cache.path(), key, preview.get(), nullptr));
  const std::string entry = only_entry();
  const std::string good = read_file(entry);
  GCharPtr entry_name(g_path_get_basename(entry.c_str()));
  TempDir other;
  other.png("foreign.png", 48, 48, 0xff0000ff);
  other.png("big.png", 128, 128, 0x336699ff);

  const struct {
    const char *name;
    std::function<void()> spoil;
  } cases[] = {
      {"cut short", [&] { cache.write_file(entry_name.get(), good.substr(0, 60)); }},
      {"not a picture", [&] { cache.write_file(entry_name.get(), "text"); }},
      {"a picture without our keys",
       [&] { ASSERT_EQ(0, g_rename(other.path("foreign.png").c_str(), entry.c_str())); }},
      {"a picture too large",
       [&] { ASSERT_EQ(0, g_rename(other.path("big.png").c_str(), entry.c_str())); }},
      {"a FIFO",
       [&] {
         g_unlink(entry.c_str());
         ASSERT_EQ(0, mkfifo(entry.c_str(), 0600));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    GObjectPtr<GdkPixbuf> none(read_preview(cache.path(), key));
    EXPECT_FALSE(none);
    ASSERT_TRUE(write_preview(cache.path(), key, preview.get(), nullptr));
    GObjectPtr<GdkPixbuf> again(read_preview(cache.path(), key));
    EXPECT_TRUE(same_pixels(preview.get(), again.get()));
  }

  /* a link at the entry's name is replaced, and what it points at left alone */
  g_unlink(entry.c_str());
  other.write_file("victim.png", "keep me");
  ASSERT_EQ(0, symlink(other.path("victim.png").c_str(), entry.c_str()));
  ASSERT_TRUE(write_preview(cache.path(), key, preview.get(), nullptr));
  EXPECT_FALSE(is_symlink(entry));
  EXPECT_EQ("keep me", read_file(other.path("victim.png")));
}

TEST_F(PreviewCacheTest, TheFolderStaysWithinItsBoundOldestFirst)
{
  /* a dozen entries of 10 KiB, written a minute apart */
  for (int i = 0; i < 12; ++i) {
    std::string name = "entry-" + std::to_string(i) + ".png";
    cache.write_file(name, std::string(10 * 1024, 'x'));
    struct utimbuf when = {1000000 + i * 60, 1000000 + i * 60};
    ASSERT_EQ(0, utime(cache.path(name).c_str(), &when));
  }
  trim_previews(cache.path(), 200 * 1024);
  EXPECT_TRUE(g_file_test(cache.path("entry-0.png").c_str(), G_FILE_TEST_EXISTS)) << "within bound";

  trim_previews(cache.path(), 100 * 1024);
  /* down to three quarters of the bound: the seven newest stay */
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(i >= 5, g_file_test(cache.path("entry-" + std::to_string(i) + ".png").c_str(),
                                  G_FILE_TEST_EXISTS))
        << i;
}

TEST_F(PreviewCacheTest, TheFolderFollowsTheCacheHome)
{
  const std::string saved = g_getenv("XDG_CACHE_HOME") ? g_getenv("XDG_CACHE_HOME") : "";
  g_setenv("XDG_CACHE_HOME", "/some/cache", TRUE);
  EXPECT_EQ("/some/cache/ikonel/48", preview_cache_folder());
  /* a relative value is not a base folder */
  g_setenv("XDG_CACHE_HOME", "relative", TRUE);
  EXPECT_EQ(std::string(g_get_home_dir()) + "/.cache/ikonel/48", preview_cache_folder());
  g_setenv("XDG_CACHE_HOME", saved.c_str(), TRUE);
}

}  // namespace
