// The look at every entry that the installer takes before its welcome dialog: block
// frames and bounds, without expanding anything.
#include "archive/archive_fixture.h"

namespace archivetest {
namespace {

// Writes a little-endian 16-bit field, low byte first. Any bits above 16 are dropped.
Bytes le16(uint32_t v) { return Bytes{(unsigned char)v, (unsigned char)(v >> 8)}; }

// One "RC" block around a payload, its checksum computed here.
Bytes block(const Bytes& payload) {
  // The checksum starts from this fixed value and adds each payload byte. Only its low 16 bits
  // reach the header, so for example the payload {1, 2} gives 0x68A8.
  uint32_t sum = 0x68A5;
  for (unsigned char b : payload) sum += b;
  Bytes out = {'R', 'C'};
  out = concat(out, le16(sum & 0xFFFF));
  // The length field counts the whole block, including its 6 header bytes ('R', 'C', checksum,
  // length). A 10234-byte payload therefore makes a 10240-byte block, the full block the cases
  // below use.
  out = concat(out, le16((uint32_t)payload.size() + 6));
  return concat(out, payload);
}

// A stream frame: the size block naming rawSize, then blocks of these payload sizes.
Bytes stream(uint32_t rawSize, const std::vector<size_t>& payloads) {
  // The size block carries rawSize as 4 little-endian bytes, so it is always 10 bytes long and the
  // data blocks start at offset 10.
  Bytes out = block(Bytes{(unsigned char)rawSize, (unsigned char)(rawSize >> 8),
                          (unsigned char)(rawSize >> 16), (unsigned char)(rawSize >> 24)});
  uint32_t seed = 7;
  // Each data block gets its own seed, so no two payloads are alike.
  for (size_t n : payloads) out = concat(out, block(testutil::randomBytes(n, seed++)));
  return out;
}

class CheckTest : public ArchiveTest {
 protected:
  // An archive: a prefix, one compressed entry, one stored entry, the directory.
  int check(const Bytes& compressed, int32_t storedSize, int32_t extractedSize,
            int32_t plainExtracted = 5, uint32_t compressedOffset = 64) {
    // The 64-byte prefix puts the compressed entry at offset 64, which is the default
    // compressedOffset. MAIN covers exactly this prefix.
    Bytes file(64, 0x90);
    file = concat(file, compressed);
    // plainAt is taken after the compressed bytes are appended, so File2 always sits right behind
    // them, whatever their length.
    uint32_t plainAt = (uint32_t)file.size();
    file = concat(file, Bytes{'h', 'e', 'l', 'l', 'o'});
    // File2 is masked with stored size 5, so a plainExtracted other than 5 makes its two sizes
    // disagree. Tiny is an inline record with no data span in the file.
    std::vector<ArchiveEntry> records = {
        makeRecord("MAIN", entryStored, 0, 0, 64, 64),
        makeRecord("File1", entryCompressed, 0, compressedOffset, storedSize, extractedSize),
        makeRecord("File2", entryStored, 0x5A, plainAt, 5, plainExtracted),
        makeInline("Tiny", Bytes{1, 2, 3}, 3)};
    // Returning -1 separates an archive whose directory did not open from a check that ran and
    // returned 0.
    if (openBytes(concat(file, directoryBytes(records))) == INVALID_HANDLE_VALUE) return -1;
    return archiveCheckEntries();
  }
};

// A payload size of 0 gives a 6-byte, header-only block. The cases end the stream either with a
// short block or with such an empty one.
TEST_F(CheckTest, SoundFramesPass) {
  struct Case {
    const char* what;
    std::vector<size_t> payloads;
  } cases[] = {
      {"one short block", {100}},
      {"a full block, then a header-only final block", {10234, 0}},
      {"two full blocks and a short one", {10234, 10234, 1}},
      {"only the final, empty block", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes s = stream(1234, c.payloads);
    // Nothing is expanded, so only the size block's value is compared with the extracted size.
    // 1234 matches no payload total here, yet every case is expected to pass.
    EXPECT_EQ(1, check(s, (int32_t)s.size(), 1234));
  }
}

TEST_F(CheckTest, DamageIsFound) {
  const Bytes good = stream(50000, {10234, 10234, 300});
  // The undamaged stream must pass first, or every 0 expected below would prove nothing.
  ASSERT_EQ(1, check(good, (int32_t)good.size(), 50000));
  auto flipped = [&](size_t at) {
    Bytes s = good;
    s[at] ^= 0x10;
    return s;
  };
  // n is the whole stream's length. The cases size the entry exactly at, one under, one over or
  // far past it.
  const int32_t n = (int32_t)good.size();
  struct Case {
    const char* what;
    Bytes data;
    int32_t stored, extracted;
  } cases[] = {
      {"a payload byte of the second block", flipped(16 + 10240 + 5000), n, 50000},
      {"the magic of the last block", flipped(16 + 2 * 10240), n, 50000},
      {"a checksum byte of the size block", flipped(2), n, 50000},
      {"the size block names another size", good, n, 49999},
      {"the entry ends before its final block does", good, n - 1, 50000},
      {"the entry goes on after its final block", concat(good, Bytes{0}), n + 1, 50000},
      {"the stream stops after a full block", Bytes(good.begin(), good.begin() + 16 + 10240),
       16 + 10240, 50000},
      {"the entry runs past the end of the file", good, n + 100000, 50000},
      {"a negative stored size", good, -1, 50000},
      {"a negative expanded size", good, n, -5},
      {"an entry too short for its size block", Bytes(good.begin(), good.begin() + 8), 8, 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case changes one thing against good, and that one change alone must bring the result to
    // 0.
    EXPECT_EQ(0, check(c.data, c.stored, c.extracted));
  }
  // A stored entry whose two sizes disagree.
  EXPECT_EQ(0, check(good, n, 50000, 6));
  // A data offset far beyond the file.
  EXPECT_EQ(0, check(good, n, 50000, 5, 0xFFFFFF00u));
}

TEST_F(CheckTest, RealStreamsPass) {
  // What the compressor writes: an empty file, and sizes around a block boundary.
  for (size_t size : {0u, 1u, 3u, 5000u, 60000u}) {
    SCOPED_TRACE(size);
    Bytes raw = testutil::randomBytes(size, (uint32_t)size);
    std::string in = writeTemp("raw", raw), out = path("coded");
    HANDLE src = CreateFileA(in.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE dst = CreateFileA(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    // The stream comes from the compressor itself, so these cases show that the check accepts what
    // it writes, including the frame for an empty file.
    ASSERT_EQ(1, CompressStream(src, dst, (DWORD)size));
    CloseHandle(src);
    // Both handles are closed before the coded file is read back, so everything written is in the
    // file.
    CloseHandle(dst);
    Bytes coded = testutil::readFile(out);
    EXPECT_EQ(1, check(coded, (int32_t)coded.size(), (int32_t)size));
  }
}

// With no archive open, the check reports 0 rather than success.
TEST_F(CheckTest, NothingOpenNothingSound) { EXPECT_EQ(0, archiveCheckEntries()); }

}  // namespace
}  // namespace archivetest
