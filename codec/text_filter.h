// The text transform's inverse. Before LZMA compression the host tool may replace
// the frequent words of a text by short codes (an LZMA entry with lzmaFilterText,
// codec/lzma_entry.h): LZMA then sees one or two bytes where it saw a word spelt
// out letter by letter, and a text takes about a quarter fewer bytes. This module
// turns the filtered stream, fed in pieces of any size, back into the text.
//
// Filtered stream layout:
//
//   +-------+-------+---------------------------------+---+--------------------------+
//   | codes | leads | word list                       | 0 | coded text               |
//   | 32    | 1     | L1 word1 L2 word2 ... (Ln >= 1) |   | to the end of the stream |
//   +-------+-------+---------------------------------+---+--------------------------+
//
//    0  codes  a 256-bit map: bit (b % 8) of byte b / 8 set = byte value b is a code
//              byte. There are at least 2 + leads of them.
//   32  leads  how many of the highest code bytes lead a two-byte word code
//   33  words  each word is a length byte L (1 to 255) and its L bytes; a length byte
//              0 ends the list. At most textMaxWords words, textMaxWordBytes bytes of
//              words (length bytes not counted).
//    .  text   the text, coded as below, to the end of the stream
//
// The code bytes, in ascending order of value, are: the escape, the capital mark,
// the one-byte word codes (word 0, 1, ...), and last the `leads` lead bytes. In the
// coded text:
//
//   a byte that is no code byte   stands for itself
//   escape, b                     the byte b, whatever its value
//   one-byte code number k        word k
//   lead number j, b              word (one-byte codes + 256 * j + b)
//   capital mark, word code       the word with its first ASCII lower-case letter
//                                 made upper-case (the word must have one)
//
// The stream is refused (TextFilterDecode or TextFilterEnd return 0) when it is
// malformed: fewer code bytes than the roles need, a word list that is too long or
// cut short, a code naming no word, a capital mark not followed by a word code or
// before a word without a lower-case letter, an escape or lead byte at the end, or
// a text longer or shorter than the size given to TextFilterBegin.
//
// Growth: the host's transform escapes a byte as two, replaces only words of two
// bytes or more by at most three, and writes a list of at most textMaxListBytes, so
// a filtered stream is at most 2 * size + textMaxListBytes bytes; LzmaReadHeader
// refuses a header that claims more.
//
// Memory: static, about 100 KB (the words, their offsets and a 16 KB output piece);
// nothing is allocated. One stream at a time: TextFilterBegin resets the module.
#pragma once

#include "platform/win32file.h"

const DWORD textMaxWords = 8192;
const DWORD textMaxWordBytes = 65536;
const DWORD textMaxListBytes = 32 + 1 + textMaxWords + textMaxWordBytes + 1;

// Receives the text in pieces; returns 0 to stop the run (the decoder then returns 0).
typedef int (*TextFilterSink)(const unsigned char* bytes, DWORD count);

// Starts a stream whose text is size bytes, written to sink.
void TextFilterBegin(DWORD size, TextFilterSink sink);

// Takes the next count bytes of the filtered stream. Returns 0 when the stream is
// malformed or the sink stopped; the text written so far must then be discarded.
int TextFilterDecode(const unsigned char* bytes, DWORD count);

// Ends the stream: writes what is still held and returns 1 when the stream ended
// where it may and the text was exactly the size given.
int TextFilterEnd(void);
