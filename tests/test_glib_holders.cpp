/* The small holders of what GLib hands out. */
#include <gtest/gtest.h>

#include "util/glib_holders.h"

namespace {

gboolean succeed(GError **) { return TRUE; }
gboolean fail(GError **error)
{
  g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_NOENT, "the second call failed");
  return FALSE;
}

TEST(OutPtrTest, TheErrorOfTheSecondCallOfOneExpressionIsKept)
{
  // The two calls share one condition, so what out_ptr makes for them lives until the condition
  // ends and is destroyed in reverse order. The first call, which set no error, is thus finished
  // last and must not wipe the error of the second.
  GErrorPtr error;
  if (!succeed(out_ptr(error)) || !fail(out_ptr(error))) {
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->message, "the second call failed");
  } else {
    ADD_FAILURE() << "the second call did not fail";
  }
}

TEST(OutPtrTest, AHolderTakesWhatTheCallHandsOut)
{
  GCharPtr text;
  ASSERT_TRUE(g_file_get_contents("/proc/self/comm", out_ptr(text), nullptr, nullptr));
  EXPECT_TRUE(text);
}

}  // namespace
