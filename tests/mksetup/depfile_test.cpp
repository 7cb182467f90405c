// build --depfile: what an installer is built from, written so that make and Ninja
// read the same paths back.
#include <gtest/gtest.h>
#include <unistd.h>

#include "mksetup_fixture.h"
#include "tools/mksetup/builder/depfile.h"

using namespace mksetuptest;
using namespace mksetup;

// The expected order is the manifest, then each file's source, then the artwork image, and the
// stub path exactly as given, last.
TEST(Depfile, NamesTheManifestEveryFileAndImageAndTheStub) {
  std::string manifestPath = sampleProduct("depfile");
  std::string dir = manifestPath.substr(0, manifestPath.rfind('/') + 1);
  makeFolder(dir + "art");
  Manifest plain = loadManifest(manifestPath);
  testutil::writeFile(dir + "art/logo.bmp", plain.artwork[2].bytes);
  Bytes text = testutil::readFile(manifestPath);
  // The image path is relative; the expected list shows it resolved against the manifest's folder.
  std::string withArt = std::string(text.begin(), text.end()) + "\n[Artwork]\nLOGO=art/logo.bmp\n";
  testutil::writeFile(manifestPath, textBytes(withArt));

  Manifest m = loadManifest(manifestPath);
  EXPECT_EQ(buildInputs(m, "/opt/setupstub.exe"),
            (std::vector<std::string>{manifestPath, dir + "app/app.exe", dir + "help/sample.hlp", dir + "readme.txt",
                                      dir + "samples/first.txt", dir + "samples/second.txt", dir + "art/logo.bmp",
                                      "/opt/setupstub.exe"}));
}

TEST(Depfile, PathsAreAbsoluteAndEscapedAsCompilersWriteThem) {
  char here[4096];
  // The second case shows a relative output and input made absolute against this directory.
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const struct {
    std::string output;
    std::vector<std::string> inputs;
    std::string text;  // empty: cannot be written
  } cases[] = {
      {"/b/Setup.exe", {"/s/app.ini", "/s/app.exe"}, "/b/Setup.exe: \\\n  /s/app.ini \\\n  /s/app.exe\n"},
      {"Setup.exe", {"in.ini"}, std::string(here) + "/Setup.exe: \\\n  " + here + "/in.ini\n"},
      {"/b/My Setup.exe", {"/s/a b/#1 $x.txt"}, "/b/My\\ Setup.exe: \\\n  /s/a\\ b/\\#1\\ $$x.txt\n"},
      // A backslash before a blank stays one: doubled, then the blank's own.
      {"/b/o.exe", {"/s/a\\ b", "/s/c\\d"}, "/b/o.exe: \\\n  /s/a\\\\\\ b \\\n  /s/c\\d\n"},
      {"/b/o.exe", {"/s/line\nbreak"}, ""},
      {"/b/o.exe", {"/s/a\tb"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(depfileText(c.output, c.inputs), c.text);
  }
  std::string path = testutil::tempPath("sub/none.d");
  // The folder "sub" is never made, so staging fails and returns a message.
  EXPECT_NE(stageDepfile(path, "/b/o.exe", {"/s/a"}), "");
  path = testutil::tempPath("o.d");
  // An unwritable input is refused at staging, with its reason in the message, and no .part file
  // is left behind.
  EXPECT_NE(stageDepfile(path, "/b/o.exe", {"/s/line\nbreak"}).find("line break"), std::string::npos);
  EXPECT_FALSE(testutil::fileExists(path + ".part"));
  // Staged, it has no name yet; finished, it has.
  EXPECT_EQ(stageDepfile(path, "/b/o.exe", {"/s/a"}), "");
  // Only staged, nothing exists under the final name yet.
  EXPECT_FALSE(testutil::fileExists(path));
  // Finishing gives the text its final name, and no .part file remains afterwards.
  EXPECT_EQ(finishDepfile(path), "");
  EXPECT_FALSE(testutil::fileExists(path + ".part"));
  EXPECT_EQ(testutil::readFile(path), textBytes("/b/o.exe: \\\n  /s/a\n"));
  // Dropped, nothing is left.
  path = testutil::tempPath("dropped.d");
  EXPECT_EQ(stageDepfile(path, "/b/o.exe", {"/s/a"}), "");
  // Dropping a staged depfile removes it without ever giving it the final name.
  dropDepfile(path);
  EXPECT_FALSE(testutil::fileExists(path + ".part"));
  EXPECT_FALSE(testutil::fileExists(path));
}
