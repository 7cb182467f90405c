// The LZMA entry: an archive entry's data compressed with LZMA (the LZMA SDK's
// decoder, from Debian's lzma-dev), program code first passed through the x86 branch
// converter (codec/x86_filter.h) and text through the text transform
// (codec/text_filter.h). It is the stronger method a product may ask for;
// the block stream of codec.h stays the default.
//
// Entry layout (all integers little-endian):
//
//    0  check       CRC-32 (codec/crc32.h) of every byte of the entry after this field
//    4  filters     bit 0: the x86 branch converter was applied before compression;
//                   bit 1: the text transform was; never both, the other bits 0
//    5  properties  LZMA's lc/lp/pb byte: lc + 9 * (lp + 5 * pb), with lc + lp <= 4
//    6  dictionary  LZMA's dictionary size, at most lzmaMaxDictionary
//   10  size        bytes once expanded (the record's extractedSize)
//   14  stream      raw LZMA, without an end marker, to the entry's end
//
// With bit 1 the header is 18 bytes, the stream starting after one more field:
//
//   14  filteredSize  bytes the LZMA stream expands to, which the text transform's
//                     inverse turns into size bytes; at most 2 * size +
//                     textMaxListBytes (the most the transform can grow a text by)
//   18  stream
//
// Memory: expanding needs one dictionary of min(dictionary, filteredSize) bytes (at least
// 4 KB), about 30 KB of probabilities (lc + lp <= 4), 80 KB of static buffers and the
// text transform's 100 KB, so an installer needs at most 16.3 MB for it whatever the
// entry says. A text transform that is malformed fails the run as a damaged stream
// (codecFailCodedData).
//
// The run uses the codec's hooks and per-run state as DecompressStream does (codec.h):
// tickHook for every buffer read or written and about every 1024 bytes expanded (as the
// block codec calls it), writeHook with every count of expanded
// bytes written, AbortStream from inside either, memoryOutput and its capacity,
// totalWritten, codecFailure. dataHook is not called.
#pragma once

#include "codec/codec.h"

const DWORD lzmaHeaderSize = 14;      // without the text transform
const DWORD lzmaTextHeaderSize = 18;  // with it
const DWORD lzmaMaxDictionary = 16u << 20;
const unsigned char lzmaFilterX86 = 1;
const unsigned char lzmaFilterText = 2;

// The fields of an entry's header.
struct LzmaHeader {
  DWORD check;
  unsigned char filters;
  unsigned char properties;
  DWORD dictionary;
  DWORD size;
  DWORD filteredSize;  // = size without the text transform
  DWORD headerSize;    // lzmaHeaderSize or lzmaTextHeaderSize
};

// Reads the header from the count bytes at bytes (14 are enough to learn that 18 are
// needed); 1 when all of it is there and every field is one this program decodes.
int LzmaReadHeader(const unsigned char* bytes, DWORD count, LzmaHeader* header);

// Reads the storedSize bytes of an entry at the input handle's current position and
// checks its header (naming expandedSize) and check value, expanding nothing.
// Returns 1 when it is sound; on 0, codecFailure says why.
int LzmaCheckEntry(HANDLE input, DWORD storedSize, DWORD expandedSize);

// Expands the storedSize bytes of an entry at the input handle's current position to
// the output handle (or memoryOutput). Returns 1 when the entry was sound and every
// expanded byte written: the header, the stream (which must end exactly at the
// entry's end with the size reached) and the check value. 0 otherwise, as for
// DecompressStream: bytes produced before the failure are written all the same, so
// the caller must discard a failed output.
int LzmaExpandEntry(HANDLE input, HANDLE output, DWORD storedSize);
