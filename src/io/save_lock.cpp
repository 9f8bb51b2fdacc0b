/* The lock of one save of a theme. */
#include "io/save_lock.h"

#include <errno.h>
#include <glib.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "io/store_files.h"
#include "util/glib_holders.h"

namespace {

/* How often a waiting save looks again. */
constexpr int RETRY_MS = 100;

/* A socket bound to the lock's name, or -1 with errno (EADDRINUSE: it is held). */
int bind_lock(const std::string &name)
{
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  /* a leading NUL: the abstract namespace, no file */
  memcpy(address.sun_path + 1, name.data(), name.size());
  socklen_t length = socklen_t(offsetof(struct sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<struct sockaddr *>(&address), length) == 0) return fd;
  int saved_errno = errno;
  close(fd);
  errno = saved_errno;
  return -1;
}

}  // namespace

std::unique_ptr<SaveLock> SaveLock::take(const std::string &folder, int wait_ms,
                                         std::string &refusal, void (*waiting)())
{
  std::string real;
  if (!real_path(folder, real, nullptr)) real = folder;
  GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, real.c_str(), -1));
  const std::string name =
      "ikonel-save-" + std::to_string(getuid()) + "-" + std::string(digest.get()).substr(0, 32);
  GCharPtr shown(g_filename_display_name(folder.c_str()));
  for (int waited = 0;; waited += RETRY_MS) {
    int fd = bind_lock(name);
    if (fd >= 0) return std::unique_ptr<SaveLock>(new SaveLock(fd));
    if (errno != EADDRINUSE) {
      /* no local sockets here: a save goes on as it did before locks */
      return std::unique_ptr<SaveLock>(new SaveLock(-1));
    }
    if (waited >= wait_ms) break;
    if (waited == 0 && waiting) waiting();
    g_usleep(RETRY_MS * 1000);
  }
  refusal = std::string("Another save into ") + shown.get() +
            " is running (in another window or on the command line): try again when it ends.";
  return nullptr;
}

SaveLock::~SaveLock()
{
  if (fd_ >= 0) close(fd_);
}
