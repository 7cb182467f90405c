#include "startup/image_checksum.h"

namespace {

inline uint32_t get32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

}  // namespace

uint32_t imageChecksumField(const unsigned char* image, uint32_t size) {
  if (size < 0x40 || image[0] != 'M' || image[1] != 'Z') return 0;
  uint32_t pe = get32(image + 0x3C);
  if ((uint64_t)pe + 0x5C > size) return 0;
  if (image[pe] != 'P' || image[pe + 1] != 'E' || image[pe + 2] != 0 || image[pe + 3] != 0) return 0;
  return pe + 24 + 64;  // the optional header's CheckSum
}

uint32_t imageChecksum(const unsigned char* image, uint32_t size, uint32_t field) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < size; i += 2) {
    if (i >= field && i < field + 4) continue;
    uint32_t word = image[i] | (i + 1 < size ? (uint32_t)image[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint32_t)sum + size;
}

int imageChecksumMatches(const unsigned char* image, uint32_t size) {
  uint32_t field = imageChecksumField(image, size);
  if (field == 0) return 0;
  uint32_t stored = get32(image + field);
  return stored == 0 || stored == imageChecksum(image, size, field);
}
