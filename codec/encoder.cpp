// The encoding direction: the bit writer, symbol and offset coding, the loop that
// chooses between a literal and the longest match, and the compress entry point.
#include "codec/huffman.h"
#include "codec/match_finder.h"

namespace {

// Pending bits, left-aligned; fewer than 8 between calls, so every byte goes out as
// soon as its last bit is known, as with a 16-bit writer.
uint64_t outBits;
unsigned outBitCount;

// Appends the low `count` bits of `code` (count + 7 <= 64).
inline void writeBits(uint64_t code, unsigned count) {
  outBits |= code << (64 - outBitCount - count);
  outBitCount += count;
  while (outBitCount >= 8) {
    WriteByte((unsigned)(outBits >> 56));
    outBits <<= 8;
    outBitCount -= 8;
  }
}

void flushBits() {
  if (outBitCount != 0) WriteByte((unsigned)(outBits >> 56));
  outBits = 0;
  outBitCount = 0;
}

// A code too long for one word, written bit by bit from the root down. The weights
// are bounded by the rebuild limit, which keeps real trees far shallower than this.
__attribute__((noinline)) void writeLongCode(unsigned leaf) {
  unsigned char path[NODE_COUNT];
  unsigned depth = 0;
  for (unsigned k = leaf; k != ROOT; k = nodeParent[k]) path[depth++] = (unsigned char)(k & 1);
  while (depth > 0) writeBits(path[--depth], 1);
}

// Writes the symbol's code, the bits from its leaf up to the root read backwards,
// then counts the symbol in the tree as the decoder will after reading it.
inline void encodeSymbol(unsigned symbol) {
  const unsigned leaf = nodeParent[symbol + NODE_COUNT];
  uint16_t up[57];
  uint64_t code = 0;
  unsigned length = 0;
  unsigned k = leaf;
  do {
    up[length] = (uint16_t)k;
    code |= (uint64_t)(k & 1) << length;
    ++length;
    k = nodeParent[k];
  } while (k != ROOT && length < 57);
  if (k == ROOT) {
    writeBits(code, length);
    UpdateHuffmanTreeUp(symbol, up, length);
  } else {
    writeLongCode(leaf);
    UpdateHuffmanTree(symbol);
  }
}

inline void encodeOffset(unsigned offset) {
  const unsigned high = offset >> 6;
  const unsigned bits = offsetTables.length[high];
  const unsigned prefix = (unsigned)offsetTables.code[high] >> (8 - bits);
  writeBits(((uint64_t)prefix << 6) | (offset & 63), bits + 6);
}

inline void storeByte(unsigned s, unsigned char c) {
  ringBuffer[s] = c;
  if (s < LOOKAHEAD - 1) ringBuffer[s + WINDOW_SIZE] = c;
}

void EncodeStream() {
  InitHuffmanTree();
  InitMatchTree();
  // Positions that this run has not written take part in comparisons past the end
  // of the input; clearing them makes the output depend on the input alone.
  memset(ringBuffer, 0, sizeof ringBuffer);
  memset(ringBuffer, ' ', WINDOW_SIZE - LOOKAHEAD);

  unsigned s = 0;
  unsigned r = WINDOW_SIZE - LOOKAHEAD;
  // Signed: an input that ends (or is stopped) before its first byte still codes
  // one symbol, after which the count drops below zero and ends the loop.
  int len = 0;
  for (; len < LOOKAHEAD; ++len) {
    const int c = ReadByte();
    if (c < 0) break;
    ringBuffer[r + len] = (unsigned char)c;
  }
  for (unsigned i = 1; i <= LOOKAHEAD; ++i) InsertString(r - i);
  InsertString(r);

  do {
    if ((int)matchLength > len) matchLength = (unsigned)len;
    if (matchLength <= THRESHOLD) {
      matchLength = 1;
      encodeSymbol(ringBuffer[r]);
    } else {
      encodeSymbol(matchLength + 253);
      encodeOffset(matchOffset);
    }
    const unsigned last = matchLength;
    unsigned i = 0;
    for (; i < last; ++i) {
      const int c = ReadByte();
      if (c < 0) break;
      DeleteString(s);
      storeByte(s, (unsigned char)c);
      s = (s + 1) & (WINDOW_SIZE - 1);
      r = (r + 1) & (WINDOW_SIZE - 1);
      InsertString(r);
    }
    for (; i < last; ++i) {
      DeleteString(s);
      s = (s + 1) & (WINDOW_SIZE - 1);
      r = (r + 1) & (WINDOW_SIZE - 1);
      if (--len != 0) InsertString(r);
    }
  } while (len > 0);
  flushBits();
}

}  // namespace

int CompressStream(HANDLE input, HANDLE output, DWORD byteCount) {
  CodecContext& x = codecContext;
  codecBeginRun(input, output, 1);
  outBits = 0;
  outBitCount = 0;
  x.remainingInput = (int32_t)byteCount;
  if (byteCount > 0x7FFFFFFF) x.remainingInput = 0x7FFFFFFF;

  unsigned char* start = outputBufferStart();
  x.outputCursor = start + HEADER_SIZE;
  x.outputLimit = start + SIZE_BLOCK_SIZE;
  for (unsigned i = 0; i < 4; ++i) WriteByte((byteCount >> (8 * i)) & 0xFF);
  x.outputLimit = start + BLOCK_SIZE;

  if (byteCount != 0) EncodeStream();
  return codecEndRun();
}
