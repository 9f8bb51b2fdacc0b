/* Decoder children: a picture decoded in a child is the one the workers
   decode, its reason when it does not load the same; a child that goes, or a
   program that is no decoder, is not used; no child outlives its owner. */
#include <errno.h>
#include <glib/gstdio.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "hostile.h"
#include "io/safe_read.h"
#include "support.h"
#include "util/glib_holders.h"
#include "work/decoders.h"

namespace {

// Turns a picture into one string, its size, alpha flag and pixel bytes, so that a single
// comparison covers them all. A null picture gives "none", so two decodes that both failed compare
// equal.
std::string pixels_and_form(GdkPixbuf *pixbuf)
{
  if (!pixbuf) return "none";
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int row = width * gdk_pixbuf_get_n_channels(pixbuf);
  std::string out = std::to_string(width) + "x" + std::to_string(height) + " alpha " +
                    std::to_string(gdk_pixbuf_get_has_alpha(pixbuf)) + ":";
  // Copied row by row because a row may be padded: 30 RGB pixels take 90 bytes, while the
  // rowstride may be 92. Padding bytes have no set value and could make equal pictures differ.
  for (int y = 0; y < height; ++y)
    out.append(reinterpret_cast<const char *>(gdk_pixbuf_read_pixels(pixbuf)) +
                   y * gdk_pixbuf_get_rowstride(pixbuf),
               row);
  return out;
}

bool no_child_left()
{
  // waitpid gives 0 while a child still runs and a pid for one that ended unreaped; only ECHILD
  // means there is none at all. A zombie therefore counts as left over.
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

const char *program()
{
  const char *binary = g_getenv("IKONEL_BINARY");
  return binary ? binary : "";
}

class DecodersTest : public LogCheckedTest {};

TEST_F(DecodersTest, AChildGivesWhatTheWorkersGive)
{
  ASSERT_TRUE(g_file_test(program(), G_FILE_TEST_IS_EXECUTABLE)) << "IKONEL_BINARY";
  TempDir dir;
  dir.png("square.png", 48, 48, 0x2040a0ff);
  dir.png("wide.png", 120, 30, 0x80808080);
  dir.png("small.png", 16, 16, 0x00ff00ff);
  dir.svg("large.svg", 300, 200, "#00000080");
  dir.svg("exact.svg", 48, 48, "#884400");
  dir.write_file("damaged.svg", "<svg");
  dir.write_file("not-a-picture.png", "plain words");
  dir.write_file("empty.png", "");
  hostile::declared_huge_png(dir.path("huge.png"));
  hostile::make_fifo(dir.path("a-fifo.png"));
  g_mkdir(dir.path("a-folder.svg").c_str(), 0755);
  const char *const names[] = {"square.png", "wide.png",    "small.png",         "large.svg",
                               "exact.svg",  "damaged.svg", "not-a-picture.png", "empty.png",
                               "huge.png",   "a-fifo.png",  "a-folder.svg",      "missing.png"};
  {
    Decoders decoders(program());
    decoders.start(2);
    Decoders::Lease child(decoders);
    ASSERT_TRUE(bool(child));
    for (const char *name : names) {
      SCOPED_TRACE(name);
      const std::string path = dir.path(name);
      GErrorPtr error;
      GObjectPtr<GdkPixbuf> own(load_picture(path.c_str(), 48, 48, out_ptr(error)));
      GdkPixbuf *raw = nullptr;
      std::string reason;
      ASSERT_TRUE(child.decode(path, 48, &raw, reason));
      GObjectPtr<GdkPixbuf> decoded(raw);
      EXPECT_EQ(pixels_and_form(own.get()), pixels_and_form(decoded.get()));
      /* as the workers say it, in the user's words */
      EXPECT_EQ(error ? picture_refusal(path.c_str(), error.get(), true) : "", reason);
    }
    /* the toolkit's own loading of these complains in this process; the child's is its own */
    take_logs();
  }
  EXPECT_TRUE(no_child_left());
}

TEST_F(DecodersTest, EachChildServesOneAtATimeAndOneThatGoesIsNotUsedAgain)
{
  TempDir dir;
  dir.png("a.png", 48, 48);
  const std::string path = dir.path("a.png");
  {
    Decoders decoders(program());
    decoders.start(2);
    // Two children for three leases: the third must come back empty instead of waiting.
    Decoders::Lease first(decoders), second(decoders), third(decoders);
    EXPECT_TRUE(bool(first));
    EXPECT_TRUE(bool(second));
    EXPECT_FALSE(bool(third)) << "both children are taken";
  }
  EXPECT_TRUE(no_child_left());
  /* a program that answers nothing, and one that cannot start */
  for (const char *other : {"/bin/true", "/nonexistent/decoder"}) {
    SCOPED_TRACE(other);
    {
      Decoders decoders(other);
      decoders.start(1);
      // The second round asks again after the only child has failed. The lease is not tested
      // first, so decode itself must return false whatever the lease holds.
      for (int round = 0; round < 2; ++round) {
        Decoders::Lease child(decoders);
        GdkPixbuf *raw = nullptr;
        std::string reason;
        EXPECT_FALSE(child.decode(path, 48, &raw, reason));
        EXPECT_EQ(nullptr, raw);
      }
    }
    EXPECT_TRUE(no_child_left());
  }
}

}  // namespace
