#include "startup/crc32.h"

namespace {

uint32_t table[256];
int tableMade = 0;

// Made at first use rather than stored: a kilobyte less in the program image.
void makeTable(void) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  tableMade = 1;
}

}  // namespace

uint32_t crc32Start(void) { return 0xFFFFFFFFu; }

uint32_t crc32Add(uint32_t crc, const unsigned char* bytes, uint32_t count) {
  if (!tableMade) makeTable();
  for (uint32_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t crc32End(uint32_t crc) { return crc ^ 0xFFFFFFFFu; }

uint32_t crc32Of(const unsigned char* bytes, uint32_t count) {
  return crc32End(crc32Add(crc32Start(), bytes, count));
}
