/*
 * Checks a .bmp file image in memory by reading its little-endian fields byte by byte, so host
 * alignment and byte order do not matter. It rejects any layout whose rows could not be read
 * within `size`. On success it rewrites biClrUsed, and biSizeImage when that is 0, so drawing code
 * can rely on them.
 */
#include "artwork/bitmap_check.h"

namespace {

const uint32_t fileHeaderSize = 14;
const uint32_t infoHeaderSize = 40;

// Offsets within the info header.
const uint32_t atSize = 0, atWidth = 4, atHeight = 8, atBitCount = 14, atCompression = 16,
               atSizeImage = 20, atClrUsed = 32;

inline uint32_t get32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void put32(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

}  // namespace

int checkBitmapImage(unsigned char* image, uint32_t size, uint32_t* bitsOffset) {
  if (image == nullptr || size < fileHeaderSize + infoHeaderSize) return 0;
  if (image[0] != 'B' || image[1] != 'M') return 0;
  unsigned char* info = image + fileHeaderSize;
  // The palette index table copies exactly these 40 bytes; the 12-byte core header
  // has another layout altogether.
  if (get32(info + atSize) != infoHeaderSize) return 0;
  int32_t width = (int32_t)get32(info + atWidth);
  int32_t height = (int32_t)get32(info + atHeight);
  if (width <= 0 || height <= 0) return 0;
  if (get32(info + atCompression) != 0) return 0;
  uint32_t bits = (uint32_t)info[atBitCount] | (uint32_t)info[atBitCount + 1] << 8;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 0;

  uint32_t colours = 0;
  uint32_t clrUsed = get32(info + atClrUsed);
  if (bits != 24) {
    // A biClrUsed of 0 means a full table: 8 bits gives 256 colours. The limit test uses the full
    // 32-bit field.
    colours = clrUsed & 0xFFFF;
    if (colours == 0) colours = 1u << bits;
    if (clrUsed > (1u << bits)) return 0;
  }

  // Rows are padded to 4 bytes. Width 100 at 4 bits is 400 bits; adding 31 gives 431, which rounds
  // down to 416 bits, or 52 bytes. 64-bit arithmetic keeps width times bits times height from
  // overflowing.
  uint64_t stride = (((uint64_t)width * bits + 31) & ~(uint64_t)31) / 8;
  uint64_t pixels = stride * (uint64_t)height;
  // Counted from the info header: 8 bits with 256 colours gives 40 + 1024 = 1064.
  uint64_t offset = infoHeaderSize + 4ull * colours;
  // Drawing reads every padded row whatever biSizeImage says, so all rows must fit.
  if (fileHeaderSize + offset + pixels > size) return 0;

  // A 24-bit image gets 0 here, which drawArtwork takes as having no palette.
  put32(info + atClrUsed, colours);
  // A nonzero biSizeImage is left as given.
  if (get32(info + atSizeImage) == 0) put32(info + atSizeImage, (uint32_t)pixels);
  *bitsOffset = (uint32_t)offset;
  return 1;
}
