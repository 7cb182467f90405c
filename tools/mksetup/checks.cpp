/*
 * Validation helpers that return an empty string for an acceptable value, or else a sentence
 * naming the fault and what is allowed. checkPlainName and checkOneStringFormat run checkPrintable
 * first and pass its message on unchanged. checkShortcutNames predicts the Start Menu link names
 * and looks for clashes that differ only in case. checkBitmap reads the BMP headers at fixed
 * little-endian offsets and fills the caller's BitmapInfo only when every test passes.
 */
#include "tools/mksetup/checks.h"

#include <cstdio>
#include <cstring>

namespace mksetup {

namespace {

// Reads four bytes starting at at; callers must first ensure that at + 3 lies inside the buffer,
// as checkBitmap does with its 54-byte minimum.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] | b[at + 1] << 8);
}

}  // namespace

// Folds only a to z; bytes 0x80 and up pass through unchanged.
std::string upperAscii(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

bool containsNoCase(const std::string& text, const std::string& pattern) {
  return upperAscii(text).find(upperAscii(pattern)) != std::string::npos;
}

std::string checkPrintable(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c >= 0x20 && c <= 0x7E) continue;
    // Name the character when the bytes are one in UTF-8, as a manifest's are.
    size_t length = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    uint32_t point = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = i + k < text.size() ? (unsigned char)text[i + k] : 0;
      // A missing or non-continuation byte drops back to a single byte, and a byte past the end
      // reads as 0 and fails too. For "é", C3 A9 gives 0x03 << 6 | 0x29 = U+00E9.
      if ((next & 0xC0) != 0x80) length = 1;
      point = point << 6 | (next & 0x3F);
    }
    char what[48];
    // Lead bytes F8 and up got length 3 above but are reported here as plain bytes.
    if (length > 1 && c < 0xF8)
      snprintf(what, sizeof what, "'%s', U+%04X", text.substr(i, length).c_str(), (unsigned)point);
    else if (c < 0x20 || c == 0x7F)
      snprintf(what, sizeof what, "a control character, byte 0x%02X", c);
    else
      snprintf(what, sizeof what, "byte 0x%02X", c);
    return std::string("contains a character outside printable ASCII (") + what +
           "); the record holds 8-bit ANSI text, so only ASCII is the same on every system";
  }
  return "";
}

std::string checkPlainName(const std::string& name) {
  if (name.empty()) return "is empty; a file name is needed";
  std::string printable = checkPrintable(name);
  if (!printable.empty()) return printable;
  // checkPrintable has already refused NUL, which strchr would otherwise match as the set's
  // terminator.
  for (char c : name)
    if (strchr("\\/:*?\"<>|", c))
      return std::string("contains '") + c +
             "'; a plain file name may not hold folder separators or any of \\ / : * ? \" < > |";
  if (name == "." || name == "..") return "is '" + name + "'; a plain file name is needed";
  if (name.back() == '.' || name.back() == ' ')
    return "ends in a dot or a space, which Windows drops from names";
  // The device test uses the part before the first dot, so "con.txt" and "Lpt1.log" are refused as
  // well.
  std::string stem = upperAscii(name.substr(0, name.find('.')));
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3",
                                        "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1",
                                        "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8",
                                        "LPT9", "CLOCK$"};
  for (const char* device : devices)
    if (stem == device) return "is the name of a Windows device (" + stem + "); choose another name";
  return "";
}

std::string checkOneStringFormat(const std::string& format) {
  std::string printable = checkPrintable(format);
  if (!printable.empty()) return printable;
  int strings = 0;
  // Each "%%" is consumed as a pair, so "100%%s" holds no conversion. Any other character after %
  // is refused, including flags and widths.
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 == format.size()) return "ends in a lone '%'; write %% for a percent sign";
    char next = format[i + 1];
    if (next == '%') {
      ++i;
      continue;
    }
    if (next != 's')
      return "contains '%" + std::string(1, next) +
             "'; the only conversion allowed is one %s (the product name), and %% for a "
             "percent sign";
    ++strings;
    ++i;
  }
  if (strings != 1)
    return "has " + std::to_string(strings) +
           " %s; exactly one %s is needed (it receives the product name)";
  return "";
}

std::string checkShortcutNames(const std::string& product, const std::string& uninstallLinkFormat,
                               const std::vector<std::string>& fileNames, size_t* second) {
  auto endsWith = [](const std::string& name, const char* ext) {
    return name.size() >= 4 && upperAscii(name.substr(name.size() - 4)) == ext;
  };
  std::vector<std::pair<std::string, size_t>> links;  // upper-case name, file index
  for (size_t i = 0; i < fileNames.size(); ++i) {
    std::string link;
    if (endsWith(fileNames[i], ".EXE")) {
      // Only file 0 gets the uninstaller's link; any later .exe is named after the product, so two
      // such files always clash.
      if (i == 0) {
        size_t at = uninstallLinkFormat.find("%s");
        link = at == std::string::npos ? uninstallLinkFormat
                                        : uninstallLinkFormat.substr(0, at) + product +
                                              uninstallLinkFormat.substr(at + 2);
        // Each "%%" loses one '%' and the search resumes after it, so "%%%%" becomes "%%".
        for (size_t p = link.find("%%"); p != std::string::npos; p = link.find("%%", p + 1))
          link.erase(p, 1);
      } else {
        link = product;
      }
    } else if (endsWith(fileNames[i], ".HLP")) {
      link = product + " Help";
    } else {
      continue;
    }
    for (const auto& earlier : links)
      if (earlier.first == upperAscii(link)) {
        if (second) *second = i;
        return "files " + std::to_string(earlier.second) + " (" + fileNames[earlier.second] + ") and " +
               std::to_string(i) + " (" + fileNames[i] + ") would both get the Start Menu shortcut '" + link +
               "', and the second would replace the first; an installer has one program shortcut "
               "(the product name), one help shortcut and the uninstaller's";
      }
    links.emplace_back(upperAscii(link), i);
  }
  return "";
}

std::string checkBitmap(const std::vector<uint8_t>& b, BitmapInfo* info) {
  if (b.size() < 14 + 40) return "is too short for a BMP file (" + std::to_string(b.size()) + " bytes)";
  if (b[0] != 'B' || b[1] != 'M') return "is not a BMP file (it does not start with \"BM\")";
  // The offsets follow the 40-byte info header after the 14-byte file header: size at 14, width
  // 18, height 22, planes 26, bits 28, compression 30, colours used 46.
  uint32_t headerSize = le32(b, 14);
  if (headerSize != 40)
    return "has a " + std::to_string(headerSize) +
           "-byte info header; only the 40-byte BITMAPINFOHEADER is drawn correctly";
  int32_t width = int32_t(le32(b, 18)), height = int32_t(le32(b, 22));
  uint16_t planes = le16(b, 26), bits = le16(b, 28);
  uint32_t compression = le32(b, 30), used = le32(b, 46);
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
    return "is " + std::to_string(width) + " by " + std::to_string(height) +
           " pixels; width and height must be 1 to 32767 (a negative height, a top-down "
           "image, is not drawn)";
  if (planes != 1) return "has " + std::to_string(planes) + " planes; 1 is needed";
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
    return "has " + std::to_string(bits) + " bits per pixel; 1, 4, 8 or 24 are drawn";
  if (compression != 0) return "is compressed; only uncompressed (BI_RGB) images are drawn";
  uint32_t colours = 0;
  if (bits != 24) {
    uint32_t most = 1u << bits;
    if (used > most)
      return "claims " + std::to_string(used) + " colours for " + std::to_string(bits) +
             " bits per pixel; at most " + std::to_string(most);
    // A colours-used value of 0 means a full table, so 8 bits need 256 entries and put the pixels
    // at 54 + 1024 = 1078.
    colours = used ? used : most;
  }
  uint64_t bitsOffset = 14 + 40 + 4ull * colours;
  // The program ignores the file header's offset and takes the pixels to follow the
  // colour table directly; an image with a gap there would be drawn shifted.
  if (le32(b, 10) != bitsOffset)
    return "keeps its pixels at offset " + std::to_string(le32(b, 10)) +
           ", not right after its colour table (" + std::to_string(bitsOffset) +
           "); save it without a gap";
  // Rows are padded to 4 bytes, so 10 pixels at 24 bits take 30 bytes but are stored as 32. The
  // 64-bit arithmetic keeps 32767 by 32767 images from overflowing.
  uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
  uint64_t needed = bitsOffset + stride * uint64_t(height);
  if (b.size() < needed)
    return "is cut short: " + std::to_string(b.size()) + " bytes where its header needs " +
           std::to_string(needed);
  if (info) {
    info->width = width;
    info->height = height;
    info->bitCount = bits;
    info->colours = colours;
    // The table lies inside the file, which already holds at least bitsOffset bytes.
    info->colourTable.assign(b.begin() + 54, b.begin() + 54 + 4 * colours);
  }
  return "";
}

}  // namespace mksetup
