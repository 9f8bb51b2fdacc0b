/* Starting the real ikonel binary and finding its windows on the X server. */
#ifndef IKONEL_TESTS_PROGRAM_H
#define IKONEL_TESTS_PROGRAM_H

#include <sys/types.h>

#include <string>
#include <vector>

/* The ikonel program in a process of its own, its standard output and error
   captured in files; killed when the object goes if it still runs. */
class Program {
 public:
  explicit Program(const std::vector<std::string> &env = {});
  ~Program();
  Program(const Program &) = delete;
  Program &operator=(const Program &) = delete;

  /* Waits up to timeout_ms for the process to end; its exit status, or -1. */
  int wait_exit(int timeout_ms);
  bool running();
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string out_path_, err_path_;
};

/* An X window id, kept free of Xlib's macros. */
using XWindowId = unsigned long;

/* A mapped top-level window of the X server whose name is title, or 0. */
XWindowId find_x_window(const std::string &title, int timeout_ms = 10000);
/* What a window manager sends when the user closes a window. */
void send_wm_delete(XWindowId window);

#endif
