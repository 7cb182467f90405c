// Builds .bmp file images for tests: a 14-byte file header, a 40-byte info header,
// a colour table and padded pixel rows.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace testutil {

struct BmpShape {
  int32_t width = 4;
  int32_t height = 2;
  uint16_t bitCount = 8;
  uint32_t colours = 0;      // stored in biClrUsed; the table holds this many entries
  uint32_t tableEntries = 0; // entries actually written (default: colours or 2^bits)
  uint32_t sizeImage = 0;
  uint32_t compression = 0;
  uint32_t infoSize = 40;
  int32_t pixelBytes = -1;   // bytes of pixel data written (default: every padded row)
};

inline void put32(std::vector<unsigned char>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = (unsigned char)(x >> (8 * i));
}

inline uint32_t get32(const std::vector<unsigned char>& v, size_t at) {
  return (uint32_t)v[at] | (uint32_t)v[at + 1] << 8 | (uint32_t)v[at + 2] << 16 |
         (uint32_t)v[at + 3] << 24;
}

inline std::vector<unsigned char> makeBmp(const BmpShape& s, unsigned char fill = 0) {
  uint32_t entries = s.tableEntries;
  if (entries == 0 && s.bitCount <= 8) entries = s.colours ? s.colours : (1u << s.bitCount);
  int64_t stride = ((int64_t)s.width * s.bitCount + 31) / 32 * 4;
  int64_t pixels = s.pixelBytes >= 0 ? s.pixelBytes : stride * (s.height < 0 ? -s.height : s.height);
  size_t size = 14 + 40 + 4 * entries + (size_t)pixels;
  std::vector<unsigned char> v(size, 0);
  v[0] = 'B';
  v[1] = 'M';
  put32(v, 2, (uint32_t)size);
  put32(v, 10, 14 + 40 + 4 * entries);
  put32(v, 14, s.infoSize);
  put32(v, 18, (uint32_t)s.width);
  put32(v, 22, (uint32_t)s.height);
  v[26] = 1;
  v[28] = (unsigned char)s.bitCount;
  v[29] = (unsigned char)(s.bitCount >> 8);
  put32(v, 30, s.compression);
  put32(v, 34, s.sizeImage);
  put32(v, 46, s.colours);
  for (uint32_t i = 0; i < entries; ++i) {
    v[54 + 4 * i] = (unsigned char)i;          // blue
    v[54 + 4 * i + 1] = (unsigned char)(255 - i);  // green
    v[54 + 4 * i + 2] = (unsigned char)(i * 3);    // red
  }
  memset(v.data() + 54 + 4 * entries, fill, (size_t)pixels);
  return v;
}

}  // namespace testutil
