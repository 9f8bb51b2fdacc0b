/* Watching another program's window from outside. */
#include "window_probe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

// Measures how promptly another X client's window reacts. A WindowProbe sends pings from poll,
// queues each one with its send time, and settles them when the answers turn up among the X
// events, which also tell it about drawing and title changes. Those times rest on this one clock,
// so they can be compared with each other. PingProbeProcess instead runs bench_ping as a child and
// talks to it in lines over two pipes, so that a program busy with its own work can still be
// timed.
double monotonic_seconds(void)
{
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

namespace {

// Xlib's default handler ends the program on an error; returning here lets it go on.
int ignore_errors(Display *, XErrorEvent *)
{
  return 0;
}

// Looks only at direct children of the root window, bottom of the stack first, so the lowest
// viewable match wins.
Window find_once(Display *display, const std::string &title, bool exact)
{
  Window root, parent, *children = nullptr, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    const std::string name = window_name(display, children[i]);
    if ((exact ? name == title : name.find(title) != std::string::npos) &&
        XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

std::string window_name(Display *display, Window window)
{
  /* a window may go away while it is looked at */
  XErrorHandler former = XSetErrorHandler(ignore_errors);
  char *name = nullptr;
  std::string text;
  if (XFetchName(display, window, &name) && name) text = name;
  if (name) XFree(name);
  // Errors arrive late: the sync brings them in while the ignoring handler is still set.
  XSync(display, False);
  XSetErrorHandler(former);
  return text;
}

// Searches at least once, even with a timeout of 0, then again every 20 ms.
Window find_named_window(Display *display, const std::string &title, double timeout, bool exact)
{
  const double end = monotonic_seconds() + timeout;
  for (;;) {
    Window found = find_once(display, title, exact);
    if (found || monotonic_seconds() > end) return found;
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

WindowProbe::WindowProbe(Display *display, Window window, double interval)
    : display_(display),
      window_(window),
      interval_(interval),
      protocols_(XInternAtom(display, "WM_PROTOCOLS", False)),
      ping_(XInternAtom(display, "_NET_WM_PING", False)),
      net_name_(XInternAtom(display, "_NET_WM_NAME", False)),
      name_(XA_WM_NAME)
{
  /* answers to pings go to the root window, for the window manager */
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSelectInput(display, window, PropertyChangeMask);
  int error_base = 0;
  // Without the extension damage_ stays 0 and last_drawn() stays 0. Raw rectangles report every
  // drawing without the damage having to be subtracted first.
  if (XDamageQueryExtension(display, &damage_event_, &error_base))
    damage_ = XDamageCreate(display, window, XDamageReportRawRectangles);
  XSync(display, False);
}

WindowProbe::~WindowProbe()
{
  XErrorHandler former = XSetErrorHandler(ignore_errors);
  if (damage_) XDamageDestroy(display_, damage_);
  XSync(display_, False);
  XSetErrorHandler(former);
}

void WindowProbe::reset()
{
  // Events already queued belong to the old measurement, so they are read before the fields are
  // cleared. Serials go on counting: a late answer to ping 7 finds 8 at the front of the queue and
  // settles nothing.
  read_events();
  waiting_.clear();
  longest_ = last_drawn_ = last_titled_ = 0;
  answered_ = 0;
}

double WindowProbe::longest_unanswered() const
{
  double longest = longest_;
  // The front is the oldest ping, so no other has waited longer. With 0.03 s as the longest
  // answered and the front sent 0.2 s ago, the result is 0.2.
  if (!waiting_.empty()) longest = std::max(longest, monotonic_seconds() - waiting_.front().second);
  return longest;
}

void WindowProbe::send_ping()
{
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = protocols_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(ping_);
  /* the timestamp field carries a serial: the program sends it back as it came */
  event.xclient.data.l[1] = next_serial_;
  event.xclient.data.l[2] = long(window_);
  // With an empty event mask the server sends the event to the client that created the window.
  XSendEvent(display_, window_, False, NoEventMask, &event);
  XFlush(display_);
  last_sent_ = monotonic_seconds();
  waiting_.emplace_back(next_serial_++, last_sent_);
}

void WindowProbe::read_events()
{
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    // This is the time of reading, not of the event itself, so the precision depends on how often
    // poll runs.
    const double now = monotonic_seconds();
    if (event.type == ClientMessage && event.xclient.message_type == protocols_ &&
        Atom(event.xclient.data.l[0]) == ping_ && Window(event.xclient.data.l[2]) == window_) {
      const long serial = event.xclient.data.l[1];
      // An answer also settles the older pings: serial 5 takes 3, 4 and 5 off the queue, each with
      // its own wait.
      while (!waiting_.empty() && waiting_.front().first <= serial) {
        longest_ = std::max(longest_, now - waiting_.front().second);
        waiting_.pop_front();
        ++answered_;
      }
    } else if (damage_ && event.type == damage_event_ + XDamageNotify) {
      last_drawn_ = now;
    } else if (event.type == PropertyNotify && event.xproperty.window == window_ &&
               (event.xproperty.atom == name_ || event.xproperty.atom == net_name_)) {
      last_titled_ = now;
    }
  }
}

void WindowProbe::poll(double wait)
{
  const double now = monotonic_seconds();
  if (now - last_sent_ >= interval_) send_ping();
  // Xlib may already have events in its own queue, which select on the socket would not notice.
  read_events();
  // The sleep ends when the next ping is due: 4 ms after a ping, at an interval of 10 ms, at most
  // 6 ms are left.
  const double until_ping = std::max(0.0, last_sent_ + interval_ - monotonic_seconds());
  wait = std::min(wait, until_ping);
  if (wait <= 0) return;
  const int fd = ConnectionNumber(display_);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  // Splits the seconds: 1.25 becomes 1 s and 250000 µs.
  struct timeval timeout = {long(wait), long((wait - long(wait)) * 1e6)};
  select(fd + 1, &readable, nullptr, nullptr, &timeout);
  read_events();
}

bool WindowProbe::poll_until(const std::function<bool()> &done, double timeout)
{
  const double end = monotonic_seconds() + timeout;
  while (!done()) {
    if (monotonic_seconds() > end) return done();
    poll(0.005);
  }
  return true;
}

PingProbeProcess::PingProbeProcess(unsigned long window)
{
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  // On an early return the descriptors and pid_ keep their -1, and ask then answers -1.
  if (length <= 0) return;
  std::string program(self, size_t(length));
  program = program.substr(0, program.rfind('/') + 1) + "bench_ping";
  int to[2], from[2];
  if (pipe(to) != 0) return;
  if (pipe(from) != 0) {
    close(to[0]);
    close(to[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(to[0], STDIN_FILENO);
    dup2(from[1], STDOUT_FILENO);
    // The child must not keep to[1], or its standard input would never reach its end.
    for (int fd : {to[0], to[1], from[0], from[1]}) close(fd);
    const std::string id = std::to_string(window);
    execl(program.c_str(), "bench_ping", "--control", id.c_str(), nullptr);
    // Leaves without running the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  close(to[0]);
  // With the parent's copy of the write end closed, read in ask sees the end of the pipe when the
  // child is gone.
  close(from[1]);
  to_ = to[1];
  from_ = from[0];
}

PingProbeProcess::~PingProbeProcess()
{
  if (to_ >= 0) close(to_);
  if (from_ >= 0) close(from_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Reaps the child, which would otherwise remain as a zombie.
    waitpid(pid_, nullptr, 0);
  }
}

// Sends the command and a report request together, then blocks until one line comes back. For
// reset, that line shows the probe has got past the command. An end of the pipe before any
// character gives -1.
double PingProbeProcess::ask(const char *command)
{
  if (to_ < 0 || pid_ <= 0) return -1;
  std::string line = std::string(command) + "\nreport\n";
  if (write(to_, line.data(), line.size()) != ssize_t(line.size())) return -1;
  std::string answer;
  char c;
  while (read(from_, &c, 1) == 1 && c != '\n') answer += c;
  return answer.empty() ? -1 : atof(answer.c_str());
}

void PingProbeProcess::reset()
{
  ask("reset");
}

double PingProbeProcess::report()
{
  return ask("");
}
