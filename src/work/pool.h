/* Work off the main thread: a job runs on a worker, its result is delivered
   on the main thread.  Only the main thread touches widgets and the model. */
#ifndef IKONEL_WORK_POOL_H
#define IKONEL_WORK_POOL_H

#include <glib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

/* A set of jobs that belong together (one load, one save).  Each job's work
   runs on one of a pool of threads sized to the cores; its done then runs on
   the main thread from the main loop, in the order the works finished.
   Cancelling, or destroying the batch, runs no further work and no further
   done; works already running are waited for by the destructor. */
class WorkBatch {
 public:
  WorkBatch();
  ~WorkBatch();
  WorkBatch(const WorkBatch &) = delete;
  WorkBatch &operator=(const WorkBatch &) = delete;

  void add(std::function<void()> work, std::function<void()> done);
  void cancel();
  bool cancelled() const;
  /* Jobs added whose done has not run yet (and will, unless cancelled). */
  int pending() const;
  /* Runs the main loop until every done has run or the batch is cancelled. */
  void wait();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

/* The number of worker threads. */
int worker_count(void);

/* At most limit works inside a Slot at once, for work that contends with
   itself when every worker does it (the picture loaders). */
class WorkLimit {
 public:
  explicit WorkLimit(int limit) : free_(limit) {}
  WorkLimit(const WorkLimit &) = delete;
  WorkLimit &operator=(const WorkLimit &) = delete;

  class Slot {
   public:
    explicit Slot(WorkLimit &limit);
    ~Slot();
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;

   private:
    WorkLimit &limit_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  int free_;
};

/* TRUE on the thread that runs the main loop. */
gboolean on_main_thread(void);
/* Debug builds abort when the model or a widget is touched off the main thread. */
#define IKONEL_ASSERT_MAIN_THREAD() g_assert(on_main_thread())

#endif
