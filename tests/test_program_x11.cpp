/* The real ikonel binary on the X server. */
#include <gmock/gmock.h>

#include "program.h"
#include "support.h"

TEST(Program, ShowsItsWindowAndEndsOnTheWindowManagersClose)
{
  Program ikonel;
  XWindowId window = find_x_window("ikonel");
  ASSERT_NE(window, 0u) << ikonel.err();

  send_wm_delete(window);
  EXPECT_EQ(ikonel.wait_exit(10000), 0);
  EXPECT_EQ(ikonel.err(), "");
}
