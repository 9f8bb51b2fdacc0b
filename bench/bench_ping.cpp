/* How long a running program leaves its window unanswered: pings a window
   every 10 ms (as a window manager pings to find frozen windows) and prints
   the longest time a ping waited for its answer.

   bench_ping TITLE [SECONDS]
       the window whose name contains TITLE; prints each second and at the
       end (when the window goes, or SECONDS passed)
   bench_ping --control WINDOW-ID
       for another program that measures parts of its own run: reads lines
       on standard input, "reset" starts a new measurement and "report"
       prints the longest wait since, in milliseconds; ends at end of input */
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "window_probe.h"

namespace {

int control(Display *display, Window window)
{
  WindowProbe probe(display, window);
  std::string line;
  for (;;) {
    probe.poll(0.002);
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    while (poll(&input, 1, 0) > 0) {
      char c;
      if (read(STDIN_FILENO, &c, 1) != 1) return 0;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line == "reset") probe.reset();
      if (line == "report") {
        printf("%.1f\n", probe.longest_unanswered() * 1000);
        fflush(stdout);
      }
      line.clear();
    }
  }
}

}  // namespace

int main(int argc, char *argv[])
{
  if (argc < 2) {
    fprintf(stderr, "usage: %s TITLE [SECONDS] | --control WINDOW-ID\n", argv[0]);
    return 2;
  }
  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  if (strcmp(argv[1], "--control") == 0 && argc > 2)
    return control(display, Window(strtoul(argv[2], nullptr, 0)));

  const double seconds = argc > 2 ? atof(argv[2]) : 1e9;
  Window window = find_named_window(display, argv[1], 30, false);
  if (!window) {
    fprintf(stderr, "no window named '%s'\n", argv[1]);
    return 1;
  }
  WindowProbe probe(display, window);
  const double start = monotonic_seconds();
  double longest = 0, report = start + 1;
  bool gone = false;
  while (!gone && monotonic_seconds() - start < seconds) {
    probe.poll(0.005);
    if (monotonic_seconds() >= report) {
      gone = window_name(display, window).empty();
      if (!gone) longest = std::max(longest, probe.longest_unanswered());
      printf("%6.1f s  longest unanswered ping %4.0f ms  (%d answered)\n",
             monotonic_seconds() - start, longest * 1000, probe.pings_answered());
      fflush(stdout);
      report += 1;
    }
  }
  printf("longest unanswered ping: %.0f ms over %.1f s\n", longest * 1000,
         monotonic_seconds() - start);
  return 0;
}
