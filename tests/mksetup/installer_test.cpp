// Building the sample product into an installer, reading it back (verify,
// extract), damaging it, and the command line's exit statuses.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "mksetup_fixture.h"
#include "tools/mksetup/builder/builder.h"
#include "tools/mksetup/builder/packing.h"
#include "tools/mksetup/examine/extract.h"
#include "tools/mksetup/examine/installer_file.h"
#include "tools/mksetup/examine/verify.h"

using namespace mksetuptest;
using namespace mksetup;

namespace {

// True whenever stat succeeds, so folders count as well as files.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// One sample installer, built once for the tests that only read it.
struct Built {
  std::string manifest, stub, installer;
  Manifest m;
};

// Built on the first call and kept in a function-local static, so every test that calls this
// shares one build and must leave its files unchanged.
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

// Damage goes into a copy so the shared installer stays whole. Reusing the same name means each
// case overwrites the last one.
std::string copyOf(const std::string& path, const std::string& name) {
  std::string copy = testutil::tempPath(name);
  testutil::writeFile(copy, testutil::readFile(path));
  return copy;
}

// Puts each problem on its own line, so a find on the text matches inside any single problem.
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
  // Index layout: 0 is MAIN, 1 to 8 are the images, and 9 to 13 are File1 to File5.
  ASSERT_EQ(in.directory.count, 14);  // MAIN, eight images, File1..File5
  EXPECT_EQ(entryName(in.directory.entries[0]), "MAIN");
  EXPECT_EQ(uint32_t(in.directory.entries[0].dataOffset), 0u);  // a copy: the record is packed
  EXPECT_EQ(entryName(in.directory.entries[13]), "File5");
  EXPECT_EQ(in.directory.entries[11].kind, entryStored);  // readme.txt, stored
  EXPECT_EQ(in.directory.entries[9].kind, entryCompressed);
  // Seven bytes covers the zero after "Sample", so a longer name would not pass.
  EXPECT_EQ(memcmp(in.record.productName, "Sample", 7), 0);

  std::string out = testutil::tempPath("extracted");
  extractInstaller(b.installer, out, true);
  // Cuts the manifest path after its last '/' to get its folder, ending in '/'.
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
  // The uninstaller is an archive of its own: the patched program and the images,
  // its checksum that of its own bytes.
  InstallerDirectory dir;
  ASSERT_EQ(readDirectory(out + "/uninst.exe", dir), "");
  ASSERT_EQ(dir.count, 9);
  EXPECT_TRUE(wholeFileChecksumMatches(out + "/uninst.exe"));
  // second.txt (121 bytes) does not get smaller by compression and is stored; the
  // progress bar counts the files that stay compressed.
  EXPECT_EQ(in.directory.entries[13].kind, entryStored);
  // The total is 30329. The lzma test below counts 172 for first.txt.
  EXPECT_EQ(in.record.progressTotal, 30000 + 157 + 172);
  // patchedStub writes the record into the stub, so the expected bytes need the progress total the
  // build worked out.
  ConfigRecord record = b.m.record;
  record.progressTotal = in.record.progressTotal;
  // MAIN is the patched program, but for its checksum, which covers the installer.
  Bytes main = testutil::readFile(out + "/entries/MAIN");
  Bytes expected = patchedStub(testutil::readFile(b.stub), record);
  // Both the PE checksum and the CRC tag and value are computed over the whole installer, so they
  // are taken from expected. That way only the rest of MAIN is compared.
  size_t field = peChecksumField(expected);
  ASSERT_EQ(main.size(), expected.size());
  memcpy(&main[field], &expected[field], 4);
  memcpy(&main[fileCrcTagOffset], &expected[fileCrcTagOffset], 8);  // the CRC's tag and value
  EXPECT_EQ(main, expected);
  EXPECT_EQ(testutil::readFile(out + "/entries/LOGO"), b.m.artwork[2].bytes);
  // The installer's checksum covers every byte, and verify says so.
  EXPECT_TRUE(wholeFileChecksumMatches(b.installer));
  EXPECT_EQ(in.cover, ChecksumCover::wholeFile);
  // A directory start aligned to 8 lets a certificate table follow the archive with no padding.
  EXPECT_EQ(in.directory.directoryStart % 8, 0u) << "a signature could not follow the directory directly";
}

TEST(Installer, SameInputsGiveTheSameBytes) {
  const Built& b = sampleInstaller();
  std::string again = testutil::tempPath("again.exe");
  buildInstaller(loadManifest(b.manifest), b.stub, again);
  // The build does not vary from run to run, so equal inputs give an equal file.
  EXPECT_EQ(testutil::readFile(again), testutil::readFile(b.installer));
}

TEST(Installer, ProgressReachesTheTotal) {
  const Built& b = sampleInstaller();
  uint64_t last = 0, total = 0;
  int calls = 0;
  // The callback receives bytes done, the total and a name. done must never go down, and the last
  // value must equal the total.
  buildInstaller(b.m, b.stub, testutil::tempPath("progress.exe"), [&](uint64_t done, uint64_t all, const std::string&) {
    EXPECT_GE(done, last);
    last = done;
    total = all;
    ++calls;
  });
  // More than 14 calls means more than one per entry in the 14-entry directory.
  EXPECT_GT(calls, 14);
  EXPECT_EQ(last, total);
}

TEST(Installer, DamagedInstallersAreRejected) {
  const Built& b = sampleInstaller();
  Inspection sound = inspectInstaller(b.installer);
  const ArchiveEntry& main = sound.directory.entries[0];
  const ArchiveEntry& file1 = sound.directory.entries[9];
  const ArchiveEntry& logo = sound.directory.entries[3];
  const ArchiveEntry& readme = sound.directory.entries[11];
  ASSERT_EQ(readme.kind, entryStored);
  // The offsets below are worked out from the undamaged installer.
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
      {"flip in the program image", -1, long(main.dataOffset + 1000), 0, "checksum: the file is damaged"},
      {"flip in the checksum itself", -1, long(0x80 + 88), 0, "checksum: the file is damaged"},
      {"flip in a stored file", -1, long(readme.dataOffset + readme.storedSize / 2), 0,
       "checksum: the file is damaged"},
  };
  // Each case starts from a fresh copy. Truncation happens first, then the bit flip, then the
  // appended zeros.
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::string path = copyOf(b.installer, "damaged.exe");
    if (d.truncateTo >= 0) {
      ASSERT_EQ(truncate(path.c_str(), d.truncateTo), 0);
    }
    if (d.flipAt >= 0 || d.append) {
      Bytes bytes = testutil::readFile(path);
      // XOR with 0x10 flips a single bit.
      if (d.flipAt >= 0) bytes[size_t(d.flipAt)] ^= 0x10;
      bytes.insert(bytes.end(), size_t(d.append), 0);
      testutil::writeFile(path, bytes);
    }
    Inspection in = inspectInstaller(path);
    EXPECT_NE(problemsOf(in).find(d.expected), std::string::npos) << problemsOf(in);
    // Extraction must refuse every damaged file, not just report a problem.
    EXPECT_THROW(extractInstaller(path, testutil::tempPath("from-damaged"), false), ExtractError);
  }

  // Damage that keeps the checksum (an additive sum of 16-bit words): two unequal
  // bytes at offsets of the same parity exchanged, or one byte raised by one and
  // another lowered by one. The CRC sees it.
  enum Kind { swap, compensate };
  const struct Kept {
    const char* what;
    Kind kind;
    uint64_t at, other;
  } kept[] = {
      {"a swap in a stored file", swap, readme.dataOffset + 4, readme.dataOffset + 50},
      {"compensating flips in a stored file", compensate, readme.dataOffset + 6, readme.dataOffset + 70},
      {"a swap in compressed file data", swap, file1.dataOffset + 200, file1.dataOffset + 260},
      {"compensating flips in compressed file data", compensate, file1.dataOffset + 300, file1.dataOffset + 400},
      {"a swap in the program image", swap, main.dataOffset + 2000, main.dataOffset + 3000},
      {"compensating flips in the program image", compensate, main.dataOffset + 1000, main.dataOffset + 5000},
      {"compensating flips across the image and a stored file", compensate, main.dataOffset + 1200,
       (readme.dataOffset + 10) & ~uint64_t(1)},
  };
  // At MAIN's offset 0, main.dataOffset + 1200 is even. The last case rounds the readme offset
  // down to even, so both bytes hold the same place in their 16-bit words.
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.what);
    Bytes bytes = testutil::readFile(b.installer);
    size_t at = size_t(k.at), other = size_t(k.other);
    if (k.kind == swap) {
      while (bytes[at] == bytes[other]) other += 2;
      std::swap(bytes[at], bytes[other]);
    } else {
      while (bytes[at] == 0xFF || bytes[other] == 0) at += 2, other += 2;
      ++bytes[at];
      --bytes[other];
    }
    std::string path = copyOf(b.installer, "kept-sum.exe");
    testutil::writeFile(path, bytes);
    // A passing checksum proves the damage is invisible to it, so the CRC is the only check left
    // to report it.
    ASSERT_TRUE(wholeFileChecksumMatches(path)) << "the damage changed the sum";
    Inspection in = inspectInstaller(path);
    EXPECT_NE(problemsOf(in).find("crc: the file is damaged"), std::string::npos) << problemsOf(in);
    EXPECT_THROW(extractInstaller(path, testutil::tempPath("from-damaged"), false), ExtractError);
  }
}

TEST(Installer, AFailedBuildLeavesNoFileBehind) {
  const Built& b = sampleInstaller();
  std::string out = testutil::tempPath("failed.exe");
  // The file already at out must come through every failed build unchanged.
  testutil::writeFile(out, textBytes("an earlier installer"));
  const struct {
    const char* what;
    Bytes stub;
    const char* expected;
  } stubs[] = {
      {"no placeholder", someBytes(60000, 2), "is not a Windows program"},
      {"placeholder twice", [] {
         Bytes s = fakeStub();
         // Copies the 8 bytes at 20000 to 40000. Going by this case's expected text, the default
         // stub's placeholder sits at 20000.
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
    // Only this case is picked out by name, and its first byte is changed before it is written.
    if (std::string(s.what) == "no placeholder") bytes[0] = 'X';
    testutil::writeFile(stub, bytes);
    try {
      buildInstaller(b.m, stub, out);
      ADD_FAILURE() << "built";
    } catch (const BuildError& e) {
      EXPECT_NE(std::string(e.what()).find(s.expected), std::string::npos) << e.what();
    }
    // A failed build neither replaces the earlier file nor leaves out + ".part" behind.
    EXPECT_EQ(testutil::readFile(out), textBytes("an earlier installer"));
    EXPECT_FALSE(exists(out + ".part"));
  }

  // A source that goes away once the manifest is read fails the build half-way,
  // with the scratch folder full of trials: it goes too.
  std::string manifest = sampleProduct("vanishing");
  std::string dir = manifest.substr(0, manifest.rfind('/') + 1);
  Manifest m = loadManifest(manifest);
  // The manifest has already loaded, so the build gets part way before it finds the source gone.
  ASSERT_EQ(unlink((dir + "samples/first.txt").c_str()), 0);
  out = dir + "Vanishing-Setup.exe";
  EXPECT_THROW(buildInstaller(m, b.stub, out), BuildError);
  for (const char* name : {"", ".part"}) EXPECT_FALSE(exists(out + name)) << name;
  // Any name containing Vanishing-Setup counts, whatever its suffix, so scratch files are covered
  // as well as the output.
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
  // The cases that follow give 0 for success, 1 when the work itself fails (a damaged file, a bad
  // manifest, a manifest given as the stub) and 2 for usage errors.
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
    // system returns a wait status. WIFEXITED rules out death by a signal before the exit code is
    // read.
    int status = system((tool + " " + r.args + quiet).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), r.status);
  }
  // A command-line build with the same manifest and stub gives the same bytes as the library
  // build.
  EXPECT_EQ(testutil::readFile(testutil::tempPath("cli.exe")), testutil::readFile(b.installer));
  // The failed build with a manifest as its stub leaves no output.
  EXPECT_FALSE(exists(testutil::tempPath("cli2.exe")));
}

// A signing tool appends a certificate table after the directory and rewrites the
// checksum; every command reads the archive before the table, and a signed file
// damaged anywhere is still refused.
TEST(Installer, SignedInstallers) {
  const Built& b = sampleInstaller();
  Bytes unsigned_ = testutil::readFile(b.installer);
  Bytes signedBytes = unsigned_;
  // fakeSign returns where the table starts. That must be the unsigned length, so no padding comes
  // between the archive and the table.
  const uint32_t table = testutil::fakeSign(signedBytes);
  ASSERT_EQ(table, unsigned_.size()) << "mksetup writes installers of a length a signature follows directly";
  std::string path = testutil::tempPath("Signed-Setup.exe");
  testutil::writeFile(path, signedBytes);

  Inspection in = inspectInstaller(path);
  ASSERT_TRUE(in.problems.empty()) << problemsOf(in);
  EXPECT_EQ(in.directory.signatureStart, table);
  EXPECT_EQ(in.cover, ChecksumCover::wholeFile);
  std::string said;
  for (const std::string& line : in.checked) said += line + "\n";
  EXPECT_NE(said.find("certificate table of 1488 bytes at " + std::to_string(table)), std::string::npos) << said;
  EXPECT_NE(said.find("over every byte of the file (" + std::to_string(signedBytes.size())), std::string::npos)
      << said;
  std::string out = testutil::tempPath("from-signed");
  extractInstaller(path, out, false);
  std::string src = b.manifest.substr(0, b.manifest.rfind('/') + 1);
  EXPECT_EQ(testutil::readFile(out + "/readme.txt"), testutil::readFile(src + "readme.txt"));
  // The uninstaller does not carry the installer's signature entry.
  Bytes uninstaller = testutil::readFile(out + "/uninst.exe");
  // The PE security directory entry is 8 bytes, an offset and a size, and both must be zero in the
  // uninstaller.
  uint32_t entry = imageSecurityEntry(uninstaller.data(), uint32_t(uninstaller.size()));
  ASSERT_NE(entry, 0u);
  EXPECT_EQ(Bytes(uninstaller.begin() + entry, uninstaller.begin() + entry + 8), Bytes(8, 0));
  EXPECT_TRUE(wholeFileChecksumMatches(out + "/uninst.exe"));

  // A file signed after a tool wrote it at a length that is no multiple of 8: the
  // signer's zeros lie between the directory and the table.
  Bytes odd = unsigned_;
  const ArchiveEntry& last = in.directory.entries.back();
  const size_t dataEnd = size_t(last.dataOffset) + size_t(last.storedSize);
  const size_t gap = size_t(in.directory.directoryStart) - dataEnd;  // mksetup's own zeros
  // With no padding, 3 zeros are put in before the directory; otherwise 1 padding byte is taken
  // out. Either way the aligned length stops being a multiple of 8, which the next line checks.
  if (gap == 0)
    odd.insert(odd.begin() + long(dataEnd), 3, 0);
  else
    odd.erase(odd.begin() + long(dataEnd), odd.begin() + long(dataEnd + 1));
  ASSERT_NE(odd.size() % 8, 0u);
  const size_t oddEnd = odd.size();
  // The CRC is written first and the checksum last, because the checksum covers every byte, the
  // CRC's included.
  testutil::writeCrc(odd);
  testutil::writeChecksum(odd);
  testutil::fakeSign(odd);
  std::string oddPath = testutil::tempPath("odd-signed.exe");
  testutil::writeFile(oddPath, odd);
  Inspection padded = inspectInstaller(oddPath);
  EXPECT_TRUE(padded.problems.empty()) << problemsOf(padded);
  // The archive ends where the file ended before signing, ahead of the signer's zeros.
  EXPECT_EQ(padded.directory.archiveEnd, oddEnd);

  // Cutting off the whole table brings back the unsigned length, but the signer rewrote the
  // checksum, so it no longer matches. Offset table - 7 lies in the directory's last 8 bytes.
  const size_t size = signedBytes.size();
  const struct {
    const char* what;
    Bytes bytes;
    const char* expected;
  } damaged[] = {
      {"a flipped byte in the table", [&] { Bytes d = signedBytes; d[size - 100] ^= 1; return d; }(),
       "checksum: the file is damaged"},
      {"cut inside the table", Bytes(signedBytes.begin(), signedBytes.end() - 10), "directory: no directory"},
      {"the table cut off", Bytes(signedBytes.begin(), signedBytes.begin() + table),
       "checksum: the file is damaged"},
      {"bytes appended after the table", [&] { Bytes d = signedBytes; d.push_back('x'); return d; }(),
       "directory: no directory"},
      {"a flipped byte in a stored file", [&] {
         Bytes d = signedBytes;
         const ArchiveEntry& readme = in.directory.entries[11];
         d[readme.dataOffset + 3] ^= 1;
         return d;
       }(), "checksum: the file is damaged"},
      {"a flipped byte in the directory", [&] { Bytes d = signedBytes; d[table - 7] ^= 1; return d; }(),
       "directory: no directory before the signature"},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    std::string p = testutil::tempPath("signed-damaged.exe");
    testutil::writeFile(p, d.bytes);
    Inspection bad = inspectInstaller(p);
    EXPECT_NE(problemsOf(bad).find(d.expected), std::string::npos) << problemsOf(bad);
  }
}

TEST(Installer, AProductWhoseDirectoryCameOutAmbiguousBuilds) {
  // With this main program the sample's directory of 14 records, as written before
  // the writer chose its free byte, had a span of 9 records at the end that
  // deciphered to the magic too: "the directory's count says 14 records but 9 were
  // found before the magic", and the build gave up.
  std::string manifest = sampleProduct("ambiguous");
  std::string dir = manifest.substr(0, manifest.rfind('/') + 1);
  // A program of 20638 bytes from seed 3 is what makes this directory meet the case.
  testutil::writeFile(dir + "app/app.exe", someBytes(20638, 3));
  std::string text;
  for (unsigned char c : testutil::readFile(manifest)) text += char(c);
  const std::string plain = "second.txt=samples/second.txt";
  ASSERT_NE(text.find(plain), std::string::npos);
  // Adds ", compressed" to the second.txt line, so the manifest reads as it did then.
  text.insert(text.find(plain) + plain.size(), ", compressed");  // as it was then
  testutil::writeFile(manifest, textBytes(text));
  std::string stub = dir + "setupstub.exe", out = dir + "Ambiguous-Setup.exe";
  testutil::writeFile(stub, fakeStub());

  buildInstaller(loadManifest(manifest), stub, out);
  Inspection in = inspectInstaller(out);
  ASSERT_TRUE(in.problems.empty()) << problemsOf(in);
  ASSERT_EQ(in.directory.count, 14);
  // entries.back() is the record that starts the directory, and its countOrLength byte must not be
  // 0.
  EXPECT_NE(in.directory.entries.back().countOrLength, 0);  // the byte the writer chose
}

namespace {

// Prose of made-up words, the frequent ones much more frequent (as in a language),
// capitalised after a full stop, in CRLF lines: text the text transform shrinks.
Bytes prose(size_t n, unsigned seed) {
  static const char* syllables[] = {"ka", "ro", "mi", "sen", "tor", "al", "ve", "nu", "dris", "pa", "lo", "qui"};
  std::vector<std::string> words;
  unsigned x = seed;
  // Linear congruential steps. The shift drops the weak low bits.
  auto next = [&x]() { return (x = x * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < 600; ++i) {
    std::string w;
    // The bound is drawn again at every test of the loop. A word always gets its first syllable
    // and never more than three, and longer words are rarer.
    for (unsigned k = 0; k <= next() % 3; ++k) w += syllables[next() % 12];
    words.push_back(w);
  }
  std::string text;
  bool capital = true;
  size_t line = 0;
  while (text.size() < n) {
    const unsigned r = next() % 1000;
    // r is 0 to 999, so r * r / 1700 is 0 to 587. r = 500 gives 147, so half of all draws land in
    // the first quarter of the 600 words.
    std::string w = words[r * r / 1700];
    // A word is capitalised if the word before it ended a sentence; the first word always is.
    if (capital) w[0] = char(w[0] - 'a' + 'A');
    capital = next() % 9 == 0;
    if (capital) w += ".";
    // Once the current line is over 70 bytes a CRLF starts the next one; otherwise a space goes
    // between words.
    if (text.size() - line > 70) {
      text += "\r\n";
      line = text.size();
    } else if (!text.empty()) {
      text += " ";
    }
    text += w;
  }
  // Cuts to exactly n bytes, which can end in the middle of a word.
  return Bytes(text.begin(), text.begin() + long(n));
}

// The sample product with Compression=lzma, its program a PE image for x86.
std::string lzmaProduct(const std::string& name, const std::string& productLine) {
  std::string manifest = sampleProduct(name);
  std::string dir = manifest.substr(0, manifest.rfind('/') + 1);
  Bytes program = someBytes(60000, 9);
  program[0] = 'M';
  program[1] = 'Z';
  // Writes e_lfanew = 0x80, then at 0x80 the PE signature and machine 0x014C, the i386 code in the
  // PE format.
  program[0x3C] = 0x80;
  program[0x3D] = program[0x3E] = program[0x3F] = 0;
  memcpy(&program[0x80], "PE\0\0\x4C\x01", 6);
  testutil::writeFile(dir + "app/app.exe", program);
  const Bytes original = testutil::readFile(manifest);
  std::string text(original.begin(), original.end());
  const std::string key = "ProgressTotal=auto";
  size_t at = text.find(key);
  // The line goes in right after ProgressTotal=auto. If that key is missing, the manifest is
  // written back unchanged.
  if (at != std::string::npos) text.insert(at + key.size(), "\n" + productLine);
  testutil::writeFile(manifest, Bytes(text.begin(), text.end()));
  return manifest;
}

}  // namespace

TEST(Installer, LzmaProductBuildsVerifiesAndExtractsByteForByte) {
  const std::string manifest = lzmaProduct("lzma", "Compression=lzma");
  // 60000 bytes of prose make the help file a candidate for the text transform.
  testutil::writeFile(manifest.substr(0, manifest.rfind('/') + 1) + "help/sample.hlp", prose(60000, 3));
  const std::string stub = testutil::tempPath("setupstub.exe");
  testutil::writeFile(stub, fakeStub());
  const std::string installer = testutil::tempPath("Lzma-Setup.exe");
  buildInstaller(loadManifest(manifest), stub, installer);
  Inspection in = inspectInstaller(installer);
  ASSERT_TRUE(in.problems.empty()) << problemsOf(in);
  ASSERT_EQ(in.directory.count, 14);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(in.directory.entries[i].kind, entryCompressed) << i;  // images
  const ArchiveEntry& app = in.directory.entries[9];
  EXPECT_EQ(app.kind, entryLzma);
  Bytes header;
  ASSERT_TRUE(readBytes(installer, app.dataOffset, 14, header));
  EXPECT_EQ(header[4], 1);  // the x86 converter, for a PE program named .exe
  EXPECT_EQ(in.directory.entries[10].kind, entryLzma);   // the help file
  EXPECT_EQ(in.directory.entries[11].kind, entryStored);  // readme.txt, stored
  ASSERT_TRUE(readBytes(installer, in.directory.entries[10].dataOffset, 14, header));
  EXPECT_EQ(header[4], 2);  // prose: the text transform
  // Three LZMA entries: the program, the help file and first.txt.
  EXPECT_EQ(in.lzmaFiles, 3);
  // The progress bar counts LZMA files as it counts compressed ones.
  EXPECT_EQ(in.record.progressTotal, 60000 + 60000 + 172);  // the program, the help file, first.txt

  std::string out = testutil::tempPath("lzma-extracted");
  extractInstaller(installer, out, true);
  std::string src = manifest.substr(0, manifest.rfind('/') + 1);
  for (const auto& f : {std::make_pair("Sample.exe", "app/app.exe"), std::make_pair("Sample.hlp", "help/sample.hlp"),
                        std::make_pair("Samples/first.txt", "samples/first.txt")}) {
    SCOPED_TRACE(f.first);
    EXPECT_EQ(testutil::readFile(out + "/" + f.first), testutil::readFile(src + f.second));
  }
  // The uninstaller is made as without LZMA: the program and the images.
  InstallerDirectory dir;
  ASSERT_EQ(readDirectory(out + "/uninst.exe", dir), "");
  ASSERT_EQ(dir.count, 9);
  // No record in the uninstaller's own archive uses LZMA.
  for (const ArchiveEntry& e : dir.entries) EXPECT_NE(e.kind, entryLzma);

  // A flipped byte in an LZMA entry is found by verify.
  Bytes damaged = testutil::readFile(installer);
  damaged[app.dataOffset + 100] ^= 0x20;
  const std::string bad = testutil::tempPath("lzma-damaged.exe");
  testutil::writeFile(bad, damaged);
  EXPECT_NE(problemsOf(inspectInstaller(bad)).find("File1: its LZMA data is damaged"), std::string::npos)
      << problemsOf(inspectInstaller(bad));
  // So is one in a text-transformed entry's filtered size.
  damaged = testutil::readFile(installer);
  // This byte lies just past the 14 header bytes read above.
  damaged[in.directory.entries[10].dataOffset + 15] ^= 0x20;
  testutil::writeFile(bad, damaged);
  EXPECT_NE(problemsOf(inspectInstaller(bad)).find("File2: its LZMA data is damaged"), std::string::npos)
      << problemsOf(inspectInstaller(bad));
}

// Without the key, or with the default named, a product builds exactly as before.
TEST(Installer, LzhufNamedBuildsTheSameBytesAsNoKey) {
  const Built& b = sampleInstaller();
  const std::string manifest = lzmaProduct("lzhuf", "Compression=lzhuf");
  const std::string plain = sampleProduct("plain");
  // Both products get the same program, so the Compression line is their only difference.
  testutil::writeFile(plain.substr(0, plain.rfind('/') + 1) + "app/app.exe",
                      testutil::readFile(manifest.substr(0, manifest.rfind('/') + 1) + "app/app.exe"));
  const std::string named = testutil::tempPath("named.exe"), unnamed = testutil::tempPath("unnamed.exe");
  buildInstaller(loadManifest(manifest), b.stub, named);
  buildInstaller(loadManifest(plain), b.stub, unnamed);
  EXPECT_EQ(testutil::readFile(named), testutil::readFile(unnamed));
}

// lzma/max is lzma's other name, byte for byte; lzma/fast is another setting that
// verifies and extracts as well.
TEST(Installer, LzmaSettingsOfAProductWithoutTheTable) {
  const Built& b = sampleInstaller();
  std::map<std::string, Bytes> built;
  for (const char* setting : {"lzma", "lzma/max", "lzma/fast"}) {
    SCOPED_TRACE(setting);
    const std::string manifest = lzmaProduct("setting", std::string("Compression=") + setting);
    const std::string installer = testutil::tempPath("setting.exe");
    buildInstaller(loadManifest(manifest), b.stub, installer);
    built[setting] = testutil::readFile(installer);
    Inspection in = inspectInstaller(installer);
    ASSERT_TRUE(in.problems.empty()) << problemsOf(in);
    EXPECT_EQ(in.lzmaFiles, 3);
    const std::string out = testutil::tempPath("setting-extracted");
    // Clearing the folder stops files from the previous setting's extraction being compared.
    std::filesystem::remove_all(out);
    extractInstaller(installer, out, true);
    EXPECT_EQ(testutil::readFile(out + "/Sample.exe"),
              testutil::readFile(manifest.substr(0, manifest.rfind('/') + 1) + "app/app.exe"));
  }
  // lzma and lzma/max give identical files, and lzma/fast gives a different one.
  EXPECT_EQ(built["lzma"], built["lzma/max"]);
  EXPECT_NE(built["lzma"], built["lzma/fast"]);
}

// Packing on one thread or several gives the same entries.
TEST(Installer, LzmaEntriesDoNotDependOnTheNumberOfThreads) {
  // Six entries of different sizes. The odd ones are given a PE header with machine 0x8664, the
  // AMD64 code, and entry 4 is prose, so the x86 and text choices are tested along with the bytes.
  std::vector<PackedEntry> one;
  for (int i = 0; i < 6; ++i) {
    PackedEntry e;
    e.name = "File" + std::to_string(i + 1);
    e.label = i % 2 ? "tool.dll" : "notes.txt";
    e.source = testutil::tempPath("threads" + std::to_string(i));
    Bytes data = i == 4 ? prose(80000, 4) : someBytes(20000 + 15000 * size_t(i), unsigned(i));
    if (i % 2) {
      data[0] = 'M';
      data[1] = 'Z';
      data[0x3C] = 0x80;
      data[0x3D] = data[0x3E] = data[0x3F] = 0;
      memcpy(&data[0x80], "PE\0\0\x64\x86", 6);
    }
    testutil::writeFile(e.source, data);
    e.size = data.size();
    e.compress = e.lzma = true;
    one.push_back(e);
  }
  // Copied before packing so both runs start from the same inputs.
  std::vector<PackedEntry> many = one;
  ASSERT_EQ(packLzmaEntries(one, 1), "");
  ASSERT_EQ(packLzmaEntries(many, 4), "");
  for (size_t i = 0; i < one.size(); ++i) {
    SCOPED_TRACE(one[i].name);
    EXPECT_FALSE(one[i].lzmaEntry.empty());
    EXPECT_EQ(one[i].x86, i % 2 == 1);
    EXPECT_EQ(one[i].text, i == 4);
    EXPECT_EQ(one[i].lzmaEntry, many[i].lzmaEntry);
  }
}
