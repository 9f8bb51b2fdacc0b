/* Starting the real ikonel binary and finding its windows on the X server. */
#ifndef IKONEL_TESTS_PROGRAM_H
#define IKONEL_TESTS_PROGRAM_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

class TempDir;

/* The ikonel program in a process of its own, its standard output and error
   captured in files; killed when the object goes if it still runs. */
class Program {
 public:
  struct Options {
    /* NAME=value, added to the test's environment; a bare NAME removes it */
    std::vector<std::string> env;
    std::string cwd; /* the process's working folder, if set */
    /* When the tests run as root, run the program as this ordinary account
       (uid and gid), as a user meets it; it must be able to read X's cookie. */
    bool as_ordinary_user = false;
    std::vector<std::string> args;
    /* files its standard input is read from and its output goes to, in place
       of nothing and of the captured file (out() is then empty) */
    std::string stdin_file, stdout_file;
  };
  Program() : Program(Options{}) {}
  explicit Program(const Options &options);
  ~Program();
  Program(const Program &) = delete;
  Program &operator=(const Program &) = delete;

  /* Waits up to timeout_ms for the process to end; its exit status, or -1. */
  int wait_exit(int timeout_ms);
  bool running();
  std::string out() const;
  std::string err() const;

 private:
  std::unique_ptr<TempDir> files_; /* its output, and what it needs copied */
  pid_t pid_ = -1;
  int status_ = -1;
  std::string out_path_, err_path_;
};

/* The account that Program runs as when the tests run as root. */
constexpr unsigned ordinary_uid = 65534;
/* Hands a folder tree to that account when the tests run as root, so that the
   program can read and write it; links are changed, never followed. */
void give_to_ordinary_user(const std::string &path);

/* An X window id, kept free of Xlib's macros. */
using XWindowId = unsigned long;

/* A mapped top-level window of the X server whose name is title (and, when
   given, of that size), or 0 after the timeout. */
XWindowId find_x_window(const std::string &title, int timeout_ms = 10000, int width = 0,
                        int height = 0);
/* Its name, and its position on the screen. */
std::string x_window_name(XWindowId window);
std::pair<int, int> x_window_origin(XWindowId window);
/* Runs xdotool with the given arguments; true when it succeeded. */
bool xdotool(const std::string &args);
/* What a window manager sends when the user closes a window. */
void send_wm_delete(XWindowId window);
/* TRUE when the program that owns window answers a window manager's ping
   (_NET_WM_PING) within timeout_ms.  The toolkit answers from its main loop,
   nested loops included, so a program stuck inside a handler does not. */
bool x_window_answers(XWindowId window, int timeout_ms = 5000);

/* Driving the program as a user does, by keys.  There may be no window
   manager, so each window is given the focus first. */
void keys(XWindowId window, const std::string &keys, int delay_ms = 60);
void type_text(XWindowId window, const std::string &text, int delay_ms = 60);
bool title_becomes(XWindowId window, const std::string &title, int timeout_ms = 10000);
/* File > New in main, choosing Method One or Two: TRUE once the New window is
   gone, closed by its OK. */
bool choose_method(XWindowId main, bool method_one, int timeout_ms = 10000);
/* File > Open in main, then the theme below the one the list starts on, its
   first context, and OK: TRUE once the Open dialog is gone. */
bool open_next_theme(XWindowId main, int timeout_ms = 10000);

/* What a command printed; empty when it failed. */
std::string output_of(const std::string &command);
/* The first visible client window named exactly title, as a window manager lists it. */
XWindowId client_window(const std::string &title, int timeout_ms = 10000);

/* openbox on the test's X server for the length of a test. */
class WindowManager {
 public:
  /* Why there can be none here (openbox missing, another manager running), or "". */
  static std::string unavailable();
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager &) = delete;
  WindowManager &operator=(const WindowManager &) = delete;
  bool running() const { return running_; }

 private:
  pid_t pid_ = 0;
  bool running_ = false;
};

#endif
