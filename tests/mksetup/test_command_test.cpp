// The host side of `mksetup test` that needs no Wine: what an installation must look
// like by its record, how an installer differs from a manifest, and the escaping of
// the driver's line protocol. (The runs under Wine are tests/e2e/check-test-command.)
#include <gtest/gtest.h>

#include "mksetup_fixture.h"
#include "tools/mksetup/builder/manifest.h"
#include "tools/mksetup/test/driver/protocol.h"
#include "tools/mksetup/test/test_expect.h"

using namespace mksetuptest;

namespace {

// A product with everything that moves a path: a Start Menu sub-folder, a Startup
// shortcut, a help file, and a program as its fifth file, in Samples.
const char manifestText[] =
    "[Product]\n"
    "Name=Extras\n"
    "Version=3.1\n"
    "InstallFolder=ExtrasCo\n"
    "MenuSubfolder=Tools\n"
    "StartupArgs=-minimized\n"
    "UninstallLinkFormat=Remove %s\n"
    "[Files]\n"
    "uninst.exe=@uninstaller\n"
    "notes.txt=notes.txt\n"
    "extras.hlp=notes.txt\n"
    "readme.txt=notes.txt\n"
    "tool.exe=notes.txt\n";

mksetup::Manifest parse(const std::string& text) {
  static std::string dir;
  if (dir.empty()) {
    dir = testutil::tempPath("test-command") + "/";
    makeFolder(dir);
    testutil::writeFile(dir + "notes.txt", textBytes("notes\r\n"));
  }
  return mksetup::parseManifest(text, dir + "extras.ini");
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

}  // namespace

TEST(TestCommand, ExpectsWhatTheRecordDescribes) {
  const std::string programs = "C:\\users\\u\\Start Menu\\Programs";
  mksetup::ExpectedInstall e = mksetup::expectInstall(parse(manifestText).record, "C:\\Program Files (x86)",
                                                      programs, programs + "\\Startup");
  const std::string dir = "C:\\Program Files (x86)\\ExtrasCo";
  EXPECT_EQ(e.installDir, dir);
  EXPECT_EQ(e.samplesDir, dir + "\\Samples");
  ASSERT_EQ(e.files.size(), 5u);
  EXPECT_EQ(e.files[3].path, dir + "\\readme.txt");
  EXPECT_EQ(e.files[4].path, dir + "\\Samples\\tool.exe");
  EXPECT_EQ(e.groupDir, programs + "\\ExtrasCo\\Tools");
  EXPECT_EQ(e.groupRoot, programs + "\\ExtrasCo");
  // The uninstaller's by its format, the help file's, and the program's, which
  // points into Samples where the program is.
  ASSERT_EQ(e.links.size(), 3u);
  EXPECT_EQ(e.links[0].path, programs + "\\ExtrasCo\\Tools\\Remove Extras.lnk");
  EXPECT_EQ(e.links[0].target, dir + "\\uninst.exe");
  EXPECT_EQ(e.links[1].path, programs + "\\ExtrasCo\\Tools\\Extras Help.lnk");
  EXPECT_EQ(e.links[1].target, dir + "\\extras.hlp");
  EXPECT_EQ(e.links[2].path, programs + "\\ExtrasCo\\Tools\\Extras.lnk");
  EXPECT_EQ(e.links[2].target, dir + "\\Samples\\tool.exe");
  // The Startup shortcut starts the second file with the arguments.
  EXPECT_TRUE(e.hasStartupLink);
  EXPECT_EQ(e.startupLink.path, programs + "\\Startup\\Extras.lnk");
  EXPECT_EQ(e.startupLink.target, dir + "\\notes.txt");
  EXPECT_EQ(e.startupLink.arguments, "-minimized");
  EXPECT_EQ(e.uninstallKey, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Extras");
  EXPECT_EQ(e.uninstallString, "\"" + dir + "\\uninst.exe\"");

  // "|" first: no Startup shortcut; four files: no Samples folder.
  std::string plain = replaced(replaced(manifestText, "StartupArgs=-minimized", "StartupArgs=|"), "tool.exe=notes.txt\n", "");
  e = mksetup::expectInstall(parse(plain).record, "C:\\Program Files", programs, programs + "\\Startup");
  EXPECT_FALSE(e.hasStartupLink);
  EXPECT_EQ(e.samplesDir, "");
}

// The main program, by the record or by the file table's product texts: what the
// links, the Startup link and DisplayIcon expect.
TEST(TestCommand, ExpectsTheMainProgramWhereTheInstallerNamesIt) {
  const std::string programs = "C:\\P", dir = "C:\\Program Files\\ExtrasCo";
  const mksetup::Manifest flat = parse(manifestText);
  const std::string named = "Программа\\app.exe", none;
  const struct {
    const char* what;
    const std::string* tableProgram;
    std::string program, icon;
    size_t links;
  } cases[] = {
      {"file 1, no program: the uninstaller's icon", nullptr, dir + "\\notes.txt", dir + "\\uninst.exe", 3},
      {"the table's Program", &named, dir + "\\" + named, dir + "\\" + named, 4},
      {"a table without one", &none, "", dir + "\\uninst.exe", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mksetup::ExpectedInstall e =
        mksetup::expectInstall(flat.record, "C:\\Program Files", programs, programs + "\\Startup", c.tableProgram);
    EXPECT_EQ(e.program, c.program);
    EXPECT_EQ(e.icon, c.icon);
    EXPECT_EQ(e.hasStartupLink, !c.program.empty());
    EXPECT_EQ(e.startupLink.target, c.program);
    ASSERT_EQ(e.links.size(), c.links);
    if (c.links == 4) {
      EXPECT_EQ(e.links[3].path, programs + "\\ExtrasCo\\Tools\\Extras.lnk");
      EXPECT_EQ(e.links[3].target, c.program);
    }
  }
}

TEST(TestCommand, NamesEachDifferenceFromTheManifest) {
  mksetup::Manifest manifest = parse(manifestText);
  EXPECT_TRUE(mksetup::recordDifferences(manifest.record, manifest).empty());
  // An installer built from an older manifest: another version, one file fewer.
  std::string older = replaced(replaced(manifestText, "Version=3.1", "Version=3.0"), "tool.exe=notes.txt\n", "");
  std::vector<std::string> d = mksetup::recordDifferences(parse(older).record, manifest);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0], "productVersion: the installer has \"3.0\", the manifest \"3.1\"");
  EXPECT_EQ(d[1], "file 4 of the manifest, tool.exe, is not in the installer's list");
}

TEST(TestCommand, DriverFieldsKeepEveryCharacter) {
  // A dialog's text with its line breaks, a Windows path, a tab, a trailing
  // backslash: one field each, back as they were.
  const std::vector<std::string> fields = {"ok", "Welcome.\n\nClick Finish.\r\n", "C:\\Program Files\\A\\",
                                           "a\tb", "", "\\n is not a line break"};
  std::string line = driverproto::joinLine(fields);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_EQ(line.back(), '\n');
  line.pop_back();
  EXPECT_EQ(driverproto::splitLine(line), fields);
}
