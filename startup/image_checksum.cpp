#include "startup/image_checksum.h"

namespace {

inline uint32_t get32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The PE header's offset, or 0 when the bytes are no PE image.
uint32_t peHeader(const unsigned char* image, uint32_t size) {
  if (size < 0x40 || image[0] != 'M' || image[1] != 'Z') return 0;
  uint32_t pe = get32(image + 0x3C);
  if ((uint64_t)pe + 0x5C > size) return 0;
  if (image[pe] != 'P' || image[pe + 1] != 'E' || image[pe + 2] != 0 || image[pe + 3] != 0) return 0;
  return pe;
}

}  // namespace

uint32_t imageChecksumField(const unsigned char* image, uint32_t size) {
  uint32_t pe = peHeader(image, size);
  return pe ? pe + 24 + 64 : 0;  // the optional header's CheckSum
}

uint32_t imageSecurityEntry(const unsigned char* image, uint32_t size) {
  uint32_t pe = peHeader(image, size);
  if (pe == 0) return 0;
  const uint32_t optional = pe + 24;
  // The data directories follow the fields whose width depends on PE32 or PE32+.
  if ((uint64_t)optional + 2 > size) return 0;
  const uint32_t magic = (uint32_t)image[optional] | (uint32_t)image[optional + 1] << 8;
  uint32_t countAt, directories;
  if (magic == 0x10B) {
    countAt = optional + 92;
    directories = optional + 96;
  } else if (magic == 0x20B) {
    countAt = optional + 108;
    directories = optional + 112;
  } else {
    return 0;
  }
  const uint32_t securityIndex = 4;
  const uint32_t entry = directories + 8 * securityIndex;
  if ((uint64_t)entry + 8 > size || get32(image + countAt) <= securityIndex) return 0;
  return entry;
}

void imageChecksumStart(ImageChecksum* state, uint32_t field) {
  state->sum = 0;
  state->length = 0;
  state->field = field;
}

void imageChecksumAdd(ImageChecksum* state, const unsigned char* bytes, uint32_t count) {
  // The folded sum is an end-around-carry sum, so the words may be added up first
  // and folded once at the end; a 64-bit sum cannot overflow below 2^48 words.
  uint64_t sum = state->sum;
  const uint64_t at = state->length;
  const uint64_t field = state->field;
  for (uint32_t i = 0; i < count; i += 2) {
    const uint64_t offset = at + i;
    if (field != 0 && offset >= field && offset < field + 4) continue;
    sum += (uint32_t)bytes[i] | (i + 1 < count ? (uint32_t)bytes[i + 1] << 8 : 0);
  }
  state->sum = sum;
  state->length = at + count;
}

uint32_t imageChecksumEnd(const ImageChecksum* state) {
  uint64_t sum = state->sum;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint32_t)sum + (uint32_t)state->length;
}

uint32_t imageChecksum(const unsigned char* image, uint32_t size, uint32_t field) {
  ImageChecksum state;
  imageChecksumStart(&state, field);
  imageChecksumAdd(&state, image, size);
  return imageChecksumEnd(&state);
}

int imageChecksumMatches(const unsigned char* image, uint32_t size) {
  uint32_t field = imageChecksumField(image, size);
  if (field == 0) return 0;
  uint32_t stored = get32(image + field);
  return stored == 0 || stored == imageChecksum(image, size, field);
}
