#include <gtest/gtest.h>

#include "shell/desktop_start.h"

namespace {

// When the desktop's shell did not start the program, it is started directly only
// when that gives it no rights beyond the user's own programs: never from a token
// that a consent prompt elevated.
TEST(DesktopStartTest, TheWayToStartFollowsTheToken) {
  struct Case {
    int desktopStarted, elevatedByConsent, way;
  } cases[] = {
      {1, 1, startedByDesktop},
      {1, 0, startedByDesktop},
      {0, 1, startLeftToUser},
      {0, 0, startDirectly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.desktopStarted << c.elevatedByConsent);
    EXPECT_EQ(c.way, chooseStartWay(c.desktopStarted, c.elevatedByConsent));
  }
}

}  // namespace
