// The checksum field of a Windows program image, and the image's security directory.
//
// The checksum is the one Windows defines (MapFileAndCheckSumA): the 16-bit folded
// sum of the file's 16-bit words, the checksum field itself left out, plus the file's
// length. It is taken over the whole file, so mksetup writes it for the whole
// installer (program image, entries and directory) and a signing tool rewrites it
// for the whole signed file: a flipped byte anywhere shows, the entries included.
#pragma once

#include <cstdint>

// The offset of the image's checksum field, or 0 when the bytes are no PE image.
uint32_t imageChecksumField(const unsigned char* image, uint32_t size);

// The offset of the image's security data directory entry (the certificate table's
// file offset, then its size), or 0 when the bytes are no PE image or the image
// has no such entry.
uint32_t imageSecurityEntry(const unsigned char* image, uint32_t size);

// The checksum of a file taken in pieces, front to back. Every piece but the last
// must have an even length, so that the 16-bit words stay in step.
struct ImageChecksum {
  uint64_t sum;     // the words added so far, not yet folded
  uint64_t length;  // bytes seen so far
  uint32_t field;   // the checksum field's offset: its four bytes are left out
};
void imageChecksumStart(ImageChecksum* state, uint32_t field);
void imageChecksumAdd(ImageChecksum* state, const unsigned char* bytes, uint32_t count);
// The checksum of everything added.
uint32_t imageChecksumEnd(const ImageChecksum* state);

// The checksum of the bytes as one whole file.
uint32_t imageChecksum(const unsigned char* image, uint32_t size, uint32_t field);

// 1 when the image carries no checksum (0) or the right one.
int imageChecksumMatches(const unsigned char* image, uint32_t size);
