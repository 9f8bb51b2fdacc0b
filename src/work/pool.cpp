/* The worker pool behind WorkBatch. */
#include "work/pool.h"

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

struct WorkBatch::Shared {
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0; /* works on a worker right now */
  int pending = 0; /* jobs whose done has not run; main thread only */
};

namespace {

GThread *main_thread = g_thread_self();

struct Job {
  std::shared_ptr<WorkBatch::Shared> shared;
  std::function<void()> work;
  std::function<void()> done;
};

gboolean deliver(gpointer data)
{
  std::unique_ptr<Job> job(static_cast<Job *>(data));
  if (!job->shared->cancelled) {
    job->shared->pending--;
    job->done();
  }
  return G_SOURCE_REMOVE;
}

void run_job(gpointer data, gpointer)
{
  /* workers yield to the main thread when the cores are all busy, so that
     the window goes on answering */
  static thread_local bool batch = [] {
    struct sched_param param = {};
    return sched_setscheduler(0, SCHED_BATCH, &param) == 0;
  }();
  (void)batch;
  Job *job = static_cast<Job *>(data);
  auto shared = job->shared;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->running++;
  }
  if (!shared->cancelled) job->work();
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->running--;
  }
  shared->idle.notify_all();
  /* below redrawing and layout, so that the window shows progress between results */
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, deliver, job, nullptr);
}

GThreadPool *pool()
{
  static GThreadPool *threads = g_thread_pool_new(run_job, nullptr, worker_count(), FALSE, nullptr);
  return threads;
}

}  // namespace

int worker_count(void)
{
  static const int count = MAX(1, int(g_get_num_processors()));
  return count;
}

gboolean on_main_thread(void)
{
  return g_thread_self() == main_thread;
}

WorkBatch::WorkBatch() : shared_(std::make_shared<Shared>()) {}

WorkBatch::~WorkBatch()
{
  cancel();
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->idle.wait(lock, [&] { return shared_->running == 0; });
}

void WorkBatch::add(std::function<void()> work, std::function<void()> done)
{
  shared_->pending++;
  g_thread_pool_push(pool(), new Job{shared_, std::move(work), std::move(done)}, nullptr);
}

void WorkBatch::cancel()
{
  shared_->cancelled = true;
}

bool WorkBatch::cancelled() const
{
  return shared_->cancelled;
}

int WorkBatch::pending() const
{
  return shared_->cancelled ? 0 : shared_->pending;
}

void WorkBatch::wait()
{
  while (pending() > 0) g_main_context_iteration(nullptr, TRUE);
}

WorkLimit::Slot::Slot(WorkLimit &limit) : limit_(limit)
{
  std::unique_lock<std::mutex> lock(limit_.mutex_);
  limit_.freed_.wait(lock, [&] { return limit_.free_ > 0; });
  limit_.free_--;
}

WorkLimit::Slot::~Slot()
{
  {
    std::lock_guard<std::mutex> lock(limit_.mutex_);
    limit_.free_++;
  }
  limit_.freed_.notify_one();
}
