// The configuration patch: a data hook that finds the placeholder block in data on
// its way through a transfer and writes the header and the (enciphered) record over
// it, so that a program image leaves the archive configured.
#include <cstring>

#include "archive/archive_internal.h"
#include "startup/cipher.h"
#include "startup/config_record.h"

ConfigPatch configPatch = {};

namespace {

const DWORD headerBytes = 8;

uint32_t readLittle32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void writeLittle32(unsigned char* p, uint32_t value) {
  p[0] = (unsigned char)value;
  p[1] = (unsigned char)(value >> 8);
  p[2] = (unsigned char)(value >> 16);
  p[3] = (unsigned char)(value >> 24);
}

// The placeholder is "1ULG" then "2ULG". The second word is compared with the first
// plus one rather than with a constant of its own: those eight bytes must occur in
// the program image exactly once, as the placeholder the host tool looks for.
int isPlaceholder(const unsigned char* p) {
  uint32_t first = readLittle32(p);
  return first == configPlaceholderFirst && readLittle32(p + 4) == first + 1;
}

void encipherIfAsked(unsigned char* bytes, int32_t count) {
  if ((configPatch.options & patchEncipher) && count > 0) cipherApply(bytes, (uint32_t)count, 1);
}

// The record did not fit after the placeholder: its rest goes to the start of this
// buffer, continuing the cipher stream begun in the previous one.
int continueRecord(unsigned char* buffer, DWORD count) {
  ConfigPatch& p = configPatch;
  int32_t k = p.remaining;
  if ((DWORD)k > count) k = (int32_t)count;
  if (k < 0) k = 0;
  if (k > 0) memcpy(buffer, p.source, (size_t)k);
  encipherIfAsked(buffer, k);
  p.source += k;
  p.remaining -= k;
  // A record longer than a whole buffer keeps spilling rather than stopping short.
  if (p.remaining > 0) return 1;
  p.spill = 0;
  p.done = 1;
  return 0;
}

}  // namespace

void archiveSetConfigPatch(unsigned char* source, int32_t length, int encipher,
                           uint32_t options) {
  configPatch.source = source;
  configPatch.remaining = source ? length : 0;
  configPatch.options = options | (encipher ? patchEncipher : 0);
  configPatch.done = 0;
}

int configPatchHook(unsigned char* buffer, DWORD count) {
  ConfigPatch& p = configPatch;
  if (!p.headerWritten) p.position = (int32_t)((uint32_t)p.position + count);
  if (!p.pending) return 1;
  if (p.spill) return continueRecord(buffer, count);

  // The placeholder must be followed by at least one byte of this buffer; one that
  // straddles two buffers is not seen.
  for (DWORD at = 0; count >= headerBytes + 1 && at <= count - (headerBytes + 1); ++at) {
    if (!isPlaceholder(buffer + at)) continue;
    p.position = (int32_t)((uint32_t)p.position - (count - at));
    const int32_t room = (int32_t)(count - at - headerBytes);
    const int32_t length = p.remaining;
    if (length <= 0) return 1;

    if (p.options & patchWriteOffset) {
      // The record's configOffset field; a record too short to hold it gets what fits.
      unsigned char offset[4];
      writeLittle32(offset, (uint32_t)p.position + headerBytes);
      memcpy(p.source, offset, length < 4 ? (size_t)length : 4);
    }
    int32_t k;
    int result;
    if (length <= room) {
      k = length;
      p.done = 1;
      result = 0;
    } else {
      k = room;
      p.spill = 1;
      result = 1;
    }
    unsigned char* header = buffer + at;
    writeLittle32(header, configMagic);
    writeLittle32(header + 4, (uint32_t)length);
    memcpy(header + headerBytes, p.source, (size_t)k);
    if (p.options & patchEncipher) cipherSetKey(nullptr);
    encipherIfAsked(header + headerBytes, k);
    p.source += k;
    p.remaining -= k;
    p.headerWritten = 1;
    return result;
  }
  return 1;
}
