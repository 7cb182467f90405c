// The text transform's inverse as a byte-at-a-time machine, so that the LZMA
// decoder's pieces may end anywhere: in the code map, inside a word of the list or
// between a lead byte and its second byte.
#include "codec/text_filter.h"

#include <string.h>

namespace {

enum { phaseCodes, phaseLeads, phaseLength, phaseWord, phaseText };
enum { roleLiteral, roleEscape, roleCapital, roleWord, roleLead };

const DWORD outputPiece = 16384;

struct TextFilterState {
  TextFilterSink sink;
  DWORD left;       // text bytes still to come
  DWORD phase;
  DWORD at;         // codes: bytes of the map read; word: bytes of the word still to come
  DWORD leads;
  DWORD wordCount;
  DWORD wordBytes;
  DWORD pending;    // 0, 1 after an escape, or 2 + the first word of the lead just read
  int capital;      // a capital mark waits for its word
  int failed;
  DWORD fill;       // bytes in output
  unsigned char codes[32];
} state;

unsigned char role[256];
DWORD firstWord[256];  // a one-byte code's word, or a lead's first word
DWORD wordStart[textMaxWords + 1];
unsigned char wordData[textMaxWordBytes];
// Room for one more word after a piece's worth: a word never waits for a flush.
unsigned char output[outputPiece + 256];

int fail() {
  state.failed = 1;
  return 0;
}

int flush() {
  const DWORD n = state.fill;
  state.fill = 0;
  return n == 0 || state.sink(output, n) || fail();
}

// Maps the code bytes to their roles once the map and the leads are known.
int assignCodes() {
  DWORD count = 0;
  for (DWORD b = 0; b < 256; ++b) count += (state.codes[b >> 3] >> (b & 7)) & 1;
  if (count < 2 + state.leads) return 0;
  const DWORD oneByte = count - 2 - state.leads;
  DWORD k = 0;
  for (DWORD b = 0; b < 256; ++b) {
    role[b] = roleLiteral;
    if (!((state.codes[b >> 3] >> (b & 7)) & 1)) continue;
    if (k < 2) {
      role[b] = (unsigned char)(k == 0 ? roleEscape : roleCapital);
    } else if (k < 2 + oneByte) {
      role[b] = roleWord;
      firstWord[b] = k - 2;
    } else {
      role[b] = roleLead;
      firstWord[b] = oneByte + 256 * (k - 2 - oneByte);
    }
    ++k;
  }
  return 1;
}

int emitWord(DWORD word) {
  if (word >= state.wordCount) return 0;
  const DWORD start = wordStart[word], length = wordStart[word + 1] - start;
  if (length > state.left) return 0;
  unsigned char* to = output + state.fill;
  memcpy(to, wordData + start, length);
  if (state.capital) {
    DWORD i = 0;
    while (i < length && !(to[i] >= 'a' && to[i] <= 'z')) ++i;
    if (i == length) return 0;
    to[i] ^= 0x20;
    state.capital = 0;
  }
  state.fill += length;
  state.left -= length;
  return state.fill < outputPiece || flush();
}

int emitByte(unsigned char b) {
  if (state.capital || state.left == 0) return 0;
  output[state.fill++] = b;
  --state.left;
  return state.fill < outputPiece || flush();
}

int decodeByte(unsigned char b) {
  switch (state.phase) {
    case phaseCodes:
      state.codes[state.at] = b;
      if (++state.at == 32) state.phase = phaseLeads;
      return 1;
    case phaseLeads:
      state.leads = b;
      state.phase = phaseLength;
      return assignCodes();
    case phaseLength:
      if (b == 0) {
        state.phase = phaseText;
        return 1;
      }
      if (state.wordCount == textMaxWords || state.wordBytes + b > textMaxWordBytes) return 0;
      state.at = b;
      state.phase = phaseWord;
      return 1;
    case phaseWord:
      wordData[state.wordBytes++] = b;
      if (--state.at == 0) {
        wordStart[++state.wordCount] = state.wordBytes;
        state.phase = phaseLength;
      }
      return 1;
  }
  if (state.pending) {
    const DWORD pending = state.pending;
    state.pending = 0;
    return pending == 1 ? emitByte(b) : emitWord(pending - 2 + b);
  }
  switch (role[b]) {
    case roleEscape:  // a capital mark before it fails at the escaped byte
      state.pending = 1;
      return 1;
    case roleLead:
      state.pending = 2 + firstWord[b];
      return 1;
    case roleCapital:
      if (state.capital) return 0;
      state.capital = 1;
      return 1;
    case roleWord:
      return emitWord(firstWord[b]);
  }
  return emitByte(b);
}

}  // namespace

void TextFilterBegin(DWORD size, TextFilterSink sink) {
  memset(&state, 0, sizeof state);
  state.sink = sink;
  state.left = size;
  wordStart[0] = 0;
}

int TextFilterDecode(const unsigned char* bytes, DWORD count) {
  for (DWORD i = 0; i < count && !state.failed; ++i)
    if (!decodeByte(bytes[i])) fail();
  return !state.failed;
}

int TextFilterEnd(void) {
  if (state.failed || state.phase != phaseText || state.pending || state.capital || state.left) return 0;
  return flush();
}
