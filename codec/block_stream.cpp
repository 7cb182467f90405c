// The "RC" block framing and the buffered input and output under the coders: blocks
// are read and checked, written with their header, and the caller's hooks and
// per-run options are applied on the way.
#include "codec/codec_internal.h"

CodecTickHook tickHook = 0;
CodecWriteHook writeHook = 0;
CodecDataHook dataHook = 0;
CodecDataHook outputHook = 0;
int dataHookOnRead = 0;
int dataHookOnWrite = 0;
unsigned char inputMask = 0;
unsigned char* memoryOutput = 0;
DWORD memoryOutputCapacity = 0;
DWORD totalWritten = 0;
CodecFailure codecFailure;

CodecContext codecContext;
unsigned char inputBuffer[BLOCK_SIZE];
unsigned char outputArea[WINDOW_SIZE + BLOCK_SIZE + COPY_SLACK];

namespace {

inline WORD loadWord(const unsigned char* p) { return (WORD)(p[0] | (p[1] << 8)); }

inline void storeWord(unsigned char* p, unsigned v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
}

void endInput() {
  codecContext.endOfInput = 1;
  codecContext.stopped = 1;
}

// Decompress mode: whether the read of count bytes is a sound block. Sets the end of
// the bytes to deliver to the end of the block: bytes after a final block are not
// part of the stream, and the decoder's look-ahead must meet them as end of input.
int checkBlock(DWORD count) {
  CodecContext& x = codecContext;
  CodecFailure& f = codecFailure;
  const int sizeBlock = x.blocksRead == 0;
  if (count < HEADER_SIZE) {
    codecFail(count == 0 ? codecFailMissingBlock : codecFailShortHeader);
    return 0;
  }
  const DWORD length = loadWord(inputBuffer + 4);
  if (loadWord(inputBuffer) != BLOCK_MAGIC) {
    codecFail(codecFailMagic);
  } else if (length < HEADER_SIZE || (sizeBlock && length != SIZE_BLOCK_SIZE)) {
    codecFail(codecFailLength);
  } else if (length > count) {
    codecFail(count < x.readSize ? codecFailTruncated : codecFailLength);
  } else {
    const WORD stored = loadWord(inputBuffer + 2);
    const WORD sum = BlockChecksum(inputBuffer + HEADER_SIZE, (int)(length - HEADER_SIZE));
    if (stored == sum) {
      x.inputEnd = inputBuffer + length;
      if (!sizeBlock && length < BLOCK_SIZE) x.finalBlockRead = 1;
      return 1;
    }
    codecFail(codecFailChecksum);
    if (f.kind == codecFailChecksum && f.block == x.blocksRead) {
      f.storedChecksum = stored;
      f.computedChecksum = sum;
    }
  }
  if (f.block == x.blocksRead) f.lengthField = (WORD)length;
  return 0;
}

}  // namespace

WORD BlockChecksum(const unsigned char* bytes, int count) {
  uint32_t sum = CHECKSUM_BASE;
  for (int i = 0; i < count; ++i) sum += bytes[i];
  return (WORD)sum;
}

const char* codecFailureText(int kind) {
  switch (kind) {
    case codecFailNone: return "no failure";
    case codecFailMissingBlock: return "the input ends where a block should start";
    case codecFailShortHeader: return "the input ends inside a block header";
    case codecFailMagic: return "the block does not start with \"RC\"";
    case codecFailLength: return "the block's length field is out of range";
    case codecFailTruncated: return "the input ends inside the block";
    case codecFailChecksum: return "the block's checksum does not match its payload";
    case codecFailStopped: return "the run was stopped";
    case codecFailOutputFull: return "the output does not fit the memory provided";
    case codecFailCodeShort: return "the coded data ends before the raw size is reached";
    case codecFailWriteShort: return "the output could not be written in full";
    case codecFailEntryHeader: return "the LZMA header is damaged";
    case codecFailCodedData: return "the LZMA stream is damaged";
    case codecFailEntryCheck: return "the entry's CRC-32 does not match its bytes";
    case codecFailNoMemory: return "there is not enough memory for the dictionary";
    default: return "unknown failure";
  }
}

void codecNoteFailure(int kind) {
  CodecContext& x = codecContext;
  CodecFailure& f = codecFailure;
  if (f.kind != codecFailNone) return;
  f.kind = kind;
  f.block = x.blocksRead;
  f.blockOffset = x.streamOffset;
}

void codecFail(int kind) {
  CodecContext& x = codecContext;
  codecNoteFailure(kind);
  x.failed = 1;
  endInput();
  x.inputEnd = x.inputCursor;  // the byte paths test only the cursor
  x.remainingInput = 0;
  x.outputCapacity = 0;
  x.textSize = 0;
}

void AbortStream(void) { codecFail(codecFailStopped); }

void TickNow(void) {
  codecContext.tickCount = 0;
  if (tickHook) tickHook();
}

void ReadBlock(void) {
  CodecContext& x = codecContext;
  if (x.outputCapacity <= 0 || x.remainingInput <= 0 || x.finalBlockRead) {
    endInput();
    return;
  }
  DWORD count = 0;
  ReadFile(x.input, inputBuffer, x.readSize, &count, 0);
  if (count > x.readSize) count = x.readSize;  // a file layer that over-reports
  if (inputMask)
    for (DWORD i = 0; i < count; ++i) inputBuffer[i] ^= inputMask;
  x.inputCursor = inputBuffer;
  x.inputEnd = inputBuffer + count;
  if (x.framedOutput) {
    if ((int32_t)count > x.remainingInput) x.inputEnd = inputBuffer + x.remainingInput;
    x.remainingInput -= (int32_t)count;
  }
  if (dataHookOnRead && dataHook) dataHookOnRead = dataHook(inputBuffer, count);

  int passed = 1;
  if (x.framedInput) {
    codecFailure.bytesRead = count;
    passed = checkBlock(count);
  }
  if (tickHook) tickHook();
  if (passed && x.framedInput) {
    x.inputCursor += HEADER_SIZE;
    x.streamOffset += (DWORD)(x.inputEnd - inputBuffer);
    ++x.blocksRead;
  }
  if (!passed) {
    x.inputEnd = x.inputCursor;
    return;
  }
  if (count == 0) {
    x.remainingInput = 0;
    x.outputCapacity = 0;
    endInput();
  }
  // A header-only block: nothing to deliver, and (being short) nothing after it.
  if (x.inputCursor >= x.inputEnd) endInput();
}

// Writes the n bytes at the start of the output buffer as one block.
static void writeBlock(DWORD n) {
  CodecContext& x = codecContext;
  unsigned char* block = outputBufferStart();
  if (x.framedOutput) {
    storeWord(block, BLOCK_MAGIC);
    storeWord(block + 2, BlockChecksum(block + HEADER_SIZE, (int)n - HEADER_SIZE));
    storeWord(block + 4, n);
  }
  if (tickHook) tickHook();
  if (dataHookOnWrite && dataHook) dataHookOnWrite = dataHook(block, n);
  if (x.outputRefused) {
    n = 0;
  } else if (outputHook && !x.framedOutput) {
    if (!outputHook(block, n)) {
      x.outputRefused = 1;
      codecFail(codecFailWriteShort);
      n = 0;
    }
  } else if (memoryOutput) {
    if (n > x.memoryRoom) {
      x.outputRefused = 1;
      codecFail(codecFailOutputFull);
      n = 0;
    } else {
      memcpy(memoryOutput, block, n);
      memoryOutput += n;
      x.memoryRoom -= n;
    }
  } else {
    DWORD written = 0;
    const BOOL ok = WriteFile(x.output, block, n, &written, 0);
    if (written > n) written = n;  // a file layer that over-reports
    if (!ok || written < n) {
      // A file that ends early is no output: the run fails, and nothing is written
      // after the gap, so what is there stays a prefix of the output.
      const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
      x.outputRefused = 1;
      codecFail(codecFailWriteShort);
      if (codecFailure.kind == codecFailWriteShort) codecFailure.writeError = error;
    }
    n = written;
  }
  totalWritten += n;
  if (writeHook) writeHook(n);
}

void WriteBufferOut(void) {
  CodecContext& x = codecContext;
  unsigned char* start = outputBufferStart();
  const DWORD n = (DWORD)(x.outputCursor - start);
  writeBlock(n);
  x.outputCapacity -= (int32_t)n;
  x.outputCursor = start + (x.framedOutput ? HEADER_SIZE : 0);
}

void codecBeginRun(HANDLE input, HANDLE output, int compress) {
  CodecContext& x = codecContext;
  memset(&x, 0, sizeof x);
  memset(&codecFailure, 0, sizeof codecFailure);
  x.input = input;
  x.output = output;
  x.remainingInput = 0x7FFFFFFF;
  x.outputCapacity = 0x7FFFFFFF;
  x.framedOutput = compress;
  x.framedInput = !compress;
  x.inputCursor = x.inputEnd = inputBuffer;
  x.outputCursor = outputBufferStart();
  x.outputLimit = outputBufferStart() + BLOCK_SIZE;
  x.readSize = BLOCK_SIZE;
  x.memoryRoom = memoryOutputCapacity;
  totalWritten = 0;
  if (compress)
    dataHookOnWrite = 0;
  else
    dataHookOnRead = 0;
}

int codecEndRun(void) {
  CodecContext& x = codecContext;
  writeBlock((DWORD)(x.outputCursor - outputBufferStart()));
  return codecCloseRun();
}

int codecCloseRun(void) {
  CodecContext& x = codecContext;
  dataHookOnRead = 0;
  dataHookOnWrite = 0;
  inputMask = 0;
  memoryOutput = 0;
  memoryOutputCapacity = 0;
  // The hooks called since the failed write may have set another last error; the
  // caller's message names the write's own reason.
  if (codecFailure.kind == codecFailWriteShort && codecFailure.writeError != ERROR_SUCCESS)
    SetLastError(codecFailure.writeError);
  return x.failed ? 0 : 1;
}

void codecReset(void) {
  tickHook = 0;
  writeHook = 0;
  dataHook = 0;
  outputHook = 0;
  dataHookOnRead = 0;
  dataHookOnWrite = 0;
  inputMask = 0;
  memoryOutput = 0;
  memoryOutputCapacity = 0;
  totalWritten = 0;
  memset(&codecFailure, 0, sizeof codecFailure);
  memset(&codecContext, 0, sizeof codecContext);
}
