// Signed archives: the directory ends where the certificate table begins (after the
// signer's zeros), the checksum covers every byte, and a file sealed here carries
// no signature entry and a checksum of its own bytes.
#include "archive/archive_fixture.h"
#include "archive/signed_file.h"
#include "signing_util.h"
#include "startup/image_checksum.h"

#ifdef _WIN32
#include <imagehlp.h>
#endif

namespace archivetest {
namespace {

// A program image stand-in: MZ, a PE32 header, some code-like bytes.
Bytes programImage(size_t size = 3000) {
  Bytes image = testutil::randomBytes(size, 11);
  image[0] = 'M';
  image[1] = 'Z';
  testutil::makePe32Header(image);
  return image;
}

// An archive whose MAIN is a program image, then one stored file, then `gap`
// zeros before the directory; its checksum written for the whole file.
Bytes imageArchive(size_t gap, uint32_t seed = 3) {
  Bytes image = programImage();
  Bytes payload = testutil::randomBytes(777, seed);
  std::vector<ArchiveEntry> records = {
      makeRecord("MAIN", entryStored, 0, 0, (int32_t)image.size(), (int32_t)image.size()),
      makeRecord("File1", entryStored, 0, (uint32_t)image.size(), (int32_t)payload.size(),
                 (int32_t)payload.size())};
  Bytes file = concat(image, payload);
  file.insert(file.end(), gap, 0);
  file = concat(file, directoryBytes(records));
  testutil::writeChecksum(file);
  return file;
}

class SignedFileTest : public ArchiveTest {
 protected:
  // Opens bytes as the input archive; 1 when both entries are found and checked.
  int opens(const Bytes& file) {
    HANDLE h = openBytes(file);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int ok = archiveFindEntry("MAIN", findData) && archiveFindEntry("File1", findData) &&
             archiveCheckEntries();
    archiveClose(h);
    return ok;
  }
  int soundChecksum(const Bytes& file) {
    HANDLE h = CreateFileA(writeTemp("sum.exe", file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    int sound = fileChecksumSound(h);
    CloseHandle(h);
    return sound;
  }
};

TEST_F(SignedFileTest, ChecksumInPiecesIsTheChecksumOfTheWhole) {
  Bytes data = testutil::randomBytes(100001, 77);
  data[0] = 'M';
  data[1] = 'Z';
  testutil::makePe32Header(data);
  const uint32_t field = imageChecksumField(data.data(), (uint32_t)data.size());
  const uint32_t whole = imageChecksum(data.data(), (uint32_t)data.size(), field);
  for (uint32_t piece : {2u, 64u, 4096u, 32768u}) {
    ImageChecksum sum;
    imageChecksumStart(&sum, field);
    for (uint32_t at = 0; at < data.size(); at += piece) {
      uint32_t n = (uint32_t)data.size() - at < piece ? (uint32_t)data.size() - at : piece;
      imageChecksumAdd(&sum, data.data() + at, n);
    }
    EXPECT_EQ(whole, imageChecksumEnd(&sum)) << piece;
  }
  // Read from a file, several chunks long, of odd length.
  testutil::writeChecksum(data);
  EXPECT_TRUE(soundChecksum(data));
  Bytes flipped = data;
  flipped[70000] ^= 0x80;
  EXPECT_FALSE(soundChecksum(flipped));
#ifdef _WIN32
  // The system's computation is the reference.
  DWORD header = 0, computed = 0;
  std::string file = writeTemp("system.exe", flipped);
  ASSERT_EQ((DWORD)CHECKSUM_SUCCESS, MapFileAndCheckSumA(file.c_str(), &header, &computed));
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  uint32_t stored = 0, ours = 0;
  ASSERT_TRUE(fileChecksum(h, &stored, &ours));
  CloseHandle(h);
  EXPECT_EQ(computed, ours);
  EXPECT_EQ(header, stored);
#endif
}

TEST_F(SignedFileTest, TheDirectoryEndsBeforeTheTable) {
  // Every distance to the next multiple of 8: the signer's zeros before the table.
  for (size_t gap = 0; gap < 8; ++gap) {
    SCOPED_TRACE(gap);
    Bytes file = imageArchive(gap);
    EXPECT_TRUE(opens(file));
    const size_t length = file.size();
    testutil::fakeSign(file);
    EXPECT_TRUE(opens(file));
    EXPECT_TRUE(soundChecksum(file));
    HANDLE h = CreateFileA(writeTemp("ends.exe", file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ArchiveEnds ends;
    ASSERT_TRUE(archiveFindEnds(h, &ends));
    CloseHandle(h);
    EXPECT_EQ((uint32_t)((length + 7) / 8 * 8), ends.tableStart);
    EXPECT_EQ(1488u, ends.tableSize);
  }
}

TEST_F(SignedFileTest, DamagedSignedFiles) {
  // A length of a multiple of 8, as mksetup writes installers; and one the signer
  // had to pad.
  const Bytes unsignedFile = imageArchive(7);
  ASSERT_EQ(0u, unsignedFile.size() % 8);
  Bytes file = unsignedFile;
  const uint32_t table = testutil::fakeSign(file);
  Bytes padded = imageArchive(5);
  const uint32_t paddedTable = testutil::fakeSign(padded);
  const struct {
    const char* what;
    Bytes bytes;
    int opens, soundChecksum;
  } cases[] = {
      {"sound", file, 1, 1},
      {"a flipped byte in the table", [&] { Bytes b = file; b[table + 100] ^= 1; return b; }(), 1, 0},
      {"padded by the signer", padded, 1, 1},
      {"a flipped byte in the signer's zeros", [&] { Bytes b = padded; b[paddedTable - 1] ^= 1; return b; }(),
       0, 0},
      {"a flipped byte in a stored entry", [&] { Bytes b = file; b[3200] ^= 1; return b; }(), 1, 0},
      {"cut inside the table", Bytes(file.begin(), file.end() - 1), 0, 0},
      {"a byte appended", [&] { Bytes b = file; b.push_back(0); return b; }(), 0, 0},
      // The table gone but still named: read as unsigned, its checksum wrong.
      {"the table cut off", Bytes(file.begin(), file.begin() + table), 1, 0},
      // A table that does not end the file is no signature of this file: the file
      // is read as unsigned, as it always was.
      {"a signature entry naming no table", [&] {
         Bytes b = unsignedFile;
         uint32_t entry = imageSecurityEntry(b.data(), (uint32_t)b.size());
         uint32_t v[2] = {(uint32_t)b.size() + 64, 1000};
         memcpy(&b[entry], v, 8);
         testutil::writeChecksum(b);
         return b;
       }(), 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.opens, opens(c.bytes));
    EXPECT_EQ(c.soundChecksum, soundChecksum(c.bytes));
  }
}

TEST_F(SignedFileTest, SealingClearsTheSignatureAndSumsTheFile) {
  Bytes file = imageArchive(0);
  testutil::fakeSign(file);
  // What an installation does: the signed image copied into a file of its own.
  Bytes copy(file.begin(), file.begin() + 3000);
  copy = concat(copy, testutil::randomBytes(501, 9));
  std::string sealedPath = writeTemp("sealed.exe", copy);
  ASSERT_TRUE(sealProgramFile(sealedPath.c_str()));
  Bytes sealed = testutil::readFile(sealedPath);
  uint32_t entry = imageSecurityEntry(sealed.data(), (uint32_t)sealed.size());
  EXPECT_EQ(Bytes(8, 0), Bytes(sealed.begin() + entry, sealed.begin() + entry + 8));
  EXPECT_TRUE(imageChecksumMatches(sealed.data(), (uint32_t)sealed.size()));
  uint32_t field = imageChecksumField(sealed.data(), (uint32_t)sealed.size());
  EXPECT_NE(0u, imageChecksum(sealed.data(), (uint32_t)sealed.size(), field));
  // Nothing else changed but the CRC's tag and value.
  for (uint32_t at : {field, entry, entry + 4, fileCrcTagOffset, fileCrcOffset}) memcpy(&sealed[at], &copy[at], 4);
  EXPECT_EQ(copy, sealed);
  EXPECT_FALSE(sealProgramFile(writeTemp("text.txt", Bytes(100, 'x')).c_str()));
  EXPECT_FALSE(sealProgramFile(path("missing.exe").c_str()));
}

// What an installation copies as the image may be shorter than the header that its
// first bytes point at (a damaged or crafted installer); the checksum and the cleared
// entry would then be written into the pictures or the directory after it.
TEST_F(SignedFileTest, SealingWritesInsideTheCopiedImageOnly) {
  const uint32_t field = 0x80 + 88, entry = 0x80 + 24 + 96 + 32;  // makePe32Header's
  const struct {
    const char* what;
    uint32_t directories, imageBytes;
    int sealed;
  } cases[] = {
      {"the whole image", 16, 3000, 1},
      {"up to the security entry's end", 16, entry + 8, 1},
      {"a byte short of it", 16, entry + 7, 0},
      {"the checksum field only", 16, field + 4, 0},
      {"no security entry, up to the field's end", 4, field + 4, 1},
      {"no security entry, a byte short of the field's end", 4, field + 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = programImage();
    memcpy(&file[0x80 + 24 + 92], &c.directories, 4);
    if (c.directories > 4) testutil::fakeSign(file);
    memset(&file[field], 0, 4);  // no checksum yet: sealing must write one
    const std::string sealedPath = writeTemp("sealed.exe", file);
    EXPECT_EQ(c.sealed, sealProgramFile(sealedPath.c_str(), c.imageBytes));
    const Bytes sealed = testutil::readFile(sealedPath);
    if (c.sealed) {
      EXPECT_EQ(Bytes(8, 0), Bytes(sealed.begin() + entry, sealed.begin() + entry + 8));
      EXPECT_NE(Bytes(4, 0), Bytes(sealed.begin() + field, sealed.begin() + field + 4));
      EXPECT_TRUE(imageChecksumMatches(sealed.data(), (uint32_t)sealed.size()));
    } else {
      EXPECT_EQ(file, sealed);
    }
  }
}

// The CRC sees the damage that keeps the sum: two bytes exchanged, two bits flipped
// the opposite way, in a stored entry, in the program image or in the directory.
// What a signing tool changes (the checksum, the security entry, the table after
// the archive) it does not count.
TEST_F(SignedFileTest, TheCrcSeesWhatTheChecksumMisses) {
  Bytes sound = imageArchive(0);
  const std::string soundPath = writeTemp("crc.exe", sound);
  ASSERT_TRUE(sealProgramFile(soundPath.c_str(), 3000));
  sound = testutil::readFile(soundPath);
  const uint32_t payload = 3000;
  const uint32_t field = imageChecksumField(sound.data(), 3000), entry = imageSecurityEntry(sound.data(), 3000);
  // Exchanges two unequal bytes; the sum of 16-bit words stays when both sit at even
  // (or both at odd) offsets.
  auto swapped = [&](uint32_t a, uint32_t b) {
    Bytes file = sound;
    while (file[a] == file[b]) a += 2;
    std::swap(file[a], file[b]);
    return file;
  };
  // Raises one low byte by 1 and lowers another by 1 (no carry either way): the same sum.
  auto compensated = [&](uint32_t a, uint32_t b) {
    Bytes file = sound;
    while (file[a] == 0xFF || file[b] == 0) ++a, ++b;
    ++file[a];
    --file[b];
    return file;
  };
  Bytes signedFile = sound;
  testutil::fakeSign(signedFile);
  const struct {
    const char* what;
    Bytes bytes;
    int checksum, crc;
  } cases[] = {
      {"sound", sound, 1, 1},
      {"signed afterwards", signedFile, 1, 1},
      {"a swap in a stored entry", swapped(payload + 10, payload + 500), 1, 0},
      {"a swap in the program image", swapped(0x400, 0x900), 1, 0},
      {"compensating flips in a stored entry", compensated(payload + 20, payload + 600), 1, 0},
      {"compensating flips in the program image", compensated(0x500, 0xA00), 1, 0},
      {"compensating flips across image and entry", compensated(0x600, payload + 100), 1, 0},
      {"a swap in a signed file", [&] {
         Bytes b = signedFile;
         uint32_t a = payload + 2;
         while (b[a] == b[payload + 300]) a += 2;
         std::swap(b[a], b[payload + 300]);
         return b;
       }(), 1, 0},
      {"the CRC's tag cleared", [&] {
         Bytes b = sound;
         memset(&b[fileCrcTagOffset], 0, 4);
         testutil::writeChecksum(b);
         return b;
       }(), 1, 0},
      {"the CRC itself changed", [&] {
         Bytes b = sound;
         b[fileCrcOffset] ^= 0x80;
         testutil::writeChecksum(b);
         return b;
       }(), 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE h = openBytes(c.bytes);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(c.checksum, fileChecksumSound(h));
    EXPECT_EQ(c.crc, archiveCrcSound());
    archiveClose(h);
  }
  // One flipped bit anywhere the CRC covers, the directory too.
  for (uint32_t at = 0; at < sound.size(); at += 31) {
    // The bytes it takes as zero: its own, and those a signing tool rewrites.
    if ((at >= fileCrcOffset && at < fileCrcOffset + 4) || (at >= field && at < field + 4) ||
        (at >= entry && at < entry + 8))
      continue;
    SCOPED_TRACE(at);
    Bytes b = sound;
    b[at] ^= 0x10;
    HANDLE h = openBytes(b);
    if (h == INVALID_HANDLE_VALUE) continue;  // the directory no longer deciphers
    EXPECT_EQ(0, archiveCrcSound());
    archiveClose(h);
  }
  EXPECT_EQ(0, archiveCrcSound());  // no archive open
}

}  // namespace
}  // namespace archivetest
