/* The worker pool: works off the main thread, their results on it, and what
   cancelling and destroying a batch promise; and the block that keeps the
   pixels of a load's pictures. */
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "app/glib_holders.h"
#include "support.h"
#include "work/pixel_block.h"
#include "work/pool.h"

namespace {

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
            g_usleep(2000);
            std::lock_guard<std::mutex> lock(mutex);
            workers.insert(std::this_thread::get_id());
          },
          [&, i] {
            ++dones[i];
            if (!on_main_thread()) ++dones_off_main;
          });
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

/* A picture of width x height whose every byte tells where it is, with rows
   longer than they need to be when padded. */
GdkPixbuf *numbered_picture(int width, int height, bool alpha, int padding)
{
  const int channels = alpha ? 4 : 3, stride = width * channels + padding;
  guchar *pixels = static_cast<guchar *>(g_malloc0(size_t(stride) * height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * channels; ++x) pixels[y * stride + x] = guchar(31 * y + 7 * x + 1);
  return gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, alpha, 8, width, height, stride,
                                  [](guchar *data, gpointer) { g_free(data); }, nullptr);
}

bool same_picture(GdkPixbuf *a, GdkPixbuf *b)
{
  if (gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
      gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) ||
      gdk_pixbuf_get_has_alpha(a) != gdk_pixbuf_get_has_alpha(b))
    return false;
  const size_t row = size_t(gdk_pixbuf_get_width(a)) * gdk_pixbuf_get_n_channels(a);
  for (int y = 0; y < gdk_pixbuf_get_height(a); ++y)
    if (memcmp(gdk_pixbuf_read_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
               gdk_pixbuf_read_pixels(b) + y * gdk_pixbuf_get_rowstride(b), row) != 0)
      return false;
  return true;
}

/* Copies keep every pixel whatever the shape, made on several threads at
   once, and outlive the block's creator; a picture past the block's room
   stays as it is. */
TEST(PixelBlockTest, CopiesKeepTheirPixelsAndOutliveTheLoad)
{
  struct Shape {
    int width, height;
    bool alpha;
    int padding;
  } shapes[] = {{48, 48, true, 0}, {47, 13, false, 0}, {1, 1, true, 0},
                {5, 48, false, 3}, {48, 1, true, 8},   {33, 33, false, 1}};
  const int each = 40;
  PixelBlockPtr block(PixelBlock::create(std::size(shapes) * each, 48));
  ASSERT_TRUE(block);
  std::vector<GObjectPtr<GdkPixbuf>> originals, copies(std::size(shapes) * each);
  for (size_t i = 0; i < copies.size(); ++i) {
    const Shape &shape = shapes[i % std::size(shapes)];
    originals.emplace_back(numbered_picture(shape.width, shape.height, shape.alpha, shape.padding));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = size_t(t); i < copies.size(); i += 4)
        copies[i].reset(block->adopt(originals[i].get()));
    });
  for (std::thread &thread : threads) thread.join();
  block.reset();
  originals.resize(0);
  for (size_t i = 0; i < copies.size(); ++i) {
    const Shape &shape = shapes[i % std::size(shapes)];
    GObjectPtr<GdkPixbuf> again(
        numbered_picture(shape.width, shape.height, shape.alpha, shape.padding));
    ASSERT_TRUE(same_picture(again.get(), copies[i].get())) << "picture " << i;
    EXPECT_NE(gdk_pixbuf_get_pixels(copies[i].get()), gdk_pixbuf_get_pixels(again.get()));
  }
  /* room for two of the largest: a third is not copied */
  PixelBlockPtr small(PixelBlock::create(2, 48));
  GObjectPtr<GdkPixbuf> largest(numbered_picture(48, 48, true, 0));
  GObjectPtr<GdkPixbuf> first(small->adopt(largest.get())), second(small->adopt(largest.get()));
  GObjectPtr<GdkPixbuf> third(small->adopt(largest.get()));
  EXPECT_NE(largest.get(), second.get());
  EXPECT_EQ(largest.get(), third.get());
  EXPECT_EQ(nullptr, PixelBlock::create(0, 48));
}

}  // namespace
