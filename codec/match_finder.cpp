// Binary search trees of window strings. The search path decides the match that is
// coded, so the walk, the order of the strings and the choice between matches of
// equal length must stay exactly as they are; only the comparison is widened.
#include "codec/match_finder.h"

unsigned char ringBuffer[RING_SIZE];
uint16_t matchLeft[WINDOW_SIZE + 1];
uint16_t matchRight[WINDOW_SIZE + 257];
uint16_t matchParent[WINDOW_SIZE + 1];  // entry NIL absorbs writes through empty links
unsigned matchLength;
unsigned matchOffset;

namespace {

// Bytes 1..59 of two strings are compared eight at a time: seven words cover 1..56,
// and one more word, overlapping the seventh, covers 52..59.
const unsigned wordOffsets[8] = {1, 9, 17, 25, 33, 41, 49, LOOKAHEAD - 8};

// x is not 0. On a 32-bit target a 64-bit count is a run-time library call, which
// would bring that library's unwind tables into the setup program: count by halves.
inline unsigned lowestSetByte(uint64_t x) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return (unsigned)__builtin_ctzll(x) >> 3;
#else
  const uint32_t low = (uint32_t)x;
  return low != 0 ? (unsigned)__builtin_ctz(low) >> 3 : 4 + ((unsigned)__builtin_ctz((uint32_t)(x >> 32)) >> 3);
#endif
}

}  // namespace

void InitMatchTree(void) {
  for (unsigned i = TREE_ROOT; i < TREE_ROOT + 256; ++i) matchRight[i] = NIL;
  for (unsigned i = 0; i < WINDOW_SIZE; ++i) matchParent[i] = NIL;
}

void InsertString(unsigned r) {
  const unsigned char* key = ringBuffer + r;
  uint64_t keyWord[8];
  for (unsigned w = 0; w < 8; ++w) keyWord[w] = Load64(key + wordOffsets[w]);

  int cmp = 1;
  unsigned p = TREE_ROOT + key[0];
  matchLeft[r] = matchRight[r] = NIL;
  unsigned length = 0;
  unsigned offset = matchOffset;
  for (;;) {
    if (cmp >= 0) {
      if (matchRight[p] == NIL) {
        matchRight[p] = (uint16_t)r;
        matchParent[r] = (uint16_t)p;
        break;
      }
      p = matchRight[p];
    } else {
      if (matchLeft[p] == NIL) {
        matchLeft[p] = (uint16_t)r;
        matchParent[r] = (uint16_t)p;
        break;
      }
      p = matchLeft[p];
    }

    const unsigned char* node = ringBuffer + p;
    unsigned i = LOOKAHEAD;
    for (unsigned w = 0; w < 8; ++w) {
      const uint64_t diff = keyWord[w] ^ Load64(node + wordOffsets[w]);
      if (diff) {
        i = wordOffsets[w] + lowestSetByte(diff);
        cmp = (int)key[i] - (int)node[i];
        break;
      }
    }

    if (i > THRESHOLD) {
      const unsigned distance = ((r - p) & (WINDOW_SIZE - 1)) - 1;
      if (i > length) {
        offset = distance;
        length = i;
        if (i >= LOOKAHEAD) {
          // The same 60 bytes: r takes the place of p, which leaves the tree, so
          // that no tree holds two equal strings and later searches meet the newer.
          matchParent[r] = matchParent[p];
          matchLeft[r] = matchLeft[p];
          matchRight[r] = matchRight[p];
          matchParent[matchLeft[p]] = (uint16_t)r;
          matchParent[matchRight[p]] = (uint16_t)r;
          const unsigned parent = matchParent[p];
          if (matchRight[parent] == p)
            matchRight[parent] = (uint16_t)r;
          else
            matchLeft[parent] = (uint16_t)r;
          matchParent[p] = NIL;
          break;
        }
      } else if (i == length && distance < offset) {
        offset = distance;
      }
    }
  }
  matchLength = length;
  matchOffset = offset;
}

void DeleteString(unsigned p) {
  if (matchParent[p] == NIL) return;
  unsigned q;
  if (matchRight[p] == NIL) {
    q = matchLeft[p];
  } else if (matchLeft[p] == NIL) {
    q = matchRight[p];
  } else {
    q = matchLeft[p];
    if (matchRight[q] != NIL) {
      do q = matchRight[q];
      while (matchRight[q] != NIL);
      matchRight[matchParent[q]] = matchLeft[q];
      matchParent[matchLeft[q]] = matchParent[q];
      matchLeft[q] = matchLeft[p];
      matchParent[matchLeft[p]] = (uint16_t)q;
    }
    matchRight[q] = matchRight[p];
    matchParent[matchRight[p]] = (uint16_t)q;
  }
  matchParent[q] = matchParent[p];
  const unsigned parent = matchParent[p];
  if (matchRight[parent] == p)
    matchRight[parent] = (uint16_t)q;
  else
    matchLeft[parent] = (uint16_t)q;
  matchParent[p] = NIL;
}
