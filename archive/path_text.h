// Relative paths of installed files as the file table carries them: UTF-8 in the
// file, UTF-16 on Windows. The conversions refuse what either form cannot mean
// (overlong or cut UTF-8 sequences, encoded or unpaired surrogates, values above
// U+10FFFF), so that one path has exactly one spelling in each form and a name
// that reached the table can always be created by the wide file API.
//
// A relative path is valid when:
//   - it is well-formed UTF-8 of 1 to pathMaxUnits UTF-16 units;
//   - its components are separated by one '\' each: no empty component, so no
//     leading, trailing or doubled '\';
//   - no component is "." or "..", ends in a blank or a dot (Windows drops those,
//     so two names would meet on one file), or is a device name (CON, PRN, AUX,
//     NUL, COM1..COM9, LPT1..LPT9, with or without an extension);
//   - no character is below U+0020, U+007F, or one of < > : " / | ? * (no drive,
//     no stream, no wildcard).
//
// Names are compared as Windows compares them: unit by unit after upper-casing
// (pathUpcase). Its table covers ASCII, Latin-1, Latin Extended-A, Latin Extended
// Additional, Greek, Cyrillic, Armenian and the fullwidth Latin letters; other
// characters compare as they are, which can only make two names look different
// that Windows would take for one in scripts outside that list.
//
// All functions are portable and keep no state; they never write past the given
// room, and return 1 for success and 0 for failure.
#pragma once

#include <cstdint>

// The longest relative path, in UTF-16 units: the installation folder and the
// terminator must still fit in the wide API's long-path limit, and the 260-unit
// limit of the ANSI API for a short installation folder.
const uint32_t pathMaxUnits = 240;
// The longest such path in UTF-8 bytes (three bytes per unit at most).
const uint32_t pathMaxBytes = pathMaxUnits * 3;

// Reasons a path is refused, for messages (pathProblemText).
enum PathProblem {
  pathOk = 0,
  pathEmpty,
  pathBadUtf8,
  pathTooLong,
  pathEmptyComponent,
  pathDotComponent,
  pathControlChar,
  pathReservedChar,
  pathTrailingDotOrBlank,
  pathDeviceName,
};

// Decodes one UTF-8 sequence at bytes[0..length): *codePoint and *used get its value
// and its length. 0 for a cut, overlong or surrogate sequence or a value above U+10FFFF.
int utf8Decode(const unsigned char* bytes, uint32_t length, uint32_t* codePoint, uint32_t* used);

// UTF-8 → UTF-16. out has room for outUnits units including a terminating 0, which
// is always written when outUnits > 0; *units (may be null) gets the units written
// without it. 0 when the input is not well-formed or does not fit.
int utf8ToUtf16(const char* text, uint32_t length, uint16_t* out, uint32_t outUnits, uint32_t* units);

// UTF-16 → UTF-8, as above with bytes; an unpaired surrogate fails.
int utf16ToUtf8(const uint16_t* text, uint32_t units, char* out, uint32_t outBytes, uint32_t* bytes);

// Checks a relative path (length bytes, no terminator needed); pathOk when valid.
PathProblem pathCheck(const char* path, uint32_t length);
// A short text for a problem ("a component is '.' or '..'", ...).
const char* pathProblemText(PathProblem problem);

// The unit as Windows upper-cases it for comparing names (see above).
uint16_t pathUpcase(uint16_t unit);

// Compares two UTF-16 names as Windows does: <0, 0, >0.
int pathCompareFolded(const uint16_t* a, uint32_t aUnits, const uint16_t* b, uint32_t bUnits);
