/*
 * Tests checkBitmapImage on images built by makeBmp. An accepted image returns 1, reports where
 * its pixels start and has biClrUsed and biSizeImage filled in, which the test reads at 14 + 32
 * and 14 + 20, past the 14-byte file header. A rejected image returns 0 and leaves both the bytes
 * and the offset untouched. A buffer cut short anywhere is rejected.
 */
#include <gtest/gtest.h>

#include "artwork/bitmap_check.h"
#include "bitmap/bmp_builder.h"

namespace {

using testutil::BmpShape;
using testutil::get32;
using testutil::makeBmp;

TEST(BitmapCheckTest, AcceptsAndNormalises) {
  struct Case {
    const char* what;
    BmpShape shape;
    uint32_t bitsOffset;
    uint32_t clrUsed;
    uint32_t sizeImage;
  } cases[] = {
      {"24-bit: no colour table", {4, 2, 24}, 40, 0, 0},
      {"8-bit, biClrUsed 0: all 256 colours", {4, 2, 8}, 40 + 1024, 256, 0},
      {"8-bit with 204 colours", {4, 2, 8, 204}, 40 + 4 * 204, 204, 0},
      {"4-bit", {5, 3, 4}, 40 + 64, 16, 0},
      {"1-bit", {33, 2, 1}, 40 + 8, 2, 0},
      // A side picture: rows padded from 129 to 132 bytes.
      {"biSizeImage 0 is filled in", {129, 190, 8, 204}, 40 + 4 * 204, 204, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = makeBmp(c.shape);
    uint32_t offset = 0;
    ASSERT_EQ(1, checkBitmapImage(image.data(), (uint32_t)image.size(), &offset));
    EXPECT_EQ(c.bitsOffset, offset);
    EXPECT_EQ(c.clrUsed, get32(image, 14 + 32));
    // Rows are padded to 4 bytes: width 129 at 8 bits gives (1032 + 31) / 32 * 4 = 132 bytes.
    uint32_t stride = ((uint32_t)c.shape.width * c.shape.bitCount + 31) / 32 * 4;
    EXPECT_EQ(stride * (uint32_t)c.shape.height, get32(image, 14 + 20));
  }
  auto side = makeBmp({129, 190, 8, 204});
  uint32_t offset;
  ASSERT_EQ(1, checkBitmapImage(side.data(), (uint32_t)side.size(), &offset));
  // 132 bytes per row times 190 rows is 25080.
  EXPECT_EQ(25080u, get32(side, 14 + 20));
}

TEST(BitmapCheckTest, RejectsWhatCannotBeDrawnSafely) {
  auto withType = [](unsigned char a, unsigned char b) {
    auto v = makeBmp(BmpShape());
    v[0] = a;
    v[1] = b;
    return v;
  };
  BmpShape core;
  core.infoSize = 12;
  BmpShape wide;
  wide.infoSize = 108;
  BmpShape zeroWidth;
  zeroWidth.width = 0;
  BmpShape topDown;
  topDown.height = -2;
  BmpShape depth16;
  depth16.bitCount = 16;
  BmpShape depth32;
  depth32.bitCount = 32;
  BmpShape rle;
  rle.compression = 1;
  BmpShape tooManyColours;
  tooManyColours.colours = 257;
  tooManyColours.tableEntries = 257;
  BmpShape fourBitWith17;
  fourBitWith17.bitCount = 4;
  fourBitWith17.colours = 17;
  BmpShape shortPixels;
  shortPixels.pixelBytes = 7;  // two rows of 4 bytes declared
  BmpShape hugeWidth;
  // 0x7FFFFFFF pixels at 8 bits need more than 2^32 bits per row, so a 32-bit row size wraps.
  hugeWidth.width = 0x7FFFFFFF;
  hugeWidth.pixelBytes = 16;
  BmpShape hugeHeight;
  // With 4-byte rows, 0x40000000 rows total exactly 2^32 bytes, which is 0 in 32 bits.
  hugeHeight.height = 0x40000000;
  hugeHeight.pixelBytes = 16;
  // A small biSizeImage does not make short rows acceptable.
  BmpShape lyingSize;
  lyingSize.sizeImage = 4;
  lyingSize.pixelBytes = 4;

  struct Case {
    const char* what;
    std::vector<unsigned char> image;
  } cases[] = {
      {"not BM", withType('M', 'B')},
      {"core header", makeBmp(core)},
      {"longer info header", makeBmp(wide)},
      {"zero width", makeBmp(zeroWidth)},
      {"top-down rows", makeBmp(topDown)},
      {"16 bits", makeBmp(depth16)},
      {"32 bits", makeBmp(depth32)},
      {"compressed", makeBmp(rle)},
      {"more colours than 8 bits hold", makeBmp(tooManyColours)},
      {"more colours than 4 bits hold", makeBmp(fourBitWith17)},
      {"pixel rows cut short", makeBmp(shortPixels)},
      {"width overflowing the row size", makeBmp(hugeWidth)},
      {"height beyond the data", makeBmp(hugeHeight)},
      {"biSizeImage smaller than the rows", makeBmp(lyingSize)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto before = c.image;
    // The offset starts at a marker so the test can show a rejection never writes it.
    uint32_t offset = 12345;
    EXPECT_EQ(0, checkBitmapImage(c.image.data(), (uint32_t)c.image.size(), &offset));
    EXPECT_EQ(before, c.image);  // a rejected image is left as it was
    EXPECT_EQ(12345u, offset);
  }
}

TEST(BitmapCheckTest, TheColourTableMustFitToo) {
  auto image = makeBmp(BmpShape());  // 8-bit, 256 colours, 2 rows of 4 bytes
  uint32_t offset;
  // Each size gets a fresh copy because an accepted call rewrites header fields in place.
  for (uint32_t size = 0; size < image.size(); ++size) {
    SCOPED_TRACE(size);
    auto copy = image;
    ASSERT_EQ(0, checkBitmapImage(copy.data(), size, &offset));
  }
  EXPECT_EQ(1, checkBitmapImage(image.data(), (uint32_t)image.size(), &offset));
}

}  // namespace
