// The adaptive Huffman model that encoder and decoder share: 314 symbols (256
// literals and the match lengths 3..60) in a tree whose nodes are kept sorted by
// weight, so that the sibling property holds after every update.
#pragma once

#include "codec/codec_internal.h"

// The partner search below reads a few places past the last node without a bound
// check: the sentinel 0xFFFF is repeated there.
enum { PARTNER_PROBE = 4 };
extern uint16_t nodeFreq[NODE_COUNT + PARTNER_PROBE];     // + the 0xFFFF sentinels
extern uint16_t nodeChild[NODE_COUNT];                    // >= NODE_COUNT: a leaf
extern uint16_t nodeParent[NODE_COUNT + SYMBOL_COUNT];    // then each symbol's leaf

// The fixed prefix code of the upper 6 bits u of a match offset.
struct OffsetTables {
  unsigned char length[64];         // encoder: the code length of u
  unsigned char code[64];           // encoder: the code of u, left-aligned in 8 bits
  unsigned char high[256];          // decoder: u, for any 8 bits that begin with its code
  unsigned char prefixLength[256];  // decoder: the code length, likewise
};
extern const OffsetTables offsetTables;

// The decoder reads the first bits of a code through a table built from the nodes
// at or above TOP_FLOOR: the heaviest nodes, those nearest the root, which seldom
// move. An exchange that touches one of them (or a rebuild) marks the table stale.
enum { TOP_FLOOR = 594, TOP_BITS = 8 };
extern int huffmanTopStale;

void InitHuffmanTree(void);
void RebuildHuffmanTree(void);

// The last index above c whose weight is still below k, where c + 1 is known to be
// below k. Most partners lie within a few places (on program data about half of
// them at c + 1, four in five within four places): those are counted without a
// branch, since the weights are sorted. Farther ones are found by a gallop and a
// binary search, not by stepping over long runs of equal weights one node at a time
// (at the start all 314 leaves weigh 1); the sentinels stop every search.
inline unsigned exchangePartner(unsigned c, unsigned k) {
  unsigned near = 0;
  for (unsigned i = 2; i < 2 + PARTNER_PROBE; ++i) near += nodeFreq[c + i] < k;
  if (near < PARTNER_PROBE) return c + 1 + near;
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

// The weight of node c has just become k, above its right neighbour's: moves the
// node to the last place of the run of weight k - 1, where k keeps the order.
// Returns that place. The places' own parents do not change; their subtrees swap.
inline unsigned exchangeNodes(unsigned c, unsigned k) {
  const unsigned l = exchangePartner(c, k);
  if (l >= TOP_FLOOR) huffmanTopStale = 1;
  nodeFreq[c] = nodeFreq[l];
  nodeFreq[l] = (uint16_t)k;

  const unsigned i = nodeChild[c];
  nodeParent[i] = (uint16_t)l;
  if (i < NODE_COUNT) nodeParent[i + 1] = (uint16_t)l;

  const unsigned j = nodeChild[l];
  nodeChild[l] = (uint16_t)i;
  nodeParent[j] = (uint16_t)c;
  if (j < NODE_COUNT) nodeParent[j + 1] = (uint16_t)c;
  nodeChild[c] = (uint16_t)j;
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

// The same update when the caller knows the places from the root's child down to
// the symbol's leaf (path[0] .. path[depth - 1]), as the decoder does after its
// walk: until the first exchange every parent is the place before on the path, so
// the counts need no chain of parent look-ups.
inline void UpdateHuffmanTreeAlong(unsigned symbol, const uint16_t* path, unsigned depth) {
  if (nodeFreq[ROOT] == FREQ_LIMIT) {
    UpdateHuffmanTree(symbol);
    return;
  }
  while (depth > 0) {
    const unsigned c = path[--depth];
    const unsigned k = ++nodeFreq[c];
    if (k > nodeFreq[c + 1]) {
      countUpFrom(nodeParent[exchangeNodes(c, k)]);
      return;
    }
  }
  ++nodeFreq[ROOT];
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
