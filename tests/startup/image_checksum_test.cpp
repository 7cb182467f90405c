#include <gtest/gtest.h>

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <imagehlp.h>
#endif

#include "startup/image_checksum.h"
#include "test_util.h"

namespace {

using testutil::Bytes;

#ifdef _WIN32
// The system's own computation is the reference: this test program's image, and the
// same image with its checksum written in and then one byte flipped.
TEST(ImageChecksumTest, AgreesWithTheSystem) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  Bytes image = testutil::readFile(self);
  ASSERT_GT(image.size(), 1024u);
  uint32_t field = imageChecksumField(image.data(), (uint32_t)image.size());
  ASSERT_NE(0u, field);
  DWORD header = 0, computed = 0;
  ASSERT_EQ((DWORD)CHECKSUM_SUCCESS, MapFileAndCheckSumA(self, &header, &computed));
  EXPECT_EQ(computed, imageChecksum(image.data(), (uint32_t)image.size(), field));

  // Odd lengths count their last byte as a word of its own.
  image.push_back(0x5A);
  std::string odd = testutil::tempPath("odd.exe");
  ASSERT_TRUE(testutil::writeFile(odd, image));
  ASSERT_EQ((DWORD)CHECKSUM_SUCCESS, MapFileAndCheckSumA(odd.c_str(), &header, &computed));
  EXPECT_EQ(computed, imageChecksum(image.data(), (uint32_t)image.size(), field));
  DeleteFileA(odd.c_str());
}
#endif

// The checksum as it is defined, a word at a time with the fold after each: the
// reference for the faster sum, at every place of the field and every length.
uint32_t definedChecksum(const Bytes& data, uint32_t field) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < data.size(); i += 2) {
    if (field != 0 && i >= field && i < field + 4) continue;  // 0: no field
    sum += data[i] | (i + 1 < data.size() ? (uint32_t)data[i + 1] << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return sum + (uint32_t)data.size();
}

TEST(ImageChecksumTest, TheSumIsTheDefinedOne) {
  for (uint32_t size : {0u, 1u, 2u, 3u, 7u, 8u, 4095u, 4096u, 70001u}) {
    Bytes data = testutil::randomBytes(size, size + 1);
    for (uint32_t field : {0u, 2u, 4u, 6u, 88u, size / 2 & ~1u, size >= 4 ? (size - 4) & ~1u : 0u}) {
      SCOPED_TRACE(std::to_string(size) + " " + std::to_string(field));
      EXPECT_EQ(definedChecksum(data, field), imageChecksum(data.data(), size, field));
      // In pieces of every even length, the file's odd byte last.
      for (uint32_t piece : {2u, 6u, 4096u}) {
        ImageChecksum sum;
        imageChecksumStart(&sum, field);
        for (uint32_t at = 0; at < size; at += piece)
          imageChecksumAdd(&sum, data.data() + at, size - at < piece ? size - at : piece);
        EXPECT_EQ(definedChecksum(data, field), imageChecksumEnd(&sum)) << piece;
      }
    }
  }
  // All ones: the fold's carries at their largest.
  Bytes ones(100001, 0xFF);
  EXPECT_EQ(definedChecksum(ones, 88), imageChecksum(ones.data(), (uint32_t)ones.size(), 88));
}

TEST(ImageChecksumTest, AFlippedByteShows) {
  Bytes image = testutil::randomBytes(5001, 99);
  image[0] = 'M';
  image[1] = 'Z';
  image[0x3C] = 0x80;
  image[0x3D] = image[0x3E] = image[0x3F] = 0;
  memcpy(&image[0x80], "PE\0\0", 4);
  uint32_t field = imageChecksumField(image.data(), (uint32_t)image.size());
  uint32_t sum = imageChecksum(image.data(), (uint32_t)image.size(), field);
  memcpy(&image[field], &sum, 4);
  ASSERT_TRUE(imageChecksumMatches(image.data(), (uint32_t)image.size()));
  for (size_t at : {(size_t)2, (size_t)0x100, image.size() / 2, image.size() - 1}) {
    Bytes damaged = image;
    damaged[at] ^= 0x01;
    EXPECT_FALSE(imageChecksumMatches(damaged.data(), (uint32_t)damaged.size())) << at;
  }
}

TEST(ImageChecksumTest, ImagesWithoutChecksumOrHeader) {
  Bytes image(0x200, 0);
  image[0] = 'M';
  image[1] = 'Z';
  image[0x3C] = 0x80;
  memcpy(&image[0x80], "PE\0\0", 4);
  // No checksum written: accepted, as Windows does.
  EXPECT_EQ(0x80u + 88, imageChecksumField(image.data(), (uint32_t)image.size()));
  EXPECT_TRUE(imageChecksumMatches(image.data(), (uint32_t)image.size()));
  // A header that points past the end, or no MZ: no image at all.
  image[0x3C] = 0xF0;
  image[0x3D] = 0x01;
  EXPECT_EQ(0u, imageChecksumField(image.data(), (uint32_t)image.size()));
  EXPECT_FALSE(imageChecksumMatches(image.data(), (uint32_t)image.size()));
  Bytes text(100, 'x');
  EXPECT_EQ(0u, imageChecksumField(text.data(), (uint32_t)text.size()));
  EXPECT_EQ(0u, imageChecksumField(text.data(), 10));
}

}  // namespace
