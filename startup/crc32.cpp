#include "startup/crc32.h"

namespace {

// table[0] is the byte-at-a-time table; table[k] advances a byte k more places, so
// that four bytes go in one step (about four times as fast over a large installer).
uint32_t table[4][256];
int tableMade = 0;

// Made at first use rather than stored: four kilobytes less in the program image.
void makeTable(void) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 4; ++k) table[k][i] = table[0][table[k - 1][i] & 0xFF] ^ (table[k - 1][i] >> 8);
  tableMade = 1;
}

}  // namespace

uint32_t crc32Start(void) { return 0xFFFFFFFFu; }

uint32_t crc32Add(uint32_t crc, const unsigned char* bytes, uint32_t count) {
  if (!tableMade) makeTable();
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    crc ^= (uint32_t)bytes[i] | (uint32_t)bytes[i + 1] << 8 | (uint32_t)bytes[i + 2] << 16 |
           (uint32_t)bytes[i + 3] << 24;
    crc = table[3][crc & 0xFF] ^ table[2][(crc >> 8) & 0xFF] ^ table[1][(crc >> 16) & 0xFF] ^ table[0][crc >> 24];
  }
  for (; i < count; ++i) crc = table[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t crc32End(uint32_t crc) { return crc ^ 0xFFFFFFFFu; }

uint32_t crc32Of(const unsigned char* bytes, uint32_t count) {
  return crc32End(crc32Add(crc32Start(), bytes, count));
}
