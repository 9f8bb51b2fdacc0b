/* Watching another program's window from outside, as a desktop does: how long
   the program leaves a _NET_WM_PING unanswered (the window manager's test of
   a frozen window), and when it last drew into the window. */
#ifndef IKONEL_BENCH_WINDOW_PROBE_H
#define IKONEL_BENCH_WINDOW_PROBE_H

#include <X11/Xlib.h>

#include <deque>
#include <functional>
#include <string>

/* Seconds on the monotonic clock. */
double monotonic_seconds(void);

/* The mapped top-level window named title (or whose name contains it, when
   not exact), or 0 once timeout seconds passed. */
Window find_named_window(Display *display, const std::string &title, double timeout,
                         bool exact = true);
/* Its name now ("" when it is gone). */
std::string window_name(Display *display, Window window);

class WindowProbe {
 public:
  /* Pings every interval seconds from the first poll on. */
  WindowProbe(Display *display, Window window, double interval = 0.010);
  ~WindowProbe();
  WindowProbe(const WindowProbe &) = delete;
  WindowProbe &operator=(const WindowProbe &) = delete;

  /* Sends the pings that are due and reads what came back, waiting at most
     wait seconds for something to happen. */
  void poll(double wait);
  /* Polls until done() holds or timeout seconds passed; done()'s last value. */
  bool poll_until(const std::function<bool()> &done, double timeout);

  /* Starts a new measurement: the pings sent so far no longer count. */
  void reset();
  /* The longest a ping of this measurement waited for its answer, a ping
     still waiting included, in seconds. */
  double longest_unanswered() const;
  int pings_answered() const { return answered_; }
  /* When the program last drew into the window, and last set its title
     (monotonic seconds; 0 when it has not since reset). */
  double last_drawn() const { return last_drawn_; }
  double last_titled() const { return last_titled_; }

 private:
  void send_ping();
  void read_events();

  Display *display_;
  Window window_;
  double interval_;
  unsigned long damage_ = 0;
  int damage_event_ = 0;
  Atom protocols_, ping_, net_name_, name_;
  long next_serial_ = 1;
  /* pings on their way: serial and the time sent, oldest first */
  std::deque<std::pair<long, double>> waiting_;
  double last_sent_ = 0, longest_ = 0, last_drawn_ = 0, last_titled_ = 0;
  int answered_ = 0;
};

/* bench_ping --control, beside the program that measures its own window:
   the longest unanswered ping over each part of its run that it marks. */
class PingProbeProcess {
 public:
  /* Starts the probe (bench_ping, beside the running program) on window. */
  explicit PingProbeProcess(unsigned long window);
  ~PingProbeProcess();
  PingProbeProcess(const PingProbeProcess &) = delete;
  PingProbeProcess &operator=(const PingProbeProcess &) = delete;

  /* Starts a new measurement; returns once the probe has taken it. */
  void reset();
  /* The longest unanswered ping since reset, in milliseconds (-1 without a probe). */
  double report();

 private:
  double ask(const char *command);
  int pid_ = -1, to_ = -1, from_ = -1;
};

#endif
