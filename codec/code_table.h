// The decoder's table of the first bits of a code, and the decoder's update of the
// adaptive tree, which keeps the table true through every exchange.
//
// The first TABLE_BITS levels of the tree are laid out as a complete binary tree of
// slots, as in a heap: slot 1 holds the root and slot 2s + b the node that bit b
// leads to from slot s. A slot is live when it holds its node; every other slot
// holds NO_NODE, and the slots above a live slot are live. Slot 0 holds the climb's
// scratch weight (see climbSlots), which is no node either.
//
//   slot  1                         depth 0            ROOT
//         2 3                       depth 1            nodeChild[ROOT], + 1
//         4 5 6 7                   depth 2
//         ...
//         2^TABLE_BITS ..           depth TABLE_BITS   where the table stops
//
//   codeTable[v], v the next TABLE_BITS bits of the input:
//   +--------------+--------------+
//   | depth (6)    | node (10)    |  a live node that the walk from the root along v
//   +--------------+--------------+  reaches after `depth` bits: the leaf of v's code,
//                                    or a node to walk on from, bit by bit
//
// The slot of that node is (1 << depth) | (v >> (TABLE_BITS - depth)) and the slots
// of the nodes above it are its halves, so the update finds the whole path without
// following parent links.
//
// The table learns lazily. A walk that goes on from an entry's node makes the slots
// it passes live and points the entries of the leaf it reaches (or of its node at
// depth TABLE_BITS) at it. An exchange that moves the subtree of a live internal
// node forgets what lies below that node: its slots die and its entries point at the
// node itself, which stays true whatever hangs there next. Two leaves that exchange
// change nothing here, since an entry names a place, not a symbol. At the start of a
// run and after a rebuild the table knows only the root.
//
// Module state: the table, the slots and the slot of every live node; reset by
// resetCodeTable, which the decoder calls at the start of every run.
#pragma once

#include "codec/huffman.h"

enum {
  TABLE_BITS = 8,
  SLOT_COUNT = 2 << TABLE_BITS,
  TABLE_NODE_MASK = 1023,
  TABLE_DEPTH_SHIFT = 10,
  NO_NODE = 0xFFFF
};

extern uint16_t codeTable[1 << TABLE_BITS];
extern uint16_t slotNode[SLOT_COUNT];
extern uint16_t nodeSlot[NODE_COUNT];  // the slot of each live node; stale for others

// Forgets everything but the root; after InitHuffmanTree and RebuildHuffmanTree.
void resetCodeTable(void);

// Forgets what lies below the live node in `slot` (depth < TABLE_BITS).
void forgetBelow(unsigned slot);

// The update when the root has reached the rebuild limit: rebuild, forget the
// table, then count the symbol.
void countDecodedAfterRebuild(unsigned symbol);

inline unsigned slotDepth(unsigned slot) { return 31u - (unsigned)__builtin_clz(slot); }

// The slot of node n when it is live, else 0.
inline unsigned slotOf(unsigned n) {
  const unsigned slot = nodeSlot[n];
  return slotNode[slot] == n ? slot : 0;
}

// Makes `slot` live with node n.
inline void reviveSlot(unsigned slot, unsigned n) {
  slotNode[slot] = (uint16_t)n;
  nodeSlot[n] = (uint16_t)slot;
}

// Stores `value` in the `count` 16-bit words at p; count is a power of two and p is
// aligned to it. Most runs are a few words: stored whole, not through memset.
inline void fillWords(uint16_t* p, unsigned count, uint16_t value) {
  if (count < 4) {
    p[0] = value;
    p[count - 1] = value;
    return;
  }
  const uint64_t four = value * 0x0001000100010001ull;
  for (unsigned i = 0; i < count; i += 4) memcpy(p + i, &four, 8);
}

// Points the entries below the live `slot` at its node n, at depth `depth`.
inline void pointEntries(unsigned slot, unsigned depth, unsigned n) {
  const unsigned span = TABLE_BITS - depth;
  fillWords(codeTable + ((slot ^ (1u << depth)) << span), 1u << span,
            (uint16_t)(n | (depth << TABLE_DEPTH_SHIFT)));
}

// Node n had the subtree `child` before an exchange moved it away.
inline void subtreeMoved(unsigned n, unsigned child) {
  if (child >= NODE_COUNT) return;
  const unsigned slot = slotOf(n);
  if (slot != 0 && slot < (1u << TABLE_BITS)) forgetBelow(slot);
}

// exchangeNodes for the decoder, keeping the table true.
inline unsigned exchangeDecoded(unsigned c, unsigned k) {
  const unsigned l = exchangePartner(c, k);
  const unsigned i = nodeChild[c];
  const unsigned j = nodeChild[l];
  swapSubtrees(c, l, k);
  subtreeMoved(c, i);
  subtreeMoved(l, j);
  return l;
}

// Counts one more for node c and every node above it, by parent links.
inline void climbNodes(unsigned c) {
  do {
    const unsigned k = ++nodeFreq[c];
    if (k > nodeFreq[c + 1]) c = exchangeDecoded(c, k);
    c = nodeParent[c];
  } while (c != 0);
}

// Counts one more for the node in the live `slot` and every node above it, by
// halving the slot; by parent links from where an exchange leaves the table.
inline void climbSlotsFrom(unsigned slot) {
  while (slot > 1) {
    const unsigned c = slotNode[slot];
    const unsigned k = ++nodeFreq[c];
    if (k > nodeFreq[c + 1]) {
      const unsigned l = exchangeDecoded(c, k);
      slot = slotOf(l);
      if (slot == 0) {
        climbNodes(nodeParent[l]);
        return;
      }
    }
    slot >>= 1;
  }
  ++nodeFreq[ROOT];
}

// The same, always TABLE_BITS + 1 steps: past the root the halved slot is 0, whose
// node is the scratch weight, so the number of steps does not depend on the depth
// and the loop's end is never mispredicted. Most symbols need no exchange at all.
inline void climbSlots(unsigned slot) {
  nodeFreq[CLIMB_SCRATCH] = 0;
  for (unsigned shift = 0; shift <= TABLE_BITS; ++shift) {
    const unsigned c = slotNode[slot >> shift];
    const unsigned k = ++nodeFreq[c];
    if (k > nodeFreq[c + 1]) {
      const unsigned l = exchangeDecoded(c, k);
      const unsigned from = slotOf(l);
      if (from == 0)
        climbNodes(nodeParent[l]);
      else
        climbSlotsFrom(from >> 1);
      return;
    }
  }
}

// UpdateHuffmanTree for the symbol just decoded: its walk passed the live `slot`
// (the leaf, or the node at depth TABLE_BITS) and went on through below[0] ..
// below[count - 1], the last one the leaf.
inline void countDecodedSymbol(unsigned symbol, unsigned slot, const uint16_t* below,
                               unsigned count) {
  if (nodeFreq[ROOT] == FREQ_LIMIT) {
    countDecodedAfterRebuild(symbol);
    return;
  }
  while (count > 0) {
    const unsigned c = below[--count];
    const unsigned k = ++nodeFreq[c];
    if (k > nodeFreq[c + 1]) {
      climbNodes(nodeParent[exchangeDecoded(c, k)]);
      return;
    }
  }
  climbSlots(slot);
}
