/*
 * Tests a keyed stream cipher through cipherSetKey, cipherApply and maskBytes. Each helper sets
 * the key and then runs cipherApply over the whole buffer, with 1 to encipher and 0 to decipher.
 * The cipher keeps a running position between calls: a stream split into pieces gives the same
 * bytes as one call. Only setting the key starts it over. The fixture calls cipherReset before
 * every test, so no test starts from state left behind by another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "startup/cipher.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes bytesOf(const char* text) { return Bytes(text, text + strlen(text)); }

// Setting the key first makes every call start the stream from the key's beginning; data comes in
// by value, so the caller's vector is left as it was and the enciphered copy is returned.
Bytes encipher(const char* key, Bytes data) {
  cipherSetKey(key);
  cipherApply(data.data(), (uint32_t)data.size(), 1);
  return data;
}

// The same as encipher with direction 0, so a round trip needs only the same key.
Bytes decipher(const char* key, Bytes data) {
  cipherSetKey(key);
  cipherApply(data.data(), (uint32_t)data.size(), 0);
  return data;
}

class CipherTest : public ::testing::Test {
 protected:
  void SetUp() override { cipherReset(); }
};

// Known answers, computed by a separate implementation of the key schedule.
TEST_F(CipherTest, KnownCiphertexts) {
  // Each expected array holds 17 bytes, the length of "Hello, installer!"; a null key selects the
  // default key, and an empty key is a case of its own.
  struct Case {
    const char* key;
    unsigned char expected[17];
  } cases[] = {
      {nullptr, {0xFE, 0x5B, 0xFC, 0xC7, 0xCD, 0x39, 0x7E, 0xB9, 0xDC, 0xC2, 0x77, 0x66, 0x1F,
                 0xA7, 0xCA, 0xBF, 0x01}},
      {"KNOT", {0x88, 0xF2, 0x22, 0x54, 0x81, 0x42, 0xAD, 0x26, 0xB3, 0x82, 0x57, 0x4C, 0x75,
                0x11, 0xB4, 0x8C, 0xC0}},
      {"", {0x5F, 0xDD, 0xAE, 0x5C, 0x26, 0x8D, 0xF1, 0xDD, 0x3F, 0x9E, 0x57, 0xE9, 0x5E, 0xFF,
            0xDA, 0xFB, 0xFA}},
  };
  const Bytes plain = bytesOf("Hello, installer!");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key ? c.key : "(default)");
    Bytes cipher = encipher(c.key, plain);
    EXPECT_EQ(Bytes(c.expected, c.expected + 17), cipher);
    EXPECT_EQ(plain, decipher(c.key, cipher));
    // Enciphering the deciphered bytes again gives the ciphertext back exactly.
    EXPECT_EQ(cipher, encipher(c.key, decipher(c.key, cipher)));
  }
}

// A null key and "Vevur" give identical output, while another key gives different output, so the
// comparison is not trivially equal.
TEST_F(CipherTest, DefaultKeyIsVevur) {
  Bytes plain = bytesOf("The quick brown fox jumps over the lazy dog");
  EXPECT_EQ(encipher(nullptr, plain), encipher("Vevur", plain));
  EXPECT_NE(encipher(nullptr, plain), encipher("KNOT", plain));
}

TEST_F(CipherTest, KeyLengthEdges) {
  Bytes plain(300);
  // A 300-byte varied pattern makes key differences show over a long stream rather than in a few
  // bytes.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = (unsigned char)(i * 7 + 3);
  // Only the first ten key characters take part; beyond them keys agree.
  EXPECT_EQ(encipher("ABCDEFGHIJK", plain), encipher("ABCDEFGHIJZZZZZZZZ", plain));
  EXPECT_EQ(encipher("ABCDEFGHIJKLM", plain), encipher("ABCDEFGHIJ", plain));
  // Shorter keys are padded with zero bytes: a key of ten zero-padded bytes differs.
  EXPECT_NE(encipher("ABCDEFGHI", plain), encipher("ABCDEFGHIJ", plain));
  // Every length, including the 13-character key that fills the buffer with its
  // terminator and the 14-character key that has none, round-trips.
  const char* keys[] = {"", "A", "ABCDEFGHIJKLM", "ABCDEFGHIJKLMN", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    Bytes cipher = encipher(key, plain);
    EXPECT_NE(plain, cipher);
    EXPECT_EQ(plain, decipher(key, cipher));
  }
}

TEST_F(CipherTest, SplitStreamsEqualOneStream) {
  Bytes plain(100);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = (unsigned char)(i * 31 + 1);
  const Bytes whole = encipher("KNOT", plain);
  // Splits at 0 and 100 leave one part empty, and 99 leaves a one-byte tail; each pass sets the
  // key again, so the decipher pass starts from the stream's beginning.
  for (uint32_t split : {0u, 1u, 37u, 99u, 100u}) {
    SCOPED_TRACE(split);
    Bytes parts = plain;
    cipherSetKey("KNOT");
    cipherApply(parts.data(), split, 1);
    // This call continues the stream where the first part stopped, so the result must match the
    // single-call ciphertext byte for byte.
    cipherApply(parts.data() + split, (uint32_t)parts.size() - split, 1);
    EXPECT_EQ(whole, parts);

    cipherSetKey("KNOT");
    cipherApply(parts.data(), split, 0);
    cipherApply(parts.data() + split, (uint32_t)parts.size() - split, 0);
    EXPECT_EQ(plain, parts);
  }
}

TEST_F(CipherTest, ZeroLengthLeavesTheStreamWhereItWas) {
  Bytes plain = bytesOf("state must not move");
  Bytes expected = encipher(nullptr, plain);
  Bytes data = plain;
  cipherSetKey(nullptr);
  // Zero-length calls in either direction must not advance the stream; otherwise the full call
  // below would not match a fresh encipher.
  cipherApply(data.data(), 0, 1);
  cipherApply(data.data(), 0, 0);
  cipherApply(data.data(), (uint32_t)data.size(), 1);
  EXPECT_EQ(expected, data);
}

TEST_F(CipherTest, WrongStartOffsetDoesNotDecipher) {
  Bytes plain(80);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = (unsigned char)(0x41 + i % 26);
  Bytes cipher = encipher("KNOT", plain);
  // The ciphertext is deciphered from its second byte with a freshly set key, so the keystream is
  // one byte out of step and the plaintext must not come back.
  Bytes late(cipher.begin() + 1, cipher.end());
  Bytes result = decipher("KNOT", late);
  EXPECT_NE(Bytes(plain.begin() + 1, plain.end()), result);
}

TEST_F(CipherTest, MaskUsesTheLowByteOnly) {
  Bytes data = bytesOf("masked entry data");
  const Bytes plain = data;
  maskBytes(data.data(), (uint32_t)data.size(), 0);
  EXPECT_EQ(plain, data);
  // Only 0xA5, the low byte of 0x1A5, is XORed into each byte; applying 0xA5 again restores the
  // plaintext because XOR undoes itself.
  maskBytes(data.data(), (uint32_t)data.size(), 0x1A5);
  for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(plain[i] ^ 0xA5, data[i]);
  maskBytes(data.data(), (uint32_t)data.size(), 0xA5);
  EXPECT_EQ(plain, data);
}

}  // namespace
