/*
 * Holds one terminated buffer per product key, indexed by the ProductKey values, and moves texts
 * in and out of it. productTextSet checks and copies one value, productTextParse applies a whole
 * PRODUCT entry, and productTextWrite turns the non-empty texts back into Key=Value lines. Every
 * stored text has passed productTextValid, so it fits its buffer and holds no newline or NUL.
 */
#include "startup/product_text.h"

#include <cstring>

#include "archive/path_text.h"

namespace {

const char* const keyNames[productKeyCount] = {
    "Name",   "Version", "Publisher", "URL",           "HelpURL",   "AppId",
    "Title1", "Title2",  "Title3",    "InstallFolder", "MenuFolder", "Program"};

// Each text with room for its terminator; empty until set.
char texts[productKeyCount][productTextMaxBytes + 1];

}  // namespace

const char* productKeyName(int key) {
  return key >= 0 && key < productKeyCount ? keyNames[key] : nullptr;
}

// Names compare exactly and case-sensitively, so "name" is an unknown key and its line is ignored.
int productKeyFind(const char* name, uint32_t length) {
  for (int key = 0; key < productKeyCount; ++key)
    if (strlen(keyNames[key]) == length && memcmp(keyNames[key], name, length) == 0) return key;
  return -1;
}

int productTextValid(const char* value, uint32_t length) {
  if (length > productTextMaxBytes) return 0;
  const unsigned char* bytes = (const unsigned char*)value;
  uint32_t at = 0;
  while (at < length) {
    uint32_t codePoint, used;
    if (!utf8Decode(bytes + at, length - at, &codePoint, &used)) return 0;
    // Rejecting code point 0 and "\n" keeps a value from cutting its NUL-terminated copy short or
    // splitting an entry line.
    if (codePoint < 0x20 || codePoint == 0x7F) return 0;
    at += used;
  }
  return 1;
}

const char* productText(int key) { return key >= 0 && key < productKeyCount ? texts[key] : ""; }

int productTextSet(int key, const char* value, uint32_t length) {
  if (key < 0 || key >= productKeyCount || !productTextValid(value, length)) return 0;
  memcpy(texts[key], value, length);
  texts[key][length] = '\0';
  return 1;
}

int productTextParse(const char* bytes, uint32_t length) {
  // Two passes over the lines: the first only checks, so that a damaged entry
  // changes nothing; the second sets.
  for (int pass = 0; pass < 2; ++pass) {
    int seen[productKeyCount] = {};
    uint32_t at = 0;
    // Only the first "=" splits, so a value may hold "=". For "Name=A\nFoo=x\n" (13 bytes) the
    // first line has 6 bytes: a key of 4 and a value of 1. Foo is unknown and skipped.
    while (at < length) {
      const char* line = bytes + at;
      const char* end = (const char*)memchr(line, '\n', length - at);
      if (end == nullptr) return 0;
      const uint32_t lineBytes = (uint32_t)(end - line);
      const char* equals = (const char*)memchr(line, '=', lineBytes);
      if (equals == nullptr || equals == line) return 0;
      const uint32_t keyBytes = (uint32_t)(equals - line);
      const char* value = equals + 1;
      const uint32_t valueBytes = lineBytes - keyBytes - 1;
      const int key = productKeyFind(line, keyBytes);
      if (key >= 0) {
        if (pass == 0 && (seen[key] || !productTextValid(value, valueBytes))) return 0;
        seen[key] = 1;
        // This cannot fail, since pass 0 checked the same values.
        if (pass == 1) productTextSet(key, value, valueBytes);
      }
      at += lineBytes + 1;
    }
  }
  return 1;
}

uint32_t productTextWrite(char* out, uint32_t size) {
  uint32_t at = 0;
  for (int key = 0; key < productKeyCount; ++key) {
    const uint32_t valueBytes = (uint32_t)strlen(texts[key]);
    if (valueBytes == 0) continue;
    const uint32_t keyBytes = (uint32_t)strlen(keyNames[key]);
    const uint32_t lineBytes = keyBytes + 1 + valueBytes + 1;
    // at never exceeds size, so size - at cannot wrap; the text Name "A" needs 4+1+1+1 = 7 bytes.
    if (lineBytes > size - at) return 0;
    memcpy(out + at, keyNames[key], keyBytes);
    out[at + keyBytes] = '=';
    memcpy(out + at + keyBytes + 1, texts[key], valueBytes);
    out[at + lineBytes - 1] = '\n';
    at += lineBytes;
  }
  return at;
}

void productTextReset(void) { memset(texts, 0, sizeof texts); }
