// Installed paths between UTF-8 and UTF-16, their validity, and names compared as
// Windows compares them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/path_text.h"

namespace {

// Converts through utf8ToUtf16 into a 512-unit stack buffer. The result is built from the unit
// count the converter reports. The room argument defaults to the buffer's own size, so callers
// should never pass more.
std::u16string toWide(const std::string& text, int* ok, uint32_t room = 512) {
  uint16_t out[512];
  // The count starts at 99, not 0. The malformed-input test expects an empty result, so a
  // converter that leaves the count untouched on failure is caught.
  uint32_t units = 99;
  *ok = utf8ToUtf16(text.data(), (uint32_t)text.size(), out, room, &units);
  return std::u16string((const char16_t*)out, units);
}

// Mirror of toWide for UTF-16 to UTF-8, with a 1024-byte buffer and the same starting count of 99.
std::string toNarrow(const std::u16string& text, int* ok, uint32_t room = 1024) {
  char out[1024];
  uint32_t bytes = 99;
  *ok = utf16ToUtf8((const uint16_t*)text.data(), (uint32_t)text.size(), out, room, &bytes);
  return std::string(out, bytes);
}

// Each case must convert to the UTF-16 literal and then back to the identical bytes. The last case
// sits on the length boundaries: U+0080 and U+07FF take two bytes, U+0800 and U+FFFF take three,
// and U+10FFFF takes four and becomes a surrogate pair.
TEST(PathTextTest, ConvertsEveryScriptBothWays) {
  const struct {
    const char* utf8;
    const char16_t* utf16;
  } cases[] = {
      {"readme.txt", u"readme.txt"},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80", u"Пример"},      // Cyrillic
      {"\xCE\xB1\xCF\x81\xCF\x87\xCE\xB5\xCE\xAF\xCE\xBF", u"αρχείο"},      // Greek
      {"\xE6\x96\x87\xE4\xBB\xB6", u"文件"},                                // Chinese
      {"caf\xC3\xA9\\na\xC3\xAFve", u"café\\naïve"},                         // accented Latin
      {"\xF0\x9F\x98\x80.txt", u"\U0001F600.txt"},                           // a surrogate pair
      {"\xEF\xBF\xBF\xC2\x80\xDF\xBF\xE0\xA0\x80\xF4\x8F\xBF\xBF", u"\uFFFF\u0080\u07FF\u0800\U0010FFFF"},
  };
  for (const auto& c : cases) {
    int ok = 0;
    std::u16string wide = toWide(c.utf8, &ok);
    EXPECT_TRUE(ok) << c.utf8;
    EXPECT_EQ(wide, std::u16string(c.utf16)) << c.utf8;
    EXPECT_EQ(toNarrow(wide, &ok), std::string(c.utf8));
    EXPECT_TRUE(ok) << c.utf8;
  }
}

// Every input must be refused with zero units. The list covers overlong forms, encoded surrogates,
// values past U+10FFFF, stray or missing continuation bytes and input cut short.
TEST(PathTextTest, RefusesMalformedUtf8) {
  const char* const bad[] = {
      "\xC0\xAF",              // overlong '/'
      "\xE0\x80\xAF",          // overlong, three bytes
      "\xF0\x80\x80\xAF",      // overlong, four bytes
      "\xED\xA0\x80",          // an encoded surrogate
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five bytes
      "a\x80",                 // a lone continuation byte
      "\xD0",                  // cut at the end
      "\xE6\x96",              // cut at the end
      "\xE6\x41\x41",          // a non-continuation inside
      "\xFF",
  };
  for (const char* text : bad) {
    // The flag starts at 1, so a converter that never writes it fails the check.
    int ok = 1;
    std::u16string wide = toWide(text, &ok);
    EXPECT_FALSE(ok) << testing::PrintToString(text);
    EXPECT_TRUE(wide.empty());
  }
}

// The cases are a high surrogate at the end, a lone low surrogate, a high surrogate followed by a
// plain character, and a low surrogate before a high one.
TEST(PathTextTest, RefusesUnpairedSurrogates) {
  const std::u16string bad[] = {u"a\xD800", std::u16string(1, (char16_t)0xDC00),
                                std::u16string({(char16_t)0xD800, u'x'}),
                                std::u16string({(char16_t)0xDC00, (char16_t)0xD800})};
  for (const std::u16string& text : bad) {
    int ok = 1;
    toNarrow(text, &ok);
    EXPECT_FALSE(ok);
  }
}

// A conversion must fit its units and a terminator within room. For example, "ab文" is 3 units, so
// room 4 fits and room 3 fails. The empty string needs room 1 for the terminator alone.
TEST(PathTextTest, NeverWritesPastTheRoomGiven) {
  // "ab文" takes 3 units and a terminator; "a😀" too, but its pair cannot be split.
  const struct {
    const char* text;
    uint32_t room;
    int fits;
  } cases[] = {{"ab\xE6\x96\x87", 4, 1}, {"ab\xE6\x96\x87", 3, 0}, {"a\xF0\x9F\x98\x80", 4, 1},
               {"a\xF0\x9F\x98\x80", 3, 0}, {"", 1, 1}, {"a", 1, 0}};
  for (const auto& c : cases) {
    uint16_t out[8];
    // The fill value marks unwritten units, so any write at or past room shows up as a changed
    // unit.
    for (uint16_t& unit : out) unit = 0x5A5A;
    uint32_t units = 0;
    EXPECT_EQ(utf8ToUtf16(c.text, (uint32_t)strlen(c.text), out, c.room, &units), c.fits) << c.text << c.room;
    for (uint32_t i = c.room; i < 8; ++i) EXPECT_EQ(out[i], 0x5A5A) << c.text << " wrote past " << c.room;
    // The terminator sits after the last unit on success; on failure it is at out[0], leaving an
    // empty string.
    EXPECT_EQ(out[c.fits ? units : 0], 0);
  }
  // UTF-8 out: "é" needs two bytes and a terminator.
  char narrow[4] = {'x', 'x', 'x', 'x'};
  const uint16_t e[] = {0xE9};
  // A null count pointer is accepted. "é" needs two bytes and a terminator, so room 2 fails,
  // clears narrow[0] and leaves narrow[2] as it was.
  EXPECT_FALSE(utf16ToUtf8(e, 1, narrow, 2, nullptr));
  EXPECT_EQ(narrow[0], 0);
  EXPECT_EQ(narrow[2], 'x');
  EXPECT_TRUE(utf16ToUtf8(e, 1, narrow, 3, nullptr));
  EXPECT_EQ(std::string(narrow), "\xC3\xA9");
}

// The length limit is 240 UTF-16 units, not bytes. longest is 239 + 1 = 240 units in 242 bytes,
// and pairs is 120 + 60 × 2 = 240 units in 360 bytes, so each surrogate pair counts twice. Device
// names match case-insensitively and with an extension, while COM10 and CONFIG pass.
TEST(PathTextTest, ChecksRelativePaths) {
  const std::string longest = std::string(239, 'a') + "\xE6\x96\x87";          // 240 units
  const std::string tooLong = std::string(240, 'a') + "\xE6\x96\x87";          // 241 units
  const std::string pairs = std::string(120, 'a') + [] {                        // 120 + 2 × 60 units
    std::string s;
    for (int i = 0; i < 60; ++i) s += "\xF0\x9F\x98\x80";
    return s;
  }();
  const struct {
    std::string path;
    PathProblem problem;
  } cases[] = {
      {"app.exe", pathOk},
      {"bin\\plugins\\a b.dll", pathOk},
      {"\xD0\x94\xD0\xBE\xD0\xBA\\\xE6\x96\x87\xE4\xBB\xB6.txt", pathOk},
      {".hidden\\x..y", pathOk},
      {"CONFIG\\COM10\\console.txt", pathOk},
      {longest, pathOk},
      {pairs, pathOk},
      {"", pathEmpty},
      {tooLong, pathTooLong},
      {pairs + "a", pathTooLong},
      {std::string(721, 'a'), pathTooLong},
      {"a\xC0\xAF", pathBadUtf8},
      {"\\app.exe", pathEmptyComponent},
      {"bin\\", pathEmptyComponent},
      {"bin\\\\app.exe", pathEmptyComponent},
      {"..\\app.exe", pathDotComponent},
      {"bin\\..\\..\\x", pathDotComponent},
      {"bin\\.\\x", pathDotComponent},
      {"a\tb", pathControlChar},
      {std::string("a\0b", 3), pathControlChar},
      {"a\x7F", pathControlChar},
      {"C:\\x", pathReservedChar},
      {"C:x", pathReservedChar},
      {"a/b", pathReservedChar},
      {"file.txt:stream", pathReservedChar},
      {"what?", pathReservedChar},
      {"*.txt", pathReservedChar},
      {"a<b", pathReservedChar},
      {"a|b", pathReservedChar},
      {"a\"b", pathReservedChar},
      {"name.\\x", pathTrailingDotOrBlank},
      {"bin\\name ", pathTrailingDotOrBlank},
      {"con", pathDeviceName},
      {"bin\\NUL.txt", pathDeviceName},
      {"Com1\\x", pathDeviceName},
      {"lpt9.log", pathDeviceName},
  };
  // pathCheck runs a second time only to print the text of the problem it actually found.
  for (const auto& c : cases)
    EXPECT_EQ(pathCheck(c.path.data(), (uint32_t)c.path.size()), c.problem)
        << testing::PrintToString(c.path) << ": " << pathProblemText(pathCheck(c.path.data(), (uint32_t)c.path.size()));
}

// A result of zero means Windows would name the same file. Folding uses simple one-to-one case
// pairs, so ẞ and ß stay apart, and a trailing blank or a diaeresis keeps names distinct.
TEST(PathTextTest, FoldsCaseAsWindowsCompares) {
  // Each pair names one file to Windows; the last ones must stay apart.
  const struct {
    const char16_t* a;
    const char16_t* b;
    bool same;
  } cases[] = {
      {u"Readme.TXT", u"readme.txt", true},
      {u"ПРИМЕР.txt", u"пример.TXT", true},
      {u"Ёлка Ђ", u"ёлка ђ", true},          // Cyrillic beyond the basic block
      {u"ΑΡΧΕΊΟ", u"αρχείο", true},          // Greek, with a tonos
      {u"ΟΔΟΣ", u"οδος", true},              // final sigma
      {u"CAFÉ ÀÇÑ", u"café àçñ", true},      // Latin-1
      {u"ŁÓDŹ Ő", u"łódź ő", true},          // Latin Extended-A, both pair orders
      {u"ÿ", u"Ÿ", true},
      {u"ẞẠ", u"ßạ", false},                 // ẞ has no simple pair with ß
      {u"ｆｉｌｅ", u"ＦＩＬＥ", true},       // fullwidth
      {u"Ա", u"ա", true},                    // Armenian
      {u"文件", u"文件", true},
      {u"file1", u"file2", false},
      {u"a.txt", u"a.txt ", false},
      {u"Ï", u"I", false},
  };
  for (const auto& c : cases) {
    std::u16string a(c.a), b(c.b);
    int order = pathCompareFolded((const uint16_t*)a.data(), (uint32_t)a.size(), (const uint16_t*)b.data(),
                                  (uint32_t)b.size());
    // Each UTF-16 unit is narrowed to one byte for the failure message, which is enough to tell
    // the cases apart.
    EXPECT_EQ(order == 0, c.same) << testing::PrintToString(std::string(a.begin(), a.end()));
  }
  // The result is an ordering, not only equality: a name that is a prefix of another sorts first.
  EXPECT_LT(pathCompareFolded((const uint16_t*)u"a", 1, (const uint16_t*)u"ab", 2), 0);
}

}  // namespace
