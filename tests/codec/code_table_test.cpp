// The decoder's table of first bits, checked against the tree while a stream is
// expanded: after thousands of exchanges, the forgetting below moved subtrees, the
// walks that teach it again, codes longer than the table and the rebuilds, every
// live slot and every entry must still say what the tree says.
#include <gtest/gtest.h>

#include <string>

#include "codec/code_table.h"
#include "codec_test_util.h"

namespace {

using namespace codectest;

struct Watch {
  int calls;
  int checks;
  int failures;
  std::string firstFailure;
  unsigned deepestLeaf;   // the longest code in the tree at any check
  int entriesBelowTable;  // checks that met an entry whose walk goes on below the table
} watch;

void fail(const std::string& what) {
  if (watch.failures++ == 0) watch.firstFailure = what;
}

// The tick hook: called between symbols (or inside a walk, before it changes the
// tree), when the table must match the tree. The first call of a run comes with the
// size block, before the decoder has set up either.
void checkTable() {
  if (watch.calls++ == 0) return;
  ++watch.checks;
  if (slotNode[1] != ROOT || nodeSlot[ROOT] != 1) fail("the root is not in slot 1");
  // A live slot holds the node that its bit leads to from the live slot above it,
  // and that node knows its slot.
  for (unsigned s = 2; s < SLOT_COUNT; ++s) {
    const unsigned n = slotNode[s];
    if (n == NO_NODE) continue;
    const unsigned up = slotNode[s >> 1];
    if (up >= NODE_COUNT || nodeChild[up] >= NODE_COUNT || nodeChild[up] + (s & 1) != n)
      return fail("slot " + std::to_string(s) + " holds node " + std::to_string(n) +
                  ", which its bit does not lead to");
    if (nodeSlot[n] != s) return fail("node " + std::to_string(n) + " does not know its slot");
  }
  // An entry names the live node in the slot that its first `depth` bits lead to.
  bool below = false;
  for (unsigned v = 0; v < (1u << TABLE_BITS); ++v) {
    const unsigned depth = codeTable[v] >> TABLE_DEPTH_SHIFT;
    const unsigned n = codeTable[v] & TABLE_NODE_MASK;
    if (depth > TABLE_BITS) return fail("entry " + std::to_string(v) + " is too deep");
    const unsigned slot = (1u << depth) | (v >> (TABLE_BITS - depth));
    if (slotNode[slot] != n)
      return fail("entry " + std::to_string(v) + " names node " + std::to_string(n) +
                  ", not the node its bits lead to");
    if (depth == TABLE_BITS && nodeChild[n] < NODE_COUNT) below = true;
  }
  watch.entriesBelowTable += below;
  for (unsigned s = 0; s < SYMBOL_COUNT; ++s) {
    unsigned depth = 0;  // the length of the symbol's code
    unsigned k = nodeParent[s + NODE_COUNT];
    for (; k != ROOT && depth < NODE_COUNT; k = nodeParent[k]) ++depth;
    if (depth > watch.deepestLeaf) watch.deepestLeaf = depth;
  }
}

// Bytes whose frequencies halve from one value to the next: codes of every length
// from 1 up to far past the table, all of them in use.
Bytes halvingFrequencies(size_t n, uint32_t seed) {
  Bytes raw = testutil::randomBytes(n * 4, seed), out(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t x;
    memcpy(&x, &raw[i * 4], 4);
    out[i] = (unsigned char)('A' + (x ? __builtin_ctz(x) : 32));
  }
  return out;
}

// Every 6 KB a new alphabet of 12 bytes: the symbols that were heaviest are
// overtaken again and again, so subtrees near the root change places.
Bytes shiftingAlphabets(size_t n, uint32_t seed) {
  Bytes raw = testutil::randomBytes(n, seed), out(n);
  unsigned char alphabet[12] = {};
  for (size_t i = 0; i < n; ++i) {
    if (i % 6144 == 0)
      for (unsigned j = 0; j < 12; ++j) alphabet[j] = raw[(i + 97 * j + 1) % n];
    out[i] = alphabet[raw[i] % 12];
  }
  return out;
}

TEST(CodeTableTest, StaysTrueWhileExpanding) {
  const struct {
    const char* name;
    Bytes raw;
  } cases[] = {
      {"program-like", binaryLike(400000, 3)},
      {"halving frequencies", halvingFrequencies(300000, 4)},
      {"shifting alphabets", shiftingAlphabets(300000, 5)},
      {"random", testutil::randomBytes(200000, 6)},
      {"text", textLike(300000, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    codecReset();
    const Bytes stream = compress(c.raw).output;
    watch = Watch();
    tickHook = checkTable;
    RunResult r = expand(stream);
    tickHook = nullptr;
    ASSERT_EQ(1, r.result);
    EXPECT_TRUE(c.raw == r.output);
    EXPECT_EQ(0, watch.failures) << watch.firstFailure;
    EXPECT_GT(watch.checks, 100);
    // Codes longer than the table were in the tree and were walked.
    EXPECT_GT(watch.deepestLeaf, TABLE_BITS + 4u);
    EXPECT_GT(watch.entriesBelowTable, watch.checks / 2);
  }
}

}  // namespace
