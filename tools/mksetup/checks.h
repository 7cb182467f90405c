// Checks shared by the manifest reader (before an installer is built) and by
// `verify` (on a built installer): what a name, a format text and an artwork image
// must be for the setup program to use them safely. Each returns an empty string
// when the value is acceptable, else a sentence saying what is wrong and what is
// allowed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mksetup {

// A plain Windows file name: not empty, no folder separators, no characters
// Windows forbids in names, no control characters, not "." or "..", no trailing dot
// or space (Windows drops them), not a device name such as CON or LPT1.
std::string checkPlainName(const std::string& name);

// Texts go into the record as 8-bit ANSI: printable ASCII only, so that they read
// the same whatever code page the target system uses.
std::string checkPrintable(const std::string& text);

// A wsprintfA format that receives exactly one string: exactly one "%s", and no
// other conversion ("%%" is a literal percent sign).
std::string checkOneStringFormat(const std::string& format);

// The shortcuts an installation makes in its Start Menu group: a file ending in .exe
// gets one named by the uninstaller's format (the first file) or by the product name,
// one ending in .hlp "<product> Help". Two files whose shortcuts get the same name
// (Windows compares names without case) would make one link replace the other.
// Returns an empty string, or a sentence naming the two files (by index from 0) and
// the name; *second gets the index of the later file.
std::string checkShortcutNames(const std::string& product, const std::string& uninstallLinkFormat,
                               const std::vector<std::string>& fileNames, size_t* second = nullptr);

// The number of bytes a text takes in a record field, its NUL included.
inline size_t fieldBytes(const std::string& text) { return text.size() + 1; }

// The largest artwork image: far more than the stage shows (4096 by 4096 in 32
// bits), and what `verify` holds in memory at most to check one, so that an
// installer's claimed sizes cannot make it allocate more.
const uint64_t pictureByteLimit = 64ull << 20;

// An uncompressed BMP file that the program's bitmap code draws correctly.
struct BitmapInfo {
  int width = 0, height = 0, bitCount = 0;
  uint32_t colours = 0;               // entries of the colour table (0 for 24 bits)
  std::vector<uint8_t> colourTable;   // 4 bytes per colour, as stored
};
std::string checkBitmap(const std::vector<uint8_t>& bytes, BitmapInfo* info);

// ASCII-only case folding, as the program compares names.
std::string upperAscii(const std::string& text);
bool containsNoCase(const std::string& text, const std::string& pattern);

}  // namespace mksetup
