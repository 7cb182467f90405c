/*
 * Builds benchmark data from fixed-seed xorshift generators; each function seeds its own, so its
 * bytes depend only on size. A shorter call yields a prefix of a longer one. text draws words from
 * a 3000-word vocabulary, favouring low indices, and lays them out in lines of up to 72 columns.
 * binary appends chunks of five kinds chosen at random until the size is reached, then trims.
 */
#include "bench_corpus.h"

#include <cstdint>
#include <string>

namespace benchcorpus {
namespace {

struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed) {}
  // A state of zero would stay zero forever, so both seeds are nonzero. The result is bits 11 to
  // 42 of the state.
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (uint32_t)(state >> 11);
  }
  // n must be nonzero.
  uint32_t below(uint32_t n) { return next() % n; }
  // Small values far more often than large ones (roughly 1/x).
  uint32_t skewed(uint32_t n) {
    // Picks a bit count from 1 to n's bit length, then a value below 2 to that power, capped at n.
    // For 3000 (12 bits), a count of 3 gives below(8), so values under 8 come up at least one time
    // in twelve. n must be nonzero, since __builtin_clz(0) is undefined.
    const uint32_t bits = 1 + below(31 - __builtin_clz(n) + 1);
    return below(bits >= 32 ? n : (1u << bits) < n ? (1u << bits) : n);
  }
};

}  // namespace

std::vector<unsigned char> text(size_t size) {
  Random rng(0x7E47C0DE);
  static const char* syllables[] = {"ta", "ne", "ri", "so", "la", "mi", "ko", "ve", "du", "an",
                                    "el", "or", "is", "st", "th", "qu", "ch", "er", "in", "on",
                                    "at", "re", "se", "le", "ma", "pro", "con", "ex", "ing", "ed"};
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    // Words past the first 200 get one more syllable, so the words drawn most often are the
    // shortest.
    const unsigned parts = 1 + rng.below(3) + (i > 200 ? 1 : 0);
    for (unsigned p = 0; p < parts; ++p) w += syllables[rng.below(30)];
    words.push_back(w);
  }
  std::vector<unsigned char> out;
  out.reserve(size + 64);
  unsigned column = 0;
  bool capital = true;
  while (out.size() < size) {
    std::string w = words[rng.skewed(3000)];
    // Every syllable starts with a lowercase letter, so this shift gives its capital.
    if (capital) w[0] = (char)(w[0] - 'a' + 'A');
    capital = false;
    // About 6 words in 100 end a sentence and 5 in 100 take a comma.
    const uint32_t r = rng.below(100);
    if (r < 6) {
      w += '.';
      capital = true;
    } else if (r < 11) {
      w += ',';
    }
    if (column + w.size() > 72) {
      out.push_back('\n');
      column = 0;
      // capital is already set when the word being placed ends with a period. One such wrap in
      // five adds a blank line.
      if (capital && rng.below(5) == 0) out.push_back('\n');
    } else if (column > 0) {
      out.push_back(' ');
      ++column;
    }
    out.insert(out.end(), w.begin(), w.end());
    column += (unsigned)w.size();
  }
  // Trims the overshoot, possibly mid-word.
  out.resize(size);
  return out;
}

std::vector<unsigned char> binary(size_t size) {
  Random rng(0xB1A5C0DE);
  static const unsigned char opcodes[] = {0x8B, 0x89, 0xE8, 0x83, 0x55, 0x5D, 0xC3, 0x50,
                                          0x51, 0x52, 0x53, 0x56, 0x57, 0x6A, 0x68, 0xFF,
                                          0x74, 0x75, 0xEB, 0x33, 0x85, 0x8D, 0x0F, 0xC7};
  static const char* strings[] = {"Software\\Microsoft\\Windows\\CurrentVersion",
                                  "kernel32.dll", "GetProcAddress", "CreateFileA",
                                  "This program cannot be run in DOS mode.", "%s\\%s",
                                  "RegSetValueExA", "user32.dll", "MessageBoxA"};
  std::vector<unsigned char> out;
  out.reserve(size + 4096);
  // Shared by call targets and address tables, and it only grows.
  uint32_t tableValue = 0x00401000;
  while (out.size() < size) {
    const uint32_t kind = rng.below(100);
    // Byte kinds run 256 to 4351 bytes. Tables write length/4 values and strings length/24
    // entries. Across chunks, code is 55%, tables 15%, and padding, strings and random bytes 10%
    // each.
    const size_t length = 256 + rng.below(4096);
    if (kind < 55) {  // code: opcodes, registers, small displacements, call targets
      for (size_t i = 0; i < length; ++i) {
        // skewed makes the table's earlier entries the common ones.
        out.push_back(opcodes[rng.skewed(sizeof opcodes)]);
        // In 10 draws: 4 add one byte from 0x40 up, 1 adds a byte below 128, 1 adds a 4-byte
        // little-endian target, and the other 4 add nothing.
        const uint32_t operand = rng.below(10);
        if (operand < 4) out.push_back((unsigned char)(0x40 + rng.skewed(64)));
        if (operand == 4) out.push_back((unsigned char)rng.skewed(128));
        if (operand == 5) {
          const uint32_t target = tableValue + rng.skewed(65536) * 4;
          for (int b = 0; b < 4; ++b) out.push_back((unsigned char)(target >> (8 * b)));
        }
      }
    } else if (kind < 70) {  // a table of growing addresses
      for (size_t i = 0; i < length / 4; ++i) {
        tableValue += 4 + rng.skewed(64);
        for (int b = 0; b < 4; ++b) out.push_back((unsigned char)(tableValue >> (8 * b)));
      }
    } else if (kind < 80) {  // padding
      out.insert(out.end(), length, 0);
    } else if (kind < 90) {  // strings
      for (size_t i = 0; i < length / 24; ++i) {
        const char* s = strings[rng.below(sizeof strings / sizeof *strings)];
        while (*s) out.push_back((unsigned char)*s++);
        out.push_back(0);
      }
    } else {  // already compressed or encrypted data
      // The low byte of each output.
      for (size_t i = 0; i < length; ++i) out.push_back((unsigned char)rng.next());
    }
  }
  out.resize(size);
  return out;
}

}  // namespace benchcorpus
