/* Pictures decoded in child processes of the program.  The SVG loader takes
   a lock of its process for the names of every element it reads and draws,
   so threads stop gaining past a few; processes of their own share no lock.
   A child reads a path, answers with the picture or the reason it did not
   load, and goes when its socket closes. */
#ifndef IKONEL_WORK_DECODERS_H
#define IKONEL_WORK_DECODERS_H

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/types.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/* The argument that makes the program a decoder child. */
#define DECODER_ARGUMENT "--decode-pictures"

/* The decoder child's main: answers requests on its standard input and
   output until they close. */
int run_decoder(void);

/* Decoder children of program.  Safe to use from several threads: each
   takes a child of its own, or none when all are taken.  The destructor
   ends every child. */
class Decoders {
 public:
  explicit Decoders(std::string program);
  /* Starts count more children; several threads may at once. */
  void start(int count);
  ~Decoders();
  Decoders(const Decoders &) = delete;
  Decoders &operator=(const Decoders &) = delete;

  struct Child;
  /* A child taken for a while; empty when none was free. */
  class Lease {
   public:
    explicit Lease(Decoders &decoders);
    ~Lease();
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    explicit operator bool() const { return child_ != nullptr; }

    /* Asks for the picture at path scaled to fit side by side; FALSE when
       the child cannot take it.  A child may be asked for the next picture
       before it answers for the last. */
    bool ask(const std::string &path, int side);
    /* The answer to the earliest question not answered yet: the picture as
       load_picture gives it, or nullptr and the reason it did not load.
       FALSE when the child did not answer (it is not used again); the
       caller then decodes the pictures asked for itself. */
    bool answer(GdkPixbuf **picture, std::string &error);
    /* ask, then answer. */
    bool decode(const std::string &path, int side, GdkPixbuf **picture, std::string &error);

   private:
    void give_up();

    Decoders &decoders_;
    Child *child_;
    std::deque<int> asked_; /* the sides of the questions not answered yet */
  };

 private:
  const std::string program_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Child>> children_;
  std::vector<Child *> free_;
};

#endif
