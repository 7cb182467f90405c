/*
 * Decodes, converts and checks the UTF-8 paths used in file table records, and compares UTF-16
 * names without regard to case. utf8Decode reads one code point and refuses overlong forms,
 * surrogates and values above 0x10FFFF. utf8ToUtf16 and pathCheck build on it, while utf16ToUtf8
 * does the reverse conversion. pathCheck walks a path once, counting its UTF-16 units and checking
 * each backslash-separated component for empty, dot, trailing dot or blank, and device names.
 * pathCompareFolded orders names through pathUpcase, a fixed set of case mappings that returns any
 * other unit as it is.
 */
#include "archive/path_text.h"

int utf8Decode(const unsigned char* bytes, uint32_t length, uint32_t* codePoint, uint32_t* used) {
  if (length == 0) return 0;
  uint32_t first = bytes[0];
  uint32_t count, value, least;
  if (first < 0x80) {
    *codePoint = first;
    *used = 1;
    return 1;
  } else if (first >= 0xC2 && first <= 0xDF) {  // C0 and C1 would be overlong
    count = 2, value = first & 0x1F, least = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    count = 3, value = first & 0x0F, least = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    count = 4, value = first & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (length < count) return 0;
  for (uint32_t i = 1; i < count; ++i) {
    // Each continuation byte must be 10xxxxxx and adds six bits. For C3 A9, the value is (0x03 <<
    // 6) | 0x29 = 0xE9.
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  // least refuses overlong forms: E0 80 80 decodes to 0, below 0x800, and fails.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  *used = count;
  return 1;
}

int utf8ToUtf16(const char* text, uint32_t length, uint16_t* out, uint32_t outUnits, uint32_t* units) {
  const unsigned char* bytes = (const unsigned char*)text;
  uint32_t written = 0;
  // With no room even for the terminator, the call fails and writes nothing.
  int ok = outUnits > 0;
  uint32_t at = 0;
  while (ok && at < length) {
    uint32_t codePoint, used;
    if (!utf8Decode(bytes + at, length - at, &codePoint, &used)) {
      ok = 0;
      break;
    }
    at += used;
    uint32_t need = codePoint >= 0x10000 ? 2 : 1;
    // written never passes outUnits - 1, so this cannot wrap, and one unit is always left for the
    // terminator.
    if (outUnits - 1 - written < need) {  // room kept for the terminator
      ok = 0;
      break;
    }
    if (need == 2) {
      // Code point 0x10000 becomes 0 here and is written as D800 DC00.
      codePoint -= 0x10000;
      out[written++] = (uint16_t)(0xD800 + (codePoint >> 10));
      out[written++] = (uint16_t)(0xDC00 + (codePoint & 0x3FF));
    } else {
      out[written++] = (uint16_t)codePoint;
    }
  }
  // On failure the output becomes an empty string and *units is 0, never a partial conversion.
  if (outUnits > 0) out[ok ? written : 0] = 0;
  if (units) *units = ok ? written : 0;
  return ok;
}

int utf16ToUtf8(const uint16_t* text, uint32_t units, char* out, uint32_t outBytes, uint32_t* bytes) {
  uint32_t written = 0;
  int ok = outBytes > 0;
  for (uint32_t at = 0; ok && at < units; ++at) {
    uint32_t codePoint = text[at];
    // A low surrogate must follow a high one, so one met first fails.
    if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
      ok = 0;
      break;
    }
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
      if (at + 1 >= units || text[at + 1] < 0xDC00 || text[at + 1] > 0xDFFF) {
        ok = 0;
        break;
      }
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[at + 1] - 0xDC00);
      ++at;
    }
    uint32_t need = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
    // As in utf8ToUtf16, one byte is always left for the terminator and written stays within
    // outBytes - 1.
    if (outBytes - 1 - written < need) {
      ok = 0;
      break;
    }
    unsigned char* to = (unsigned char*)out + written;
    switch (need) {
      case 1: to[0] = (unsigned char)codePoint; break;
      case 2:
        to[0] = (unsigned char)(0xC0 | (codePoint >> 6));
        to[1] = (unsigned char)(0x80 | (codePoint & 0x3F));
        break;
      case 3:
        to[0] = (unsigned char)(0xE0 | (codePoint >> 12));
        to[1] = (unsigned char)(0x80 | ((codePoint >> 6) & 0x3F));
        to[2] = (unsigned char)(0x80 | (codePoint & 0x3F));
        break;
      default:
        to[0] = (unsigned char)(0xF0 | (codePoint >> 18));
        to[1] = (unsigned char)(0x80 | ((codePoint >> 12) & 0x3F));
        to[2] = (unsigned char)(0x80 | ((codePoint >> 6) & 0x3F));
        to[3] = (unsigned char)(0x80 | (codePoint & 0x3F));
        break;
    }
    written += need;
  }
  if (outBytes > 0) out[ok ? written : 0] = 0;
  if (bytes) *bytes = ok ? written : 0;
  return ok;
}

namespace {

char upperAscii(unsigned char c) { return (char)(c >= 'a' && c <= 'z' ? c - 0x20 : c); }

// A component's name before its first dot, against one device name.
int baseIs(const char* component, uint32_t length, const char* device) {
  uint32_t i = 0;
  for (; device[i]; ++i)
    if (i >= length || upperAscii((unsigned char)component[i]) != device[i]) return 0;
  // The component matches when it ends right after the device name or goes on with a dot. So "con"
  // and "con.txt" match "CON", but "console" does not.
  return i == length || component[i] == '.';
}

int isDeviceName(const char* component, uint32_t length) {
  static const char* const plain[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : plain)
    if (baseIs(component, length, device)) return 1;
  // numbered[4] stays 0 and ends the four-letter name. Only digits 1 to 9 are tried.
  char numbered[5] = {0, 0, 0, 0, 0};
  for (char digit = '1'; digit <= '9'; ++digit) {
    numbered[3] = digit;
    numbered[0] = 'C', numbered[1] = 'O', numbered[2] = 'M';
    if (baseIs(component, length, numbered)) return 1;
    numbered[0] = 'L', numbered[1] = 'P', numbered[2] = 'T';
    if (baseIs(component, length, numbered)) return 1;
  }
  return 0;
}

PathProblem checkComponent(const char* component, uint32_t length) {
  // The checks run in this order, so a component such as ".." is reported as a dot component, not
  // as ending in a dot.
  if (length == 0) return pathEmptyComponent;
  if ((length == 1 && component[0] == '.') || (length == 2 && component[0] == '.' && component[1] == '.'))
    return pathDotComponent;
  char last = component[length - 1];
  if (last == '.' || last == ' ') return pathTrailingDotOrBlank;
  if (isDeviceName(component, length)) return pathDeviceName;
  return pathOk;
}

}  // namespace

PathProblem pathCheck(const char* path, uint32_t length) {
  if (length == 0) return pathEmpty;
  if (length > pathMaxBytes) return pathTooLong;
  const unsigned char* bytes = (const unsigned char*)path;
  uint32_t units = 0, componentStart = 0;
  for (uint32_t at = 0; at < length;) {
    uint32_t codePoint, used;
    if (!utf8Decode(bytes + at, length - at, &codePoint, &used)) return pathBadUtf8;
    // Code points from 0x10000 take two UTF-16 units, so the unit limit is checked apart from the
    // byte limit.
    units += codePoint >= 0x10000 ? 2 : 1;
    if (codePoint < 0x20 || codePoint == 0x7F) return pathControlChar;
    if (codePoint == '\\') {
      PathProblem problem = checkComponent(path + componentStart, at - componentStart);
      if (problem != pathOk) return problem;
      componentStart = at + 1;
    } else if (codePoint < 0x80) {
      for (const char* reserved = "<>:\"/|?*"; *reserved; ++reserved)
        if ((char)codePoint == *reserved) return pathReservedChar;
    }
    at += used;
  }
  if (units > pathMaxUnits) return pathTooLong;
  // The last component has no backslash after it, so it is checked here. A trailing backslash
  // leaves it empty.
  return checkComponent(path + componentStart, length - componentStart);
}

const char* pathProblemText(PathProblem problem) {
  switch (problem) {
    case pathOk: return "valid";
    case pathEmpty: return "the path is empty";
    case pathBadUtf8: return "the path is not well-formed UTF-8";
    case pathTooLong: return "the path is longer than 240 UTF-16 units";
    case pathEmptyComponent: return "the path has an empty component (a leading, trailing or doubled '\\')";
    case pathDotComponent: return "a component of the path is '.' or '..'";
    case pathControlChar: return "the path holds a control character";
    case pathReservedChar: return "the path holds one of < > : \" / | ? *";
    case pathTrailingDotOrBlank: return "a component of the path ends in a dot or a blank";
    case pathDeviceName: return "a component of the path is a device name (CON, NUL, COM1, ...)";
  }
  return "unknown path problem";
}

uint16_t pathUpcase(uint16_t c) {
  // Ranges where letters come in pairs; odd says whether the capital is the odd one.
  struct Pairs {
    uint16_t first, last;
    uint8_t capitalOdd;
  };
  static const Pairs pairs[] = {
      {0x0100, 0x012F, 0}, {0x0132, 0x0137, 0}, {0x0139, 0x0148, 1}, {0x014A, 0x0177, 0},
      {0x0179, 0x017E, 1}, {0x0460, 0x0481, 0}, {0x048A, 0x04BF, 0}, {0x04C1, 0x04CE, 1},
      {0x04D0, 0x052F, 0}, {0x1E00, 0x1E95, 0}, {0x1EA0, 0x1EFF, 0},
  };
  // Units below 0x80 fold only a to z.
  if (c < 0x80) return (uint16_t)(c >= 'a' && c <= 'z' ? c - 0x20 : c);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return (uint16_t)(c - 0x20);
  if (c == 0xFF) return 0x178;
  for (const Pairs& range : pairs)
    if (c >= range.first && c <= range.last) return (uint16_t)((c & 1) != range.capitalOdd ? c - 1 : c);
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return (uint16_t)(c - 0x20);
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return (uint16_t)(c - 0x25);
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return (uint16_t)(c - 0x3F);
  if (c >= 0x430 && c <= 0x44F) return (uint16_t)(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return (uint16_t)(c - 0x50);
  if (c == 0x4CF) return 0x4C0;
  if (c >= 0x561 && c <= 0x586) return (uint16_t)(c - 0x30);
  if (c >= 0xFF41 && c <= 0xFF5A) return (uint16_t)(c - 0x20);
  return c;
}

// Compares unit by unit after folding, so surrogate units compare as they are. When one name is a
// prefix of the other, the shorter sorts first.
int pathCompareFolded(const uint16_t* a, uint32_t aUnits, const uint16_t* b, uint32_t bUnits) {
  for (uint32_t i = 0; i < aUnits && i < bUnits; ++i) {
    uint16_t x = pathUpcase(a[i]), y = pathUpcase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return aUnits < bUnits ? -1 : aUnits > bUnits ? 1 : 0;
}
