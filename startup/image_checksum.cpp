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

namespace {

// The words of bytes (an even number of them, from an even offset of the file),
// added up. A 32-bit little-endian word is its low half plus 65536 times its high
// half, and 65536 is 1 in the end-around-carry sum, so two words go at a time.
uint64_t addWords(const unsigned char* bytes, uint32_t count) {
  uint64_t sum = 0;
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) sum += get32(bytes + i);
  if (i < count) sum += (uint32_t)bytes[i] | (uint32_t)bytes[i + 1] << 8;
  return sum;
}

}  // namespace

void imageChecksumAdd(ImageChecksum* state, const unsigned char* bytes, uint32_t count) {
  // The folded sum is an end-around-carry sum, so the words may be added up first
  // and folded once at the end; a 64-bit sum cannot overflow below 2^32 words.
  uint64_t sum = state->sum;
  const uint64_t at = state->length;
  const uint64_t field = state->field;
  // The pieces before and after the checksum field's four bytes, whole words each.
  uint32_t skipFrom = count, skipTo = count;
  if (field != 0 && field % 2 == 0 && field + 4 > at && field < at + count) {
    skipFrom = field > at ? (uint32_t)(field - at) : 0;
    skipTo = field + 4 - at < count ? (uint32_t)(field + 4 - at) : count;
  } else if (field % 2 != 0 && field + 4 > at && field < at + count) {
    // A field at an odd offset (no linker writes one) is left out word by word.
    for (uint32_t i = 0; i < count; i += 2) {
      const uint64_t offset = at + i;
      if (offset >= field && offset < field + 4) continue;
      sum += (uint32_t)bytes[i] | (i + 1 < count ? (uint32_t)bytes[i + 1] << 8 : 0);
    }
    state->sum = sum;
    state->length = at + count;
    return;
  }
  const uint32_t before = skipFrom & ~1u;  // even: the field starts on a word
  sum += addWords(bytes, before);
  if (skipTo < count) {
    const uint32_t rest = count - skipTo;
    sum += addWords(bytes + skipTo, rest & ~1u);
    if (rest & 1) sum += bytes[count - 1];  // the file's last, odd byte: a word of its own
  } else if (skipFrom == count && (count & 1)) {
    sum += bytes[count - 1];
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
