// Runs the artwork image test over arbitrary bytes, held in a buffer of exactly their
// size so that the sanitizer sees any read past the image, and checks what drawing
// takes for granted of an image the test accepts: its header fields are sane, and the
// colour table and every padded pixel row lie inside the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "artwork/bitmap_check.h"

namespace {

uint32_t get32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void require(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  // A copy of exactly the input's size: the test normalises the header in place.
  std::vector<unsigned char> image(data, data + size);
  unsigned char* at = image.empty() ? nullptr : image.data();
  uint32_t bitsOffset = 0xDEADBEEF;
  const int accepted = checkBitmapImage(at, (uint32_t)size, &bitsOffset);
  require(accepted == 0 || accepted == 1);
  if (!accepted) {
    // A refused image is neither normalised nor given a bits offset.
    require(bitsOffset == 0xDEADBEEF);
    require(size == 0 || memcmp(image.data(), data, size) == 0);
    return 0;
  }

  require(size >= 14 + 40);
  require(image[0] == 'B' && image[1] == 'M');
  const unsigned char* info = image.data() + 14;
  require(get32(info) == 40);
  const int32_t width = (int32_t)get32(info + 4);
  const int32_t height = (int32_t)get32(info + 8);
  const uint32_t depth = (uint32_t)info[14] | (uint32_t)info[15] << 8;
  const uint32_t compression = get32(info + 16);
  const uint32_t sizeImage = get32(info + 20);
  const uint32_t colours = get32(info + 32);
  require(width > 0 && height > 0);
  require(depth == 1 || depth == 4 || depth == 8 || depth == 24);
  require(compression == 0);
  // The palette record and the index table are sized by the colour count.
  require(depth == 24 ? colours == 0 : colours >= 1 && colours <= (1u << depth));
  require(bitsOffset == 40 + 4 * colours);
  // SetDIBitsToDevice reads height padded rows from the bits offset on.
  const uint64_t stride = (((uint64_t)width * depth + 31) / 32) * 4;
  require(14 + (uint64_t)bitsOffset + stride * (uint64_t)height <= size);
  require(sizeImage != 0);

  // Only the two normalised fields may have changed.
  for (size_t i = 0; i < size; ++i) {
    const bool normalised = (i >= 14 + 20 && i < 14 + 24) || (i >= 14 + 32 && i < 14 + 36);
    require(normalised || image[i] == data[i]);
  }

  // Normalising is done once at loading, but a second test of the same block must
  // agree with the first and change nothing more.
  std::vector<unsigned char> again(image);
  uint32_t secondOffset = 0;
  require(checkBitmapImage(again.data(), (uint32_t)size, &secondOffset) == 1);
  require(secondOffset == bitsOffset && again == image);

  // Drawing reads every byte up to the last pixel row; touch them, so that an image
  // that is shorter than the test believes shows up as a read past the buffer.
  volatile unsigned sum = 0;
  const unsigned char* bits = info + bitsOffset;
  for (uint64_t i = 0; i < stride * (uint64_t)height; i += 61) sum = sum + bits[i];
  if (stride * (uint64_t)height > 0) sum = sum + bits[stride * (uint64_t)height - 1];
  (void)sum;
  return 0;
}
