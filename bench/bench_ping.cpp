/* How long a running program leaves its window unanswered: pings the window
   named TITLE every 10 ms (as a window manager pings to find frozen windows)
   and prints, each second and at the end, the longest time a ping waited.

   bench_ping TITLE [SECONDS]   (until the window goes, or SECONDS passed;
   run it beside the program, e.g. while it loads or saves) */
#include <cstdio>
#include <cstdlib>

#include "window_probe.h"

int main(int argc, char *argv[])
{
  if (argc < 2) {
    fprintf(stderr, "usage: %s TITLE [SECONDS]\n", argv[0]);
    return 2;
  }
  const double seconds = argc > 2 ? atof(argv[2]) : 1e9;
  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  Window window = find_named_window(display, argv[1], 30);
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
    longest = std::max(longest, probe.longest_unanswered());
    if (monotonic_seconds() >= report) {
      gone = window_name(display, window).empty();
      printf("%6.1f s  longest unanswered ping %4.0f ms  (%d answered)\n",
             monotonic_seconds() - start, longest * 1000, probe.pings_answered());
      fflush(stdout);
      report += 1;
    }
  }
  printf("longest unanswered ping: %.0f ms over %.1f s\n", longest * 1000,
         monotonic_seconds() - start);
  XCloseDisplay(display);
  return 0;
}
