// The configuration record: everything that makes one installer differ from another,
// stored enciphered inside the program image in a configuration block.
//
// Configuration block, as stored (little-endian):
//
//   offset 0   magic   "3U3G" (0x47335533); "1ULG" while the image is unpatched
//   offset 4   length  signed 32 bits, valid from 1 to 2047; "2ULG" while unpatched
//   offset 8   record  `length` bytes enciphered under the default key, one stream
//
// A patched image carries a 1028-byte ConfigRecord. The block in the program image
// reserves room for the longest valid length, so deciphering never runs past it.
#pragma once

#include <cstddef>
#include <cstdint>

struct ConfigRecord {
  uint32_t configOffset;            // offset of this record within its archive entry
  unsigned char reserved[16];
  char fileNames[512];              // fileCount names, each NUL-terminated, back to back
  char productName[16];
  char productVersion[8];
  char titleLine1[64];
  char titleLine2[64];
  char titleLine3[64];
  char installFolder[64];           // under Program Files; also the Start Menu group
  char menuSubfolder[64];
  char closeWindowClass[32];
  char samplesText[40];
  char startupArgs[16];             // "|" first: no Startup shortcut
  char uninstallLinkFormat[16];
  char progressCaptionFormat[32];
  int32_t fileCount;
  uint32_t backgroundColor;         // COLORREF
  uint32_t gradientColor;           // COLORREF
  int32_t progressTotal;
};

static_assert(sizeof(ConfigRecord) == 1028, "the record is 1028 bytes");
static_assert(offsetof(ConfigRecord, configOffset) == 0, "layout");
static_assert(offsetof(ConfigRecord, reserved) == 4, "layout");
static_assert(offsetof(ConfigRecord, fileNames) == 20, "layout");
static_assert(offsetof(ConfigRecord, productName) == 532, "layout");
static_assert(offsetof(ConfigRecord, productVersion) == 548, "layout");
static_assert(offsetof(ConfigRecord, titleLine1) == 556, "layout");
static_assert(offsetof(ConfigRecord, titleLine2) == 620, "layout");
static_assert(offsetof(ConfigRecord, titleLine3) == 684, "layout");
static_assert(offsetof(ConfigRecord, installFolder) == 748, "layout");
static_assert(offsetof(ConfigRecord, menuSubfolder) == 812, "layout");
static_assert(offsetof(ConfigRecord, closeWindowClass) == 876, "layout");
static_assert(offsetof(ConfigRecord, samplesText) == 908, "layout");
static_assert(offsetof(ConfigRecord, startupArgs) == 948, "layout");
static_assert(offsetof(ConfigRecord, uninstallLinkFormat) == 964, "layout");
static_assert(offsetof(ConfigRecord, progressCaptionFormat) == 980, "layout");
static_assert(offsetof(ConfigRecord, fileCount) == 1012, "layout");
static_assert(offsetof(ConfigRecord, backgroundColor) == 1016, "layout");
static_assert(offsetof(ConfigRecord, gradientColor) == 1020, "layout");
static_assert(offsetof(ConfigRecord, progressTotal) == 1024, "layout");

const uint32_t configMagic = 0x47335533;        // "3U3G"
const int32_t configLengthLimit = 2048;         // lengths must stay below this
const uint32_t configPlaceholderFirst = 0x474C5531;  // "1ULG"; "2ULG" is this plus one
const uint32_t configRoom = configLengthLimit - 1;

struct ConfigBlock {
  uint32_t magic;
  int32_t length;
  union {
    ConfigRecord record;
    unsigned char room[configRoom];
  };
};

static_assert(offsetof(ConfigBlock, record) == 8, "the record follows the 8-byte header");

// Checks the block's header and deciphers the record in place. Returns 1 when the
// record was deciphered, 0 when the block was left untouched (wrong magic, or a
// length that is not between 1 and 2047).
int openConfigRecord(ConfigBlock* block);

// The process's record: the one inside the program image once start-up has
// deciphered it. Host builds and tests point it at a record of their own.
extern ConfigRecord* config;

// The number of names a reader may take from fileNames: fileCount, or fewer when
// the 512-byte field ends first; 0 for a negative count.
int configFileCount(const ConfigRecord* record);

// Copies the name at index (from 0) of fileNames into out, NUL-terminated and cut to
// outSize bytes. Never reads past the field: a name that runs to the field's end
// without a terminator ends there. Returns 1 when that name exists, else 0 (and out
// holds an empty string when outSize allows).
int configFileName(const ConfigRecord* record, int index, char* out, uint32_t outSize);

// Where the name at index lies in fileNames: its offset and its length without the
// terminator. A name that ends at offset + length == 512 has no terminator: the field
// ended first. Returns 1 when that name exists, else 0.
int configFileNameAt(const ConfigRecord* record, int index, uint32_t* offset, uint32_t* length);

// Copies a fixed-size text field into out, stopping at the field's end even when
// the field lacks its terminator. Returns the length copied.
uint32_t configText(const char* field, uint32_t fieldSize, char* out, uint32_t outSize);

// configText for a field of the record into a local buffer, both sized by the compiler:
//   char name[17]; fieldText(config->productName, name);
template <uint32_t fieldSize, uint32_t outSize>
inline uint32_t fieldText(const char (&field)[fieldSize], char (&out)[outSize]) {
  return configText(field, fieldSize, out, outSize);
}
