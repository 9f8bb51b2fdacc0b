/* Telling the desktop that a theme folder changed: its icon cache rebuilt
   and its modification time, which running programs compare, set to now. */
#include "io/icon_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "io/safe_read.h"
#include "util/glib_holders.h"

namespace {

struct MappedFileDeleter {
  void operator()(GMappedFile *f) const { g_mapped_file_unref(f); }
};
using GMappedFilePtr = std::unique_ptr<GMappedFile, MappedFileDeleter>;

/* The big-endian numbers of a cache file, read with their bounds checked. */
class CacheReader {
 public:
  CacheReader(const char *data, gsize size)
      : data_(reinterpret_cast<const guint8 *>(data)), size_(size)
  {
  }

  bool card16(guint32 offset, guint32 &value) const
  {
    if (offset > size_ || size_ - offset < 2) return false;
    value = guint32(data_[offset]) << 8 | data_[offset + 1];
    return true;
  }
  bool card32(guint32 offset, guint32 &value) const
  {
    if (offset > size_ || size_ - offset < 4) return false;
    value = guint32(data_[offset]) << 24 | guint32(data_[offset + 1]) << 16 |
            guint32(data_[offset + 2]) << 8 | data_[offset + 3];
    return true;
  }
  gsize size() const { return size_; }

 private:
  const guint8 *data_;
  gsize size_;
};

/* TRUE when an image of the icon at icon_offset carries its pixels; each
   image read takes a step. */
bool icon_has_pixels(const CacheReader &cache, guint32 icon_offset, guint32 &steps)
{
  guint32 list = 0, images = 0;
  if (!cache.card32(icon_offset + 8, list) || !cache.card32(list, images)) return false;
  for (guint32 i = 0; i < images && steps > 0; ++i) {
    --steps;
    guint32 image_data = 0, pixels = 0;
    if (!cache.card32(list + 4 + 8 * i + 4, image_data)) return false;
    if (image_data != 0 && cache.card32(image_data, pixels) && pixels != 0) return true;
  }
  return false;
}

}  // namespace

gboolean cache_has_image_data(const std::string &path)
{
  if (!check_regular_file(path.c_str(), nullptr)) return FALSE;
  GMappedFilePtr file(g_mapped_file_new(path.c_str(), FALSE, nullptr));
  if (!file) return false;
  CacheReader cache(g_mapped_file_get_contents(file.get()), g_mapped_file_get_length(file.get()));
  guint32 major = 0, hash = 0, buckets = 0;
  if (!cache.card16(0, major) || major != 1 || !cache.card32(4, hash) ||
      !cache.card32(hash, buckets))
    return false;
  /* a hostile cache may chain icons in a circle, or have every icon name
     the same long list of images: the whole walk, buckets, icons and images,
     reads no more numbers than the file holds */
  guint32 steps = guint32(std::min<gsize>(cache.size() / 4, G_MAXUINT32));
  for (guint32 b = 0; b < buckets && steps > 0; ++b) {
    --steps;
    guint32 icon = 0;
    if (!cache.card32(hash + 4 + 4 * b, icon)) return false;
    while (icon != 0xffffffff && steps > 0) {
      --steps;
      if (icon_has_pixels(cache, icon, steps)) return true;
      if (!cache.card32(icon, icon)) return false;
    }
  }
  return false;
}

namespace {

/* Gives done its outcome at the next turn of the main context. */
void rebuild_cache_skipped(std::function<void(const std::string &)> done,
                           const std::string &failure)
{
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()> *>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>([done, failure] { done(failure); }),
      [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

/* One run of the cache tool: its process group, what it says, its time limit. */
struct ToolRun {
  GPid pid = 0;
  unsigned limit = 0;
  bool timed_out = false;
  std::string said;
  GIOChannel *errors = nullptr;
  guint error_watch = 0, timeout = 0;
  std::function<void(const std::string &failure)> done;

  ~ToolRun()
  {
    if (error_watch) g_source_remove(error_watch);
    if (timeout) g_source_remove(timeout);
    if (errors) g_io_channel_unref(errors);
  }
};

void own_process_group(gpointer)
{
  /* the tool and whatever it starts can be ended together */
  setpgid(0, 0);
}

void drain(ToolRun &run)
{
  char buffer[4096];
  gsize got = 0;
  while (run.errors &&
         g_io_channel_read_chars(run.errors, buffer, sizeof buffer, &got, nullptr) ==
             G_IO_STATUS_NORMAL &&
         got > 0)
    if (run.said.size() < 64 * 1024) run.said.append(buffer, got);
}

void on_tool_exited(GPid pid, gint status, gpointer data)
{
  ToolRun *run = static_cast<ToolRun *>(data);
  /* what the tool started and left running goes with it */
  kill(-pid, SIGKILL);
  g_spawn_close_pid(pid);
  drain(*run);
  std::string failure;
  GErrorPtr failed;
  if (run->timed_out)
    failure = "The icon cache was not rebuilt: gtk-update-icon-cache took more than " +
              std::to_string(run->limit) + " s";
  else if (!g_spawn_check_wait_status(status, out_ptr(failed))) {
    GCharPtr said(g_strdup(run->said.c_str()));
    std::string text = g_strstrip(said.get());
    failure = "The icon cache was not rebuilt: " + (text.empty() ? failed->message : text);
  }
  auto done = std::move(run->done);
  delete run;
  done(failure);
}

/* Starts the tool; done gets the outcome once it ended, or the reason it did not start. */
void rebuild_cache(const std::string &theme_dir, bool image_data, unsigned limit,
                   std::function<void(const std::string &failure)> done)
{
  GCharPtr index(g_build_filename(theme_dir.c_str(), "index.theme", nullptr));
  std::vector<const char *> argv = {"gtk-update-icon-cache", "--force", "--quiet",
                                    image_data ? "--include-image-data" : "--index-only"};
  if (!g_file_test(index.get(), G_FILE_TEST_EXISTS)) argv.push_back("--ignore-theme-index");
  argv.push_back(theme_dir.c_str());
  argv.push_back(nullptr);

  auto *run = new ToolRun;
  run->limit = limit;
  run->done = std::move(done);
  GErrorPtr error;
  gint error_fd = -1;
  const auto flags =
      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL);
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar **>(argv.data()), nullptr, flags,
                                own_process_group, nullptr, &run->pid, nullptr, nullptr, &error_fd,
                                out_ptr(error))) {
    std::string failure = std::string("The icon cache was not rebuilt: ") + error->message;
    auto report = std::move(run->done);
    delete run;
    /* never before the caller got back */
    rebuild_cache_skipped(std::move(report), failure);
    return;
  }
  /* the parent sets the group too, so that it is there before any kill */
  setpgid(run->pid, run->pid);
  run->errors = g_io_channel_unix_new(error_fd);
  g_io_channel_set_close_on_unref(run->errors, TRUE);
  g_io_channel_set_encoding(run->errors, nullptr, nullptr);
  g_io_channel_set_flags(run->errors, G_IO_FLAG_NONBLOCK, nullptr);
  /* read as it comes, so that a tool that says much never blocks on a full pipe */
  run->error_watch = g_io_add_watch(
      run->errors, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](GIOChannel *, GIOCondition condition, gpointer data) -> gboolean {
        ToolRun *run = static_cast<ToolRun *>(data);
        drain(*run);
        if (condition & G_IO_IN) return G_SOURCE_CONTINUE;
        run->error_watch = 0;
        return G_SOURCE_REMOVE;
      },
      run);
  run->timeout = g_timeout_add_seconds(
      limit,
      [](gpointer data) -> gboolean {
        ToolRun *run = static_cast<ToolRun *>(data);
        run->timed_out = true;
        kill(-run->pid, SIGKILL);
        run->timeout = 0;
        return G_SOURCE_REMOVE;
      },
      run);
  g_child_watch_add(run->pid, on_tool_exited, run);
}

/* Sets path's times to t seconds; FALSE with the reason. */
gboolean set_time(const std::string &path, time_t t, GError **error)
{
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) == 0) return TRUE;
  int saved = errno;
  GCharPtr shown(g_filename_display_name(path.c_str()));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved),
              "Could not tell the desktop that '%s' changed: %s", shown.get(), g_strerror(saved));
  return FALSE;
}

}  // namespace

void refresh_theme_cache_then(const std::string &theme_dir, CacheRefreshDone done,
                              unsigned limit_seconds)
{
  /* Programs compare the folder's time in whole seconds, and take a cache
     that is not older than the folder.  So the new time is later than the
     folder's and the old cache's, even when the last save was this very
     second (ahead of the clock only while saves come faster than one a
     second); it is set first, so that a program
     looking meanwhile passes the old cache over, and once more on the
     folder and the new cache when the tool is done. */
  GCharPtr cache(g_build_filename(theme_dir.c_str(), "icon-theme.cache", nullptr));
  struct stat st;
  time_t t = time(nullptr);
  if (stat(theme_dir.c_str(), &st) == 0) t = std::max(t, st.st_mtime + 1);
  const bool cached = lstat(cache.get(), &st) == 0;
  if (cached) t = std::max(t, st.st_mtime + 1);
  GErrorPtr error;
  if (!set_time(theme_dir, t, out_ptr(error)) || !cached) {
    std::string failure = error ? error->message : "";
    rebuild_cache_skipped(std::move(done), failure);
    return;
  }
  const std::string cache_path = cache.get();
  rebuild_cache(theme_dir, cache_has_image_data(cache_path), limit_seconds,
                [done, theme_dir, cache_path, t](const std::string &failure) {
                  GErrorPtr error;
                  if (failure.empty() && (!set_time(cache_path, t, out_ptr(error)) ||
                                          !set_time(theme_dir, t, out_ptr(error)))) {
                    done(error->message);
                    return;
                  }
                  done(failure);
                });
}

gboolean refresh_theme_cache(const std::string &theme_dir, GError **error, unsigned limit_seconds)
{
  bool over = false;
  std::string failure;
  refresh_theme_cache_then(
      theme_dir,
      [&](const std::string &why) {
        failure = why;
        over = true;
      },
      limit_seconds);
  while (!over) g_main_context_iteration(nullptr, TRUE);
  if (failure.empty()) return TRUE;
  g_set_error_literal(error, G_SPAWN_ERROR, G_SPAWN_ERROR_FAILED, failure.c_str());
  return FALSE;
}
