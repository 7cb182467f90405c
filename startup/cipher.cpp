/*
 * Keeps one cipher state for the whole process, which cipherSetKey loads and cipherApply advances
 * byte by byte. Each byte is XORed with a mask folded from a 16-bit key-stream word. The plaintext
 * byte is then XORed into the first ten key bytes, so every later mask depends on all earlier
 * plaintext. Deciphering therefore has to start from the same key and the same byte as enciphering
 * did. maskBytes is a separate fixed one-byte XOR that reads and changes no state.
 */
#include "startup/cipher.h"

#include <cstring>

namespace {

struct CipherState {
  unsigned char keyBytes[14];
  uint16_t keySum;
  uint16_t keyProduct;
  uint16_t streamWord;
};

CipherState state;

const char defaultKey[] = "Vevur";

// Computes the key-stream word of the next byte and advances the running sum and
// product; returns the one-byte mask derived from it.
inline unsigned char nextMask(CipherState& st) {
  uint16_t word = 0;
  uint16_t a = 0;
  uint16_t s = st.keySum;
  for (unsigned i = 0; i < 5; ++i) {
    uint16_t w = (uint16_t)(st.keyBytes[2 * i] << 8 | st.keyBytes[2 * i + 1]);
    a ^= w;
    s = (uint16_t)(s + i);
    s = (uint16_t)(st.keyProduct + s * 20021u + a * 346u);
    st.keyProduct = (uint16_t)(a * 346u);
    a = (uint16_t)(a * 20021u + 1u);
    word ^= a ^ s;
  }
  st.keySum = s;
  st.streamWord = word;
  return (unsigned char)((word & 0xFF) ^ (word >> 8));
}

}  // namespace

const char* const directoryKey = "KNOT";

void cipherSetKey(const char* key) {
  state.keyProduct = 0;
  state.keySum = 0;
  if (key == nullptr) key = defaultKey;
  size_t len = strlen(key);
  // A key shorter than the array is zero-padded after its terminator; a longer key keeps only its
  // first 14 bytes and no terminator.
  if (len < sizeof state.keyBytes) {
    memset(state.keyBytes, 0, sizeof state.keyBytes);
    memcpy(state.keyBytes, key, len + 1);
  } else {
    memcpy(state.keyBytes, key, sizeof state.keyBytes);
  }
}

void cipherApply(unsigned char* buffer, uint32_t length, int encipher) {
  for (uint32_t n = 0; n < length; ++n) {
    unsigned char m = nextMask(state);
    unsigned char b = buffer[n];
    if (!encipher) b ^= m;
    // The feedback is always the plaintext byte.
    for (unsigned i = 0; i < 10; ++i) state.keyBytes[i] ^= b;
    if (encipher) b ^= m;
    buffer[n] = b;
  }
}

void maskBytes(unsigned char* buffer, uint32_t length, uint32_t mask) {
  unsigned char m = (unsigned char)mask;
  if (m == 0) return;
  for (uint32_t n = 0; n < length; ++n) buffer[n] ^= m;
}

void cipherReset(void) { memset(&state, 0, sizeof state); }
