/*
 * Tests parseCommandLine, which fills a CommandLine from a wide-character string. On a sound line
 * it returns 1 and leaves error at commandOk. On a refused line it returns 0 with an error code,
 * and errorAt gives the character offset of the refused token. summary turns a sound result into
 * one ASCII string so that cases compare as text. commandArguments is tested separately: it
 * returns what follows the program name in a full command line.
 */
#include "startup/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Characters below 128 are copied and every other character becomes '#', so the result is only fit
// for traces and ASCII comparisons; non-ASCII values are checked as wide strings instead.
std::string narrow(const wchar_t* text) {
  std::string s;
  for (; *text != 0; ++text) s += *text < 128 ? (char)*text : '#';
  return s;
}

// What a sound line asks for, in one string: display, flags, folder and log.
std::string summary(const CommandLine& line) {
  // line.display indexes this table as 0 full, 1 progress, 2 none, so these tests rely on a sound
  // parse setting it to one of those three.
  static const char* const displays[] = {"full", "progress", "none"};
  std::string s = displays[line.display];
  if (line.suppressMessageBoxes) s += " suppress";
  if (line.noRestart) s += " norestart";
  if (line.help) s += " help";
  if (line.folder[0] != 0) s += " folder=[" + narrow(line.folder) + "]";
  if (line.log[0] != 0) s += " log=[" + narrow(line.log) + "]";
  return s;
}

TEST(CommandLineTest, SoundLines) {
  struct Case {
    const wchar_t* text;
    const char* expected;
  };
  const Case cases[] = {
      {L"", "full"},
      {L"   \t ", "full"},
      {L"/S", "none"},
      {L"/s", "none"},
      {L"-S", "none"},
      {L"/VerySilent", "none"},
      {L"/SILENT", "progress"},
      // The quieter display holds, in either order.
      {L"/SILENT /VERYSILENT", "none"},
      {L"/S -silent", "none"},
      {L"/SUPPRESSMSGBOXES /NORESTART", "full suppress norestart"},
      {L"/?", "full help"},
      {L"-help", "full help"},
      {L"/S /S", "none"},
      {L"/DIR=C:\\Apps", "full folder=[C:\\Apps]"},
      {L"/dir=\"C:\\My Apps\"", "full folder=[C:\\My Apps]"},
      {L"\"/DIR=C:\\My Apps\" /S", "none folder=[C:\\My Apps]"},
      // A backslash before the closing quote is part of the folder.
      {L"/DIR=\"C:\\My Apps\\\" /S", "none folder=[C:\\My Apps\\]"},
      {L"/DIR=C:\\\"My Apps\"\\Sub", "full folder=[C:\\My Apps\\Sub]"},
      {L"/LOG=\"C:\\temp\\setup log.txt\" /DIR=D:\\x", "full folder=[D:\\x] log=[C:\\temp\\setup log.txt]"},
      // /D= takes the rest of the line, blanks and what looks like options included.
      {L"/S /D=C:\\Program Files\\My App", "none folder=[C:\\Program Files\\My App]"},
      {L"/D=C:\\a /S  \t", "full folder=[C:\\a /S]"},
      {L"/d=\"C:\\My App\"", "full folder=[C:\\My App]"},
      {L"\"/D=C:\\My App\"", "full folder=[C:\\My App]"},
      {L"\"/S\"", "none"},
      {L"/DIR=C:\\a-b=c", "full folder=[C:\\a-b=c]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.text));
    CommandLine line;
    // Display and folder are filled with junk first, so a sound parse must overwrite them; an
    // empty line, for example, must still read back as "full" with no folder.
    line.display = 99;
    line.folder[0] = L'x';
    ASSERT_EQ(1, parseCommandLine(c.text, &line));
    EXPECT_EQ(commandOk, line.error);
    EXPECT_EQ(c.expected, summary(line));
  }
}

TEST(CommandLineTest, RefusedLinesSayWhyAndWhere) {
  struct Case {
    const wchar_t* text;
    int error;
    // For "/S /Silently" this is 3, where the second option begins; for "/DIR=C:\\a /DIR=C:\\b" it
    // is 10, the start of the repeated option.
    unsigned at;
  };
  const Case cases[] = {
      {L"/X", commandUnknownOption, 0},
      {L"/S /Silently", commandUnknownOption, 3},
      {L"/S1", commandUnknownOption, 0},
      {L"S", commandUnknownOption, 0},
      {L"/", commandUnknownOption, 0},
      {L"- /S", commandUnknownOption, 0},
      {L"/S C:\\Apps", commandUnknownOption, 3},
      {L"/D", commandMissingValue, 0},
      {L"/DIR", commandMissingValue, 0},
      {L"/DIR= /S", commandMissingValue, 0},
      {L"/LOG=\"\"", commandMissingValue, 0},
      {L"/D=   ", commandMissingValue, 0},
      {L"/D=\"\"", commandMissingValue, 0},
      {L"/S=1", commandUnexpectedValue, 0},
      {L"/HELP=yes", commandUnexpectedValue, 0},
      {L"/DIR=C:\\a /DIR=C:\\b", commandRepeatedValue, 10},
      {L"/DIR=C:\\a /D=C:\\b", commandRepeatedValue, 10},
      {L"/LOG=a /LOG=b", commandRepeatedValue, 7},
      {L"/DIR=\"C:\\My Apps", commandUnclosedQuote, 0},
      {L"/S \"/DIR=C:\\a", commandUnclosedQuote, 3},
      {L"\"/S", commandUnclosedQuote, 0},
      {L"\"/D=C:\\a", commandUnclosedQuote, 0},
      {L"/D=C:\\My \"App\"", commandQuoteInFolder, 0},
      {L"/D=\"C:\\a\" /S", commandQuoteInFolder, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.text));
    CommandLine line;
    EXPECT_EQ(0, parseCommandLine(c.text, &line));
    EXPECT_EQ(c.error, line.error);
    EXPECT_EQ(c.at, line.errorAt);
  }
}

// A value is copied whole or refused: the longest one that fits is kept to its last
// character, one more is refused, in both ways of giving a folder and for the log.
TEST(CommandLineTest, ValuesFitOrAreRefused) {
  // commandPathSize - 1 characters leaves room for the terminator, so this value is kept whole;
  // one more 'a', quoted or not, gives commandValueTooLong.
  const std::wstring longest(commandPathSize - 1, L'a');
  for (const wchar_t* option : {L"/DIR=", L"/D=", L"/LOG="}) {
    SCOPED_TRACE(narrow(option));
    CommandLine line;
    ASSERT_EQ(1, parseCommandLine((option + longest).c_str(), &line));
    // The second character tells /LOG= from the two folder options, so each case is read from the
    // field it fills.
    const wchar_t* value = option[1] == L'L' ? line.log : line.folder;
    EXPECT_EQ(longest, std::wstring(value));
    EXPECT_EQ(0, parseCommandLine((option + longest + L"a").c_str(), &line));
    EXPECT_EQ(commandValueTooLong, line.error);
    EXPECT_EQ(0, parseCommandLine((option + std::wstring(L"\"") + longest + L"a\"").c_str(), &line));
    EXPECT_EQ(commandValueTooLong, line.error);
  }
  // Characters beyond ASCII pass through as they are.
  CommandLine line;
  ASSERT_EQ(1, parseCommandLine(L"/DIR=C:\\Programme\\\x00dc\x03a9\x4e2d", &line));
  EXPECT_EQ(std::wstring(L"C:\\Programme\\\x00dc\x03a9\x4e2d"), std::wstring(line.folder));
  // The line still holds the folder from the parse above, so "full" with no folder shows that a
  // null text is parsed as an empty line and resets every field.
  EXPECT_EQ(1, parseCommandLine(nullptr, &line));
  EXPECT_EQ("full", summary(line));
}

// The program name is skipped, quoted or bare, along with the blanks after it; an unclosed quote
// swallows the rest, leaving no arguments.
TEST(CommandLineTest, ArgumentsFollowTheProgramName) {
  struct Case {
    const wchar_t* full;
    const wchar_t* arguments;
  };
  const Case cases[] = {
      {L"\"C:\\My Downloads\\setup.exe\" /S /D=C:\\x", L"/S /D=C:\\x"},
      {L"setup.exe   /S", L"/S"},
      {L"setup.exe", L""},
      {L"\"C:\\a b\\setup.exe\"", L""},
      {L"\"C:\\unclosed /S", L""},
      {L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.full));
    EXPECT_EQ(std::wstring(c.arguments), std::wstring(commandArguments(c.full)));
  }
  // A null command line yields an empty string rather than a null pointer, as the wstring
  // construction requires.
  EXPECT_EQ(std::wstring(L""), std::wstring(commandArguments(nullptr)));
}

}  // namespace
