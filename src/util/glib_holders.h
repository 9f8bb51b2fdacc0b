/* Small RAII holders for what GLib and GObject hand out. */
#ifndef IKONEL_GLIB_HOLDERS_H
#define IKONEL_GLIB_HOLDERS_H

#include <glib-object.h>
#include <unistd.h>

#include <memory>

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
struct GErrorDeleter {
  void operator()(GError *e) const { g_error_free(e); }
};
struct GDirDeleter {
  void operator()(GDir *d) const { g_dir_close(d); }
};
struct GStrvDeleter {
  void operator()(gchar **v) const { g_strfreev(v); }
};
struct GObjectDeleter {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct GTimerDeleter {
  void operator()(GTimer *t) const { g_timer_destroy(t); }
};
struct GKeyFileDeleter {
  void operator()(GKeyFile *k) const { g_key_file_free(k); }
};

using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GDirPtr = std::unique_ptr<GDir, GDirDeleter>;
using GStrvPtr = std::unique_ptr<gchar *, GStrvDeleter>;
using GTimerPtr = std::unique_ptr<GTimer, GTimerDeleter>;
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileDeleter>;

/* Owns one reference: adopt a new object, or ref_object() one that is only borrowed. */
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

template <typename T>
GObjectPtr<T> ref_object(T *object)
{
  return GObjectPtr<T>(object ? static_cast<T *>(g_object_ref(object)) : nullptr);
}

/* Lets a holder be passed where a T** out-parameter is asked for:
   g_file_get_contents(path, &text, &len, out_ptr(error)).  Only what the
   call handed out is taken: in a(out_ptr(e)) || b(out_ptr(e)) both adapters
   live until the end of the expression, and the one a had must not clear
   the error b set. */
template <typename Holder>
class OutPtr {
 public:
  explicit OutPtr(Holder &holder) : holder_(holder) {}
  ~OutPtr()
  {
    if (raw_) holder_.reset(raw_);
  }
  OutPtr(const OutPtr &) = delete;
  OutPtr &operator=(const OutPtr &) = delete;
  operator typename Holder::pointer *() { return &raw_; }

 private:
  Holder &holder_;
  typename Holder::pointer raw_ = nullptr;
};

template <typename Holder>
OutPtr<Holder> out_ptr(Holder &holder)
{
  return OutPtr<Holder>(holder);
}

/* Owns a file descriptor: closed when the holder goes. */
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int owned) : fd(owned) {}
  ~Fd()
  {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  void reset(int other)
  {
    if (fd >= 0) close(fd);
    fd = other;
  }
};

#endif
