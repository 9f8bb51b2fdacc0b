/* Decoder children: the program run with DECODER_ARGUMENT, over a socket. */
#include "work/decoders.h"

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "io/safe_read.h"
#include "util/glib_holders.h"

namespace {

/* No path a theme holds is longer; a longer request is no request of ours. */
constexpr guint32 PATH_LIMIT = 4096;
// Bytes of reason text in one answer: the child cuts its text to this and Lease::answer refuses
// more, so both ends must agree on it.
constexpr guint32 MESSAGE_LIMIT = 4096;

// Crosses the socket as raw bytes in the machine's own layout, which works because both ends are
// the same program.
struct Request {
  guint32 side;
  guint32 length; /* of the path that follows */
};

// With loaded 1, length is width * height * channels; with loaded 0 it counts the bytes of the
// reason.
struct Answer {
  guint32 loaded; /* 1: the pixels follow, tightly in rows; 0: the reason */
  guint32 width, height, alpha;
  guint32 length;
};

// A stream socket may hand over part of a message, so this loops until size bytes are in. End of
// file counts as failure, even before the first byte; size 0 succeeds without reading.
bool read_all(int fd, void *data, size_t size)
{
  char *at = static_cast<char *>(data);
  while (size > 0) {
    const ssize_t got = read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= size_t(got);
  }
  return true;
}

/* Never a SIGPIPE: a child that went is an answer that does not come. */
bool send_all(int fd, const void *data, size_t size)
{
  const char *at = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t put = send(fd, at, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    size -= size_t(put);
  }
  return true;
}

// For the child's side. Unlike send_all it does not hold back SIGPIPE, so a closed socket may end
// the child here instead of returning false.
bool write_all(int fd, const void *data, size_t size)
{
  const char *at = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t put = write(fd, at, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    size -= size_t(put);
  }
  return true;
}

// Sends the header, then the body it measures. A null pixbuf means a refusal, and only then is
// reason read.
bool answer(int fd, const GdkPixbuf *pixbuf, const char *reason)
{
  Answer head = {};
  std::string body;
  if (pixbuf) {
    head.loaded = 1;
    head.width = guint32(gdk_pixbuf_get_width(pixbuf));
    head.height = guint32(gdk_pixbuf_get_height(pixbuf));
    head.alpha = gdk_pixbuf_get_has_alpha(pixbuf) ? 1 : 0;
    const gsize row = gsize(head.width) * (head.alpha ? 4 : 3);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
    body.resize(row * head.height);
    // Rows are copied singly because a pixbuf may pad them: 5 pixels without alpha take 15 bytes,
    // while the stride may be 16.
    for (guint32 y = 0; y < head.height; ++y) memcpy(&body[y * row], pixels + y * stride, row);
  } else {
    body = std::string(reason).substr(0, MESSAGE_LIMIT);
  }
  head.length = guint32(body.size());
  return write_all(fd, &head, sizeof head) && write_all(fd, body.data(), body.size());
}

}  // namespace

int run_decoder(void)
{
  /* below the window that waits for the pictures */
  struct sched_param param = {};
  sched_setscheduler(0, SCHED_BATCH, &param);
  for (;;) {
    Request request;
    if (!read_all(STDIN_FILENO, &request, sizeof request)) return 0;
    if (request.length == 0 || request.length > PATH_LIMIT || request.side == 0 ||
        request.side > guint32(PICTURE_SIDE_LIMIT))
      return 1;
    std::string path(request.length, '\0');
    if (!read_all(STDIN_FILENO, &path[0], path.size())) return 1;
    GErrorPtr error;
    GObjectPtr<GdkPixbuf> pixbuf(
        load_picture(path.c_str(), int(request.side), int(request.side), out_ptr(error)));
    const GdkPixbuf *shown = pixbuf.get();
    /* the one form a picture is handed back in */
    if (shown && (gdk_pixbuf_get_bits_per_sample(shown) != 8 ||
                  gdk_pixbuf_get_n_channels(shown) != (gdk_pixbuf_get_has_alpha(shown) ? 4 : 3)))
      shown = nullptr;
    /* in the user's words, naming the file, as a worker says it */
    const std::string reason = error ? picture_refusal(path.c_str(), error.get(), true)
                                     : std::string("the picture could not be loaded");
    if (!answer(STDOUT_FILENO, shown, reason.c_str())) return 1;
  }
}

struct Decoders::Child {
  pid_t pid = 0;
  int fd = -1;
};

Decoders::Decoders(std::string program) : program_(std::move(program)) {}

// Stops at the first socket or spawn that fails and reports nothing; the children already started
// stay in use.
void Decoders::start(int count)
{
  const std::string &program = program_;
  /* spawned, not forked: a copy of the whole program for each child would
     take longer than the child's own start.  Only the socket goes with it;
     signals as a new program has them. */
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  // A spawned program inherits the calling thread's signal mask unless it is given one.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(DECODER_ARGUMENT),
                  nullptr};
  for (int i = 0; i < count; ++i) {
    int ends[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; the copies dup2 makes
    // in the child do not carry the flag.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) break;
    /* its standard input and output are both its end of the socket */
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Were this copy kept open, a child that died would never show as end of file, and read_all
    // would wait forever.
    close(ends[1]);
    if (failed) {
      close(ends[0]);
      break;
    }
    auto child = std::make_unique<Child>();
    child->pid = pid;
    child->fd = ends[0];
    // Held only for the lists, not during the spawn. free_ borrows pointers that children_ owns;
    // they stay valid as the vector grows.
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(child.get());
    children_.push_back(std::move(child));
  }
  posix_spawnattr_destroy(&attributes);
}

// Every Lease must be gone by now, since its destructor uses the mutex and free_. All children are
// killed before the first is waited for, so they end side by side.
Decoders::~Decoders()
{
  /* a child may be deep in a picture that takes long: it is not waited for */
  for (const std::unique_ptr<Child> &child : children_) {
    if (child->fd >= 0) close(child->fd);
    kill(child->pid, SIGKILL);
  }
  for (const std::unique_ptr<Child> &child : children_) {
    while (waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

Decoders::Lease::Lease(Decoders &decoders) : decoders_(decoders), child_(nullptr)
{
  std::lock_guard<std::mutex> lock(decoders_.mutex_);
  if (decoders_.free_.empty()) return;
  child_ = decoders_.free_.back();
  decoders_.free_.pop_back();
}

Decoders::Lease::~Lease()
{
  if (!child_) return;
  std::lock_guard<std::mutex> lock(decoders_.mutex_);
  decoders_.free_.push_back(child_);
}

// The closed fd makes later ask and answer calls return false. The Child itself stays in
// children_, so that its process is still reaped.
void Decoders::Lease::give_up()
{
  /* a child that went or talks nonsense is done with */
  if (child_->fd >= 0) close(child_->fd);
  child_->fd = -1;
  asked_.clear();
}

// Makes the same range checks as run_decoder, because a request that fails them there ends the
// child; refused here, it costs nothing.
bool Decoders::Lease::ask(const std::string &path, int side)
{
  if (!child_ || child_->fd < 0 || path.empty() || path.size() > PATH_LIMIT || side <= 0 ||
      side > PICTURE_SIDE_LIMIT)
    return false;
  const Request request = {guint32(side), guint32(path.size())};
  if (!send_all(child_->fd, &request, sizeof request) ||
      !send_all(child_->fd, path.data(), path.size())) {
    // Part of a request may have gone out, and the child would take whatever follows as the rest
    // of it.
    give_up();
    return false;
  }
  asked_.push_back(side);
  return true;
}

// True with a null picture means that error holds the reason; false leaves error untouched. The
// child works through requests in order, so the front of asked_ belongs to this answer. The caller
// owns the picture.
bool Decoders::Lease::answer(GdkPixbuf **picture, std::string &error)
{
  *picture = nullptr;
  if (!child_ || child_->fd < 0 || asked_.empty()) return false;
  const guint32 side = guint32(asked_.front());
  Answer head;
  bool sound = read_all(child_->fd, &head, sizeof head);
  /* what the child says is checked as any outside data */
  const guint32 channels = head.alpha ? 4 : 3;
  // For side 48, a 48 x 24 picture with alpha must announce 48 * 24 * 4 = 4608 bytes. A loaded
  // value other than 0 or 1 fails in the second branch.
  if (sound && head.loaded == 1)
    sound = head.alpha <= 1 && head.width >= 1 && head.height >= 1 && head.width <= side &&
            head.height <= side && head.length == head.width * head.height * channels;
  else if (sound)
    sound = head.loaded == 0 && head.length <= MESSAGE_LIMIT;
  // Sized only after length passed the checks, so a wild number cannot ask for a huge buffer.
  std::string body(sound ? head.length : 0, '\0');
  if (!sound || !read_all(child_->fd, &body[0], body.size())) {
    give_up();
    return false;
  }
  asked_.pop_front();
  if (head.loaded == 0) {
    error = body.empty() ? "the picture could not be loaded" : body;
    return true;
  }
  GdkPixbuf *pixbuf =
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, head.alpha == 1, 8, int(head.width), int(head.height));
  // The body has been read in full, so the stream is in step and the lease can go on.
  if (!pixbuf) {
    error = "there is no memory for the picture";
    return true;
  }
  const gsize row = gsize(head.width) * channels;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (guint32 y = 0; y < head.height; ++y) memcpy(pixels + y * stride, &body[y * row], row);
  *picture = pixbuf;
  return true;
}

// The answer is for path only if no earlier question is still open.
bool Decoders::Lease::decode(const std::string &path, int side, GdkPixbuf **picture,
                             std::string &error)
{
  *picture = nullptr;
  return ask(path, side) && answer(picture, error);
}
