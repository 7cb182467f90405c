// Building and rebuilding the adaptive Huffman tree, and the fixed offset code.
#include "codec/huffman.h"

uint16_t nodeFreq[CLIMB_SCRATCH + 2];
uint16_t nodeChild[NODE_COUNT];
uint16_t nodeParent[PARENT_SCRATCH + 1];

namespace {

// The offset code is canonical, so its lengths say everything: each code is the one
// before it plus one unit of the previous code's length, left-aligned in 8 bits.
constexpr unsigned offsetBits(unsigned u) {
  return u < 1 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
}

constexpr OffsetTables makeOffsetTables() {
  OffsetTables t{};
  unsigned code = 0;
  for (unsigned u = 0; u < 64; ++u) {
    const unsigned bits = offsetBits(u);
    const unsigned span = 1u << (8 - bits);
    t.length[u] = (unsigned char)bits;
    t.code[u] = (unsigned char)code;
    for (unsigned b = code; b < code + span; ++b) t.high[b] = (unsigned char)u;
    code += span;
  }
  return t;
}

}  // namespace

constexpr OffsetTables offsetTables = makeOffsetTables();
static_assert(offsetTables.code[1] == 0x20 && offsetTables.code[4] == 0x50 &&
                  offsetTables.code[12] == 0x90 && offsetTables.code[24] == 0xC0 &&
                  offsetTables.code[48] == 0xF0 && offsetTables.code[63] == 0xFF &&
                  offsetTables.high[31] == 0 && offsetTables.high[32] == 1 &&
                  offsetTables.high[255] == 63,
              "the offset code must fill the 8-bit space exactly");

void InitHuffmanTree(void) {
  for (unsigned s = 0; s < SYMBOL_COUNT; ++s) {
    nodeFreq[s] = 1;
    nodeChild[s] = (uint16_t)(s + NODE_COUNT);
    nodeParent[s + NODE_COUNT] = (uint16_t)s;
  }
  unsigned i = 0;
  for (unsigned j = SYMBOL_COUNT; j < NODE_COUNT; ++j, i += 2) {
    nodeFreq[j] = (uint16_t)(nodeFreq[i] + nodeFreq[i + 1]);
    nodeChild[j] = (uint16_t)i;
    nodeParent[i] = nodeParent[i + 1] = (uint16_t)j;
  }
  for (unsigned n = NODE_COUNT; n < NODE_COUNT + PARTNER_PROBE; ++n) nodeFreq[n] = 0xFFFF;
  nodeFreq[CLIMB_SCRATCH] = 0;
  nodeFreq[CLIMB_SCRATCH + 1] = 0xFFFF;
  nodeParent[ROOT] = 0;
}

void RebuildHuffmanTree(void) {
  // Gather the leaves at the bottom, halving their weights (never to 0); they stay
  // in order of weight.
  unsigned j = 0;
  for (unsigned i = 0; i < NODE_COUNT; ++i) {
    if (nodeChild[i] >= NODE_COUNT) {
      nodeFreq[j] = (uint16_t)((nodeFreq[i] + 1) / 2);
      nodeChild[j] = nodeChild[i];
      ++j;
    }
  }
  // Join pairs from the bottom, inserting each new node after every node of equal
  // weight: the first place above the pair whose weight exceeds f, found by a binary
  // search (the places below j are sorted), where stepping down from j - 1 would pass
  // a hundred nodes or more.
  unsigned i = 0;
  for (j = SYMBOL_COUNT; j < NODE_COUNT; ++j, i += 2) {
    const unsigned f = nodeFreq[i] + nodeFreq[i + 1];
    unsigned k = i + 2;
    unsigned end = j;
    while (k < end) {
      const unsigned mid = (k + end) >> 1;
      if (nodeFreq[mid] > f)
        end = mid;
      else
        k = mid + 1;
    }
    memmove(nodeFreq + k + 1, nodeFreq + k, (j - k) * sizeof nodeFreq[0]);
    memmove(nodeChild + k + 1, nodeChild + k, (j - k) * sizeof nodeChild[0]);
    nodeFreq[k] = (uint16_t)f;
    nodeChild[k] = (uint16_t)i;
  }
  for (i = 0; i < NODE_COUNT; ++i) {
    const unsigned k = nodeChild[i];
    if (k >= NODE_COUNT)
      nodeParent[k] = (uint16_t)i;
    else
      nodeParent[k] = nodeParent[k + 1] = (uint16_t)i;
  }
}
