// Running the codec over byte vectors through real files, as its callers do.
#pragma once

#include <string>

#include "codec/codec.h"
#include "test_util.h"

namespace codectest {

using testutil::Bytes;

inline Bytes bytesOf(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

inline HANDLE openRead(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline HANDLE openWrite(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct RunResult {
  int result;
  Bytes output;
  DWORD written;  // totalWritten after the run
};

// Compresses `count` bytes of `input` starting at `skip` (the input file holds all of
// `input`, so that a count short of the file leaves bytes after the range).
inline RunResult compressFile(const Bytes& input, DWORD count, DWORD skip = 0) {
  const std::string in = testutil::tempPath("compress.in");
  const std::string out = testutil::tempPath("compress.out");
  testutil::writeFile(in, input);
  HANDLE hin = openRead(in);
  HANDLE hout = openWrite(out);
  if (skip) SetFilePointer(hin, (LONG)skip, nullptr, FILE_BEGIN);
  RunResult r;
  r.result = CompressStream(hin, hout, count);
  r.written = totalWritten;
  CloseHandle(hin);
  CloseHandle(hout);
  r.output = testutil::readFile(out);
  return r;
}

inline RunResult compress(const Bytes& input) { return compressFile(input, (DWORD)input.size()); }

// Expands the stream that starts at `skip` in a file holding `file`.
inline RunResult expandFile(const Bytes& file, DWORD skip = 0) {
  const std::string in = testutil::tempPath("expand.in");
  const std::string out = testutil::tempPath("expand.out");
  testutil::writeFile(in, file);
  HANDLE hin = openRead(in);
  HANDLE hout = openWrite(out);
  if (skip) SetFilePointer(hin, (LONG)skip, nullptr, FILE_BEGIN);
  RunResult r;
  r.result = DecompressStream(hin, hout);
  r.written = totalWritten;
  CloseHandle(hin);
  CloseHandle(hout);
  r.output = testutil::readFile(out);
  return r;
}

inline RunResult expand(const Bytes& stream) { return expandFile(stream); }

// Little-endian fields of a block header.
inline unsigned word(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }

inline void putWord(Bytes& b, size_t at, unsigned v) {
  b[at] = (unsigned char)v;
  b[at + 1] = (unsigned char)(v >> 8);
}

// Recomputes the checksum of the block at `at` after its payload was changed.
inline void resum(Bytes& b, size_t at) {
  const unsigned length = word(b, at + 4);
  putWord(b, at + 2, BlockChecksum(b.data() + at + 6, (int)length - 6));
}

// Offsets of every block of a well-formed stream, the size block first.
inline std::vector<size_t> blockOffsets(const Bytes& stream) {
  std::vector<size_t> at;
  size_t pos = 0;
  while (pos + 6 <= stream.size()) {
    at.push_back(pos);
    const unsigned length = word(stream, pos + 4);
    if (length < 6) break;
    pos += length;
    if (at.size() > 1 && length < 10240) break;
  }
  return at;
}

}  // namespace codectest

namespace codectest {

// Test inputs of the kinds an installer carries, made deterministically.

// Words from a small vocabulary with punctuation and line breaks, like prose or code.
inline Bytes textLike(size_t n, uint32_t seed) {
  static const char* words[] = {"the", "installer", "window", "file", "of", "and", "a",
                                "program", "to", "setup", "registry", "folder", "is",
                                "shortcut", "Windows", "copy", "byte", "stream", "in",
                                "return", "if", "for", "while", "int", "const", "char"};
  Bytes out;
  out.reserve(n);
  uint32_t x = seed | 1;
  while (out.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const char* w = words[x % (sizeof words / sizeof *words)];
    for (const char* p = w; *p && out.size() < n; ++p) out.push_back((unsigned char)*p);
    if (out.size() < n) out.push_back((x >> 8) % 11 == 0 ? '\n' : (x >> 8) % 7 == 0 ? ',' : ' ');
  }
  return out;
}

// Fixed-size records with small counters, repeated tags and some noise, like the
// tables and code of an executable.
inline Bytes binaryLike(size_t n, uint32_t seed) {
  Bytes out;
  out.reserve(n);
  uint32_t x = seed | 1;
  uint32_t counter = 0;
  while (out.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    unsigned char record[16] = {0x4D, 0x5A, (unsigned char)counter, (unsigned char)(counter >> 8),
                                0, 0, (unsigned char)(x & 3), 0xFF,
                                (unsigned char)x, (unsigned char)(x >> 8), 0, 0,
                                0x90, 0x90, (unsigned char)(x >> 16), 0xC3};
    if (x % 5 == 0) record[4] = (unsigned char)(x >> 24);
    ++counter;
    for (unsigned i = 0; i < 16 && out.size() < n; ++i) out.push_back(record[i]);
  }
  return out;
}

// Runs of one byte of random lengths, up to a few hundred.
inline Bytes runs(size_t n, uint32_t seed) {
  Bytes out;
  out.reserve(n);
  uint32_t x = seed | 1;
  while (out.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    size_t length = 1 + (x >> 8) % 300;
    for (size_t i = 0; i < length && out.size() < n; ++i) out.push_back((unsigned char)x);
  }
  return out;
}

// The payloads of every block after the size block, joined: the coded bit stream.
inline Bytes codedBits(const Bytes& stream) {
  Bytes coded;
  std::vector<size_t> at = blockOffsets(stream);
  for (size_t i = 1; i < at.size(); ++i) {
    const unsigned length = word(stream, at[i] + 4);
    coded.insert(coded.end(), stream.begin() + at[i] + 6, stream.begin() + at[i] + length);
  }
  return coded;
}

}  // namespace codectest
