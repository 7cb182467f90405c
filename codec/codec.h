// The codec: LZSS over a 4096-byte window with adaptive Huffman coding, framed
// into checksummed "RC" blocks. This header is the whole interface that callers
// (the archive's transfer engine, the install worker, the host tool) use.
//
// Stream layout (all integers little-endian):
//
//   +--------------------------+   size block: length 10, payload = raw size (u32)
//   | "RC" sum len | size(4)   |
//   +--------------------------+   full blocks: exactly 10240 bytes each
//   | "RC" sum len | 10234 ... |
//   +--------------------------+   final block: 6..10239 bytes, payload may be empty
//   | "RC" sum len | ...       |
//   +--------------------------+
//
//   sum = 0x68A5 + every payload byte, mod 65536; len counts the 6-byte header.
//
// One run at a time: the codec keeps one static context and allocates nothing.
#pragma once

#include "platform/win32file.h"

// Caller-set hooks. The codec never clears them.
typedef void (*CodecTickHook)(void);
typedef void (*CodecWriteHook)(DWORD count);
typedef int (*CodecDataHook)(unsigned char* buffer, DWORD count);

extern CodecTickHook tickHook;    // about every 1024 bytes moved, and per block read/written
extern CodecWriteHook writeHook;  // after every block written, with its byte count
extern CodecDataHook dataHook;    // sees (and may rewrite) the raw side of a run
// Non-null: takes every expanded byte of a decompress run (block stream or LZMA
// entry) instead of the output handle or memory; returns 1 when it took them all,
// 0 to fail the run (as a short write does). For a caller that puts one stream into
// several files, or checks what it writes.
extern CodecDataHook outputHook;

// Per-run options: set before a run; after any run all of them are off again.
extern int dataHookOnRead;         // compress: call dataHook on every read
extern int dataHookOnWrite;        // decompress: call dataHook on every block before writing
extern unsigned char inputMask;    // non-zero: XOR every byte read from the input with it
extern unsigned char* memoryOutput;  // non-null: write here instead of to the output handle
extern DWORD memoryOutputCapacity;   // bytes available at memoryOutput; a run that would
                                     // write more fails instead of overrunning the buffer.
                                     // Set it together with memoryOutput: 0 means no room.
                                     // A decompress run whose raw size exceeds it fails
                                     // before decoding anything.

// Bytes written by the current or last run: the whole block stream after a
// compress run, the raw bytes after a decompress run.
extern DWORD totalWritten;

// Compresses byteCount bytes from the input handle's current position into a block
// stream on the output handle (or memoryOutput). Returns 1, or 0 when the run was
// stopped by AbortStream, the memory output was too small or the output file did
// not take every byte.
int CompressStream(HANDLE input, HANDLE output, DWORD byteCount);

// Expands the block stream at the input handle's current position to the output
// handle (or memoryOutput). Returns 1 when the whole stream was read, decoded and
// written; 0 when a block failed its check, the run was stopped, the memory output was
// too small or the output file did not take every byte. Bytes produced before a
// failure are written all the same, as far as the output takes them.
int DecompressStream(HANDLE input, HANDLE output);

// The bytes of input the last DecompressStream took as blocks of its stream. The
// decoder reads a whole block's room at a time, so the input handle's position may
// lie past the stream's end: tools that check where a stream ends ask this instead.
DWORD DecompressedStreamBytes(void);

// Stops the current run; meant to be called from inside a hook.
void AbortStream(void);

// The block checksum: 0x68A5 plus every byte, modulo 65536 (0x68A5 for count <= 0).
WORD BlockChecksum(const unsigned char* bytes, int count);

// Puts the codec back to its initial state: no hooks, no options, nothing written.
void codecReset(void);

// Why the last run failed, for tools that explain a damaged stream to a person. The
// installer only looks at the result of the entry points.
enum CodecFailureKind {
  codecFailNone = 0,
  codecFailMissingBlock,  // the input ended where a block should start
  codecFailShortHeader,   // fewer than 6 bytes where a block should start
  codecFailMagic,         // the block does not start with "RC"
  codecFailLength,        // the length field is impossible for this block
  codecFailTruncated,     // the length field runs past the end of the input
  codecFailChecksum,      // the payload does not add up to the checksum field
  codecFailStopped,       // AbortStream was called
  codecFailOutputFull,    // the memory output's capacity was too small
  codecFailCodeShort,     // every block passed, but the coded data ran out before the
                          // raw size was reached (the run still returns 1, as the
                          // format allows; the missing bits were read as zeros)
  codecFailWriteShort,    // the output file took fewer bytes than a block holds (a
                          // full disk, say); nothing more is written to it
  // LZMA entries (codec/lzma_entry.h):
  codecFailEntryHeader,   // the header is cut short or names what cannot be decoded
  codecFailCodedData,     // the LZMA stream is damaged, or ends early or late
  codecFailEntryCheck,    // the entry's bytes do not match its CRC-32
  codecFailNoMemory       // the dictionary could not be allocated
};

struct CodecFailure {
  int kind;               // a CodecFailureKind
  DWORD block;            // 0 = the size block, 1 = the first coded block, ...
  DWORD blockOffset;      // where that block starts, counted from the stream's start
  DWORD bytesRead;        // bytes the read of that block returned
  WORD lengthField;       // the block's length field, when it was read
  WORD storedChecksum;    // the checksum field and the sum of the payload as read,
  WORD computedChecksum;  // for codecFailChecksum
  DWORD writeError;       // codecFailWriteShort: GetLastError of the failed write (0 when
                          // the write reported success with a short count); the run
                          // ends with it as the last error again, for the caller's message
};

// Filled by every run: kind codecFailNone after a clean one. The first failure of a
// run is the one kept.
extern CodecFailure codecFailure;

// A short English description of a failure kind, for messages.
const char* codecFailureText(int kind);
