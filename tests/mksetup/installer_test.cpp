// Building the sample product into an installer, reading it back (verify,
// extract), damaging it, and the command line's exit statuses.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "mksetup_fixture.h"
#include "tools/mksetup/builder.h"
#include "tools/mksetup/extract.h"
#include "tools/mksetup/verify.h"

using namespace mksetuptest;
using namespace mksetup;

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// One sample installer, built once for the tests that only read it.
struct Built {
  std::string manifest, stub, installer;
  Manifest m;
};

const Built& sampleInstaller() {
  static Built b;
  if (!b.installer.empty()) return b;
  b.manifest = sampleProduct("sample");
  b.stub = testutil::tempPath("setupstub.exe");
  testutil::writeFile(b.stub, fakeStub());
  b.m = loadManifest(b.manifest);
  b.installer = testutil::tempPath("Sample-Setup.exe");
  buildInstaller(b.m, b.stub, b.installer);
  return b;
}

std::string copyOf(const std::string& path, const std::string& name) {
  std::string copy = testutil::tempPath(name);
  testutil::writeFile(copy, testutil::readFile(path));
  return copy;
}

std::string problemsOf(const Inspection& in) {
  std::string all;
  for (const std::string& p : in.problems) all += p + "\n";
  return all;
}

}  // namespace

TEST(Installer, SampleBuildsVerifiesAndExtractsByteForByte) {
  const Built& b = sampleInstaller();
  Inspection in = inspectInstaller(b.installer);
  ASSERT_TRUE(in.problems.empty()) << problemsOf(in);
  ASSERT_EQ(in.directory.count, 14);  // MAIN, eight images, File1..File5
  EXPECT_EQ(entryName(in.directory.entries[0]), "MAIN");
  EXPECT_EQ(uint32_t(in.directory.entries[0].dataOffset), 0u);  // a copy: the record is packed
  EXPECT_EQ(entryName(in.directory.entries[13]), "File5");
  EXPECT_EQ(in.directory.entries[11].kind, entryStored);  // readme.txt, stored
  EXPECT_EQ(in.directory.entries[9].kind, entryCompressed);
  EXPECT_EQ(memcmp(in.record.productName, "Sample", 7), 0);

  std::string out = testutil::tempPath("extracted");
  extractInstaller(b.installer, out, true);
  std::string src = b.manifest.substr(0, b.manifest.rfind('/') + 1);
  const struct {
    const char* installed;
    const char* source;
  } files[] = {{"Sample.exe", "app/app.exe"},
               {"Sample.hlp", "help/sample.hlp"},
               {"readme.txt", "readme.txt"},
               {"Samples/first.txt", "samples/first.txt"},
               {"Samples/second.txt", "samples/second.txt"}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.installed);
    Bytes got = testutil::readFile(out + "/" + f.installed);
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got, testutil::readFile(src + f.source));
  }
  // The uninstaller is an archive of its own: the patched program and the images.
  InstallerDirectory dir;
  ASSERT_EQ(readDirectory(out + "/uninst.exe", dir), "");
  ASSERT_EQ(dir.count, 9);
  // second.txt (121 bytes) does not get smaller by compression and is stored; the
  // progress bar counts the files that stay compressed.
  EXPECT_EQ(in.directory.entries[13].kind, entryStored);
  EXPECT_EQ(in.record.progressTotal, 30000 + 157 + 172);
  ConfigRecord record = b.m.record;
  record.progressTotal = in.record.progressTotal;
  Bytes main = testutil::readFile(out + "/entries/MAIN");
  EXPECT_EQ(main, patchedStub(testutil::readFile(b.stub), record));
  EXPECT_EQ(testutil::readFile(out + "/entries/LOGO"), b.m.artwork[2].bytes);
}

TEST(Installer, SameInputsGiveTheSameBytes) {
  const Built& b = sampleInstaller();
  std::string again = testutil::tempPath("again.exe");
  buildInstaller(loadManifest(b.manifest), b.stub, again);
  EXPECT_EQ(testutil::readFile(again), testutil::readFile(b.installer));
}

TEST(Installer, ProgressReachesTheTotal) {
  const Built& b = sampleInstaller();
  uint64_t last = 0, total = 0;
  int calls = 0;
  buildInstaller(b.m, b.stub, testutil::tempPath("progress.exe"), [&](uint64_t done, uint64_t all, const std::string&) {
    EXPECT_GE(done, last);
    last = done;
    total = all;
    ++calls;
  });
  EXPECT_GT(calls, 14);
  EXPECT_EQ(last, total);
}

TEST(Installer, DamagedInstallersAreRejected) {
  const Built& b = sampleInstaller();
  Inspection sound = inspectInstaller(b.installer);
  const ArchiveEntry& main = sound.directory.entries[0];
  const ArchiveEntry& file1 = sound.directory.entries[9];
  const ArchiveEntry& logo = sound.directory.entries[3];
  uint64_t size = sound.directory.fileSize, dirStart = sound.directory.directoryStart;
  const struct Damage {
    const char* what;
    long truncateTo;  // -1: keep the length
    long flipAt;      // -1: nothing flipped
    int append;
    const char* expected;
  } cases[] = {
      {"cut by one byte", long(size - 1), -1, 0, "directory: no directory"},
      {"cut in half", long(size / 2), -1, 0, "directory: no directory"},
      {"one byte appended", -1, -1, 1, "directory: no directory"},
      {"a kilobyte appended", -1, -1, 1024, "directory: no directory"},
      {"flip in the directory's first record", -1, long(dirStart + 5), 0, "directory: no directory"},
      {"flip in the directory's last byte", -1, long(size - 1), 0, "directory: no directory"},
      {"flip in compressed file data", -1, long(file1.dataOffset + file1.storedSize / 2), 0, "File1: its compressed data is damaged"},
      {"flip in an image", -1, long(logo.dataOffset + 100), 0, "LOGO: its compressed data is damaged"},
      {"flip in the record", -1, long(main.dataOffset + main.configPosition + 8 + 600), 0, "record:"},
      {"flip in the record's header", -1, long(main.dataOffset + main.configPosition + 1), 0, "record: the configuration block does not start with its magic"},
      {"flip in the program image", -1, long(main.dataOffset + 1000), 0, "MAIN: the program image is damaged"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::string path = copyOf(b.installer, "damaged.exe");
    if (d.truncateTo >= 0) {
      ASSERT_EQ(truncate(path.c_str(), d.truncateTo), 0);
    }
    if (d.flipAt >= 0 || d.append) {
      Bytes bytes = testutil::readFile(path);
      if (d.flipAt >= 0) bytes[size_t(d.flipAt)] ^= 0x10;
      bytes.insert(bytes.end(), size_t(d.append), 0);
      testutil::writeFile(path, bytes);
    }
    Inspection in = inspectInstaller(path);
    EXPECT_NE(problemsOf(in).find(d.expected), std::string::npos) << problemsOf(in);
    EXPECT_THROW(extractInstaller(path, testutil::tempPath("from-damaged"), false), ExtractError);
  }
}

TEST(Installer, AFailedBuildLeavesNoFileBehind) {
  const Built& b = sampleInstaller();
  std::string out = testutil::tempPath("failed.exe");
  testutil::writeFile(out, textBytes("an earlier installer"));
  const struct {
    const char* what;
    Bytes stub;
    const char* expected;
  } stubs[] = {
      {"no placeholder", someBytes(60000, 2), "is not a Windows program"},
      {"placeholder twice", [] {
         Bytes s = fakeStub();
         memcpy(&s[40000], &s[20000], 8);
         return s;
       }(), "carries the configuration placeholder 2 times"},
      {"placeholder across a chunk boundary", fakeStub(60000, 16384 - 4), "across a 16384-byte boundary"},
      {"no room for the record", fakeStub(21000, 20000), "ends before the room for the record"},
  };
  for (const auto& s : stubs) {
    SCOPED_TRACE(s.what);
    std::string stub = testutil::tempPath("bad-stub.exe");
    Bytes bytes = s.stub;
    if (std::string(s.what) == "no placeholder") bytes[0] = 'X';
    testutil::writeFile(stub, bytes);
    try {
      buildInstaller(b.m, stub, out);
      ADD_FAILURE() << "built";
    } catch (const BuildError& e) {
      EXPECT_NE(std::string(e.what()).find(s.expected), std::string::npos) << e.what();
    }
    EXPECT_EQ(testutil::readFile(out), textBytes("an earlier installer"));
    EXPECT_FALSE(exists(out + ".part"));
  }

  // A source that goes away once the manifest is read fails the build half-way,
  // with the scratch folder full of trials: it goes too.
  std::string manifest = sampleProduct("vanishing");
  std::string dir = manifest.substr(0, manifest.rfind('/') + 1);
  Manifest m = loadManifest(manifest);
  ASSERT_EQ(unlink((dir + "samples/first.txt").c_str()), 0);
  out = dir + "Vanishing-Setup.exe";
  EXPECT_THROW(buildInstaller(m, b.stub, out), BuildError);
  for (const char* name : {"", ".part"}) EXPECT_FALSE(exists(out + name)) << name;
  DIR* folder = opendir(dir.c_str());
  while (dirent* e = folder ? readdir(folder) : nullptr)
    EXPECT_EQ(std::string(e->d_name).find("Vanishing-Setup"), std::string::npos) << e->d_name;
  if (folder) closedir(folder);
}

TEST(Installer, CommandLineExitStatuses) {
  const Built& b = sampleInstaller();
  std::string damaged = copyOf(b.installer, "cli-damaged.exe");
  ASSERT_EQ(truncate(damaged.c_str(), 1000), 0);
  std::string badManifest = testutil::tempPath("bad.ini");
  testutil::writeFile(badManifest, textBytes("[Product]\nName=x\n"));
  std::string tool = MKSETUP_PATH;
  std::string quiet = " >/dev/null 2>&1";
  const struct {
    std::string args;
    int status;
  } runs[] = {
      {"", 2},
      {"--help", 0},
      {"--version", 0},
      {"frobnicate", 2},
      {"verify", 2},
      {"verify a b", 2},
      {"build " + b.manifest + " --bogus", 2},
      {"verify " + b.installer, 0},
      {"list " + b.installer, 0},
      {"verify " + damaged, 1},
      {"list " + damaged, 1},
      {"extract " + damaged + " -o " + testutil::tempPath("cli-out"), 1},
      {"build " + badManifest + " -o " + testutil::tempPath("cli.exe"), 1},
      {"build " + b.manifest + " -q --stub " + b.stub + " -o " + testutil::tempPath("cli.exe"), 0},
      {"build " + b.manifest + " -q --stub " + b.manifest + " -o " + testutil::tempPath("cli2.exe"), 1},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.args);
    int status = system((tool + " " + r.args + quiet).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), r.status);
  }
  EXPECT_EQ(testutil::readFile(testutil::tempPath("cli.exe")), testutil::readFile(b.installer));
  EXPECT_FALSE(exists(testutil::tempPath("cli2.exe")));
}

TEST(Installer, AProductWhoseDirectoryCameOutAmbiguousBuilds) {
  // With this main program the sample's directory of 14 records, as written before
  // the writer chose its free byte, had a span of 9 records at the end that
  // deciphered to the magic too: "the directory's count says 14 records but 9 were
  // found before the magic", and the build gave up.
  std::string manifest = sampleProduct("ambiguous");
  std::string dir = manifest.substr(0, manifest.rfind('/') + 1);
  testutil::writeFile(dir + "app/app.exe", someBytes(20638, 3));
  std::string text;
  for (unsigned char c : testutil::readFile(manifest)) text += char(c);
  const std::string plain = "second.txt=samples/second.txt";
  ASSERT_NE(text.find(plain), std::string::npos);
  text.insert(text.find(plain) + plain.size(), ", compressed");  // as it was then
  testutil::writeFile(manifest, textBytes(text));
  std::string stub = dir + "setupstub.exe", out = dir + "Ambiguous-Setup.exe";
  testutil::writeFile(stub, fakeStub());

  buildInstaller(loadManifest(manifest), stub, out);
  Inspection in = inspectInstaller(out);
  ASSERT_TRUE(in.problems.empty()) << problemsOf(in);
  ASSERT_EQ(in.directory.count, 14);
  EXPECT_NE(in.directory.entries.back().countOrLength, 0);  // the byte the writer chose
}
