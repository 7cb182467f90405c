// LZMA entries end to end on the host: made by mksetup's packer (xz's liblzma, with
// its x86 branch converter), expanded by the program's decoder and converter inverse,
// and refused whole when damaged.
#include <gtest/gtest.h>

#include <lzma.h>

#include <algorithm>
#include <vector>

#include "codec/crc32.h"
#include "codec/lzma_entry.h"
#include "codec/x86_filter.h"
#include "codec_test_util.h"
#include "tools/mksetup/builder/lzma_pack.h"

namespace {

using namespace codectest;
using mksetup::packLzma;

struct LzmaRun {
  int result;
  int failure;
  Bytes output;
  DWORD written;
  DWORD readTo;  // the input's position after the run
};

LzmaRun expandLzma(const Bytes& entry, DWORD storedSize) {
  const std::string in = testutil::tempPath("lzma.in");
  const std::string out = testutil::tempPath("lzma.out");
  testutil::writeFile(in, entry);
  HANDLE hin = openRead(in);
  HANDLE hout = openWrite(out);
  LzmaRun r;
  r.result = LzmaExpandEntry(hin, hout, storedSize);
  r.failure = codecFailure.kind;
  r.written = totalWritten;
  r.readTo = SetFilePointer(hin, 0, nullptr, FILE_CURRENT);
  CloseHandle(hin);
  CloseHandle(hout);
  r.output = testutil::readFile(out);
  return r;
}

LzmaRun expandLzma(const Bytes& entry) { return expandLzma(entry, (DWORD)entry.size()); }

int checkLzma(const Bytes& entry, DWORD expandedSize) {
  const std::string in = testutil::tempPath("lzma.in");
  testutil::writeFile(in, entry);
  HANDLE hin = openRead(in);
  const int result = LzmaCheckEntry(hin, (DWORD)entry.size(), expandedSize);
  CloseHandle(hin);
  return result;
}

// Program code full of calls and jumps: E8/E9 bytes in every pattern the converter
// tells apart (runs of them, 0x00/0xFF displacement tops near each other).
Bytes branchy(size_t n, uint32_t seed) {
  Bytes b = binaryLike(n, seed);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i + 5 < n; i += 1 + (x >> 28)) {
    x = x * 1103515245u + 12345;
    if ((x >> 8) % 3 == 0) {
      b[i] = (unsigned char)(0xE8 | ((x >> 12) & 1));
      b[i + 4] = (x >> 13) & 1 ? 0xFF : 0x00;
      if ((x >> 14) % 4 == 0) b[i + 1] = 0xE8;
      if ((x >> 16) % 5 == 0) b[i + 2] = 0xFF;
    }
  }
  return b;
}

class LzmaEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { codecReset(); }
};

TEST_F(LzmaEntryTest, ExpandsWhatThePackerMakes) {
  struct Case {
    const char* what;
    Bytes data;
    bool x86;
  };
  const Bytes program = testutil::readFile("/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll");
  const std::vector<Case> cases = {
      {"one byte", Bytes(1, 0x41), false},
      {"text", textLike(300000, 1), false},
      {"noise, larger than a piece", testutil::randomBytes(150000, 2), false},
      {"piece-sized run", Bytes(65536, 0xE8), true},
      {"branchy code", branchy(400000, 3), true},
      {"four bytes, converter on", Bytes{0xE8, 0, 0, 0}, true},
      {"a real program", program, true},
  };
  for (const Case& c : cases)
    for (mksetup::LzmaLevel level : {mksetup::LzmaLevel::max, mksetup::LzmaLevel::fast}) {
    SCOPED_TRACE(std::string(c.what) + (level == mksetup::LzmaLevel::max ? ", max" : ", fast"));
    ASSERT_FALSE(c.data.empty());
    const Bytes entry = packLzma(c.data, c.x86, level);
    EXPECT_EQ(c.x86 ? 1 : 0, entry[4]);
    EXPECT_EQ(1, checkLzma(entry, (DWORD)c.data.size()));
    const LzmaRun r = expandLzma(entry);
    EXPECT_EQ(1, r.result);
    EXPECT_EQ(codecFailNone, r.failure);
    EXPECT_EQ(c.data.size(), r.written);
    EXPECT_EQ(entry.size(), r.readTo);
    EXPECT_TRUE(c.data == r.output);
  }
}

// The max setting is liblzma's preset 9 and nothing else, as products built with
// Compression=lzma have always been: the stream equals liblzma's own at that preset.
// The fast one is another stream of the same data.
TEST_F(LzmaEntryTest, MaxIsPresetNineAndFastDiffers) {
  const Bytes data = textLike(200000, 4);
  lzma_options_lzma options;
  ASSERT_FALSE(lzma_lzma_preset(&options, 9));
  options.dict_size = 200704;  // the data's size rounded up to 4 KB
  options.ext_flags = 0;       // no end marker: the entry's header gives the size
  lzma_set_ext_size(options, data.size());
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes raw(data.size() + 4096);
  size_t rawSize = 0;
  ASSERT_EQ(LZMA_OK, lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), raw.data(), &rawSize, raw.size()));
  const Bytes max = packLzma(data, false, mksetup::LzmaLevel::max);
  const Bytes fast = packLzma(data, false, mksetup::LzmaLevel::fast);
  EXPECT_EQ(max, packLzma(data, false));  // max unless asked
  raw.resize(rawSize);
  EXPECT_TRUE(Bytes(max.begin() + lzmaHeaderSize, max.end()) == raw);
  EXPECT_NE(max, fast);
  EXPECT_EQ(max[5], fast[5]);  // lc 3, lp 0, pb 2 both
}

// The converter's inverse against xz's converter, one buffer split at every place a
// five-byte instruction can straddle.
TEST_F(LzmaEntryTest, ConverterInverseMatchesXzAcrossSplits) {
  const Bytes plain = branchy(4096, 7);
  const Bytes entry = packLzma(plain, true);
  const LzmaRun whole = expandLzma(entry);
  ASSERT_TRUE(whole.output == plain);
  // The converted bytes, as xz made them: expand without the converter.
  Bytes raw = entry;
  raw[4] = 0;
  raw[0] = raw[1] = raw[2] = raw[3] = 0;
  const DWORD crc = Crc32Update(0, raw.data() + 4, (DWORD)raw.size() - 4);
  for (int i = 0; i < 4; ++i) raw[i] = (unsigned char)(crc >> (8 * i));
  const Bytes converted = expandLzma(raw).output;
  ASSERT_EQ(plain.size(), converted.size());
  ASSERT_FALSE(converted == plain);
  for (DWORD split = 1; split < 40; ++split) {
    Bytes work = converted;
    X86FilterState state;
    X86FilterBegin(&state);
    DWORD done = 0;
    while (done < work.size()) {
      const DWORD n = std::min<DWORD>(split + 4, (DWORD)work.size() - done);
      const DWORD final = X86FilterDecode(work.data() + done, n, &state);
      if (done + n == work.size()) break;
      done += final;
    }
    EXPECT_TRUE(work == plain) << "pieces of " << split;
  }
}

// A damaged entry fails, and says why; a check before expanding refuses it too.
TEST_F(LzmaEntryTest, DamagedEntriesFail) {
  const Bytes plain = textLike(100000, 4);
  const Bytes good = packLzma(plain, false);
  struct Damage {
    const char* what;
    size_t at;  // byte to flip, or npos
    long resize;  // bytes added (positive) or cut (negative)
    DWORD size;   // expanded size the check is told
    bool reseal;  // the check value made to match the damage
    int expandFailure;  // codecFailCodedData: that or codecFailEntryCheck, whichever the
                        // damage meets first
  };
  const size_t none = (size_t)-1;
  const DWORD n = (DWORD)plain.size();
  const std::vector<Damage> table = {
      {"check value", 1, 0, n, false, codecFailEntryCheck},
      {"filters", 4, 0, n, false, codecFailEntryHeader},
      {"properties: lc + lp of 5", 5, 0, n, false, codecFailEntryHeader},
      {"dictionary's top byte", 9, 0, n, false, codecFailEntryHeader},
      {"size", 10, 0, n, false, codecFailCodedData},
      {"stream start", 20, 0, n, false, codecFailCodedData},
      {"stream end", good.size() - 2, 0, n, false, codecFailCodedData},
      {"cut by one", none, -1, n, false, codecFailCodedData},
      {"cut into the header", none, -(long)good.size() + 6, n, false, codecFailEntryHeader},
      {"a byte more", none, 1, n, false, codecFailCodedData},
      {"a byte more, check value resealed", none, 1, n, true, codecFailCodedData},
      {"stream end, check value resealed", good.size() - 2, 0, n, true, codecFailCodedData},
      {"size the record denies", none, 0, n + 1, false, codecFailNone},
  };
  for (const Damage& d : table) {
    SCOPED_TRACE(d.what);
    Bytes bad = good;
    if (d.at != none) bad[d.at] ^= 0x40;
    if (d.resize) bad.resize((size_t)((long)bad.size() + d.resize), 0x00);
    if (d.reseal) {
      const DWORD crc = Crc32Update(0, bad.data() + 4, (DWORD)bad.size() - 4);
      for (int i = 0; i < 4; ++i) bad[i] = (unsigned char)(crc >> (8 * i));
    }
    EXPECT_EQ(d.reseal ? 1 : 0, checkLzma(bad, d.size));
    if (d.expandFailure == codecFailNone) continue;
    const LzmaRun r = expandLzma(bad);
    EXPECT_EQ(0, r.result);
    if (d.reseal)
      EXPECT_EQ(codecFailCodedData, r.failure);
    else if (d.expandFailure == codecFailCodedData)
      EXPECT_TRUE(r.failure == codecFailCodedData || r.failure == codecFailEntryCheck) << r.failure;
    else
      EXPECT_EQ(d.expandFailure, r.failure);
    EXPECT_LE(r.output.size(), plain.size());
  }
}

// A header that passes its check but asks for what the decoder refuses: too large a
// dictionary, lc + lp beyond 4, an unknown filter bit.
TEST_F(LzmaEntryTest, RefusesHeadersBeyondItsLimits) {
  unsigned char header[lzmaHeaderSize] = {0, 0, 3 + 9 * (0 + 5 * 2), 0, 0, 0, 1, 0, 10, 0, 0, 0};
  LzmaHeader h;
  header[4] = 0;
  header[6] = 0;
  header[7] = 0;
  header[8] = 0;
  header[9] = 1;  // 16 MB
  header[5] = 3 + 9 * (0 + 5 * 2);
  EXPECT_EQ(1, LzmaReadHeader(header, lzmaHeaderSize, &h));
  header[8] = 1;  // 16 MB + 64 KB
  EXPECT_EQ(0, LzmaReadHeader(header, lzmaHeaderSize, &h));
  header[8] = 0;
  header[5] = 4 + 9 * (1 + 5 * 2);  // lc 4, lp 1
  EXPECT_EQ(0, LzmaReadHeader(header, lzmaHeaderSize, &h));
  header[5] = 3 + 9 * (0 + 5 * 2);
  header[4] = 4;
  EXPECT_EQ(0, LzmaReadHeader(header, lzmaHeaderSize, &h));
}

int writes;
DWORD writtenSeen;
void stopAtSecondWrite(DWORD count) {
  writtenSeen += count;
  if (++writes == 2) AbortStream();
}
int ticks;
void countTick() { ++ticks; }

// Progress by expanded bytes, ticks while it runs, and a stop from the write hook that
// ends the run at once.
TEST_F(LzmaEntryTest, HooksSeeTheRunAndStopIt) {
  const Bytes plain = textLike(300000, 5);
  const Bytes entry = packLzma(plain, false);
  writes = 0;
  writtenSeen = 0;
  ticks = 0;
  tickHook = countTick;
  writeHook = stopAtSecondWrite;
  const LzmaRun r = expandLzma(entry);
  tickHook = nullptr;
  writeHook = nullptr;
  EXPECT_EQ(0, r.result);
  EXPECT_EQ(codecFailStopped, r.failure);
  EXPECT_EQ(2, writes);
  EXPECT_EQ(writtenSeen, r.written);
  EXPECT_EQ(r.output.size(), r.written);
  EXPECT_LT(r.written, plain.size());
  EXPECT_GE(ticks, 2);

  // A whole run ticks about once per 1024 bytes expanded, as the block codec does: the
  // installer pumps its messages by that count.
  ticks = 0;
  tickHook = countTick;
  const LzmaRun whole = expandLzma(entry);
  tickHook = nullptr;
  EXPECT_EQ(1, whole.result);
  EXPECT_GE(ticks, (int)(plain.size() / 1024));
  EXPECT_LE(ticks, (int)(plain.size() / 1024) + 64);
}

// Memory output: the whole entry when it fits, a clean failure when it does not.
TEST_F(LzmaEntryTest, MemoryOutputIsBounded) {
  const Bytes plain = textLike(70000, 6);
  const Bytes entry = packLzma(plain, false);
  for (DWORD room : {(DWORD)plain.size(), (DWORD)plain.size() - 1}) {
    Bytes buffer(plain.size() + 16, 0xCC);
    memoryOutput = buffer.data();
    memoryOutputCapacity = room;
    const LzmaRun r = expandLzma(entry);
    EXPECT_EQ(room == plain.size() ? 1 : 0, r.result);
    EXPECT_EQ(nullptr, memoryOutput);  // the run's options end with it
    for (size_t i = room; i < buffer.size(); ++i) ASSERT_EQ(0xCC, buffer[i]) << i;
    if (r.result) {
      EXPECT_TRUE(Bytes(buffer.begin(), buffer.begin() + (long)plain.size()) == plain);
    }
  }
}

}  // namespace
