#include <gtest/gtest.h>

#include <string>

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

// What the program carries and the machine's record decide, never the name: every
// program with product files installs, and a program without them removes only the
// installation whose entry names it.
TEST(ModeTest, ProductFilesAndTheRecordChooseTheMode) {
  struct Case {
    int carries, recorded, namesThisFile;
    ProgramMode mode;
  } cases[] = {
      {1, 0, 0, modeInstall},  // "uninstall-Adv.exe" in a download folder
      {1, 1, 0, modeInstall},  // the product installed elsewhere: still a setup
      {1, 1, 1, modeInstall},
      {0, 1, 1, modeUninstall},
      {0, 0, 0, modeNotInstalled},  // a kept uninstaller run after the removal
      {0, 1, 0, modeOtherInstaller},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.carries << c.recorded << c.namesThisFile);
    EXPECT_EQ(c.mode, chooseMode(c.carries, c.recorded, c.namesThisFile));
  }
}

TEST(ModeTest, TheProgramOfAnUninstallCommand) {
  struct Case {
    const char* command;
    unsigned size;
    const char* path;  // null: refused
  } cases[] = {
      {"\"C:\\Program Files\\Zephyr\\uninst.exe\"", 64, "C:\\Program Files\\Zephyr\\uninst.exe"},
      {"\"C:\\Z\\uninst.exe\" /S", 64, "C:\\Z\\uninst.exe"},
      {"C:\\Program Files\\Z\\u.exe", 64, "C:\\Program Files\\Z\\u.exe"},
      {"\"C:\\Z\\uninst.exe", 64, nullptr},  // the quote is not closed
      {"\"\"", 64, nullptr},
      {"", 64, nullptr},
      // Exactly fits with its terminator; one more is refused, never cut.
      {"\"C:\\a.exe\"", 9, "C:\\a.exe"},
      {"\"C:\\a.exe\"", 8, nullptr},
      {"C:\\a.exe", 8, nullptr},
  };
  for (const Case& c : cases) {
    char path[64];
    for (char& ch : path) ch = '#';
    const int ok = uninstallCommandPath(c.command, path, c.size);
    EXPECT_EQ(c.path != nullptr, ok);
    if (c.path) {
      EXPECT_EQ(std::string(c.path), std::string(path));
    }
    // Nothing is written past size.
    for (unsigned i = c.size; i < 64; ++i) EXPECT_EQ('#', path[i]);
  }
}

}  // namespace
