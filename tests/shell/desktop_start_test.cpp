#include <gtest/gtest.h>

#include "shell/desktop_start.h"

namespace {

// When the desktop's shell did not start the program, this process starts it,
// unless the desktop belongs to another account: the program would run with the
// approving administrator's rights and profile in that user's session.
TEST(DesktopStartTest, TheWayToStartFollowsTheDesktopsAccount) {
  struct Case {
    int desktopStarted, otherAccount, way;
  } cases[] = {
      {1, 1, startedByDesktop},
      {1, 0, startedByDesktop},
      {0, 1, startLeftToUser},
      {0, 0, startDirectly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.desktopStarted << c.otherAccount);
    EXPECT_EQ(c.way, chooseStartWay(c.desktopStarted, c.otherAccount));
  }
  // Wine's desktop has no shell window: the same account, as far as anyone can tell.
  EXPECT_EQ(0, shellRunsAsAnotherAccount());
}

}  // namespace
