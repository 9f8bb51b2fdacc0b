/* Opening a large context in the real program, as a user does: from OK in the
   Open dialog to the program's last drawing into its window, first with an
   empty preview cache and then with a warm one; meanwhile the longest time
   the window leaves a ping unanswered; and the program's peak memory.  Each
   beside the one-thread bare decode loop of the same files in the same run
   (for memory: a process that keeps every 48 px picture).

   xvfb-run -a build/bench/bench_window_load [ROUNDS] [FOLDER]
   FOLDER is a context folder of 48 px icons, /usr/share/icons/Papirus/48x48/apps
   by default; it is copied into a theme of its own under a fresh home.
   A number in place of FOLDER (64000) generates that many small PNGs instead. */
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "util/glib_holders.h"
#include "window_probe.h"

namespace {

/* The account the program runs as when the bench runs as root: root is shown
   other themes than a user. */
const unsigned ORDINARY = 65534;
/* No drawing for this long: the window is finished. */
const double QUIET = 1.0;

std::string quoted(const std::string &text)
{
  GCharPtr q(g_shell_quote(text.c_str()));
  return q.get();
}

void run(const std::string &command)
{
  if (system(command.c_str()) != 0) fprintf(stderr, "failed: %s\n", command.c_str());
}

/* The files that get a row: icon files that are not links. */
std::vector<std::string> icon_files(const std::string &folder)
{
  std::vector<std::string> out;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) {
    if (!g_str_has_suffix(name, ".png") && !g_str_has_suffix(name, ".svg")) continue;
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    if (!g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK)) out.push_back(path.get());
  }
  std::sort(out.begin(), out.end());
  return out;
}

double bare_loop(const std::vector<std::string> &files)
{
  const double start = monotonic_seconds();
  for (const std::string &file : files) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file_at_size(file.c_str(), 48, 48, nullptr);
    if (pixbuf) g_object_unref(pixbuf);
  }
  return monotonic_seconds() - start;
}

/* The same loop on threads threads, each taking the next file. */
double bare_loop_threads(const std::vector<std::string> &files, int threads)
{
  std::atomic<size_t> next{0};
  const double start = monotonic_seconds();
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t)
    running.emplace_back([&] {
      for (size_t i; (i = next++) < files.size();) {
        GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file_at_size(files[i].c_str(), 48, 48, nullptr);
        if (pixbuf) g_object_unref(pixbuf);
      }
    });
  for (std::thread &thread : running) thread.join();
  return monotonic_seconds() - start;
}

/* A figure of the process's memory in MiB, from /proc: VmHWM is the peak of
   all it has resident, RssAnon what it has resident of its own now (neither
   the libraries nor other files it maps, which other programs share). */
double status_mib(pid_t pid, const char *field)
{
  std::string path = "/proc/" + std::to_string(pid) + "/status";
  GCharPtr text;
  if (!g_file_get_contents(path.c_str(), out_ptr(text), nullptr, nullptr)) return 0;
  const char *line = strstr(text.get(), field);
  return line ? atof(line + strlen(field)) / 1024 : 0;
}

double peak_mib(pid_t pid)
{
  return status_mib(pid, "VmHWM:");
}

double own_mib(pid_t pid)
{
  return status_mib(pid, "RssAnon:");
}

/* A folder of count small PNG icons, each of its own colour and name, for the
   largest contexts a theme maker builds. */
std::string generate_pngs(int count)
{
  GCharPtr dir(g_dir_make_tmp("ikonel-bench-pngs-XXXXXX", nullptr));
  const char *words[] = {"app", "folder", "media", "text", "office", "game", "dev", "net"};
  for (int i = 0; i < count; ++i) {
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48));
    gdk_pixbuf_fill(pixbuf.get(), 0x000000ff | (guint32(i) * 2654435761u & 0xffffff00u));
    /* a lighter square inside, so the picture is not one colour */
    GObjectPtr<GdkPixbuf> inner(gdk_pixbuf_new_subpixbuf(pixbuf.get(), 8 + i % 16, 8, 16, 24));
    gdk_pixbuf_fill(inner.get(), 0xf0f0f0ff);
    GCharPtr name(
        g_strdup_printf("%s/%s-%s-%05d.png", dir.get(), words[i % 8], words[(i / 8) % 8], i));
    gdk_pixbuf_save(pixbuf.get(), name.get(), "png", nullptr, nullptr);
  }
  return dir.get();
}

/* bench_window_load --keep FOLDER: the bare loop that keeps every picture, as
   the model must, in a process of its own; prints its peak memory before and
   after, and its own memory after. */
int keep_pictures(const char *folder)
{
  std::vector<GdkPixbuf *> kept;
  const std::vector<std::string> files = icon_files(folder);
  const double base = peak_mib(getpid());
  for (const std::string &file : files)
    kept.push_back(gdk_pixbuf_new_from_file_at_size(file.c_str(), 48, 48, nullptr));
  printf("%.1f %.1f %.1f\n", base, peak_mib(getpid()), own_mib(getpid()));
  for (GdkPixbuf *pixbuf : kept)
    if (pixbuf) g_object_unref(pixbuf);
  return 0;
}

/* The memory of the bare loop that keeps every picture. */
struct Keeping {
  double first = 0, second = 0; /* peak before and after it ran */
  double own = 0;               /* its own memory after */
};

Keeping keeping_peak(const char *self, const std::string &folder)
{
  std::string command = quoted(self) + " --keep " + quoted(folder);
  GCharPtr out;
  Keeping keeping;
  if (g_spawn_command_line_sync(command.c_str(), out_ptr(out), nullptr, nullptr, nullptr))
    sscanf(out.get(), "%lf %lf %lf", &keeping.first, &keeping.second, &keeping.own);
  return keeping;
}

/* A home whose ~/.icons holds one theme made of the folder's copy. */
struct Home {
  std::string root, home, theme, cache, work, share;

  explicit Home(const std::string &folder)
  {
    GCharPtr dir(g_dir_make_tmp("ikonel-bench-XXXXXX", nullptr));
    root = dir.get();
    chmod(root.c_str(), 0755);
    home = root + "/home";
    theme = home + "/.icons/Papirus";
    cache = root + "/cache";
    work = root + "/work";
    share = root + "/share"; /* no system themes: the copy is the only theme listed */
    for (const std::string &d : {theme + "/48x48", cache, work, share})
      g_mkdir_with_parents(d.c_str(), 0755);
    run("cp -a " + quoted(folder) + " " + quoted(theme + "/48x48/apps"));
    /* the theme list shows a theme by its folder icon */
    run("cp -a /usr/share/icons/Papirus/48x48/places " + quoted(theme + "/48x48/places"));
    const char index[] =
        "[Icon Theme]\nName=Papirus\nDirectories=48x48/places,48x48/apps\n\n"
        "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
        "[48x48/apps]\nSize=48\nContext=Applications\nType=Fixed\n";
    g_file_set_contents((theme + "/index.theme").c_str(), index, -1, nullptr);
    /* a blinking text cursor would draw into the window for ever */
    g_file_set_contents((root + "/gtkrc").c_str(), "gtk-cursor-blink = 0\n", -1, nullptr);
    if (geteuid() == 0)
      run("chown -R " + std::to_string(ORDINARY) + ":" + std::to_string(ORDINARY) + " " +
          quoted(root));
  }
  ~Home() { run("rm -rf " + quoted(root)); }

  void empty_cache() { run("rm -rf " + quoted(cache + "/ikonel")); }
};

/* The real program, run as an ordinary user when the bench runs as root. */
pid_t start_program(const std::string &binary, const Home &home)
{
  std::string program = binary;
  std::string cookie;
  if (geteuid() == 0) {
    /* the ordinary account may reach neither the build tree nor root's cookie */
    program = home.root + "/ikonel";
    run("cp " + quoted(binary) + " " + quoted(program));
    if (const char *xauthority = getenv("XAUTHORITY")) {
      cookie = home.root + "/xauthority";
      run("cp " + quoted(xauthority) + " " + quoted(cookie));
      run("chown " + std::to_string(ORDINARY) + " " + quoted(cookie));
    }
  }
  pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("HOME", home.home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home.home + "/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.home + "/.config").c_str(), 1);
  setenv("XDG_DATA_DIRS", home.share.c_str(), 1);
  setenv("XDG_CACHE_HOME", home.cache.c_str(), 1);
  /* the bench's theme is the only one the Open dialog lists */
  setenv("XDG_DATA_DIRS", (home.root + "/share").c_str(), 1);
  setenv("GTK2_RC_FILES", (home.root + "/gtkrc").c_str(), 1);
  if (!cookie.empty()) setenv("XAUTHORITY", cookie.c_str(), 1);
  if (chdir(home.work.c_str()) != 0) _exit(125);
  if (geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(ORDINARY) != 0 || setuid(ORDINARY) != 0))
    _exit(124);
  execl(program.c_str(), "ikonel", nullptr);
  _exit(127);
}

/* With IKONEL_BENCH_SHOTS=FOLDER, the screen at each step, to see what went wrong. */
void shot(const char *step)
{
  static int count;
  if (const char *folder = getenv("IKONEL_BENCH_SHOTS"))
    run("import -window root " +
        quoted(std::string(folder) + "/" + std::to_string(++count) + "-" + step + ".png"));
}

void keys(Window window, const std::string &keys)
{
  run("xdotool windowfocus --sync " + std::to_string(window));
  run("xdotool key --delay 60 " + keys);
}

/* What one opening took, as the user sees it. */
struct Opening {
  double titled = 0;  /* OK to the title naming the theme: the rows are in */
  double painted = 0; /* OK to the last drawing */
  double base = 0;    /* the program's peak memory until OK, MiB */
  double stall = 0;   /* the longest unanswered ping meanwhile */
  bool ok = false;
};

Opening open_context(Display *display, WindowProbe &probe, Window main, pid_t pid)
{
  Opening result;
  keys(main, "alt+f Down Return");
  Window dialog = find_named_window(display, "Open", 10);
  if (!dialog) return result;
  /* the only theme (already chosen from the second time on), then its second
     context (Applications), then OK */
  keys(dialog, "Home");
  usleep(300 * 1000);
  keys(dialog, "Tab Home Down Tab Tab");
  shot("open-dialog");
  /* the dialog settles before the clock starts */
  double since = monotonic_seconds();
  probe.poll_until([&] { return monotonic_seconds() - std::max(since, probe.last_drawn()) > 0.5; },
                   10);
  probe.reset();
  result.base = peak_mib(pid);
  const KeyCode space = XKeysymToKeycode(display, XK_space);
  XTestFakeKeyEvent(display, space, True, 0);
  XTestFakeKeyEvent(display, space, False, 0);
  XFlush(display);
  /* a button is clicked when its key is let go */
  const double ok = monotonic_seconds();
  if (!probe.poll_until([&] { return probe.last_titled() > 0; }, 120)) {
    shot("not-opened");
    return result;
  }
  probe.poll_until(
      [&] {
        return monotonic_seconds() - std::max(probe.last_titled(), probe.last_drawn()) > QUIET;
      },
      60);
  shot("opened");
  result.titled = probe.last_titled() - ok;
  result.painted = std::max(probe.last_titled(), probe.last_drawn()) - ok;
  result.stall = probe.longest_unanswered();
  result.ok = true;
  return result;
}

double median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string program_path(const char *self)
{
  GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  GCharPtr dir(g_path_get_dirname(exe ? exe.get() : self));
  GCharPtr path(g_build_filename(dir.get(), "..", "ikonel", nullptr));
  return path.get();
}

}  // namespace

int main(int argc, char *argv[])
{
  if (argc == 3 && strcmp(argv[1], "--keep") == 0) return keep_pictures(argv[2]);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  std::string folder = argc > 2 ? argv[2] : "/usr/share/icons/Papirus/48x48/apps";
  std::string generated;
  if (argc > 2 && atoi(argv[2]) > 0) folder = generated = generate_pngs(atoi(argv[2]));
  const std::string binary = program_path(argv[0]);

  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  Home home(folder);
  if (!generated.empty()) run("rm -rf " + quoted(generated));
  const std::vector<std::string> files = icon_files(home.theme + "/48x48/apps");

  /* the same files, decoded one after another on one thread */
  std::vector<double> bare;
  for (int round = 0; round < rounds + 1; ++round) bare.push_back(bare_loop(files));
  bare.erase(bare.begin()); /* the first warms the file cache and the loaders */
  /* the multi-thread loop on every count of threads tried, the best of them
     the one compared with: the SVG loader does not gain past some threads */
  std::vector<int> counts = {2, 4, 8, 12, int(sysconf(_SC_NPROCESSORS_ONLN))};
  counts.erase(std::remove_if(counts.begin(), counts.end(),
                              [](int n) { return n > sysconf(_SC_NPROCESSORS_ONLN); }),
               counts.end());
  std::vector<std::vector<double>> threaded(counts.size());
  for (int round = 0; round < rounds; ++round)
    for (size_t c = 0; c < counts.size(); ++c)
      threaded[c].push_back(bare_loop_threads(files, counts[c]));
  const Keeping keeping = keeping_peak(argv[0], home.theme + "/48x48/apps");

  pid_t pid = start_program(binary, home);
  Window main = find_named_window(display, "ikonel", 20);
  if (!main) {
    fprintf(stderr, "the program showed no window\n");
    kill(pid, SIGKILL);
    return 1;
  }
  WindowProbe probe(display, main);
  probe.poll_until([] { return false; }, 1);
  const double idle_peak = peak_mib(pid);

  /* Method Two: the theme list is the user's own themes */
  keys(main, "alt+f Return");
  Window method = find_named_window(display, "New", 10);
  if (method) keys(method, "Down Tab space");
  probe.poll_until([] { return false; }, 1);

  std::vector<double> cold, warm, cold_stall, warm_stall;
  std::vector<double> owned; /* own memory after each opening, once the workers are done */
  auto settled_own = [&] {
    probe.poll_until([] { return false; }, 2);
    return own_mib(pid);
  };
  double loaded_peak = 0, before_peak = 0, loaded_own = 0;
  for (int round = 0; round < rounds; ++round) {
    home.empty_cache();
    Opening first = open_context(display, probe, main, pid);
    owned.push_back(settled_own());
    if (round == 0) {
      loaded_peak = peak_mib(pid);
      loaded_own = own_mib(pid);
      before_peak = first.base;
    }
    Opening second = open_context(display, probe, main, pid);
    owned.push_back(settled_own());
    if (!first.ok || !second.ok) {
      fprintf(stderr, "round %d: the context did not open\n", round + 1);
      break;
    }
    cold.push_back(first.painted);
    cold_stall.push_back(first.stall);
    warm.push_back(second.painted);
    warm_stall.push_back(second.stall);
    printf(
        "round %d: cold %.3f s (rows in at %.3f s, longest unanswered ping %.0f ms), "
        "warm %.3f s (%.3f s, %.0f ms)\n",
        round + 1, first.painted, first.titled, first.stall * 1000, second.painted, second.titled,
        second.stall * 1000);
  }
  const double end_peak = peak_mib(pid);

  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = main;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSendEvent(display, main, False, NoEventMask, &event);
  XFlush(display);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(50 * 1000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }

  const double bare_time = median(bare);
  printf("%s: %zu files, %ld cores, median of %d rounds\n", folder.c_str(), files.size(),
         sysconf(_SC_NPROCESSORS_ONLN), rounds);
  printf("  bare decode loop, one thread     %7.3f s\n", bare_time);
  double best_threaded = 1e9;
  int best_count = 0;
  for (size_t c = 0; c < counts.size(); ++c) {
    const double time = median(threaded[c]);
    printf("  bare decode loop, %2d threads     %7.3f s\n", counts[c], time);
    if (time < best_threaded) {
      best_threaded = time;
      best_count = counts[c];
    }
  }
  printf("  best bare multi-thread loop      %7.3f s (%d threads)\n", best_threaded, best_count);
  printf(
      "  OK to painted, cold cache        %7.3f s   ratio %.2f to one thread, %.2f to the best "
      "bare loop (target 1.0)\n",
      median(cold), median(cold) / bare_time, median(cold) / std::min(bare_time, best_threaded));
  printf("  OK to painted, warm cache        %7.3f s   ratio %.2f to one thread (target 0.05)\n",
         median(warm), median(warm) / bare_time);
  printf(
      "  longest unanswered ping          cold %.0f ms, warm %.0f ms (worst of all rounds %.0f ms; "
      "target 100 ms)\n",
      median(cold_stall) * 1000, median(warm_stall) * 1000,
      std::max(cold_stall.empty() ? 0 : *std::max_element(cold_stall.begin(), cold_stall.end()),
               warm_stall.empty() ? 0 : *std::max_element(warm_stall.begin(), warm_stall.end())) *
          1000);
  printf(
      "  peak memory (MiB)                bare loop keeping every picture %.1f, the program "
      "after the first opening %.1f: ratio %.2f (target 1.1)\n",
      keeping.second, loaded_peak, loaded_peak / keeping.second);
  printf(
      "  peak memory added by the pictures bare loop %.1f (from %.1f), the program %.1f (from "
      "%.1f at OK, %.1f idle): ratio %.2f; after all rounds %.1f\n",
      keeping.second - keeping.first, keeping.first, loaded_peak - before_peak, before_peak,
      idle_peak, (loaded_peak - before_peak) / (keeping.second - keeping.first), end_peak);
  printf(
      "  own memory (MiB, RssAnon)        bare loop keeping every picture %.1f, the program "
      "after the first opening %.1f: ratio %.2f\n",
      keeping.own, loaded_own, loaded_own / keeping.own);
  if (owned.size() >= 2) {
    printf("  own memory after each opening (MiB):");
    for (double mib : owned) printf(" %.1f", mib);
    printf("\n  own memory after the last opening / after the first: %.2f (target 1.1)\n",
           owned.back() / owned.front());
  }
  /* the cache's disk use, beside its limit */
  GCharPtr du(g_strdup_printf("du -sk %s", quoted(home.cache + "/ikonel").c_str()));
  GCharPtr used;
  if (g_spawn_command_line_sync(du.get(), out_ptr(used), nullptr, nullptr, nullptr))
    printf("  preview cache on disk %.1f MiB (limit 64 MiB)\n", atof(used.get()) / 1024);
  return 0;
}
