// The adaptive Huffman model that encoder and decoder share: 314 symbols (256
// literals and the match lengths 3..60) in a tree whose nodes are kept sorted by
// weight, so that the sibling property holds after every update.
#pragma once

#include "codec/codec_internal.h"

extern uint16_t nodeFreq[NODE_COUNT + 1];                 // + the 0xFFFF sentinel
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

void InitHuffmanTree(void);
void RebuildHuffmanTree(void);

// The last index above c whose weight is still below k. The weights are sorted and
// the sentinel stops every search, so a gallop followed by a binary search finds it
// without walking a long run of equal weights one node at a time (at the start all
// 314 leaves weigh 1).
inline unsigned exchangePartner(unsigned c, unsigned k) {
  unsigned lo = c + 1;  // known below k
  if (nodeFreq[lo + 1] >= k) return lo;
  unsigned step = 2;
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

// Counts one occurrence of a symbol and restores the order of weights, walking from
// its leaf to the root; rebuilds first when the root has reached the limit.
inline void UpdateHuffmanTree(unsigned symbol) {
  if (nodeFreq[ROOT] == FREQ_LIMIT) RebuildHuffmanTree();
  unsigned c = nodeParent[symbol + NODE_COUNT];
  do {
    unsigned k = ++nodeFreq[c];
    if (k > nodeFreq[c + 1]) {
      unsigned l = exchangePartner(c, k);
      nodeFreq[c] = nodeFreq[l];
      nodeFreq[l] = (uint16_t)k;

      unsigned i = nodeChild[c];
      nodeParent[i] = (uint16_t)l;
      if (i < NODE_COUNT) nodeParent[i + 1] = (uint16_t)l;

      unsigned j = nodeChild[l];
      nodeChild[l] = (uint16_t)i;
      nodeParent[j] = (uint16_t)c;
      if (j < NODE_COUNT) nodeParent[j + 1] = (uint16_t)c;
      nodeChild[c] = (uint16_t)j;

      c = l;
    }
    c = nodeParent[c];
  } while (c != 0);
}
