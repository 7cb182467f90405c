// The x86 branch converter's inverse. The converter decides whether an E8/E9 byte
// starts an instruction from the bytes around it and from the E8/E9 bytes it met in
// the three bytes before: the same decision here, made on the converted bytes,
// finds the same instructions, because it looks only at bytes that the conversion
// leaves as they were (the top byte stays 0x00 or 0xFF either way).
#include "codec/x86_filter.h"

#include <stdint.h>

namespace {

// A displacement's top byte for a target within 16 MB of the instruction.
inline int nearTop(unsigned char b) { return b == 0x00 || b == 0xFF; }

// By the pattern of E8/E9 bytes left alone among the three bytes before: whether the
// current one may start an instruction at all, and which of its displacement's
// bytes that depends on (counted back from the top byte).
const unsigned char maskAllows[8] = {1, 1, 1, 0, 1, 0, 0, 0};
const unsigned char maskByte[8] = {0, 1, 2, 2, 3, 3, 3, 3};

inline uint32_t load32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void store32(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

}  // namespace

void X86FilterBegin(X86FilterState* state) {
  state->start = 0;
  // As if the last E8/E9 byte lay well before the stream: the first one has none
  // within three bytes (and a gap of 0 would shift by -1).
  state->lastAt = (DWORD)0 - 8;
  state->mask = 0;
}

DWORD X86FilterDecode(unsigned char* data, DWORD size, X86FilterState* state) {
  if (size < 5) return 0;
  const DWORD end = size - 4;  // an instruction needs its four displacement bytes here
  DWORD i = 0;
  while (i < end) {
    if ((data[i] & 0xFE) != 0xE8) {
      ++i;
      continue;
    }
    const DWORD at = state->start + i;
    const DWORD gap = at - state->lastAt;
    DWORD mask = gap > 3 ? 0 : (state->mask << (gap - 1)) & 7;
    state->lastAt = at;
    int instruction = nearTop(data[i + 4]);
    if (mask != 0 && (!maskAllows[mask] || nearTop(data[i + 4 - maskByte[mask]]))) instruction = 0;
    if (!instruction) {
      state->mask = ((mask << 1) & 7) | 1;
      ++i;
      continue;
    }
    uint32_t value = load32(data + i + 1);
    uint32_t target;
    for (;;) {
      target = value - (at + 5);
      if (mask == 0) break;
      const int shift = 24 - maskByte[mask] * 8;
      if (!nearTop((unsigned char)(target >> shift))) break;
      value = target ^ ((1u << (shift + 8)) - 1);
    }
    // Bit 24 decides the top byte: the displacement is kept within ±16 MB.
    target &= 0x00FFFFFF | 0x01000000;
    if (target & 0x01000000) target |= 0xFF000000;
    store32(data + i + 1, target);
    state->mask = mask;
    i += 5;
  }
  state->start += i;
  return i;
}
