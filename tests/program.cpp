/* Starting the real ikonel binary and finding its windows on the X server. */
/* the test framework comes before Xlib, whose macros clash with its names */
#include "support.h"

#include "program.h"

#include <ftw.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "util/glib_holders.h"

namespace {

// nftw stops its walk at the first nonzero return, so one failed lchown leaves the rest of the
// tree as it was. The same number serves as user and group.
int hand_over(const char *path, const struct stat *, int, struct FTW *)
{
  return lchown(path, ordinary_uid, ordinary_uid);
}

}  // namespace

void give_to_ordinary_user(const std::string &path)
{
  if (geteuid() == 0) nftw(path.c_str(), hand_over, 16, FTW_PHYS);
}

// Copies, environment and arguments are made ready in the parent, then the forked child redirects
// its streams, applies the environment, changes folder, drops root and becomes the program. The
// parent returns at once, without waiting for a window.
Program::Program(const Options &options) : files_(std::make_unique<TempDir>())
{
  const char *binary = getenv("IKONEL_BINARY");
  std::string binary_path = binary ? binary : "ikonel";
  const bool drop_root = options.as_ordinary_user && geteuid() == 0;
  std::vector<std::string> env = options.env;
  out_path_ = files_->path("stdout");
  err_path_ = files_->path("stderr");
  if (drop_root) {
    /* the ordinary account may reach neither the checkout (under /root, say)
       nor root's cookie file: it gets copies of both */
    chmod(files_->path().c_str(), 0755);
    files_->write_file("ikonel", read_file(binary_path));
    binary_path = files_->path("ikonel");
    chmod(binary_path.c_str(), 0755);
    if (const char *cookie = getenv("XAUTHORITY")) {
      files_->write_file("xauthority", read_file(cookie));
      EXPECT_EQ(chown(files_->path("xauthority").c_str(), ordinary_uid, ordinary_uid), 0)
          << g_strerror(errno);
      // Added after the test's own entries, which are applied in order, so this one wins.
      env.push_back("XAUTHORITY=" + files_->path("xauthority"));
    }
  }
  /* the system's themes only where a test puts them: the program's own data
     folder has the MIME data that tells pictures' types, GLib's schemas and
     the toolkit's fallback theme, which has no icons to list */
  if (std::none_of(env.begin(), env.end(),
                   [](const std::string &e) { return e.rfind("XDG_DATA_DIRS=", 0) == 0; })) {
    for (const char *shared : {"mime", "glib-2.0"})
      files_->symlink(std::string("share/") + shared, std::string("/usr/share/") + shared);
    files_->write_file("share/icons/hicolor/index.theme",
                       "[Icon Theme]\nName=Hicolor\nDirectories=\n");
    // Only an entry with a value counts as the test's choice: a bare XDG_DATA_DIRS is removed
    // first and then set again by this one.
    env.push_back("XDG_DATA_DIRS=" + files_->path("share"));
  }
  std::vector<std::string> argv_text = {"ikonel"};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  pid_ = fork();
  if (pid_ == 0) {
    const std::string out = options.stdout_file.empty() ? out_path_ : options.stdout_file;
    const std::string in = options.stdin_file.empty() ? "/dev/null" : options.stdin_file;
    // The files are opened before the change of folder and before root is given up: relative names
    // start from the test's folder.
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err_path_.c_str(), "w", stderr) ||
        !freopen(in.c_str(), "r", stdin))
      _exit(126);
    /* the test binary's own folders; the program finds its own from HOME */
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) unsetenv(name);
    // putenv keeps the pointer it gets, hence the strdup. Coming after the removals above, an
    // entry can set XDG_CONFIG_HOME and its like again.
    for (const std::string &e : env)
      e.find('=') == std::string::npos ? unsetenv(e.c_str()) : putenv(strdup(e.c_str()));
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(125);
    if (drop_root &&
        (setgroups(0, nullptr) != 0 || setgid(ordinary_uid) != 0 || setuid(ordinary_uid) != 0))
      _exit(124);
    std::vector<char *> argv;
    for (std::string &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary_path.c_str(), argv.data());
    // Reached only when execv fails. The codes 124 to 127 tell which step of the start went wrong.
    _exit(127);
  }
}

Program::~Program()
{
  // running() also collects a program that has already ended, so the signal goes only to a child
  // not yet waited for; wait_exit then collects the killed one.
  if (running()) {
    kill(pid_, SIGKILL);
    wait_exit(5000);
  }
}

// Asks without blocking and collects the process when it has ended. status_ is -1 until then;
// afterwards waitpid is not called again, as the number may belong to another process.
bool Program::running()
{
  if (pid_ <= 0 || status_ != -1) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // A signal is reported as shells do it: SIGKILL, 9, gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

int Program::wait_exit(int timeout_ms)
{
  // The polling itself stores status_, through running(). A process that outlasts the timeout is
  // left alone.
  run_until([this] { return !running(); }, timeout_ms);
  return running() ? -1 : status_;
}

std::string Program::out() const
{
  fflush(nullptr);
  return read_file(out_path_);
}

std::string Program::err() const
{
  return read_file(err_path_);
}

static Display *xdisplay()
{
  return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// One look at the direct children of the root window. A window manager that puts windows into
// frames moves them out of this level; client_window finds those by another way.
static Window find_once(const std::string &title, int width, int height)
{
  Display *dpy = xdisplay();
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  /* a window may go away while it is looked at */
  gdk_error_trap_push();
  XSync(dpy, False);
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) {
    gdk_error_trap_pop();
    return 0;
  }
  for (unsigned int i = 0; i < n && !found; ++i) {
    char *name = nullptr;
    XWindowAttributes attrs;
    // The name must match exactly and the window be viewable; a width or height of 0 accepts any.
    // Calls here wait for the server's reply, so an error from a vanished window arrives while the
    // trap is set.
    if (XFetchName(dpy, children[i], &name) && name && title == name &&
        XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable &&
        (!width || attrs.width == width) && (!height || attrs.height == height))
      found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  gdk_error_trap_pop();
  return found;
}

XWindowId find_x_window(const std::string &title, int timeout_ms, int width, int height)
{
  Window found = 0;
  run_until([&] { return (found = find_once(title, width, height)) != 0; }, timeout_ms);
  return found;
}

std::string x_window_name(XWindowId window)
{
  char *name = nullptr;
  std::string text;
  gdk_error_trap_push();
  if (XFetchName(xdisplay(), window, &name) && name) text = name;
  if (name) XFree(name);
  gdk_error_trap_pop();
  return text;
}

std::pair<int, int> x_window_origin(XWindowId window)
{
  Display *dpy = xdisplay();
  int x = 0, y = 0;
  Window child;
  gdk_error_trap_push();
  // The window's own corner, 0,0, is translated to the root, so the result holds even when the
  // window sits in a frame.
  XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  gdk_error_trap_pop();
  return {x, y};
}

bool xdotool(const std::string &args)
{
  std::string cmd = "xdotool " + args;
  return system(cmd.c_str()) == 0;
}

void send_wm_delete(XWindowId window)
{
  Display *dpy = xdisplay();
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, window, False, NoEventMask, &event);
  XFlush(dpy);
}

bool x_window_answers(XWindowId window, int timeout_ms)
{
  /* a connection of its own: the answer goes to the root window, and the
     test's own toolkit connection must not see it */
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  Window root = DefaultRootWindow(dpy);
  // Clients answer a ping by sending it back to the root window, where this mask lets it be seen.
  XSelectInput(dpy, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
  // 31 bits keep the stamp positive and unchanged in a 32-bit event field, so that the answer
  // compares equal.
  const long stamp = long(g_get_monotonic_time() & 0x7fffffff);
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(ping);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = long(window);
  XSendEvent(dpy, window, False, NoEventMask, &event);
  XFlush(dpy);
  bool answered = false;
  const gint64 end = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
  while (!answered && g_get_monotonic_time() < end) {
    // XNextEvent blocks on an empty queue, so XPending is asked first and the timeout holds. Other
    // events, such as windows being mapped, are read and dropped.
    while (!answered && XPending(dpy)) {
      XEvent reply;
      XNextEvent(dpy, &reply);
      answered = reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                 Atom(reply.xclient.data.l[0]) == ping && reply.xclient.data.l[1] == stamp &&
                 Window(reply.xclient.data.l[2]) == window;
    }
    if (!answered) g_usleep(10 * 1000);
  }
  XCloseDisplay(dpy);
  return answered;
}

void keys(XWindowId window, const std::string &keys, int delay_ms)
{
  xdotool("windowfocus --sync " + std::to_string(window));
  xdotool("key --delay " + std::to_string(delay_ms) + " " + keys);
}

void type_text(XWindowId window, const std::string &text, int delay_ms)
{
  xdotool("windowfocus --sync " + std::to_string(window));
  // text stands between single quotes in the shell and so must hold none itself.
  xdotool("type --delay " + std::to_string(delay_ms) + " '" + text + "'");
}

bool title_becomes(XWindowId window, const std::string &title, int timeout_ms)
{
  return run_until([&] { return x_window_name(window) == title; }, timeout_ms);
}

bool choose_method(XWindowId main, bool method_one, int timeout_ms)
{
  keys(main, "alt+f Return");
  XWindowId window = find_x_window("New", timeout_ms);
  if (window == 0) return false;
  /* the chosen button, then past Cancel to OK */
  keys(window, method_one ? "Tab Tab space" : "Down Tab Tab space");
  return run_until([&] { return find_x_window("New", 0) == 0; }, timeout_ms);
}

bool open_next_theme(XWindowId main, int timeout_ms)
{
  keys(main, "alt+f Down Return");
  XWindowId dialog = find_x_window("Open", timeout_ms);
  if (dialog == 0) return false;
  /* the dialog shows once its list is filled, and the context list follows
     the theme's row at once: the keys need no pause */
  keys(dialog, "Down Tab Down Tab Tab space");
  return run_until([&] { return find_x_window("Open", 0) == 0; }, timeout_ms);
}

std::string output_of(const std::string &command)
{
  std::string out;
  FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  // The shell's status is that of the last command in a pipeline; when it is not 0, output already
  // read is dropped.
  return pclose(pipe) == 0 ? out : std::string();
}

XWindowId client_window(const std::string &title, int timeout_ms)
{
  XWindowId found = 0;
  run_until(
      [&] {
        // title goes into a pattern, so characters such as . or ( act as operators there. No match
        // prints nothing, which strtoul turns into 0, and the search goes on.
        found = strtoul(
            output_of("xdotool search --onlyvisible --name '^" + title + "$' | head -1").c_str(),
            nullptr, 10);
        return found != 0;
      },
      timeout_ms);
  return found;
}

namespace {

bool window_manager_runs()
{
  return output_of("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
}

}  // namespace

std::string WindowManager::unavailable()
{
  GCharPtr openbox(g_find_program_in_path("openbox"));
  if (!openbox) return "openbox is not installed (tools/packages-test.txt lists it)";
  if (window_manager_runs()) return "another window manager runs on this display";
  return "";
}

WindowManager::WindowManager()
{
  gchar *argv[] = {const_cast<gchar *>("openbox"), const_cast<gchar *>("--sm-disable"), nullptr};
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv, nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                 G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &pid, nullptr))
    return;
  // Kept before the wait, so that the destructor ends openbox even if it never takes over the
  // display.
  pid_ = pid;
  // running_ turns true only once the manager's property is on the root window, at most about 10
  // seconds later.
  running_ = run_until(window_manager_runs, 10000);
}

WindowManager::~WindowManager()
{
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // G_SPAWN_DO_NOT_REAP_CHILD above leaves the collecting to this call, which waits without a
  // limit.
  waitpid(pid_, nullptr, 0);
}
