// The decoding direction: the bit reader, symbol and offset decoding, and the loop
// that rebuilds the raw bytes.
//
// The raw bytes are decoded straight into the output buffer, whose WINDOW_SIZE
// bytes of history sit just before it: a match is a copy from a fixed distance
// back, with no ring arithmetic per byte, and a full buffer keeps its last
// WINDOW_SIZE bytes as the history of the next one.
//
// The bit reader holds up to 64 bits but takes bytes from the block in hand only. A
// new block is read exactly when a reader of 16 bits would read it (with 8 bits or
// fewer left), so a damaged block stops the run at the same symbol as it would
// otherwise, and the end of the stream is met at the same place.
#include "codec/code_table.h"

namespace {

struct Bits {
  uint64_t buffer;  // unread bits, left-aligned; below them zeros or the bits that follow
  unsigned count;
};

Bits bits;
DWORD phantomBytes;         // end-of-input bytes read as zeros
unsigned char* tickBase;    // output position up to which ticks are counted

inline uint64_t loadBigEndian64(const unsigned char* p) {
  uint64_t v = Load64(p);
  return __builtin_bswap64(v);
}

// Takes whole bytes from the block in hand while they fit; never reads a block.
inline void refill(Bits& b) {
  CodecContext& x = codecContext;
  unsigned char* p = x.inputCursor;
  if (x.inputEnd - p >= 8) {
    // The bits below the count are those of the next bytes of the same block, which
    // a later fill ORs in again: they may stand there already.
    b.buffer |= loadBigEndian64(p) >> b.count;
    x.inputCursor = p + ((63 - b.count) >> 3);
    b.count |= 56;
    return;
  }
  while (b.count <= 56 && p < x.inputEnd) {
    b.buffer |= (uint64_t)*p++ << (56 - b.count);
    b.count += 8;
  }
  x.inputCursor = p;
}

// The reader's fill with the block in hand used up: byte by byte through ReadByte,
// which reads the next block, checks it and answers -1 at the end of the stream.
__attribute__((noinline)) Bits fillSlow(Bits b) {
  while (b.count <= 8) {
    int v = ReadByte();
    if (v < 0) {
      v = 0;
      ++phantomBytes;
    }
    b.buffer |= (uint64_t)v << (56 - b.count);
    b.count += 8;
  }
  return b;
}

inline unsigned readBit(Bits& b) {
  if (b.count <= 8) b = fillSlow(b);
  const unsigned bit = (unsigned)(b.buffer >> 63);
  b.buffer <<= 1;
  --b.count;
  return bit;
}

// The nodes a walk passes below the table's depth, down to the leaf.
uint16_t below[NODE_COUNT];

inline unsigned decodeSymbol(Bits& b) {
  unsigned c = ROOT;
  unsigned depth = 0;
  unsigned slot = 1;
  // With TABLE_BITS + 9 bits in hand no fill falls inside the table's bits, so taking
  // them at once reads blocks exactly when taking them one by one would. With fewer,
  // the walk starts at the root and takes every bit as a 16-bit reader would.
  if (b.count >= TABLE_BITS + 9) {
    const unsigned v = (unsigned)(b.buffer >> (64 - TABLE_BITS));
    const unsigned entry = codeTable[v];
    depth = entry >> TABLE_DEPTH_SHIFT;
    c = entry & TABLE_NODE_MASK;
    slot = (1u << depth) | (v >> (TABLE_BITS - depth));
    b.buffer <<= depth;
    b.count -= depth;
  }
  unsigned child = nodeChild[c];
  unsigned count = 0;
  if (child < NODE_COUNT) {
    if (depth < TABLE_BITS) {
      // The table stops short of where it could: walk on, teaching it the slots
      // passed and the node where the walk leaves it.
      do {
        if (b.count <= 8) b = fillSlow(b);
        const unsigned bit = (unsigned)(b.buffer >> 63);
        b.buffer <<= 1;
        --b.count;
        c = child + bit;
        slot = 2 * slot + bit;
        ++depth;
        reviveSlot(slot, c);
        child = nodeChild[c];
      } while (child < NODE_COUNT && depth < TABLE_BITS);
      pointEntries(slot, depth, c);
    }
    // Below the table, one bit at a time.
    while (child < NODE_COUNT) {
      if (b.count <= 8) b = fillSlow(b);
      c = child + (unsigned)(b.buffer >> 63);
      b.buffer <<= 1;
      --b.count;
      below[count++] = (uint16_t)c;
      child = nodeChild[c];
    }
  }
  const unsigned symbol = child - NODE_COUNT;
  countDecodedSymbol(symbol, slot, below, count);
  return symbol;
}

inline unsigned decodeOffset(Bits& b) {
  // With 23 bits in hand no fill falls inside the 8 + up to 6 bits of an offset.
  if (b.count >= 23) {
    const unsigned top = (unsigned)(b.buffer >> 56);
    const unsigned high = offsetTables.high[top];
    const unsigned extra = offsetTables.length[high] - 2u;
    const unsigned low = (unsigned)(b.buffer >> (56 - extra)) & 63;
    b.buffer <<= 8 + extra;
    b.count -= 8 + extra;
    return (high << 6) | low;
  }
  if (b.count <= 8) b = fillSlow(b);
  unsigned top = (unsigned)(b.buffer >> 56);
  b.buffer <<= 8;
  b.count -= 8;
  const unsigned high = offsetTables.high[top];
  for (unsigned n = offsetTables.length[high] - 2u; n > 0; --n) top = (top << 1) | readBit(b);
  return (high << 6) | (top & 63);
}

// Where the output next needs attention: the end of the buffer or the next tick.
inline unsigned char* nextMark(unsigned char* out) {
  CodecContext& x = codecContext;
  unsigned char* tick = out + (TICK_BYTES - x.tickCount);
  return tick < x.outputLimit ? tick : x.outputLimit;
}

// Counts the bytes written since the last mark as ticks, and writes the buffer out
// when it is full, keeping its tail as the history of the next one.
__attribute__((noinline)) unsigned char* reachMark(unsigned char* out) {
  CodecContext& x = codecContext;
  x.tickCount += (DWORD)(out - tickBase);
  tickBase = out;
  if (x.tickCount >= TICK_BYTES) TickNow();
  if (out >= x.outputLimit) {
    memcpy(outputArea, x.outputLimit - WINDOW_SIZE, WINDOW_SIZE);
    x.outputCursor = out;
    WriteBufferOut();
    out = tickBase = x.outputCursor;
  }
  return out;
}

void DecodeStream() {
  CodecContext& x = codecContext;
  if (x.textSize == 0) return;
  InitHuffmanTree();
  resetCodeTable();
  // The window starts as spaces, except for the 60 bytes just ahead of the write
  // position, which no run writes before reading them; they start as zeros.
  memset(outputArea, 0, LOOKAHEAD);
  memset(outputArea + LOOKAHEAD, ' ', WINDOW_SIZE - LOOKAHEAD);

  Bits b = bits;
  unsigned char* out = x.outputCursor;
  tickBase = out;
  unsigned char* mark = nextMark(out);
  DWORD produced = 0;
  for (;;) {
    const DWORD target = x.textSize;
    if (produced >= target) break;
    refill(b);
    const unsigned symbol = decodeSymbol(b);
    // A symbol whose bits ran into a failed block (or past a stop) is not written:
    // what a failed run leaves behind is only what the sound blocks held.
    if (x.failed) break;
    if (symbol < 256) {
      *out++ = (unsigned char)symbol;
      ++produced;
      if (out >= mark) {
        out = reachMark(out);
        mark = nextMark(out);
      }
      continue;
    }
    const unsigned distance = decodeOffset(b) + 1;
    if (x.failed) break;
    unsigned length = symbol - 253;
    if (length > target - produced) length = target - produced;
    produced += length;
    if (out + length < mark) {
      const unsigned char* from = out - distance;
      if (distance >= 8) {
        // Each 8-byte step reads only bytes already in place; the last one may run
        // a few bytes past the match, into room that later output overwrites.
        for (unsigned i = 0; i < length; i += 8) memcpy(out + i, from + i, 8);
      } else if (distance == 1) {
        memset(out, out[-1], length);
      } else {
        for (unsigned i = 0; i < length; ++i) out[i] = from[i];
      }
      out += length;
    } else {
      for (unsigned i = 0; i < length; ++i) {
        *out = out[-(int)distance];
        if (++out >= mark) {
          out = reachMark(out);
          mark = nextMark(out);
        }
      }
    }
  }
  x.tickCount += (DWORD)(out - tickBase);
  x.outputCursor = out;
  bits = b;
  // Bits read past the end of the coded data mean that the stream is too short
  // for its raw size; a sound stream only ever looks ahead into them.
  if (b.count < 8 * phantomBytes) codecNoteFailure(codecFailCodeShort);
}

}  // namespace

DWORD DecompressedStreamBytes(void) { return codecContext.streamOffset; }

int DecompressStream(HANDLE input, HANDLE output) {
  CodecContext& x = codecContext;
  codecBeginRun(input, output, 0);
  bits.buffer = 0;
  bits.count = 0;
  phantomBytes = 0;

  x.readSize = SIZE_BLOCK_SIZE;
  DWORD size = 0;
  for (unsigned i = 0; i < 4; ++i) size |= (DWORD)(ReadByte() & 0xFF) << (8 * i);
  if (x.failed) size = 0;
  x.readSize = BLOCK_SIZE;
  x.outputCapacity = size > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)size;
  x.textSize = size;
  if (memoryOutput && size > x.memoryRoom) codecFail(codecFailOutputFull);

  if (x.textSize != 0) DecodeStream();
  return codecEndRun();
}
