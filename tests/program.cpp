/* Starting the real ikonel binary and finding its windows on the X server. */
#include "support.h"
#include "program.h"

#include <gdk/gdkx.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "glib_holders.h"

Program::Program(const std::vector<std::string> &env)
{
  const char *binary = getenv("IKONEL_BINARY");
  GCharPtr dir(g_dir_make_tmp("ikonel-program-XXXXXX", nullptr));
  out_path_ = std::string(dir.get()) + "/stdout";
  err_path_ = std::string(dir.get()) + "/stderr";
  pid_ = fork();
  if (pid_ == 0) {
    if (!freopen(out_path_.c_str(), "w", stdout) || !freopen(err_path_.c_str(), "w", stderr))
      _exit(126);
    for (const std::string &e : env)
      putenv(strdup(e.c_str()));
    execl(binary ? binary : "ikonel", "ikonel", static_cast<char *>(nullptr));
    _exit(127);
  }
}

Program::~Program()
{
  if (running()) {
    kill(pid_, SIGKILL);
    wait_exit(5000);
  }
}

bool Program::running()
{
  if (pid_ <= 0 || status_ != -1)
    return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

int Program::wait_exit(int timeout_ms)
{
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

static Window find_once(const std::string &title)
{
  Display *dpy = xdisplay();
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  XSync(dpy, False);
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
    return 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    char *name = nullptr;
    XWindowAttributes attrs;
    if (XFetchName(dpy, children[i], &name) && name && title == name &&
        XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable)
      found = children[i];
    if (name)
      XFree(name);
  }
  if (children)
    XFree(children);
  return found;
}

XWindowId find_x_window(const std::string &title, int timeout_ms)
{
  Window found = 0;
  run_until([&] { return (found = find_once(title)) != 0; }, timeout_ms);
  return found;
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
