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
// A text cut to fit ends at a whole UTF-8 character: the wide API refuses a cut
// sequence, and would show nothing at all.
TEST(ShellPaths, ACutNeverSplitsACharacter) {
  struct Case {
    const char* text;  // appended to "ab" in 5 bytes: 2 bytes of room
    const char* kept;
  };
  const Case cases[] = {
      {"xyz", "abxy"},                              // ASCII: cut after 2 bytes
      {"\xD0\x9F\xD0\x9F", "ab\xD0\x9F"},           // a two-byte letter whole, the next left out
      {"x\xD0\x9F", "abx"},                         // its first byte alone would fit: left out
      {"\xE7\xA8\x8B", "ab"},                        // three bytes, two of room
      {"\xF0\x9F\x98\x80", "ab"},                   // four bytes, two of room
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    char buffer[8] = "ab";
    memset(buffer + 3, 'Q', sizeof buffer - 3);
    EXPECT_EQ(0, appendCutToFit(buffer, 5, c.text));
    EXPECT_STREQ(c.kept, buffer);
    EXPECT_EQ('Q', buffer[5]);
  }
  // What fits whole is whole.
  char whole[8] = "";
  EXPECT_EQ(1, appendCutToFit(whole, sizeof whole, "\xD0\x9F\xE7\xA8\x8B"));
  EXPECT_EQ(5u, utf8Boundary(whole, 5));
}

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

namespace {

// A made-up file system: these paths exist, and the ones marked are reparse points.
struct FakePart {
  const char* path;
  unsigned long attributes;
};
const FakePart fakeParts[] = {
    {"C:\\Users\\u\\Programs", 0x10},
    {"C:\\Users\\u\\Programs\\Group", 0x10},
    {"C:\\Users\\u\\Programs\\Group\\Sub", 0x10},
    {"C:\\Users\\u\\Programs\\Group\\Sub\\App.lnk", 0x20},
    {"C:\\Users\\u\\Programs\\Junction", 0x410},
    {"C:\\Users\\u\\Programs\\Junction\\Sub", 0x10},
    {"C:\\Users\\u\\Programs\\Group\\Linked.lnk", 0x420},
    {"C:\\Users\\u\\Linked", 0x410},
    {"C:\\Users\\u\\Linked\\Group", 0x10},
};
std::string asked;  // every path the walk asked about, separated by '|'
unsigned long fakeAttributes(const char* path) {
  asked += std::string(path) + "|";
  for (const FakePart& p : fakeParts)
    if (strcmp(p.path, path) == 0) return p.attributes;
  return 0xFFFFFFFFul;
}

TEST(ShellPaths, PathFreeOfReparsePoints) {
  const unsigned programs = (unsigned)strlen("C:\\Users\\u\\Programs");
  struct Case {
    const char* path;
    unsigned from;
    int free;
  } cases[] = {
      {"C:\\Users\\u\\Programs\\Group\\Sub\\App.lnk", programs, 1},
      {"C:\\Users\\u\\Programs\\Group\\Sub\\Gone.lnk", programs, 1},
      {"C:\\Users\\u\\Programs\\Junction\\Sub\\App.lnk", programs, 0},
      {"C:\\Users\\u\\Programs\\Group\\Linked.lnk", programs, 0},
      // Below a missing folder nothing exists to follow.
      {"C:\\Users\\u\\Programs\\Missing\\Junction\\App.lnk", programs, 1},
      // The shell folder itself is where the walk starts, not a part of it.
      {"C:\\Users\\u\\Linked\\Group\\App.lnk", (unsigned)strlen("C:\\Users\\u\\Linked"), 1},
      {"C:\\Users\\u\\Linked\\Group\\App.lnk", (unsigned)strlen("C:\\Users\\u"), 0},
      // A start past the end, or a path too long to walk: not free.
      {"C:\\Users\\u\\Programs", programs + 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    asked.clear();
    EXPECT_EQ(c.free, pathFreeOfReparsePoints(c.path, c.from, fakeAttributes));
  }
  // The parts below the start, each one, outside in; none above it.
  asked.clear();
  pathFreeOfReparsePoints("C:\\Users\\u\\Programs\\Group\\Sub\\App.lnk", programs, fakeAttributes);
  EXPECT_EQ("C:\\Users\\u\\Programs\\Group|C:\\Users\\u\\Programs\\Group\\Sub|"
            "C:\\Users\\u\\Programs\\Group\\Sub\\App.lnk|",
            asked);
  const std::string tooLong = "C:\\Users\\u\\Programs\\" + std::string(1100, 'x');
  EXPECT_EQ(0, pathFreeOfReparsePoints(tooLong.c_str(), programs, fakeAttributes));
}

}  // namespace
