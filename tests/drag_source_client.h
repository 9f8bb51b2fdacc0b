/* The tests' drag source program (tests/helpers/drag_source.cpp), driven
   through its standard input and output. */
#ifndef IKONEL_TESTS_DRAG_SOURCE_CLIENT_H
#define IKONEL_TESTS_DRAG_SOURCE_CLIENT_H

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"
#include "util/glib_holders.h"

/* The drag source process, talked to through its standard input and output. */
class DragSource {
 public:
  DragSource(const std::string &mode, const std::vector<std::string> &items, int x, int y)
  {
    const char *dir = getenv("IKONEL_TEST_HELPERS");
    if (!dir) {
      ADD_FAILURE() << "IKONEL_TEST_HELPERS is not set";
      return;
    }
    std::vector<std::string> args = {std::string(dir) + "/drag_source", mode, std::to_string(x),
                                     std::to_string(y)};
    args.insert(args.end(), items.begin(), items.end());
    std::vector<gchar *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    gint out = -1;
    GErrorPtr error;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid_, &in_, &out, nullptr, out_ptr(error))) {
      ADD_FAILURE() << "cannot start the drag source: " << error->message;
      return;
    }
    running_ = true;
    g_child_watch_add(pid_, child_exited, this);
    output_ = g_io_channel_unix_new(out);
    g_io_channel_set_close_on_unref(output_, TRUE);
    watch_ = g_io_add_watch(output_, GIOCondition(G_IO_IN | G_IO_HUP), read_output, this);
  }

  ~DragSource()
  {
    if (in_ >= 0) close(in_);
    if (running_ && !run_until([this] { return !running_; }, 5000)) {
      ADD_FAILURE() << "the drag source did not end";
      kill(pid_, SIGKILL);
      run_until([this] { return !running_; }, 5000);
    }
    if (watch_) g_source_remove(watch_);
    if (output_) g_io_channel_unref(output_);
  }

  void send(const std::string &command)
  {
    std::string line = command + "\n";
    if (in_ < 0 || write(in_, line.data(), line.size()) != ssize_t(line.size()))
      ADD_FAILURE() << "cannot send " << command;
  }

  /* Waits for the first line that begins with prefix; "" on a timeout. */
  std::string wait_for(const std::string &prefix, int timeout_ms = 5000)
  {
    std::string found;
    run_until(
        [&] {
          for (const std::string &line : lines)
            if (line.compare(0, prefix.size(), prefix) == 0) {
              found = line;
              return true;
            }
          return false;
        },
        timeout_ms);
    if (found.empty())
      ADD_FAILURE() << "the drag source never said \"" << prefix << "\"; it said:\n"
                    << testing::PrintToString(lines);
    return found;
  }

  std::vector<std::string> lines_starting(const std::string &prefix) const
  {
    std::vector<std::string> out;
    for (const std::string &line : lines)
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }

  std::vector<std::string> lines;

 private:
  static void child_exited(GPid pid, gint, gpointer data)
  {
    g_spawn_close_pid(pid);
    static_cast<DragSource *>(data)->running_ = false;
  }

  static gboolean read_output(GIOChannel *channel, GIOCondition, gpointer data)
  {
    auto *self = static_cast<DragSource *>(data);
    gchar *line = nullptr;
    gsize end = 0;
    GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, &end, nullptr);
    if (status == G_IO_STATUS_NORMAL) {
      self->lines.emplace_back(line, end);
      g_free(line);
      return TRUE;
    }
    g_free(line);
    if (status == G_IO_STATUS_AGAIN) return TRUE;
    self->watch_ = 0;
    return FALSE;
  }

  GPid pid_ = 0;
  gint in_ = -1;
  bool running_ = false;
  GIOChannel *output_ = nullptr;
  guint watch_ = 0;
};

/* Drags from the source's window to the screen point (x, y) and lets go, as a
   hand would: press, a move past the drag threshold, a pause, a move onto the
   point and one pixel further, a pause, release.  Returns the drag-end line. */
std::string drag_to(DragSource &source, int x, int y);

#endif
