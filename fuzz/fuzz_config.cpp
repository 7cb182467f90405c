// The configuration record readers over arbitrary records, and the joining of the
// paths and shortcut names that the program makes from what they read. Whatever a damaged or
// hostile record holds (names without terminators, a file count of any sign and size,
// text fields filled to the last byte), every reader must stay inside the record and
// inside the buffer it is given, and must agree with a plain walk of the name list.
//
// Input: the 1028-byte record (zero-filled when shorter), then, when present, 8 more
// bytes taken as the block header (magic and length) for the deciphering test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/link_path.h"
#include "startup/cipher.h"
#include "startup/config_record.h"

namespace {

void require(bool condition) {
  if (!condition) abort();
}

// Output sizes: the tiny ones that leave room for the terminator only or not even
// that, odd ones, the program's own buffer sizes, and one larger than the field.
const uint32_t outSizes[] = {0, 1, 2, 3, 5, 8, 13, 17, 32, 64, 65, 256, 260, 513, 600};

// The names as a reader should see them: starting one after another's terminator,
// each ending at its terminator or at the field's end, as long as a name starts
// inside the field and fileCount allows.
std::vector<std::string> expectedNames(const ConfigRecord& record, std::vector<size_t>& offsets) {
  std::vector<std::string> names;
  const size_t field = sizeof record.fileNames;
  size_t offset = 0;
  while (offset < field && (int64_t)names.size() < (int64_t)record.fileCount) {
    size_t length = strnlen(record.fileNames + offset, field - offset);
    names.emplace_back(record.fileNames + offset, length);
    offsets.push_back(offset);
    offset += length + 1;
  }
  return names;
}

// Copies into a heap block of exactly outSize bytes, so that the sanitizer sees a
// single byte written past it; the result must be a cut copy of expected.
void checkCopy(const char* field, uint32_t fieldSize, uint32_t outSize) {
  char* out = static_cast<char*>(malloc(outSize ? outSize : 1));
  memset(out, 0x5A, outSize ? outSize : 1);
  const uint32_t n = configText(field, fieldSize, out, outSize);
  const size_t full = strnlen(field, fieldSize);
  if (outSize == 0) {
    require(n == 0 && out[0] == 0x5A);
  } else {
    require(n == (full < outSize - 1 ? full : outSize - 1));
    require(out[n] == '\0' && memcmp(out, field, n) == 0);
  }
  free(out);
}

template <uint32_t fieldSize, uint32_t outSize>
void checkFieldText(const char (&field)[fieldSize]) {
  char out[outSize];
  const uint32_t n = fieldText(field, out);
  require(n < outSize && out[n] == '\0' && n <= fieldSize && memcmp(out, field, n) == 0);
  require(n == strnlen(field, fieldSize) || n == outSize - 1);
}

void checkTextField(const char* field, uint32_t fieldSize) {
  // The field is copied out first so that a read one past its end lands outside
  // a heap block of its exact size.
  char* own = static_cast<char*>(malloc(fieldSize));
  memcpy(own, field, fieldSize);
  for (uint32_t outSize : outSizes) checkCopy(own, fieldSize, outSize);
  free(own);
}

void checkNames(const ConfigRecord& record) {
  std::vector<size_t> offsets;
  const std::vector<std::string> names = expectedNames(record, offsets);
  const int count = configFileCount(&record);
  // Never more names than the list claims, nor than fit the 512-byte field (one
  // byte each, for empty names), and exactly those the plain walk finds.
  require(count >= 0 && count <= 512);
  require(record.fileCount <= 0 ? count == 0 : count <= record.fileCount);
  require(count == (int)names.size());

  const size_t sizeCount = sizeof outSizes / sizeof outSizes[0];
  for (int index = -2; index <= count + 2; ++index) {
    const bool exists = index >= 0 && index < count;
    // Where the name lies: inside the field, and just where the plain walk found it.
    uint32_t at = 0xFFFF, length = 0xFFFF;
    require(configFileNameAt(&record, index, &at, &length) == (exists ? 1 : 0));
    require(configFileNameAt(&record, index, nullptr, nullptr) == (exists ? 1 : 0));
    if (exists) {
      require(at == offsets[(size_t)index] && length == names[(size_t)index].size());
      require((size_t)at + length <= sizeof record.fileNames);
    }
    // Every size at both ends of the list; in between one size per name, in turn,
    // which keeps a list of 512 empty names from taking the fuzzer's time.
    const bool ends = index < 3 || index > count - 3;
    for (size_t s = 0; s < sizeCount; ++s) {
      if (!ends && s != (size_t)index % sizeCount) continue;
      const uint32_t outSize = outSizes[s];
      char* out = static_cast<char*>(malloc(outSize ? outSize : 1));
      memset(out, 0x5A, outSize ? outSize : 1);
      const int found = configFileName(&record, index, out, outSize);
      require(found == (exists ? 1 : 0));
      if (outSize == 0) {
        require(out[0] == 0x5A);
      } else if (!exists) {
        require(out[0] == '\0');
      } else {
        const std::string& name = names[(size_t)index];
        const size_t kept = name.size() < outSize - 1 ? name.size() : outSize - 1;
        require(strlen(out) == kept && memcmp(out, name.data(), kept) == 0);
      }
      free(out);
    }
  }
  // Indexes far outside the list, as a caller's loop counter might run.
  char out[16];
  const int far[] = {INT32_MIN, -1000, 513, 100000, INT32_MAX};
  for (int index : far) {
    require(configFileName(&record, index, out, sizeof out) == 0 && out[0] == '\0');
  }
}

void checkTexts(const ConfigRecord& r) {
  checkTextField(r.productName, sizeof r.productName);
  checkTextField(r.productVersion, sizeof r.productVersion);
  checkTextField(r.titleLine1, sizeof r.titleLine1);
  checkTextField(r.titleLine2, sizeof r.titleLine2);
  checkTextField(r.titleLine3, sizeof r.titleLine3);
  checkTextField(r.installFolder, sizeof r.installFolder);
  checkTextField(r.menuSubfolder, sizeof r.menuSubfolder);
  checkTextField(r.closeWindowClass, sizeof r.closeWindowClass);
  checkTextField(r.samplesText, sizeof r.samplesText);
  checkTextField(r.startupArgs, sizeof r.startupArgs);
  checkTextField(r.uninstallLinkFormat, sizeof r.uninstallLinkFormat);
  checkTextField(r.progressCaptionFormat, sizeof r.progressCaptionFormat);
  checkTextField(r.fileNames, sizeof r.fileNames);

  // The sizes the program's readers use: the field plus its terminator, and less.
  checkFieldText<16, 17>(r.productName);
  checkFieldText<16, 8>(r.productName);
  checkFieldText<8, 9>(r.productVersion);
  checkFieldText<64, 65>(r.titleLine1);
  checkFieldText<64, 65>(r.installFolder);
  checkFieldText<64, 65>(r.menuSubfolder);
  checkFieldText<32, 33>(r.closeWindowClass);
  checkFieldText<40, 41>(r.samplesText);
  checkFieldText<16, 17>(r.startupArgs);
  checkFieldText<16, 17>(r.uninstallLinkFormat);
  checkFieldText<32, 33>(r.progressCaptionFormat);
  checkFieldText<32, 1>(r.progressCaptionFormat);
}

// formatOneString as plain string work: "%s" takes the text, "%%" is one '%'.
std::string expectedFormat(const char* format, const char* text) {
  std::string out;
  for (const char* f = format; *f != '\0'; ++f) {
    if (f[0] == '%' && f[1] == 's') {
      out += text;
      ++f;
    } else {
      out += f[0];
      if (f[0] == '%' && f[1] == '%') ++f;
    }
  }
  return out;
}

// A joined path fits exactly when the whole text and its terminator do; otherwise the
// buffer holds a terminated cut of it.
void checkJoined(int fits, const std::string& whole, const char* path, unsigned size) {
  require(fits == (whole.size() < size ? 1 : 0));
  const size_t length = strlen(path);
  require(length < size);
  if (fits) require(path == whole);
  else require(whole.compare(0, length, path) == 0);
}

const unsigned pathSizes[] = {1, 2, 9, 40, 100, 256, 384};

// Paths as the installer and the uninstaller make them: installed files in the
// installation folder or its Samples folder, shortcuts in the Programs group (and its
// sub-folder) or the Startup folder, named by the record's formats.
void checkPaths(const ConfigRecord& r) {
  char product[17], folder[65], sub[65], linkFormat[17], caption[33];
  fieldText(r.productName, product);
  fieldText(r.installFolder, folder);
  fieldText(r.menuSubfolder, sub);
  fieldText(r.uninstallLinkFormat, linkFormat);
  fieldText(r.progressCaptionFormat, caption);

  const std::string installDir = std::string("C:\\Program Files\\") + folder;
  const int count = configFileCount(&r);
  for (int i = 0; i < count; ++i) {
    char name[256];
    configFileName(&r, i, name, sizeof name);
    const std::string whole = installDir + (i >= 4 ? "\\Samples\\" : "\\") + name;
    for (unsigned size : pathSizes) {
      char* path = static_cast<char*>(malloc(size));
      checkJoined(joinInstalledPath(installDir.c_str(), i >= 4, name, path, size), whole, path,
                  size);
      free(path);
    }
  }

  // The link name buffer holds 32 bytes; the caption 128.
  const char* formats[] = {linkFormat, "%s", "%s Help", caption};
  const unsigned nameSizes[] = {32, 32, 32, 128, 1, 5};
  for (size_t f = 0; f < 6; ++f) {
    const char* format = formats[f % 4];
    const unsigned size = nameSizes[f];
    char* text = static_cast<char*>(malloc(size));
    const unsigned n = formatOneString(text, size, format, product);
    const std::string whole = expectedFormat(format, product);
    require(n == strlen(text) && n < size && whole.compare(0, n, text) == 0);
    require(n == (whole.size() < size ? whole.size() : size - 1));
    free(text);
  }

  // A typical Programs folder, and the longest the registry lookup lets through.
  const std::string programs[] = {"C:\\Users\\user\\Start Menu\\Programs",
                                  std::string(259, 'P')};
  char linkName[32];
  formatOneString(linkName, sizeof linkName, linkFormat, product);
  for (const std::string& shellFolder : programs) {
    for (int toStartup = 0; toStartup < 2; ++toStartup) {
      std::string whole = shellFolder;
      size_t groupEnd = 0, subEnd = 0;
      if (!toStartup) {
        whole += std::string("\\") + folder;
        groupEnd = whole.size();
        if (sub[0] != '\0') {
          whole += std::string("\\") + sub;
          subEnd = whole.size();
        }
      }
      whole += std::string("\\") + linkName + ".lnk";
      for (unsigned size : pathSizes) {
        char* path = static_cast<char*>(malloc(size));
        unsigned gotGroup = 1, gotSub = 1;
        const int fits = joinLinkPath(shellFolder.c_str(), folder, sub, linkName, toStartup, path,
                                      size, &gotGroup, &gotSub);
        checkJoined(fits, whole, path, size);
        // The folders are cut out of the path at these ends to be made and removed.
        if (fits) require(gotGroup == groupEnd && gotSub == subEnd);
        require(gotGroup < size && gotSub < size);
        free(path);
      }
    }
  }
}

// Deciphering touches exactly the bytes the length names, and nothing when the
// header is refused.
void checkOpen(const ConfigRecord& record, const uint8_t* header) {
  ConfigBlock* block = static_cast<ConfigBlock*>(malloc(sizeof(ConfigBlock)));
  memcpy(&block->magic, header, 4);
  memcpy(&block->length, header + 4, 4);
  memset(block->room, 0xC3, sizeof block->room);
  memcpy(&block->record, &record, sizeof record);
  std::vector<unsigned char> before(block->room, block->room + sizeof block->room);
  const int32_t length = block->length;
  const int opened = openConfigRecord(block);
  const bool valid = block->magic == configMagic && length > 0 && length < configLengthLimit;
  require(opened == (valid ? 1 : 0));
  require(block->length == length);
  const size_t kept = valid ? (size_t)length : 0;
  require(memcmp(block->room + kept, before.data() + kept, sizeof block->room - kept) == 0);
  if (valid) {
    // Enciphering the result again under the default key gives back the block.
    cipherSetKey(nullptr);
    cipherApply(block->room, (uint32_t)length, 1);
    require(memcmp(block->room, before.data(), sizeof block->room) == 0);
  }
  free(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A record of its own heap block, so that a read past the record is seen.
  ConfigRecord* record = static_cast<ConfigRecord*>(malloc(sizeof(ConfigRecord)));
  memset(record, 0, sizeof *record);
  if (size > 0) memcpy(record, data, size < sizeof *record ? size : sizeof *record);

  checkNames(*record);
  checkTexts(*record);
  checkPaths(*record);
  if (size >= sizeof *record + 8) checkOpen(*record, data + sizeof *record);

  free(record);
  return 0;
}
