// State shared by the files of the codec: the one run context, the I/O buffers and
// the byte-level input and output that the coders are built on. Nothing outside
// codec/ includes this.
#pragma once

#include <stdint.h>
#include <string.h>

#include "codec/codec.h"

enum {
  WINDOW_SIZE = 4096,
  LOOKAHEAD = 60,
  THRESHOLD = 2,
  SYMBOL_COUNT = 314,
  NODE_COUNT = 627,
  ROOT = 626,
  FREQ_LIMIT = 0x8000,

  BLOCK_SIZE = 10240,
  HEADER_SIZE = 6,
  SIZE_BLOCK_SIZE = 10,
  BLOCK_MAGIC = 0x4352,
  CHECKSUM_BASE = 0x68A5,
  TICK_BYTES = 1024,

  // The decoder writes straight into the output buffer and finds its matches in the
  // bytes before it: the buffer is preceded by a window of history and followed by
  // room for the few bytes a wide copy may run over.
  COPY_SLACK = 64
};

struct CodecContext {
  unsigned char* inputCursor;
  unsigned char* inputEnd;
  DWORD readSize;
  unsigned char* outputCursor;
  unsigned char* outputLimit;
  int32_t remainingInput;
  int32_t outputCapacity;
  DWORD textSize;
  int endOfInput;
  int failed;
  int stopped;  // endOfInput or failed: the one test on the byte path
  int framedInput;
  int framedOutput;
  DWORD tickCount;
  HANDLE input;
  HANDLE output;

  // Decompress: a block shorter than a full one was read, so the stream has no more;
  // whatever follows it in the file belongs to someone else and is never read.
  int finalBlockRead;
  DWORD blocksRead;
  DWORD streamOffset;  // bytes of the stream taken by the blocks read so far

  // Memory output: the room left, and whether a write was refused (then every later
  // write is dropped too, so what was written stays a prefix of the output).
  DWORD memoryRoom;
  int outputRefused;
};

extern CodecContext codecContext;
extern unsigned char inputBuffer[BLOCK_SIZE];
extern unsigned char outputArea[WINDOW_SIZE + BLOCK_SIZE + COPY_SLACK];

// The output buffer proper; the WINDOW_SIZE bytes before it are the decoder's history.
inline unsigned char* outputBufferStart() { return outputArea + WINDOW_SIZE; }

// Sets up the context for a run (both modes); compress selects the framing.
void codecBeginRun(HANDLE input, HANDLE output, int compress);
// The closing write and the clearing of the per-run options; returns the run's result.
int codecEndRun(void);
// codecEndRun without the closing write, for a run that writes its output itself.
int codecCloseRun(void);

// Reads the next block into inputBuffer (or ends the input); see ReadByte.
void ReadBlock(void);
// Writes out the full output buffer and starts a new one.
void WriteBufferOut(void);
// Calls the tick hook and restarts the count.
void TickNow(void);
// Ends the input and fails the run, recording why (first failure wins).
void codecFail(int kind);
// Records the failure kind without changing the run (first failure wins).
void codecNoteFailure(int kind);

inline void CountTick() {
  if (++codecContext.tickCount >= TICK_BYTES) TickNow();
}

// The next input byte, or -1 at the end of input, after a failure or a stop.
inline int ReadByte() {
  CodecContext& x = codecContext;
  if (x.inputCursor < x.inputEnd)
    CountTick();
  else
    ReadBlock();
  if (x.stopped) return -1;
  return *x.inputCursor++;
}

inline void WriteByte(unsigned value) {
  CodecContext& x = codecContext;
  *x.outputCursor++ = (unsigned char)value;
  if (x.outputCursor >= x.outputLimit)
    WriteBufferOut();
  else
    CountTick();
}

// Unaligned little-endian loads for the wide compares and the bit reader.
inline uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the codec's wide loads assume a little-endian machine"
#endif
