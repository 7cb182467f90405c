/*
 * Turns a manifest's raw bytes into UTF-8 text with '\n' line ends, or into a problem phrase that
 * reads after the file's name, and escapes control bytes so text can be shown in messages.
 * manifestText picks the encoding from a leading mark: UTF-32 is refused, UTF-16 goes through
 * fromUtf16 and appendUtf8, a UTF-8 mark is dropped, and anything else passes as it is. It then
 * refuses any NUL byte and folds line ends; an empty return means success.
 */
#include "tools/mksetup/builder/manifest_text.h"

#include <cstdint>
#include <cstdio>

namespace mksetup {

namespace {

const std::string utf8Mark = "\xEF\xBB\xBF";
const std::string utf16LittleMark = "\xFF\xFE";
const std::string utf16BigMark = "\xFE\xFF";
const std::string utf32LittleMark = std::string("\xFF\xFE\0\0", 4);
const std::string utf32BigMark = std::string("\0\0\xFE\xFF", 4);

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Writes one code point as 1 to 4 UTF-8 bytes; U+00E9 gives 0xC3 (0xC0 | 3) then 0xA9 (0x80 |
// 0x29).
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string onLine(int line) { return "on line " + std::to_string(line); }

// UTF-16 after its byte order mark, to UTF-8.
std::string fromUtf16(const std::string& bytes, bool big, std::string& out) {
  if (bytes.size() % 2) return "is UTF-16 but ends in half a character (its size is odd); the file is cut short";
  // Counts '\n' so a broken surrogate can be reported by line.
  int line = 1;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    auto unit = [&](size_t at) {
      uint8_t a = uint8_t(bytes[at]), b = uint8_t(bytes[at + 1]);
      return big ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
    };
    uint32_t c = unit(i);
    // A high half followed by a low half joins: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. A lone half of either kind is refused below.
    if (c >= 0xD800 && c < 0xDC00 && i + 2 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      return "is UTF-16 with a broken character (half of a surrogate pair) " + onLine(line);
    }
    if (c == '\n') ++line;
    appendUtf8(out, c);
  }
  return "";
}

}  // namespace

std::string manifestText(const std::string& bytes, std::string& text) {
  std::string utf8;
  // The UTF-32 little-endian mark begins with the UTF-16 one, so it must be tested first.
  if (startsWith(bytes, utf32LittleMark) || startsWith(bytes, utf32BigMark))
    return "is saved as UTF-32, which is not read; save it as UTF-8 (or ANSI, or UTF-16)";
  if (startsWith(bytes, utf16LittleMark) || startsWith(bytes, utf16BigMark)) {
    std::string problem = fromUtf16(bytes.substr(2), startsWith(bytes, utf16BigMark), utf8);
    if (!problem.empty()) return problem;
  } else {
    utf8 = startsWith(bytes, utf8Mark) ? bytes.substr(utf8Mark.size()) : bytes;
  }

  // A text has no NUL. Many, every second byte, are UTF-16 saved without the mark
  // that says so.
  size_t nuls[2] = {0, 0};
  for (size_t i = 0; i < utf8.size(); ++i)
    if (utf8[i] == '\0') ++nuls[i % 2];
  if (nuls[0] + nuls[1] > 0) {
    // Unmarked UTF-16 shows as NULs on one byte parity only, at least a quarter of all bytes:
    // "A\0B\0" has 2 of 4.
    if (nuls[0] + nuls[1] >= utf8.size() / 4 && (nuls[0] == 0 || nuls[1] == 0))
      return "looks like UTF-16 saved without its byte order mark; save it as UTF-8 (or as UTF-16 "
             "with the mark, as Notepad's \"Unicode\" does)";
    int line = 1;
    size_t at = 0;
    // Stops at the first NUL, which exists because the count above is not zero.
    for (; utf8[at] != '\0'; ++at)
      if (utf8[at] == '\n') ++line;
    return "has a NUL byte " + onLine(line) + " (byte " + std::to_string(at) +
           " of the text); a manifest is text, and this file is not";
  }

  // text is changed only once every check has passed.
  text.clear();
  text.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '\r') {
      text += utf8[i];
    } else {
      text += '\n';
      // "\r\n" becomes one '\n'; a lone '\r' becomes '\n' as well.
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    }
  }
  return "";
}

std::string shownText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // Only bytes below 0x20 and DEL are escaped (a tab shows as \x09); bytes from 0x80 up pass, so
    // UTF-8 stays readable.
    if (c >= 0x20 && c != 0x7F) {
      out += char(c);
      continue;
    }
    char escaped[8];
    snprintf(escaped, sizeof escaped, "\\x%02X", c);
    out += escaped;
  }
  return out;
}

}  // namespace mksetup
