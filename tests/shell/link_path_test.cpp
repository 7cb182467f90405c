#include "shell/link_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A buffer one byte larger than the size handed over, so that a byte written past
// the size shows up as a changed guard.
struct Guarded {
  char bytes[400];
  unsigned size;
  explicit Guarded(unsigned capacity) : size(capacity) { memset(bytes, '#', sizeof bytes); }
  bool guardKept() const { return bytes[size] == '#'; }
};

TEST(ShellPaths, FormatOneString) {
  struct Case {
    const char* format;
    const char* text;
    unsigned size;
    const char* expected;
  } cases[] = {
      {"Uninstall %s", "Sample", 32, "Uninstall Sample"},
      {"%s Help", "Sample", 32, "Sample Help"},
      {"%s", "Sample", 32, "Sample"},
      {"100%% %s", "Sample", 32, "100% Sample"},
      // What a damaged record may hold: no conversion but %s is applied.
      {"%d %s%n%", "Sample", 32, "%d Sample%n%"},
      {"%s and %s", "A", 32, "A and A"},
      {"no text", "Sample", 32, "no text"},
      // Cut to the size, the terminator included.
      {"Uninstall %s", "Sample", 12, "Uninstall S"},
      {"%s Help", "0123456789012345", 10, "012345678"},
      {"%s", "Sample", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Guarded out(c.size);
    EXPECT_EQ(strlen(c.expected), formatOneString(out.bytes, c.size, c.format, c.text));
    EXPECT_STREQ(c.expected, out.bytes);
    EXPECT_TRUE(out.guardKept());
  }
  char none = '#';
  EXPECT_EQ(0u, formatOneString(&none, 0, "%s", "Sample"));
  EXPECT_EQ('#', none);
}

TEST(ShellPaths, JoinLinkPath) {
  const std::string programs = "C:\\Users\\u\\Start Menu\\Programs";
  const std::string grouped = programs + "\\SampleCo\\Sample.lnk";
  struct Case {
    const char* what;
    const char* subfolder;
    int toStartup;
    unsigned size;
    int fits;
    const char* expected;  // when it fits
    unsigned groupEnd, subEnd;
  } cases[] = {
      {"group", "", 0, 384, 1, "C:\\Users\\u\\Start Menu\\Programs\\SampleCo\\Sample.lnk", 39, 0},
      {"group and sub-folder", "Tools", 0, 384, 1,
       "C:\\Users\\u\\Start Menu\\Programs\\SampleCo\\Tools\\Sample.lnk", 39, 45},
      {"startup", "Tools", 1, 384, 1, "C:\\Users\\u\\Start Menu\\Programs\\Sample.lnk", 0, 0},
      {"exactly the size", "", 0, (unsigned)grouped.size() + 1, 1, grouped.c_str(), 39, 0},
      {"one byte short", "", 0, (unsigned)grouped.size(), 0, nullptr, 0, 0},
      {"group cut", "", 0, 36, 0, nullptr, 0, 0},
      {"folder cut", "", 1, 10, 0, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Guarded path(c.size);
    unsigned groupEnd = 99, subEnd = 99;
    EXPECT_EQ(c.fits, joinLinkPath(programs.c_str(), "SampleCo", c.subfolder, "Sample",
                                   c.toStartup, path.bytes, c.size, &groupEnd, &subEnd));
    EXPECT_TRUE(path.guardKept());
    EXPECT_LT(strlen(path.bytes), c.size);
    if (c.fits) {
      EXPECT_STREQ(c.expected, path.bytes);
      EXPECT_EQ(c.groupEnd, groupEnd);
      EXPECT_EQ(c.subEnd, subEnd);
    }
  }
}

TEST(ShellPaths, JoinInstalledPath) {
  struct Case {
    int inSamples;
    unsigned size;
    int fits;
    const char* expected;
  } cases[] = {
      {0, 256, 1, "C:\\Program Files\\SampleCo\\readme.txt"},
      {1, 256, 1, "C:\\Program Files\\SampleCo\\Samples\\readme.txt"},
      {0, 37, 1, "C:\\Program Files\\SampleCo\\readme.txt"},
      {0, 36, 0, nullptr},
      {1, 30, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Guarded path(c.size);
    EXPECT_EQ(c.fits, joinInstalledPath("C:\\Program Files\\SampleCo", c.inSamples, "readme.txt",
                                        path.bytes, c.size));
    EXPECT_TRUE(path.guardKept());
    EXPECT_LT(strlen(path.bytes), c.size);
    if (c.fits) {
      EXPECT_STREQ(c.expected, path.bytes);
    }
  }
}

TEST(ShellPaths, AppendTextToAnUnterminatedBuffer) {
  // Whatever the buffer held, the append stays inside it and leaves it terminated.
  Guarded text(8);
  EXPECT_FALSE(appendCutToFit(text.bytes, 8, "x"));
  EXPECT_EQ('\0', text.bytes[7]);
  EXPECT_TRUE(text.guardKept());
}

// The file types that get shortcuts and lose them again: the ending in any case of
// its letters, and nothing else taken for it.
TEST(ShellPaths, EndsWithNoCase) {
  struct Case {
    const char* name;
    const char* ending;
    int matches;
  } cases[] = {
      {"app.exe", ".exe", 1},
      {"APP.EXE", ".exe", 1},
      {"Sample.Hlp", ".hlp", 1},
      {"app.exe", ".EXE", 1},
      {".exe", ".exe", 1},
      {"app.exe", "", 1},
      {"exe", ".exe", 0},  // shorter than the ending
      {"", ".exe", 0},
      {"app.exe ", ".exe", 0},
      {"app.exe.txt", ".exe", 0},
      {"app_exe", ".exe", 0},
      {"app.e-xe", ".exe", 0},
      {"app.\xc9xe", ".exe", 0},
      // Only A to Z have a case: not the code page's other letters (which a locale's
      // comparison folds), nor bytes that differ from each other by the case bit.
      {"app.\xe9xe", ".\xc9xe", 0},
      {"app.[xe", ".{xe", 0},
      {"app.@xe", ".`xe", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.ending);
    EXPECT_EQ(c.matches, endsWithNoCase(c.name, c.ending));
  }
}

}  // namespace
