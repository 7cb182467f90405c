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

// The file's own name chooses; folders do not, so that a setup saved in a folder
// whose name contains "uninst" installs instead of removing files there.
TEST(ModeTest, TheFileNameChoosesTheMode) {
  struct Case {
    const char* path;
    const char* uninstallerName;
    int uninstaller;
  } cases[] = {
      {"C:\\Downloads\\INSTALL.EXE", "uninst.exe", 0},
      {"C:\\Program Files\\SampleCo\\UnInstall.exe", "uninst.exe", 1},
      {"C:\\Temp\\xUNINSTx.exe", "", 1},
      {"C:\\Program Files\\SampleCo\\uninst.exe", nullptr, 1},
      {"C:\\Setup\\Sample-Setup.exe", "uninst.exe", 0},
      {"C:\\unin\\st.exe", "uninst.exe", 0},
      // A folder of the path is no reason.
      {"C:\\Uninstallers\\pack.exe", "uninst.exe", 0},
      {"C:\\Uninstallers\\ZNotes-Setup.exe", "uninst.exe", 0},
      {"C:/uninst/setup.exe", "uninst.exe", 0},
      // The product's own uninstaller name, whatever it is, in any case.
      {"C:\\Program Files\\Zephyr\\Remove-Zephyr.exe", "remove-zephyr.EXE", 1},
      {"C:\\Program Files\\Zephyr\\Remove-Zephyr.exe.bak", "Remove-Zephyr.exe", 0},
      {"C:\\Program Files\\Zephyr\\Remove-Zephy.exe", "Remove-Zephyr.exe", 0},
      {"Remove-Zephyr.exe", "Remove-Zephyr.exe", 1},
      {"C:\\dir\\", "uninst.exe", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.uninstaller, isUninstallerPath(c.path, c.uninstallerName));
  }
}

}  // namespace
