// The adaptive Huffman model that encoder and decoder share: 314 symbols (256
// literals and the match lengths 3..60) in a tree whose nodes are kept sorted by
// weight, so that the sibling property holds after every update.
#pragma once

#include "codec/codec_internal.h"

// nodeFreq: the weight of each node; the sentinel 0xFFFF, repeated because the partner
// search below reads a few places past the last node without a bound check; then a
// scratch weight and its own sentinel, which the decoder's climb counts past the root
// and which never exchanges.
enum { PARTNER_PROBE = 8, CLIMB_SCRATCH = NODE_COUNT + PARTNER_PROBE };
extern uint16_t nodeFreq[CLIMB_SCRATCH + 2];
extern uint16_t nodeChild[NODE_COUNT];                    // >= NODE_COUNT: a leaf
// nodeParent: the parent of each node, then the leaf of each symbol, then a scratch
// entry that takes the second link an exchange would set for a leaf, which has none.
enum { PARENT_SCRATCH = NODE_COUNT + SYMBOL_COUNT };
extern uint16_t nodeParent[PARENT_SCRATCH + 1];

// The fixed prefix code of the upper 6 bits u of a match offset.
struct OffsetTables {
  unsigned char length[64];         // encoder: the code length of u
  unsigned char code[64];           // encoder: the code of u, left-aligned in 8 bits
  unsigned char high[256];          // decoder: u, for any 8 bits that begin with its code
};
extern const OffsetTables offsetTables;

void InitHuffmanTree(void);
void RebuildHuffmanTree(void);

// The last index above c whose weight is still below k, where c + 1 is known to be
// below k. Most partners lie within a few places (on program data about half of
// them at c + 1, nine in ten within eight places): those are counted without a
// branch, since the weights are sorted. Farther ones are found by a gallop and a
// binary search, not by stepping over long runs of equal weights one node at a time
// (at the start all 314 leaves weigh 1); the sentinels stop every search.
inline unsigned exchangePartner(unsigned c, unsigned k) {
  unsigned closer = 0;
  for (unsigned i = 2; i < 2 + PARTNER_PROBE; ++i) closer += nodeFreq[c + i] < k;
  if (closer < PARTNER_PROBE) return c + 1 + closer;
  unsigned lo = c + 1 + PARTNER_PROBE;  // known below k
  unsigned step = 1;
  unsigned hi;  // known at or above k
  for (;;) {
    hi = lo + step;
    if (hi >= NODE_COUNT) {
      hi = NODE_COUNT;
      break;
    }
    if (nodeFreq[hi] >= k) break;
    lo = hi;
    step <<= 1;
  }
  while (hi - lo > 1) {
    unsigned mid = (lo + hi) >> 1;
    if (nodeFreq[mid] < k)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

// Where the parent link of the second child of subtree i lies: i + 1, or the scratch
// entry when i is a leaf.
inline unsigned secondLink(unsigned i) {
  const unsigned internal = 0u - (unsigned)(i < NODE_COUNT);  // all ones or zero
  return ((i + 1) & internal) | (PARENT_SCRATCH & ~internal);
}

// Node c has just become heavier than node l, the last of the run of its old weight
// k - 1: c takes l's old weight and l takes k. The places' own parents do not
// change; their subtrees swap.
inline void swapSubtrees(unsigned c, unsigned l, unsigned k) {
  nodeFreq[c] = nodeFreq[l];
  nodeFreq[l] = (uint16_t)k;

  const unsigned i = nodeChild[c];
  const unsigned j = nodeChild[l];
  nodeChild[l] = (uint16_t)i;
  nodeChild[c] = (uint16_t)j;
  // Without a branch: which of the two is a leaf is as good as random.
  nodeParent[i] = (uint16_t)l;
  nodeParent[secondLink(i)] = (uint16_t)l;
  nodeParent[j] = (uint16_t)c;
  nodeParent[secondLink(j)] = (uint16_t)c;
}

// The weight of node c has just become k, above its right neighbour's: moves the
// node to the last place of the run of weight k - 1, where k keeps the order.
// Returns that place.
inline unsigned exchangeNodes(unsigned c, unsigned k) {
  const unsigned l = exchangePartner(c, k);
  swapSubtrees(c, l, k);
  return l;
}

// Counts one more for node c and every node above it, keeping the order.
inline void countUpFrom(unsigned c) {
  do {
    const unsigned k = ++nodeFreq[c];
    if (k > nodeFreq[c + 1]) c = exchangeNodes(c, k);
    c = nodeParent[c];
  } while (c != 0);
}

// Counts one occurrence of a symbol and restores the order of weights, walking from
// its leaf to the root; rebuilds first when the root has reached the limit.
inline void UpdateHuffmanTree(unsigned symbol) {
  if (nodeFreq[ROOT] == FREQ_LIMIT) RebuildHuffmanTree();
  countUpFrom(nodeParent[symbol + NODE_COUNT]);
}

// The same with the places listed from the leaf up (up[0] the leaf), as the encoder
// meets them while it collects a code.
inline void UpdateHuffmanTreeUp(unsigned symbol, const uint16_t* up, unsigned depth) {
  if (nodeFreq[ROOT] == FREQ_LIMIT) {
    UpdateHuffmanTree(symbol);
    return;
  }
  for (unsigned n = 0; n < depth; ++n) {
    const unsigned c = up[n];
    const unsigned k = ++nodeFreq[c];
    if (k > nodeFreq[c + 1]) {
      countUpFrom(nodeParent[exchangeNodes(c, k)]);
      return;
    }
  }
  ++nodeFreq[ROOT];
}
