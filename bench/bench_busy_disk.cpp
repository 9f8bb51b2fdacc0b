/* A Method Two save of 3 icons into 24 size folders, on a quiet disk and
   while another process writes a large file to the same file system, beside
   bare loops that do the same loads and PNG saves with a flush of each file
   in turn and its folder, and with a flush of the whole file system per
   folder.  The save must not take much longer while the other process
   writes: it flushes only its own files, all of them at once.
   xvfb-run -a build/bench/bench_busy_disk [megabytes written, 4096] [quiet runs, 5] */
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "bench_files.h"
#include "bench_pictures.h"
#include "util/glib_holders.h"

namespace {

const int folders = 24;
const int icons = 3;

int folder_size(int i)
{
  return 8 + 8 * i; /* 8 .. 192 px */
}

std::string folder_name(int i)
{
  int size = folder_size(i);
  return std::to_string(size) + "x" + std::to_string(size) + "/places";
}

std::string icon_name(int i)
{
  return "icon-" + std::to_string(i);
}

void make_theme(const std::string &root)
{
  std::string dirs, sections;
  for (int f = 0; f < folders; ++f) {
    dirs += (f ? "," : "") + folder_name(f);
    sections += "[" + folder_name(f) + "]\nSize=" + std::to_string(folder_size(f)) +
                "\nContext=Places\nType=Fixed\n\n";
    g_mkdir_with_parents((root + "/" + folder_name(f)).c_str(), 0755);
    for (int i = 0; i < icons; ++i)
      write_png(root + "/" + folder_name(f) + "/" + icon_name(i) + ".png", folder_size(f),
                0x202020ff);
  }
  std::string index = "[Icon Theme]\nName=Busy\nDirectories=" + dirs + "\n\n" + sections;
  g_file_set_contents((root + "/index.theme").c_str(), index.c_str(), -1, nullptr);
}

/* The rows of the loaded context, each icon replaced as a drop does it. */
bool replace_all(const std::string &theme, const std::vector<std::string> &replacements)
{
  GtkListStore *store = GTK_LIST_STORE(icon_model());
  gtk_list_store_clear(store);
  bool replaced = true;
  for (int i = 0; i < icons; ++i) {
    std::string name = icon_name(i) + ".png";
    std::string source = theme + "/" + folder_name(folders - 1) + "/" + name;
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(store, &iter, -1, C_NAME, name.c_str(), C_SNAME,
                                      icon_name(i).c_str(), C_SOURCE, source.c_str(), -1);
    replaced = replace_icon(&iter, replacements[i].c_str()) && replaced;
  }
  return replaced;
}

/* One save through File > Save's handler, until it has ended. */
bool save_once()
{
  bool ended = false;
  gboolean saved = FALSE;
  save_then([&](gboolean ok) {
    saved = ok;
    ended = true;
  });
  while (!ended) g_main_context_iteration(nullptr, TRUE);
  return saved;
}

enum class Flush { FILE_AND_FOLDER, WHOLE_FILE_SYSTEM };

/* The same loads and PNG saves as the save, each written beside its name
   and renamed over it. */
void bare_loop(const std::string &theme, const std::vector<std::string> &replacements, Flush flush)
{
  for (int f = 0; f < folders; ++f) {
    std::string folder = theme + "/" + folder_name(f);
    for (int i = 0; i < icons; ++i) {
      GObjectPtr<GdkPixbuf> p(gdk_pixbuf_new_from_file_at_size(
          replacements[i].c_str(), folder_size(f), folder_size(f), nullptr));
      std::string temporary = folder + "/.bare-" + icon_name(i);
      if (!p ||
          !gdk_pixbuf_save(p.get(), temporary.c_str(), "png", nullptr, "compression", "9", nullptr))
        continue;
      if (flush == Flush::FILE_AND_FOLDER) {
        int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
          fdatasync(fd);
          close(fd);
        }
      }
      rename(temporary.c_str(), (folder + "/" + icon_name(i) + ".png").c_str());
    }
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    if (flush == Flush::FILE_AND_FOLDER)
      fsync(fd);
    else
      syncfs(fd);
    close(fd);
  }
}

/* TRUE when every folder's first icon is now the replacement. */
bool written(const std::string &theme, const std::string &replacement)
{
  GObjectPtr<GdkPixbuf> wanted(
      gdk_pixbuf_new_from_file_at_size(replacement.c_str(), 8, 8, nullptr));
  for (int f = 0; f < folders && wanted; ++f) {
    std::string path = theme + "/" + folder_name(f) + "/" + icon_name(0) + ".png";
    GObjectPtr<GdkPixbuf> got(gdk_pixbuf_new_from_file_at_size(path.c_str(), 8, 8, nullptr));
    if (!got || gdk_pixbuf_get_pixels(got.get())[0] != gdk_pixbuf_get_pixels(wanted.get())[0])
      return false;
  }
  return bool(wanted);
}

double seconds_of(const std::function<void()> &fn)
{
  fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  GTimerPtr timer(g_timer_new());
  fn();
  double seconds = g_timer_elapsed(timer.get(), nullptr);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return seconds;
}

double median(std::vector<double> v)
{
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/* Another program writing megabytes to path in pieces of 1 MiB, as a copy or
   a download does, without flushing. */
pid_t start_writer(const std::string &path, long megabytes)
{
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> piece(1 << 20, 'x');
    for (long i = 0; fd >= 0 && i < megabytes; ++i) {
      piece[i % piece.size()] = char(i);
      if (write(fd, piece.data(), piece.size()) != ssize_t(piece.size())) _exit(1);
    }
    _exit(fd >= 0 ? 0 : 1);
  }
  return pid;
}

long file_megabytes(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size >> 20) : 0;
}

bool running(pid_t pid)
{
  return waitpid(pid, nullptr, WNOHANG) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
  gtk_disable_setlocale();
  gtk_init(&argc, &argv);
  const long megabytes = argc > 1 ? std::max(64L, atol(argv[1])) : 4096;
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

  /* on the file system of the system's temporary folder, with a home of its
     own there for what a save keeps of the theme's files */
  GCharPtr work(g_dir_make_tmp("ikonel-bench-XXXXXX", nullptr));
  const std::string root = work.get();
  g_setenv("HOME", (root + "/home").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (root + "/home/.cache").c_str(), TRUE);
  g_mkdir_with_parents((root + "/home/.icons").c_str(), 0755);
  const std::string theme = root + "/home/.icons/Busy";
  const std::string bare = root + "/bare";
  make_theme(theme);
  make_theme(bare);
  std::vector<std::string> replacements;
  g_mkdir_with_parents((root + "/drops").c_str(), 0755);
  for (int i = 0; i < icons; ++i) {
    replacements.push_back(root + "/drops/new-" + std::to_string(i) + ".png");
    write_png(replacements.back(), 256, 0xc0c000ff + (guint32(i) << 24));
  }

  create_main_window();
  method1 = FALSE;
  current_theme = theme;
  current_context = "Places";
  int failed = 0;
  auto save = [&] {
    if (!replace_all(theme, replacements)) ++failed;
    return seconds_of([&] {
      if (!save_once()) ++failed;
    });
  };

  /* a save that wrote nothing would be quick */
  if (!replace_all(theme, replacements) || !save_once() || !written(theme, replacements[0])) {
    fprintf(stderr, "the first save did not write the icons\n");
    return 1;
  }
  sync();
  std::vector<double> quiet, quiet_bare, quiet_syncfs;
  for (int run = 0; run < runs; ++run) {
    quiet.push_back(save());
    quiet_bare.push_back(
        seconds_of([&] { bare_loop(bare, replacements, Flush::FILE_AND_FOLDER); }));
    quiet_syncfs.push_back(
        seconds_of([&] { bare_loop(bare, replacements, Flush::WHOLE_FILE_SYSTEM); }));
  }

  /* Rounds: the other program writes a new file of its own; once it has
     written a quarter the saves begin, and go on while it writes.  Between
     rounds its file goes, unflushed, and the disk settles. */
  std::vector<double> busy, busy_bare, busy_syncfs;
  int rounds = 0;
  bool writer_failed = false;
  double writing = 0;
  while (int(busy.size()) < runs && rounds < 4 * runs) {
    const std::string noise = root + "/noise-" + std::to_string(++rounds);
    const pid_t writer = start_writer(noise, megabytes);
    while (running(writer) && file_megabytes(noise) < megabytes / 4) g_usleep(20 * 1000);
    GTimerPtr timer(g_timer_new());
    while (running(writer)) {
      busy.push_back(save());
      /* the bare loops once, midway, beside the saves */
      if (busy_bare.empty() && running(writer) && file_megabytes(noise) >= megabytes / 2) {
        busy_bare.push_back(
            seconds_of([&] { bare_loop(bare, replacements, Flush::FILE_AND_FOLDER); }));
        busy_syncfs.push_back(
            seconds_of([&] { bare_loop(bare, replacements, Flush::WHOLE_FILE_SYSTEM); }));
      }
    }
    writing += g_timer_elapsed(timer.get(), nullptr);
    int status = 0;
    waitpid(writer, &status, 0);
    writer_failed = writer_failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    unlink(noise.c_str());
    sync();
  }

  printf("a Method Two save of %d icons into %d folders; medians\n", icons, folders);
  printf(
      "quiet disk (%d runs)        save %7.3f s   bare, a flush per file %7.3f s   "
      "bare, a file-system flush per folder %7.3f s\n",
      runs, median(quiet), median(quiet_bare), median(quiet_syncfs));
  printf(
      "while another process writes %ld MB (%d rounds, %zu saves in %.1f s, the slowest "
      "%.3f s)\n",
      megabytes, rounds, busy.size(), writing,
      busy.empty() ? 0.0 : *std::max_element(busy.begin(), busy.end()));
  printf(
      "                            save %7.3f s   bare, a flush per file %7.3f s   "
      "bare, a file-system flush per folder %7.3f s (once each)\n",
      median(busy), median(busy_bare), median(busy_syncfs));
  printf("save while writing / save on a quiet disk: %.2f (target at most 1.50)\n",
         median(busy) / median(quiet));
  printf("save / bare loop with a flush per file: quiet %.2f, busy %.2f\n",
         median(quiet) / median(quiet_bare),
         median(busy_bare) > 0 ? median(busy) / median(busy_bare) : 0.0);
  if (failed) fprintf(stderr, "%d saves failed\n", failed);
  if (writer_failed) fprintf(stderr, "the writing process failed (disk full?)\n");
  remove_tree(root);
  return failed ? 1 : 0;
}
