/* The lock that one save of a theme holds, so that two saves of it (two
   windows, a window and the command line, a --reapply) never mix their
   files.  It is an abstract local socket named for the user and the folder
   written: nothing is written anywhere, and it goes with the process that
   holds it, however that ends. */
#ifndef IKONEL_IO_SAVE_LOCK_H
#define IKONEL_IO_SAVE_LOCK_H

#include <memory>
#include <string>

class SaveLock {
 public:
  /* The lock of the theme (or save folder) at folder; any path of it names
     the same lock.  wait_ms > 0 waits that long for another save to end,
     calling waiting() once when it starts to wait.  nullptr, with the one
     sentence in refusal, when another save holds it. */
  static std::unique_ptr<SaveLock> take(const std::string &folder, int wait_ms,
                                        std::string &refusal, void (*waiting)() = nullptr);
  ~SaveLock();
  SaveLock(const SaveLock &) = delete;
  SaveLock &operator=(const SaveLock &) = delete;

 private:
  explicit SaveLock(int fd) : fd_(fd) {}
  int fd_;
};

#endif
