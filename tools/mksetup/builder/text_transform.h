// The text transform that LZMA entries with lzmaFilterText carry (codec/lzma_entry.h):
// frequent words replaced by one- or two-byte codes, in the stream layout of
// codec/text_filter.h, whose inverse the installer runs.
//
// Words: a run of letters (A-Z, a-z, and bytes 0x80 and up that are not code bytes,
// so UTF-8 letters of any script count) with what separates it from the word before
// it, a space, "\r\n" or "\n", taken in with it: " the" and "\r\nthe" are words of
// their own. A capitalised word ("The": the first letter upper-case, no other) is
// written as the capital mark and the lower-case word's code, so both share a code.
// The dictionary holds the words that save the most bytes (count times length),
// at most textMaxWords and textMaxWordBytes; the most frequent get one-byte codes.
//
// Code bytes: every byte value the data does not hold, and when fewer than two are
// free the least frequent values (their occurrences are then escaped): any input,
// binary or text in any encoding, comes back byte for byte. The output is at most
// 2 * size + textMaxListBytes bytes.
//
// Deterministic: the same input always gives the same bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace mksetup {

// The filtered stream of data.
std::vector<uint8_t> textTransform(const std::vector<uint8_t>& data);

// Whether the transform is worth a trial: at least 1 KB, no NUL byte, and at least
// 95 % of the bytes tab, CR, LF, printable ASCII or 0x80 and up (UTF-8 and the other
// encodings of text). Binary data fails on its NULs or control bytes.
bool looksLikeText(const std::vector<uint8_t>& data);

}  // namespace mksetup
