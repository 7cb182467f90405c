// The coded stream, byte for byte: known streams, the framing of every block and the
// model that both directions share.
#include <gtest/gtest.h>

#include <vector>

#include "codec/huffman.h"
#include "codec_test_util.h"

namespace {

using namespace codectest;

class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override { codecReset(); }
};

std::vector<DWORD> writes;
void recordWrite(DWORD n) { writes.push_back(n); }

// Streams whose every byte is known, both ways.
TEST_F(FormatTest, KnownStreams) {
  struct Case {
    const char* name;
    Bytes raw;
    Bytes stream;
  } cases[] = {
      {"empty", {}, {0x52, 0x43, 0xA5, 0x68, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x52, 0x43, 0xA5, 0x68, 0x06, 0x00}},
      {"0x41", {0x41}, {0x52, 0x43, 0xA6, 0x68, 0x0A, 0x00, 0x01, 0x00, 0x00, 0x00,
                         0x52, 0x43, 0x0B, 0x6A, 0x08, 0x00, 0xE6, 0x80}},
      {"60 spaces", Bytes(60, ' '), {0x52, 0x43, 0xE1, 0x68, 0x0A, 0x00, 0x3C, 0x00, 0x00, 0x00,
                                     0x52, 0x43, 0x07, 0x6A, 0x09, 0x00, 0xC5, 0x1D, 0x80}},
      {"abc", bytesOf("abc"), {0x52, 0x43, 0xA8, 0x68, 0x0A, 0x00, 0x03, 0x00, 0x00, 0x00,
                               0x52, 0x43, 0x33, 0x6C, 0x0A, 0x00, 0xF6, 0xFB, 0xBD, 0xE0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writes.clear();
    writeHook = recordWrite;
    RunResult packed = compress(c.raw);
    EXPECT_EQ(1, packed.result);
    EXPECT_EQ(c.stream, packed.output);
    EXPECT_EQ(c.stream.size(), packed.written);
    // The size block is always written first and alone, the final block last.
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ(10u, writes[0]);
    EXPECT_EQ(c.stream.size() - 10, writes[1]);

    writes.clear();
    RunResult unpacked = expand(c.stream);
    EXPECT_EQ(1, unpacked.result);
    EXPECT_EQ(c.raw, unpacked.output);
    EXPECT_EQ(c.raw.size(), unpacked.written);
    // Expansion writes one closing block, even an empty one.
    EXPECT_EQ(std::vector<DWORD>{(DWORD)c.raw.size()}, writes);
  }
}

TEST_F(FormatTest, BlockChecksum) {
  const unsigned char bytes[] = {0x01, 0xFF, 0x80, 0x00};
  EXPECT_EQ(0x68A5, BlockChecksum(bytes, 0));
  EXPECT_EQ(0x68A5, BlockChecksum(bytes, -3));
  EXPECT_EQ(0x68A5 + 0x100, BlockChecksum(bytes, 2));
  EXPECT_EQ(0x68A5 + 0x180, BlockChecksum(bytes, 4));
  // The sum wraps at 16 bits.
  Bytes many(1000, 0xFF);
  EXPECT_EQ((0x68A5 + 1000 * 255) & 0xFFFF, BlockChecksum(many.data(), 1000));
}

// Every block of a long stream: sound headers, full blocks of exactly 10240 bytes,
// a shorter one at the end, and a size block that states the raw size.
TEST_F(FormatTest, FramingOfALongStream) {
  const Bytes raw = testutil::randomBytes(50000, 7);
  const Bytes stream = compress(raw).output;
  const std::vector<size_t> at = blockOffsets(stream);
  ASSERT_GE(at.size(), 3u);
  EXPECT_EQ(10u, word(stream, 4));
  EXPECT_EQ(50000u, stream[6] | stream[7] << 8 | stream[8] << 16 | (unsigned)stream[9] << 24);
  for (size_t i = 0; i < at.size(); ++i) {
    SCOPED_TRACE(i);
    const size_t b = at[i];
    const unsigned length = word(stream, b + 4);
    EXPECT_EQ(0x4352u, word(stream, b));
    EXPECT_EQ(BlockChecksum(stream.data() + b + 6, (int)length - 6), word(stream, b + 2));
    if (i > 0 && i + 1 < at.size()) {
      EXPECT_EQ(10240u, length);
    }
  }
  const size_t last = at.back();
  EXPECT_LT(word(stream, last + 4), 10240u);
  EXPECT_EQ(stream.size(), last + word(stream, last + 4));
}

// In a fresh tree the first 116 symbols have 9-bit codes and the rest 8-bit ones;
// reading a code off the tree gives the bits of the known streams.
TEST_F(FormatTest, FreshTreeCodes) {
  InitHuffmanTree();
  auto code = [](unsigned symbol) {
    std::string bits;
    for (unsigned k = nodeParent[symbol + NODE_COUNT]; k != ROOT; k = nodeParent[k])
      bits.insert(bits.begin(), (char)('0' + (k & 1)));
    return bits;
  };
  for (unsigned s = 0; s < SYMBOL_COUNT; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(s < 116 ? 9u : 8u, code(s).size());
  }
  EXPECT_EQ("111001101", code(0x41));
  EXPECT_EQ("11000101", code(313));
}

// The root counts every symbol from 314 on, so the first rebuild is in the update of
// the 32455th symbol; afterwards the root weighs the sum of the halved leaves.
TEST_F(FormatTest, FirstRebuild) {
  InitHuffmanTree();
  EXPECT_EQ(314, nodeFreq[ROOT]);
  unsigned counts[SYMBOL_COUNT] = {};
  for (unsigned n = 1; n <= 32454; ++n) {
    const unsigned s = (n * 7919u) % 97 + (n % 3 == 0 ? 200 : 0);  // uneven weights
    UpdateHuffmanTree(s);
    ++counts[s];
  }
  ASSERT_EQ(0x8000, nodeFreq[ROOT]);
  UpdateHuffmanTree(5);
  ++counts[5];
  unsigned halved = 0;
  for (unsigned s = 0; s < SYMBOL_COUNT; ++s) {
    const unsigned before = (counts[s] + (s == 5 ? 0 : 1));  // leaf weight at the rebuild
    halved += (before + 1) / 2;
  }
  // The symbol of the update itself is counted after the rebuild.
  EXPECT_EQ(halved + 1, nodeFreq[ROOT]);
  // The tree is still sorted by weight and every leaf hangs where its symbol says.
  for (unsigned i = 0; i + 1 < NODE_COUNT; ++i) ASSERT_LE(nodeFreq[i], nodeFreq[i + 1]) << i;
  for (unsigned s = 0; s < SYMBOL_COUNT; ++s)
    ASSERT_EQ(s + NODE_COUNT, nodeChild[nodeParent[s + NODE_COUNT]]) << s;
}

// The tree stays a valid Huffman tree through many updates and rebuilds: weights
// sorted, every internal node the sum of its two children, parents consistent.
TEST_F(FormatTest, TreeInvariantsHold) {
  InitHuffmanTree();
  uint32_t x = 12345;
  for (unsigned n = 0; n < 200000; ++n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Skewed: a few symbols very often, so that the tree deepens and rebuilds.
    const unsigned s = (x & 7) < 6 ? (x >> 8) % 4 : (x >> 8) % SYMBOL_COUNT;
    UpdateHuffmanTree(s);
    if (n % 9973 != 0) continue;
    for (unsigned i = 0; i < NODE_COUNT; ++i) {
      ASSERT_LE(nodeFreq[i], nodeFreq[i + 1]) << n << " " << i;
      const unsigned c = nodeChild[i];
      if (c < NODE_COUNT) {
        ASSERT_EQ(nodeFreq[i], nodeFreq[c] + nodeFreq[c + 1]) << n << " " << i;
        ASSERT_EQ(i, nodeParent[c]);
        ASSERT_EQ(i, nodeParent[c + 1]);
      } else {
        ASSERT_EQ(i, nodeParent[c]);
      }
    }
  }
}

}  // namespace
