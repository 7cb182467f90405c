#include "tools/mksetup/output/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace mksetup {

namespace {

void escapeByte(std::string& out, unsigned char c) {
  char escaped[8];
  snprintf(escaped, sizeof escaped, "\\x%02X", c);
  out += escaped;
}

// The length of the well-formed UTF-8 sequence at text[i] and its code point, or 0.
size_t utf8Sequence(const std::string& text, size_t i, uint32_t& point) {
  unsigned char c = (unsigned char)text[i];
  // The lead byte fixes the length; continuation bytes, C0, C1 and F5 and above start no sequence.
  size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  // A sequence that would run past the end of the text counts as none.
  if (length == 0 || i + length > text.size()) return 0;
  // Keeps the payload bits of the lead byte: 5, 4 or 3 bits for lengths 2, 3 and 4.
  point = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  // Each continuation byte must be 10xxxxxx and adds 6 bits; E2 80 A8 decodes to 0x2028.
  for (size_t k = 1; k < length; ++k) {
    unsigned char next = (unsigned char)text[i + k];
    if ((next & 0xC0) != 0x80) return 0;
    point = point << 6 | (next & 0x3F);
  }
  // Overlong forms, surrogates and points past U+10FFFF are no characters.
  if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
      (point >= 0xD800 && point <= 0xDFFF))
    return 0;
  return length;
}

// Flags the C1 controls, the line and paragraph separators, the bidirectional embeddings and
// overrides, and the isolates.
bool reordersOrBreaks(uint32_t point) {
  return (point >= 0x80 && point <= 0x9F) || point == 0x2028 || point == 0x2029 ||
         (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

}  // namespace

std::string terminalText(const std::string& text, TextBytes bytes) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = (unsigned char)text[i];
    // 0x7F is outside this range, so DEL is escaped.
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
      ++i;
      continue;
    }
    uint32_t point = 0;
    // Control bytes below 0x80 are never decoded, and eightBit never decodes at all, so a tab
    // gives "\x09" and eightBit 0xE9 gives "\xE9".
    size_t length = bytes == TextBytes::utf8 && c >= 0x80 ? utf8Sequence(text, i, point) : 0;
    if (length == 0) {
      escapeByte(out, c);
      ++i;
    } else if (reordersOrBreaks(point)) {
      char escaped[16];
      snprintf(escaped, sizeof escaped, "\\u{%04X}", (unsigned)point);
      out += escaped;
      i += length;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string terminalLines(const std::string& text) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += terminalText(text.substr(start, end - start));
    // A newline is added back only where the text had one, so "a\n" stays "a\n" and empty text
    // gives an empty string.
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace mksetup
