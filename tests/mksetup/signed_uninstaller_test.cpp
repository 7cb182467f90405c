// mksetup build --sign-command: the words of the command, the uninstaller it signs
// (the one the installer would assemble, by the same function), the checks of the
// signed copy (a stand-in signer that misbehaves one way at a time), and the build
// without the option, byte for byte as before.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/wait.h>

#include "archive/archive.h"
#include "archive/uninstaller_image.h"
#include "mksetup_fixture.h"
#include "startup/image_checksum.h"
#include "tools/artgen/artwork.h"
#include "tools/mksetup/builder/builder.h"
#include "tools/mksetup/examine/verify.h"
#include "tools/mksetup/publish/sha256.h"
#include "tools/mksetup/publish/sign_command.h"

using namespace mksetuptest;
using namespace mksetup;

namespace {

std::string fakeSigner(const std::string& mode) {
  return "python3 '" + std::string(SETUP_SOURCE_DIR) + "/tests/mksetup/fake-sign.py' " + mode + " {in} {out}";
}

// Lists a folder's entries without "." and ".."; a folder that cannot be opened gives an empty
// list. Entries come in readdir order, unsorted, so callers compare only lists of zero or one
// name.
std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Setup for one test: a stub file, the sample manifest loaded into m, and an output folder made
// fresh under a name built from the given name.
struct SignSample {
  std::string stub, folder, manifest;
  Manifest m;
  explicit SignSample(const std::string& name) {
    stub = testutil::tempPath("sign-stub.exe");
    testutil::writeFile(stub, fakeStub());
    manifest = sampleProduct("sign-sample");
    m = loadManifest(manifest);
    // Blanks, quotes and what a shell would run, in the paths the command is given.
    folder = testutil::tempPath(name + " dir 'q\" $(touch pwned) ;x");
    makeFolder(folder);
  }
};

// Reads a little-endian 32-bit value starting at byte offset at: bytes 01 00 00 80 give
// 0x80000001. The caller keeps at + 4 within b.
uint32_t get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

TEST(SignCommand, WordsAreSplitAsAShellWouldAndThePathsStayWhole) {
  const std::string in = "/tmp/a b/'x\".exe", out = "/tmp/$(reboot)/y.exe";
  const struct {
    const char* command;
    std::vector<std::string> words;  // empty: refused
  } cases[] = {
      {"sign {in} {out}", {"sign", in, out}},
      {"  sign\t-in {in}  -out {out} ", {"sign", "-in", in, "-out", out}},
      {"sign -n 'Sample Setup' -in={in} \"-out={out}\"", {"sign", "-n", "Sample Setup", "-in=" + in, "-out=" + out}},
      {"sh -c 'tool \"$1\" \"$2\"' sh {in} {out}", {"sh", "-c", "tool \"$1\" \"$2\"", "sh", in, out}},
      {"a\\ b \"c\\\"d\" {in}{out}", {"a b", "c\"d", in + out}},
      {"sign {in}", {}},
      {"sign {out}", {}},
      {"sign 'unclosed {in} {out}", {}},
      {"   ", {}},
  };
  // Both outcomes are checked together: a refused command gives no words and a non-empty error,
  // and an accepted one gives the words and no error. The "{in}{out}" case shows that placeholders
  // next to each other join into one word.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(signCommandWords(c.command, in, out, &error), c.words) << c.command;
    EXPECT_EQ(error.empty(), !c.words.empty()) << c.command << ": " << error;
  }
}

TEST(SignCommand, TheSignedUninstallerIsTheAssembledOneAndTheInstallerCarriesIt) {
  SignSample s("signed");
  const std::string out = s.folder + "/Signed-Setup.exe";
  // With mode "good" the signer succeeds, so the build must pass inspection, report the
  // uninstaller as signed and keep it as the last directory entry, stored under the name UNINST.
  buildInstaller(s.m, s.stub, out, nullptr, 0, fakeSigner("good"));
  const Inspection in = inspectInstaller(out);
  EXPECT_TRUE(in.problems.empty()) << in.problems.front();
  EXPECT_TRUE(in.uninstallerSigned);
  ASSERT_EQ(in.directory.entries.back().kind, entryStored);
  EXPECT_EQ(entryName(in.directory.entries.back()), "UNINST");
  // After a successful build the folder holds only the installer, so signing leaves no temporary
  // copy beside it.
  EXPECT_EQ(folderNames(s.folder), std::vector<std::string>{"Signed-Setup.exe"}) << "a partial file is left";

  // What the installer would assemble from this very installer, by the installer's function.
  std::vector<const char*> pictures;
  // The picture names end in a null pointer, the list form that assembleUninstaller takes.
  for (const art::ArtworkInfo& a : art::artworkInfo) pictures.push_back(a.name);
  pictures.push_back(nullptr);
  const std::string assembled = testutil::tempPath("assembled-uninst.exe");
  const std::string carried = testutil::tempPath("carried-uninst.exe");
  archiveReset();
  ASSERT_NE(archiveOpen(out.c_str()), INVALID_HANDLE_VALUE);
  ASSERT_EQ(assembleUninstaller(assembled.c_str(), pictures.data()), 1);
  // The archive is opened again before the extract rather than relying on the state
  // assembleUninstaller left; archiveReset brackets the whole sequence.
  ASSERT_NE(archiveOpen(out.c_str()), INVALID_HANDLE_VALUE);
  ASSERT_EQ(archiveExtract("UNINST", carried.c_str()), 1);
  archiveReset();
  const Bytes plain = testutil::readFile(assembled), signedCopy = testutil::readFile(carried);
  // Signing appends data, so the signed copy must be longer; the comparison below then covers only
  // the first plain.size() bytes.
  ASSERT_GT(signedCopy.size(), plain.size());
  const uint32_t field = imageChecksumField(plain.data(), uint32_t(plain.size()));
  const uint32_t entry = imageSecurityEntry(plain.data(), uint32_t(plain.size()));
  // Signing may rewrite only the 4-byte checksum field and the 8-byte security directory entry. A
  // difference at any other offset means a different uninstaller was signed.
  size_t differing = 0;
  for (size_t i = 0; i < plain.size(); ++i)
    if (plain[i] != signedCopy[i] && !(i >= field && i < field + 4) && !(i >= entry && i < entry + 8)) ++differing;
  EXPECT_EQ(differing, 0u) << "the signed uninstaller is not the one the installer assembles";
  // A nonzero first word in the security entry shows that the signature's location was filled in.
  EXPECT_NE(get32(signedCopy, entry), 0u);
  // The relative path "pwned" would exist only if the folder name's $(touch pwned) had been run
  // through a shell.
  EXPECT_FALSE(testutil::fileExists("pwned"));
}

TEST(SignCommand, ACommandThatFailsOrDoesNotSignWritesNothing) {
  SignSample s("refused");
  const std::string out = s.folder + "/Refused-Setup.exe";
  const struct {
    const char* what;
    std::string command;
  } cases[] = {
      {"exits 3", fakeSigner("fail")},
      {"writes no output", fakeSigner("nooutput")},
      {"copies without signing", fakeSigner("unsigned")},
      {"changes a byte of the program", fakeSigner("changed")},
      {"appends bytes after the signature", fakeSigner("extra")},
      {"a table that is no Authenticode signature", fakeSigner("nottable")},
      {"no such program", "/nonexistent/signer {in} {out}"},
      {"no {out}", "cp {in} /dev/null"},
  };
  for (const auto& c : cases) {
    // Each misbehaving command must throw BuildError and leave the folder empty. The same output
    // path serves every case, so leftovers from one case would also fail the next.
    EXPECT_THROW(buildInstaller(s.m, s.stub, out, nullptr, 0, c.command), BuildError) << c.what;
    EXPECT_EQ(folderNames(s.folder), std::vector<std::string>()) << c.what;
  }
  // From the command line: exit status 1, nothing written.
  const std::string command = std::string(MKSETUP_PATH) + " build '" + s.manifest + "' --stub '" + s.stub +
                              "' -q -o '" + testutil::tempPath("cli-refused.exe") + "' --sign-command \"" +
                              fakeSigner("unsigned") + "\" 2>/dev/null";
  const int status = system(command.c_str());
  // WIFEXITED is checked first, so a run ended by a signal is not taken as exit status 1.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_FALSE(testutil::fileExists(testutil::tempPath("cli-refused.exe")));
}

TEST(SignCommand, WithoutTheOptionTheInstallerIsTodays) {
  // The digest of the sample built with the stand-in setup program by mksetup before
  // the option existed: a build without it must not change by a byte.
  SignSample s("plain");
  const std::string out = testutil::tempPath("Plain-Setup.exe");
  // A build with no sign command is checked against a fixed SHA-256 of the whole file, so any byte
  // that changes in an unsigned build fails here.
  buildInstaller(s.m, s.stub, out);
  EXPECT_EQ(fileSha256(out), "CC601C4AACAD4E3AA012F1F48DA3D3E0A32FABA24E6DD4F8001DF373FC947EB5");
  EXPECT_FALSE(inspectInstaller(out).uninstallerSigned);
}
