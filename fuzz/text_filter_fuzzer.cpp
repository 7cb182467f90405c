// Runs the text transform's inverse over arbitrary streams, whole and in pieces: the
// text written never exceeds the size, a success writes exactly the size, and the
// answer and the text do not depend on where the pieces end.
//
// Input: two bytes of the text's size (little-endian), one byte of the piece size
// (0: one byte at a time), then the filtered stream.
//
// With FUZZ_MUST_FAIL set in the environment (the replay of
// fuzz/corpus/text_filter-must-fail) every input must be refused.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/text_filter.h"

namespace {

std::vector<unsigned char> text;
DWORD limit;

int collect(const unsigned char* bytes, DWORD count) {
  if (text.size() + count > limit) abort();
  text.insert(text.end(), bytes, bytes + count);
  return 1;
}

int run(const uint8_t* stream, size_t size, size_t piece) {
  text.clear();
  TextFilterBegin(limit, collect);
  int ok = 1;
  for (size_t at = 0; at < size && ok; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    ok = TextFilterDecode(stream + at, (DWORD)n);
  }
  ok = ok && TextFilterEnd();
  if (ok && text.size() != limit) abort();
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  limit = data[0] | (DWORD)data[1] << 8;
  const size_t piece = data[2] ? data[2] : 1;
  const uint8_t* stream = data + 3;
  const size_t streamSize = size - 3;
  const int whole = run(stream, streamSize, streamSize ? streamSize : 1);
  const std::vector<unsigned char> wholeText = text;
  const int pieces = run(stream, streamSize, piece);
  if (whole != pieces || (whole && text != wholeText)) abort();
  if (whole && getenv("FUZZ_MUST_FAIL")) abort();
  return 0;
}
