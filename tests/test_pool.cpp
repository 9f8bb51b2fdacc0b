/* The worker pool: works off the main thread, their results on it, and what
   cancelling and destroying a batch promise. */
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "support.h"
#include "work/pool.h"

namespace {

// Queues works and their dones through WorkBatch and counts both from the main thread. The first
// test lets a batch finish; the second cancels or destroys one midway and then gives stray dones
// time to show up. The counters of dones need no lock as long as dones stay on the main thread.
class PoolTest : public LogCheckedTest {};

TEST_F(PoolTest, WorksRunOnWorkersAndEachDoneOnceOnTheMainThread)
{
  const int jobs = 64;
  std::mutex mutex;
  std::set<std::thread::id> workers;
  std::atomic<int> works_off_main{0};
  std::vector<int> dones(jobs, 0);
  int dones_off_main = 0;
  {
    WorkBatch batch;
    for (int i = 0; i < jobs; ++i)
      batch.add(
          [&] {
            if (!on_main_thread()) ++works_off_main;
            // The sleep keeps a worker busy, so that one fast worker cannot drain the queue before
            // the others take a work.
            g_usleep(2000);
            std::lock_guard<std::mutex> lock(mutex);
            workers.insert(std::this_thread::get_id());
          },
          [&, i] {
            ++dones[i];
            if (!on_main_thread()) ++dones_off_main;
          });
    // Still all 64, even if some works have ended: a done needs the main thread, which has not
    // waited yet.
    EXPECT_EQ(jobs, batch.pending());
    batch.wait();
    EXPECT_EQ(0, batch.pending());
  }
  EXPECT_EQ(jobs, works_off_main.load());
  EXPECT_EQ(0, dones_off_main);
  EXPECT_EQ(std::vector<int>(jobs, 1), dones);
  if (worker_count() > 1) {
    EXPECT_GT(workers.size(), 1u) << "the works ran side by side";
  }
}

TEST_F(PoolTest, ACancelledOrDestroyedBatchRunsNoFurtherDone)
{
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
    // Each work holds a share of the counter, so a work still running after a cancel has something
    // valid to count in.
    auto finished = std::make_shared<std::atomic<int>>(0);
    int dones = 0;
    auto batch = std::make_unique<WorkBatch>();
    for (int i = 0; i < 4 * worker_count(); ++i)
      batch->add(
          [finished] {
            g_usleep(20000);
            ++*finished;
          },
          [&] { ++dones; });
    g_usleep(5000); /* the first works are running now */
    // Counts ended works, not begun ones. With 4 workers 16 works are queued, and destroying may
    // add at most the 4 in progress.
    const int started_before = finished->load();
    if (destroy) {
      batch.reset();
      /* the works that were running have ended, none began after */
      EXPECT_LE(finished->load(), started_before + worker_count());
      const int after_destroy = finished->load();
      run_until([] { return false; }, 100);
      EXPECT_EQ(after_destroy, finished->load());
    } else {
      batch->cancel();
      EXPECT_TRUE(batch->cancelled());
      EXPECT_EQ(0, batch->pending());
      batch->wait();
    }
    run_until([] { return false; }, 100);
    EXPECT_EQ(0, dones);
    batch.reset();
  }
}

}  // namespace
