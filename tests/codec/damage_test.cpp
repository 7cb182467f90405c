// Damaged streams: a block that fails its check fails the run, no further input is
// read, and the bytes decoded before it are written all the same.
#include <gtest/gtest.h>

#include <functional>

#include "codec_test_util.h"

namespace {

using namespace codectest;

class DamageTest : public ::testing::Test {
 protected:
  void SetUp() override { codecReset(); }
};

struct Damage {
  const char* name;
  std::function<void(Bytes& stream, size_t block)> apply;
  int kind;
};

const Damage damages[] = {
    {"magic", [](Bytes& s, size_t b) { s[b + 1] = 'X'; }, codecFailMagic},
    {"length below header", [](Bytes& s, size_t b) { putWord(s, b + 4, 5); }, codecFailLength},
    {"length past the block",
     [](Bytes& s, size_t b) {
       putWord(s, b + 4, word(s, b + 4) + 1);
       if (word(s, b + 4) > 10240) putWord(s, b + 4, 10241);
     },
     0},  // truncated or out of range, depending on the block
    {"payload byte", [](Bytes& s, size_t b) { s[b + 6 + (word(s, b + 4) - 6) / 2] ^= 0x10; },
     codecFailChecksum},
    {"checksum field", [](Bytes& s, size_t b) { s[b + 2] ^= 1; }, codecFailChecksum},
    {"cut inside the block", [](Bytes& s, size_t b) { s.resize(b + word(s, b + 4) - 1); },
     codecFailTruncated},
    {"cut inside the header", [](Bytes& s, size_t b) { s.resize(b + 3); }, codecFailShortHeader},
    {"cut before the block", [](Bytes& s, size_t b) { s.resize(b); }, codecFailMissingBlock},
};

TEST_F(DamageTest, EveryBlockEveryDamage) {
  const Bytes raw = testutil::randomBytes(35000, 21);
  const Bytes stream = compress(raw).output;
  const std::vector<size_t> blocks = blockOffsets(stream);
  ASSERT_EQ(5u, blocks.size());
  for (const Damage& d : damages) {
    size_t lastWritten = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      SCOPED_TRACE(std::string(d.name) + " in block " + std::to_string(i));
      Bytes damaged = stream;
      d.apply(damaged, blocks[i]);
      RunResult r = expand(damaged);
      EXPECT_EQ(0, r.result);
      if (d.kind) {
        EXPECT_EQ(d.kind, codecFailure.kind);
      }
      EXPECT_EQ(i, codecFailure.block);
      EXPECT_EQ(blocks[i], codecFailure.blockOffset);
      // What was written is a prefix of the raw bytes, longer the later the damage.
      EXPECT_EQ(r.output.size(), r.written);
      ASSERT_LE(r.output.size(), raw.size());
      EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), raw.begin()));
      // The first coded block is read for the first symbol.
      if (i <= 1) {
        EXPECT_EQ(0u, r.output.size());
      } else {
        EXPECT_GT(r.output.size(), lastWritten);
      }
      lastWritten = r.output.size();
    }
  }
}

TEST_F(DamageTest, ChecksumDetailsAreKept) {
  Bytes stream = compress(textLike(3000, 22)).output;
  const size_t block = blockOffsets(stream)[1];
  const unsigned stored = word(stream, block + 2);
  stream[block + 20] += 3;
  EXPECT_EQ(0, expand(stream).result);
  EXPECT_EQ(codecFailChecksum, codecFailure.kind);
  EXPECT_EQ(stored, codecFailure.storedChecksum);
  EXPECT_EQ((stored + 3) & 0xFFFF, codecFailure.computedChecksum);
}

// A block shorter than a full one ends the stream, even in the middle: when the coded
// bits run out before the raw size is reached, the rest reads as zero bits. The run
// succeeds, as the format allows, and says what happened.
TEST_F(DamageTest, StreamEndingBeforeItsRawSize) {
  const Bytes raw = testutil::randomBytes(30000, 23);
  Bytes stream = compress(raw).output;
  const size_t block = blockOffsets(stream)[1];
  putWord(stream, block + 4, 5000);
  resum(stream, block);
  RunResult r = expand(stream);
  EXPECT_EQ(1, r.result);
  EXPECT_EQ(codecFailCodeShort, codecFailure.kind);
  ASSERT_EQ(raw.size(), r.output.size());
  EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 4000, r.output.begin()));

  // A size that claims more than the stream holds: the same.
  Bytes longer = compress(raw).output;
  longer[6] += 1;  // 30001 bytes
  resum(longer, 0);
  r = expand(longer);
  EXPECT_EQ(1, r.result);
  EXPECT_EQ(codecFailCodeShort, codecFailure.kind);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), r.output.begin()));
}

// A size block that fails gives a size of 0: nothing decoded, one empty closing write.
TEST_F(DamageTest, DamagedSizeBlockWritesNothing) {
  static std::vector<DWORD> writes;
  Bytes stream = compress(textLike(5000, 24)).output;
  putWord(stream, 4, 12);  // a size block is always 10 bytes long
  resum(stream, 0);
  writes.clear();
  writeHook = [](DWORD n) { writes.push_back(n); };
  RunResult r = expand(stream);
  EXPECT_EQ(0, r.result);
  EXPECT_EQ(codecFailLength, codecFailure.kind);
  EXPECT_EQ(0u, r.output.size());
  EXPECT_EQ(std::vector<DWORD>{0}, writes);
}

TEST_F(DamageTest, FailureTextsAreDistinct) {
  for (int a = codecFailNone; a <= codecFailCodeShort; ++a)
    for (int b = a + 1; b <= codecFailCodeShort; ++b)
      EXPECT_STRNE(codecFailureText(a), codecFailureText(b));
}

}  // namespace
