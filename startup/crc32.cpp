// The whole-file check's CRC is the one the LZMA entries use (codec/crc32.h): one
// implementation, one table.
#include "startup/crc32.h"

#include "codec/crc32.h"

uint32_t crc32Start(void) { return 0; }

uint32_t crc32Add(uint32_t crc, const unsigned char* bytes, uint32_t count) {
  return Crc32Update(crc, bytes, count);
}

uint32_t crc32End(uint32_t crc) { return crc; }

uint32_t crc32Of(const unsigned char* bytes, uint32_t count) { return Crc32Update(0, bytes, count); }
