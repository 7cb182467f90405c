// A table-driven CRC-32: the table (1 KB) is made at the first call instead of being
// carried in the program image.
#include "codec/crc32.h"

namespace {

DWORD table[256];
int tableMade = 0;

void makeTable(void) {
  for (DWORD n = 0; n < 256; ++n) {
    DWORD c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  tableMade = 1;
}

}  // namespace

DWORD Crc32Update(DWORD crc, const unsigned char* bytes, DWORD count) {
  if (!tableMade) makeTable();
  crc = ~crc;
  for (DWORD i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
