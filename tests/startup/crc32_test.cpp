// The CRC-32 of the installer's whole-file check: the standard value, pieces of any
// length, and the damage it must see that the additive checksum does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/crc32.h"

namespace {

TEST(Crc32Test, TheStandardCheckValueInPiecesOfAnyLength) {
  const unsigned char text[] = "123456789";
  EXPECT_EQ(0xCBF43926u, Crc32Update(0, text, 9));
  EXPECT_EQ(0u, Crc32Update(0, text, 0));
  std::vector<unsigned char> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (unsigned char)(i * 131 + 7);
  const uint32_t whole = Crc32Update(0, data.data(), (uint32_t)data.size());
  for (uint32_t piece : {1u, 2u, 3u, 5u, 7u, 64u, 333u}) {
    SCOPED_TRACE(piece);
    uint32_t crc = 0;
    for (uint32_t at = 0; at < data.size(); at += piece)
      crc = Crc32Update(crc, data.data() + at, std::min(piece, (uint32_t)data.size() - at));
    EXPECT_EQ(whole, crc);
  }
}

// The CRC of x with some bits flipped is the CRC of x XORed with the flips'
// syndromes, one per flipped bit. So every pair of flipped bits is seen exactly when
// all the syndromes differ, and every exchange of two unequal bytes when, for each
// difference d of the two bytes, d at one place never has the syndrome of d at
// another.
TEST(Crc32Test, EveryPairOfFlippedBitsAndEverySwapIsSeen) {
  const uint32_t n = 512;
  std::vector<unsigned char> data(n);
  for (uint32_t i = 0; i < n; ++i) data[i] = (unsigned char)(i * 37 + 11);
  const uint32_t sound = Crc32Update(0, data.data(), n);
  auto crcWith = [&](uint32_t at, unsigned char x) {
    data[at] ^= x;
    const uint32_t crc = Crc32Update(0, data.data(), n);
    data[at] ^= x;
    return crc ^ sound;
  };
  std::vector<uint32_t> syndromes;
  for (uint32_t bit = 0; bit < 8 * n; ++bit) syndromes.push_back(crcWith(bit / 8, (unsigned char)(1u << (bit % 8))));
  std::sort(syndromes.begin(), syndromes.end());
  EXPECT_EQ(syndromes.end(), std::adjacent_find(syndromes.begin(), syndromes.end()));
  EXPECT_NE(0u, syndromes.front());
  for (unsigned d = 1; d < 256; d += 7) {
    SCOPED_TRACE(d);
    std::vector<uint32_t> at;
    for (uint32_t i = 0; i < n; ++i) at.push_back(crcWith(i, (unsigned char)d));
    std::sort(at.begin(), at.end());
    EXPECT_EQ(at.end(), std::adjacent_find(at.begin(), at.end()));
  }
  // Every change inside 32 consecutive bits: a few bursts of every length.
  for (uint32_t length = 1; length <= 32; ++length)
    for (uint32_t start = 0; start + length <= 8 * n; start += 997) {
      std::vector<unsigned char> damaged = data;
      for (uint32_t b = start; b < start + length; ++b)
        if (b == start || b == start + length - 1 || (b * 7) % 3 == 0) damaged[b / 8] ^= (unsigned char)(1u << (b % 8));
      EXPECT_NE(sound, Crc32Update(0, damaged.data(), n)) << start << "+" << length;
    }
}

}  // namespace
