#include <gtest/gtest.h>

#include "startup/mode.h"

namespace {

TEST(ModeTest, FindSubstringNoCase) {
  struct Case {
    const char* text;
    const char* pattern;
    int position;
  } cases[] = {
      {"c:uninst.exe", "uninst", 3},
      {"anything", "", 1},
      {"", "", 1},
      {"uni", "uninst", 0},
      {"", "a", 0},
      {"UNINST", "uninst", 1},
      {"xxUnInStxx", "UNINST", 3},
      {"abcabd", "abd", 4},
      {"unins", "uninst", 0},
      {"ends with uninst", "uninst", 11},
      // Only A to Z fold: bytes outside ASCII letters compare exactly.
      {"\xC4\xE4", "\xE4\xE4", 0},
      {"[uninst]", "{UNINST}", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.position, findSubstringNoCase(c.text, c.pattern));
  }
}

TEST(ModeTest, TheWholePathChoosesTheMode) {
  struct Case {
    const char* path;
    int uninstaller;
  } cases[] = {
      {"C:\\Downloads\\INSTALL.EXE", 0},
      {"C:\\Program Files\\SampleCo\\UnInstall.exe", 1},
      {"C:\\Temp\\xUNINSTx.exe", 1},
      {"C:\\Uninstallers\\pack.exe", 1},
      {"C:\\Program Files\\SampleCo\\uninst.exe", 1},
      {"C:\\Setup\\Sample-Setup.exe", 0},
      {"C:\\unin\\st.exe", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.uninstaller, isUninstallerPath(c.path));
  }
}

}  // namespace
