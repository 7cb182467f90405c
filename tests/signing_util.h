// Signing as a signing tool does it, for tests that need signed files without the
// tool: the file padded with zeros to a multiple of 8, a certificate table
// appended, the image's security entry naming it, the checksum rewritten for the
// whole file. The table's bytes are no real signature; nothing here reads them.
#pragma once

#include <cstring>

#include "archive/signed_file.h"
#include "codec/crc32.h"
#include "startup/image_checksum.h"
#include "test_util.h"

namespace testutil {

// Makes the PE header at 0x80 of image a PE32 optional header with 16 data
// directories, all empty, so that the security entry can be set.
inline void makePe32Header(Bytes& image) {
  const uint32_t pe = 0x80;
  memcpy(&image[0x3C], &pe, 4);
  memcpy(&image[pe], "PE\0\0", 4);
  image[pe + 24] = 0x0B;
  image[pe + 25] = 0x01;
  const uint32_t directories = 16;
  memcpy(&image[pe + 24 + 92], &directories, 4);
  memset(&image[pe + 24 + 96], 0, 8 * directories);
}

inline void writeChecksum(Bytes& file) {
  uint32_t field = imageChecksumField(file.data(), (uint32_t)file.size());
  uint32_t sum = imageChecksum(file.data(), (uint32_t)file.size(), field);
  memcpy(&file[field], &sum, 4);
}

// Writes the tag and the CRC of an unsigned file's bytes as sealing does (the
// checksum field, the security entry and the CRC taken as zero); the checksum is
// left to writeChecksum.
inline void writeCrc(Bytes& file) {
  const uint32_t tag = fileCrcTag;
  memcpy(&file[fileCrcTagOffset], &tag, 4);
  Bytes zeroed = file;
  const uint32_t field = imageChecksumField(file.data(), (uint32_t)file.size());
  const uint32_t entry = imageSecurityEntry(file.data(), (uint32_t)file.size());
  memset(&zeroed[field], 0, 4);
  if (entry != 0) memset(&zeroed[entry], 0, 8);
  memset(&zeroed[fileCrcOffset], 0, 4);
  const uint32_t crc = Crc32Update(0, zeroed.data(), (uint32_t)zeroed.size());
  memcpy(&file[fileCrcOffset], &crc, 4);
}

// Signs file in place with a table of tableSize bytes; returns the table's offset.
inline uint32_t fakeSign(Bytes& file, uint32_t tableSize = 1488, uint32_t seed = 5) {
  while (file.size() % 8 != 0) file.push_back(0);
  const uint32_t start = (uint32_t)file.size();
  Bytes table = randomBytes(tableSize, seed);
  memcpy(&table[0], &tableSize, 4);  // WIN_CERTIFICATE: length, revision, type
  table[4] = 0x00;
  table[5] = 0x02;
  table[6] = 0x02;
  table[7] = 0x00;
  file.insert(file.end(), table.begin(), table.end());
  uint32_t entry = imageSecurityEntry(file.data(), (uint32_t)file.size());
  memcpy(&file[entry], &start, 4);
  memcpy(&file[entry + 4], &tableSize, 4);
  writeChecksum(file);
  return start;
}

}  // namespace testutil
