// A signed installer, run for real: it installs and uninstalls like the unsigned
// one, its uninstaller carries no signature entry and a checksum of its own, and a
// signed installer damaged anywhere gets the "truncated" message and writes nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <imagehlp.h>

#include <cstring>

#include "archive/archive.h"
#include "archive/signed_file.h"
#include "e2e/driver.h"
#include "e2e/outcome.h"
#include "e2e/product.h"
#include "startup/image_checksum.h"

using namespace e2e;

namespace {

// Milliseconds allowed for each wait on a dialog appearing, a dialog closing or a process exiting.
const DWORD appear = 30000;
// The window class the system gives dialog boxes; every window wait in these tests looks for a
// dialog of this class.
const char dialogClass[] = "#32770";
typedef std::vector<unsigned char> Bytes;

std::string data(const std::string& name) { return env("E2E_DATA") + "\\" + name; }
// Runs happen from copies in the work folder, so the files in the data folder stay as they are.
std::string work(const std::string& name) { return env("E2E_WORK") + "\\" + name; }

// Returns false if the file cannot be opened, if fewer bytes are written than given, or if closing
// fails; the file is closed even after a short write.
bool write(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// Where the certificate table starts, from the image's security entry.
uint32_t tableStart(const Bytes& file) {
  // The security directory's first field is the file offset of the certificate table, read here as
  // 4 bytes. The result is 0 when there is no entry, and also when the entry holds 0, so 0 means
  // unsigned.
  uint32_t entry = imageSecurityEntry(file.data(), (uint32_t)file.size());
  uint32_t start = 0;
  if (entry) memcpy(&start, &file[entry], 4);
  return start;
}

class SignedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadProduct(data("Signed-Setup.exe"), &sample));
    // Removes any earlier installation, so each test starts from a machine without the product.
    removeInstallation(sample);
  }
  void TearDown() override { removeInstallation(sample); }
  Product sample;
};

TEST_F(SignedTest, InstallsAndUninstalls) {
  const Bytes setup = readAll(data("Signed-Setup.exe"));
  // Without a certificate table, the test would only repeat the unsigned case and pass without
  // checking anything signed.
  ASSERT_NE(0u, tableStart(setup)) << "the installer under test is not signed";
  const std::string path = work("Signed-Setup.exe");
  ASSERT_TRUE(write(path, setup));
  EXPECT_EQ("installs and finishes", runAsUser(path));
  // Index 0 is the uninstaller, checked separately below, so the comparison with the sources
  // starts at 1.
  for (size_t i = 1; i < sample.files.size(); ++i) {
    SCOPED_TRACE(sample.files[i]);
    Bytes expected = readAll(sourceFile(data("sample\\sample.ini"), sample.files[i]));
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(readAll(installedPath(sample, i)) == expected);
  }

  // The uninstaller: the program image without the signature entry, summed as a
  // file of its own (the system's computation is the reference).
  const std::string uninstaller = installedPath(sample, 0);
  Bytes copy = readAll(uninstaller);
  ASSERT_GT(copy.size(), 1024u);
  EXPECT_EQ(0u, tableStart(copy));
  DWORD header = 0, computed = 0;
  // The checksum stored in the header must equal the one the system computes over the written
  // file.
  ASSERT_EQ((DWORD)CHECKSUM_SUCCESS, MapFileAndCheckSumA(uninstaller.c_str(), &header, &computed));
  EXPECT_EQ(computed, header);
  HANDLE archive = archiveOpen(uninstaller.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, archive);
  // The uninstaller still opens as an archive and holds this entry.
  EXPECT_NE(nullptr, archiveFindEntry("WHITEBLUE", 1));
  archiveClose(archive);

  // Removal through the uninstaller's dialogs, then its batch deletes it.
  HANDLE process = start(uninstaller, "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  DWORD id = GetProcessId(process);
  HWND welcome = waitWindow(id, "Uninstall", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDOK);
  ASSERT_TRUE(windowGone(welcome, appear));
  HWND done = waitWindow(id, "Finished", dialogClass, appear);
  // The process is ended before the assertion, because a failing ASSERT returns from the test and
  // would leave the uninstaller running.
  if (done == nullptr) TerminateProcess(process, 99);
  ASSERT_NE(nullptr, done);
  press(done, IDOK);
  EXPECT_EQ(0, waitExit(process, appear));
  CloseHandle(process);
  bool gone = false;
  // Polls for up to 300 × 100 ms = 30 s, because the batch deletes the folder only after the
  // uninstaller has exited.
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = !exists(sample.installDir) && batchesLeft().empty();
    if (!gone) Sleep(100);
  }
  EXPECT_TRUE(gone) << "the installation folder or the batch is left";
  EXPECT_FALSE(exists(sample.groupDir));
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + sample.name));
}

// Built with --sign-command and signed itself: the installer writes the uninstaller
// it carries byte for byte (check-signed-uninstaller verifies that signature on the
// Linux side), and the signed uninstaller accepts itself, removes the product and
// deletes itself.
TEST_F(SignedTest, SignedUninstallerIsWrittenAsItIsAndRemovesTheProduct) {
  const std::string setupPath = data("DoubleSigned-Setup.exe");
  ASSERT_NE(0u, tableStart(readAll(setupPath))) << "the installer under test is not signed";
  const std::string carried = work("UNINST-carried.exe");
  HANDLE setup = archiveOpen(setupPath.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, setup);
  ASSERT_NE(nullptr, archiveFindEntry("UNINST", 1)) << "the installer carries no signed uninstaller";
  // Keeps the signed uninstaller the installer carries, so it can be compared with what gets
  // installed.
  ASSERT_EQ(1, archiveExtract("UNINST", carried.c_str()));
  archiveClose(setup);

  const std::string path = work("DoubleSigned-Setup.exe");
  ASSERT_TRUE(write(path, readAll(setupPath)));
  EXPECT_EQ("installs and finishes", runAsUser(path));
  const std::string uninstaller = installedPath(sample, 0);
  const Bytes installed = readAll(uninstaller);
  ASSERT_GT(installed.size(), 1024u);
  // Byte equality shows the uninstaller's signature and checksum were written unchanged.
  EXPECT_TRUE(installed == readAll(carried)) << "the installed uninstaller is not the signed one it carries";
  EXPECT_NE(0u, tableStart(installed));
  DWORD header = 0, computed = 0;
  ASSERT_EQ((DWORD)CHECKSUM_SUCCESS, MapFileAndCheckSumA(uninstaller.c_str(), &header, &computed));
  EXPECT_EQ(computed, header);

  HANDLE process = start(uninstaller, "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  DWORD id = GetProcessId(process);
  HWND welcome = waitWindow(id, "Uninstall", dialogClass, appear);
  ASSERT_NE(nullptr, welcome) << "the signed uninstaller does not run";
  press(welcome, IDOK);
  ASSERT_TRUE(windowGone(welcome, appear));
  HWND done = waitWindow(id, "Finished", dialogClass, appear);
  if (done == nullptr) TerminateProcess(process, 99);
  ASSERT_NE(nullptr, done);
  press(done, IDOK);
  EXPECT_EQ(0, waitExit(process, appear));
  CloseHandle(process);
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = !exists(sample.installDir) && batchesLeft().empty();
    if (!gone) Sleep(100);
  }
  EXPECT_TRUE(gone) << "the installation folder (the uninstaller itself) or the batch is left";
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + sample.name));
}

TEST_F(SignedTest, DamagedSignedInstallersWriteNothing) {
  const Bytes file = readAll(data("Signed-Setup.exe"));
  const uint32_t table = tableStart(file);
  ASSERT_NE(0u, table);
  HANDLE h = archiveOpen(data("Signed-Setup.exe").c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  uint32_t storedAt = 0;
  // Tries File1 to File15 and takes the first kind 0 entry with more than 10 stored bytes. Its
  // data offset plus 10 is a byte inside that file's stored data, past its first bytes.
  for (int i = 1; i < 16 && storedAt == 0; ++i) {
    char name[16];
    wsprintfA(name, "File%d", i);
    const ArchiveEntry* e = archiveFindEntry(name, 1);
    if (e && e->kind == 0 && e->storedSize > 10) storedAt = e->dataOffset + 10;
  }
  archiveClose(h);
  ASSERT_NE(0u, storedAt);

  auto flip = [&](size_t at) {
    Bytes b = file;
    // XOR with 0x20 changes a single bit of a copy and leaves the original bytes untouched.
    b[at] ^= 0x20;
    return b;
  };
  // Each case starts from the same valid file. For example, table - 3 lands in the last bytes
  // before the certificate table, and file.begin() + table keeps everything up to the certificate
  // table and nothing after it.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"a flipped byte in the signature", flip(file.size() - 200)},
      {"a flipped byte in the directory, just before the signature", flip(table - 3)},
      {"a flipped byte in a stored file", flip(storedAt)},
      {"cut inside the signature", Bytes(file.begin(), file.end() - 100)},
      {"the signature cut off", Bytes(file.begin(), file.begin() + table)},
      {"bytes appended after the signature", [&] { Bytes b = file; b.push_back('x'); return b; }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the installation before each case means a folder found afterwards could only come
    // from this case.
    removeInstallation(sample);
    const std::string path = work("Damaged-Signed-Setup.exe");
    ASSERT_TRUE(write(path, c.bytes));
    // Every kind of damage must give the same outcome: the truncated message and exit code 1603.
    EXPECT_EQ("the truncated message, exit code 1603", runAsUser(path));
    EXPECT_FALSE(exists(sample.installDir));
  }
}

}  // namespace
