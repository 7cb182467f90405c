// Which entries an installer keeps compressed: only those that compression makes
// smaller. Everything else is stored, so that no file grows by being packed, and
// the progress bar counts only what stays compressed.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <cstring>

#include "archive/archive.h"
#include "mksetup_fixture.h"
#include "tools/mksetup/builder/builder.h"
#include "tools/mksetup/examine/extract.h"
#include "tools/mksetup/examine/verify.h"

using namespace mksetuptest;
using namespace mksetup;

namespace {

// A 24-bit image of noise, which no compression makes smaller.
Bytes noiseImage(int width, int height) {
  // Rows get no padding here, which the bitmap layout allows only when width times 3 is a multiple
  // of 4; for 64 by 11 that is 192 bytes a row, 2112 bytes of pixels and a file of 2166 bytes.
  const uint32_t stride = uint32_t(width) * 3, pixels = stride * uint32_t(height);
  Bytes b(54, 0);
  // Six 32-bit values from byte 2 fill bytes 2 to 25: the file size, the two reserved words as one
  // zero, the offset of the pixels (54), the size of the info header (40), the width and the
  // height. The bytes left at zero make the compression field 0, so the pixels are plain.
  const uint32_t header[] = {54 + pixels, 0, 54, 40, uint32_t(width), uint32_t(height)};
  memcpy(&b[2], header, sizeof header);
  b[0] = 'B';
  b[1] = 'M';
  b[26] = 1;   // planes
  b[28] = 24;  // bits per pixel
  // Random bytes from a fixed seed, so the picture is the same on every run and gives compression
  // nothing to work with.
  Bytes noise = testutil::randomBytes(pixels, 99);
  b.insert(b.end(), noise.begin(), noise.end());
  return b;
}

// The names in folder that start with prefix.
std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  // If the folder cannot be opened, d is null, the loop never runs and the list comes back empty.
  while (dirent* e = d ? readdir(d) : nullptr)
    if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) names.push_back(e->d_name);
  if (d) closedir(d);
  return names;
}

}  // namespace

// Each file covers one case: app.exe compresses well, empty.dat and tiny.txt grow by the
// compressor's fixed overhead, noise.bin does not shrink, forced.bin is compressed because the
// manifest asks even though it grows, and zeros.bin is stored because it asks.
TEST(Packing, EachEntryIsStoredUnlessCompressionMakesItSmaller) {
  const std::string dir = testutil::tempPath("packing") + "/";
  makeFolder(dir);
  const struct {
    const char* name;
    Bytes data;
    const char* option;
    uint8_t kind;
  } files[] = {
      {"app.exe", someBytes(30000, 4), "", entryCompressed},
      {"empty.dat", {}, "", entryStored},                                   // 16 bytes compressed
      {"tiny.txt", textBytes("abcdefghijklmnopqrstuvwxyz"), "", entryStored},  // 44 bytes compressed
      {"noise.bin", testutil::randomBytes(300000, 5), "", entryStored},
      {"forced.bin", testutil::randomBytes(2000, 6), ", compressed", entryCompressed},  // grows, as asked
      {"zeros.bin", Bytes(20000, 0), ", stored", entryStored},  // asked for: not tried
  };
  // The first [Files] line names the uninstaller, not a file on disk; each file of the table is
  // then added after it, in table order.
  std::string manifest = "[Product]\nName=Packing\nVersion=1\nInstallFolder=Packing\n[Files]\nuninst.exe=@uninstaller\n";
  // This becomes the upper bound on the installer's payload: the sizes of the files here, then
  // those of the artwork and the growth of forced.bin further down.
  uint64_t inputBytes = 0;
  for (const auto& f : files) {
    testutil::writeFile(dir + f.name, f.data);
    // The option follows the source name, as in "forced.bin=forced.bin, compressed"; an empty
    // option leaves the choice to the builder.
    manifest += std::string(f.name) + "=" + f.name + f.option + "\n";
    inputBytes += f.data.size();
  }
  testutil::writeFile(dir + "shadow.bmp", noiseImage(64, 11));
  manifest += "[Artwork]\nTOPSHADOW=shadow.bmp\n";
  testutil::writeFile(dir + "packing.ini", textBytes(manifest));
  const std::string stub = dir + "setupstub.exe", out = dir + "Packing-Setup.exe";
  testutil::writeFile(stub, fakeStub());

  Manifest m = loadManifest(dir + "packing.ini");
  BuildSummary summary = buildInstaller(m, stub, out);
  EXPECT_EQ(summary.imagesStoredInstead, std::vector<std::string>{"TOPSHADOW"});
  // zeros.bin is missing from this list because it was stored on request, not stored in place of
  // compression.
  EXPECT_EQ(summary.filesStoredInstead, (std::vector<std::string>{"empty.dat", "tiny.txt", "noise.bin"}));

  Inspection in = inspectInstaller(out);
  ASSERT_TRUE(in.problems.empty()) << in.problems.front();
  const std::vector<ArchiveEntry>& entries = in.directory.entries;
  // After entry 0 come eight artwork entries (1 to 8) and then the six files (9 to 14), so 1 + 8 +
  // 6 = 15.
  ASSERT_EQ(entries.size(), 15u);
  EXPECT_EQ(entries[5].kind, entryStored);  // the noise image
  for (size_t i = 1; i <= 8; ++i) {
    // Entry i is artwork i - 1, so the artwork sizes join the bound as well, the stored noise
    // picture included.
    inputBytes += m.artwork[i - 1].bytes.size();
    if (i != 5) {
      EXPECT_EQ(entries[i].kind, entryCompressed) << entryName(entries[i]);
    }
  }
  for (size_t i = 0; i < std::size(files); ++i) {
    const ArchiveEntry& e = entries[9 + i];
    SCOPED_TRACE(files[i].name);
    EXPECT_EQ(e.kind, files[i].kind);
    EXPECT_EQ(int32_t(e.extractedSize), int32_t(files[i].data.size()));
    if (e.kind == entryStored) {
      EXPECT_EQ(int32_t(e.storedSize), int32_t(e.extractedSize));
    } else if (*files[i].option == '\0') {
      EXPECT_LT(int32_t(e.storedSize), int32_t(e.extractedSize));
    } else {
      EXPECT_GT(int32_t(e.storedSize), int32_t(e.extractedSize));
      // Only forced.bin reaches this branch; its growth is added so that the bound below still
      // holds.
      inputBytes += uint32_t(e.storedSize - e.extractedSize);
    }
  }
  // Nothing grows unless asked to: the installer is at most its inputs and its directory.
  EXPECT_LE(in.directory.fileSize, testutil::readFile(stub).size() + inputBytes + 15 * 40);
  // The installer's progress bar moves only with compressed files.
  EXPECT_EQ(in.record.progressTotal, 30000 + 2000);

  const std::string extracted = dir + "extracted";
  extractInstaller(out, extracted, false);
  // The first three files come out at the top of the extracted folder and the last three (i from
  // 3) under Samples.
  for (size_t i = 0; i < std::size(files); ++i)
    EXPECT_EQ(testutil::readFile(extracted + (i + 1 >= 4 ? "/Samples/" : "/") + files[i].name), files[i].data)
        << files[i].name;
  // No file named after the installer plus a dot and a suffix is left beside it once the build has
  // finished.
  EXPECT_EQ(namesStartingWith(dir, "Packing-Setup.exe."), std::vector<std::string>{});
}

TEST(Packing, AnEmptyCompressedStreamReadsBack) {
  // An empty file compressed is 16 bytes: the size block, which says 0, and an
  // empty final block that the decoder never needs to read.
  archiveReset();
  const std::string empty = testutil::tempPath("empty.dat"), archive = testutil::tempPath("empty.arc");
  testutil::writeFile(empty, {});
  HANDLE out = archiveCreate(archive.c_str());
  ASSERT_TRUE(archiveAddFile(empty.c_str(), "File1", XferCompress));
  archiveClose(out);
  archiveReset();
  InstallerDirectory dir;
  // An empty string from readDirectory means the directory was read without a problem.
  ASSERT_EQ(readDirectory(archive, dir), "");
  const ArchiveEntry entry = dir.entries[0];
  ASSERT_EQ(entry.kind, entryCompressed);
  ASSERT_EQ(int32_t(entry.storedSize), 16);

  const struct {
    const char* what;
    long at;  // byte of the entry changed, -1 none
    const char* expected;
  } cases[] = {
      {"as written", -1, ""},
      {"final block's checksum changed", 12, "its compressed stream ends after 10 of its 16 bytes"},
      {"final block's length changed", 14, "its compressed stream ends after 10 of its 16 bytes"},
      {"size block's size changed", 6, "its compressed data is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = testutil::readFile(archive);
    // Flipping the lowest bit of one byte, counted from the start of the entry's data, damages
    // exactly that field and nothing else.
    if (c.at >= 0) bytes[size_t(entry.dataOffset + uint32_t(c.at))] ^= 0x01;
    const std::string damaged = testutil::tempPath("empty-damaged.arc"), expanded = testutil::tempPath("empty.out");
    testutil::writeFile(damaged, bytes);
    unlink(expanded.c_str());  // the output is always made new
    // The entry read from the undamaged archive is used for each damaged copy, so only the data
    // bytes differ.
    std::string problem = expandEntry(damaged, entry, expanded);
    // Damage in the final block (bytes 12 and 14) is expected to show as a stream that ends after
    // its first 10 bytes; damage in the size block (byte 6) is expected to show as damaged data.
    if (*c.expected == '\0') {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(testutil::readFile(expanded), Bytes{});
    } else {
      EXPECT_NE(problem.find(c.expected), std::string::npos) << problem;
    }
  }
}

// Two files of 1100 << 20 = 1153433600 bytes make 2306867200 bytes, more than 2 GiB (2147483648)
// even before the 60000-byte setup program is added, so the build must stop while it is still
// adding up sizes.
TEST(Packing, StoredFilesBeyond2GiBAreRefusedBeforeAnythingIsCompressed) {
  const std::string dir = testutil::tempPath("too-large") + "/";
  makeFolder(dir);
  for (const char* name : {"a.bin", "b.bin"}) {  // sparse: they cost no disk
    FILE* f = fopen((dir + name).c_str(), "wb");
    // ftruncate gives the empty file its full length without writing any data; the assertion also
    // covers a failed fopen.
    ASSERT_TRUE(f && ftruncate(fileno(f), off_t(1100) << 20) == 0);
    fclose(f);
  }
  testutil::writeFile(dir + "app.exe", someBytes(1000, 1));
  testutil::writeFile(dir + "large.ini",
                      textBytes("[Product]\nName=Large\nVersion=1\nInstallFolder=Large\n[Files]\n"
                                "uninst.exe=@uninstaller\napp.exe=app.exe\na.bin=a.bin, stored\nb.bin=b.bin, stored\n"));
  testutil::writeFile(dir + "setupstub.exe", fakeStub());
  try {
    buildInstaller(loadManifest(dir + "large.ini"), dir + "setupstub.exe", dir + "Large-Setup.exe");
    // Reached only if the build returns instead of throwing.
    ADD_FAILURE() << "built";
  } catch (const BuildError& e) {
    EXPECT_NE(std::string(e.what()).find("the setup program and the files marked stored alone make 2306927687 bytes"),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("it must stay below 2 GiB"), std::string::npos) << e.what();
  }
  // A refused build leaves no installer behind, partial or complete.
  EXPECT_EQ(namesStartingWith(dir, "Large-Setup.exe"), std::vector<std::string>{});
}
