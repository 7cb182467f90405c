// Reading a built installer from the outside: its directory, its configuration
// record, and the expansion of its entries. `list` and `verify` use this rather
// than the archive module's reader so that they can say what exactly is wrong
// with a damaged file instead of only that it cannot be opened.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "startup/config_record.h"
#include "tools/mksetup/checks.h"

namespace mksetup {

struct InstallerDirectory {
  uint64_t fileSize = 0;
  uint64_t directoryStart = 0;       // offset of the directory's first byte
  uint64_t archiveEnd = 0;           // the directory's end: the file's, or a signature's start
  uint32_t signatureStart = 0;       // a signed file's certificate table; 0 when unsigned
  uint32_t signatureSize = 0;
  int count = 0;                     // from the last record's byte 0
  std::vector<ArchiveEntry> entries;  // deciphered, in order of addition
};

// Why the file at path cannot be an installer before a byte of it is read (it does
// not exist, cannot be opened, is a folder or a device, or is 4 GiB or larger,
// each with its reason), or an empty string.
std::string unreadableInstaller(const std::string& path);

// Finds and deciphers the directory as the program does (before the certificate
// table of a signed file). Returns an empty string, or what is wrong; that starts
// with "not an installer:" when the file is no damaged installer but none at all (a
// program that carries no setup record).
std::string readDirectory(const std::string& path, InstallerDirectory& out);

// The whole-file checksum of the file at path: stored is the value in its header,
// computed the sum over all its bytes. False when it is no program image or cannot
// be read.
bool wholeFileChecksum(const std::string& path, uint32_t& stored, uint32_t& computed);
// True when the stored checksum is the whole file's.
bool wholeFileChecksumMatches(const std::string& path);

// True when the file carries its CRC and it matches its bytes up to end
// (archive/signed_file.h).
bool wholeFileCrcMatches(const std::string& path, uint64_t end);

// The entry's name as text (the field need not be terminated).
std::string entryName(const ArchiveEntry& entry);
// "stored", "compressed" or "inline".
const char* entryKindName(const ArchiveEntry& entry);

// A fixed-size text field's bytes up to its terminator or, when it has none, its end.
template <size_t n>
std::string fieldText(const char (&field)[n]) {
  return std::string(field, strnlen(field, n));
}

// The record's twelve texts in the record's order, named as its fields are.
struct RecordTextField {
  const char* name;
  size_t offset, size;
};
extern const RecordTextField recordTextFields[12];
// The field's bytes up to its terminator or, when it has none, its end.
std::string recordText(const ConfigRecord& record, const RecordTextField& field);
// A COLORREF as "#RRGGBB".
std::string colourText(uint32_t colorref);

// Reads count bytes at offset. Returns false when the file ends first. count must
// be small or checked against the file's size first: it is allocated.
bool readBytes(const std::string& path, uint64_t offset, uint64_t count, std::vector<uint8_t>& out);

// Reads the configuration block that "MAIN" carries at its configPosition and
// deciphers the record. Returns an empty string, or what is wrong.
std::string readRecord(const std::string& path, const ArchiveEntry& main, ConfigRecord& record);

// The most an entry may put into memory (bytes of expandEntry): a picture
// (pictureByteLimit, checks.h). Anything else goes from the file to the file in
// pieces.
const uint64_t entryMemoryLimit = pictureByteLimit;

// Expands a compressed entry (or copies a stored one, unmasked) into outPath, a
// file that must not exist yet (it is made new, never written through an existing
// file or link), or just checks it when outPath is empty. Checks every block, that
// the stream ends exactly at the entry's stored size and that it expands to the
// extracted size. With bytes, the expanded data too, when it is at most
// entryMemoryLimit (more is refused before anything is allocated). The entry's
// bounds must have been checked against the file first. Returns an empty string,
// or what is wrong; *environment tells whether that was this machine's fault (an
// output that cannot be written, a read that failed) rather than the entry's.
std::string expandEntry(const std::string& path, const ArchiveEntry& entry, const std::string& outPath,
                        std::vector<uint8_t>* bytes = nullptr, bool* environment = nullptr);

// Problems with the record's own contents (texts terminated, names and formats as
// the manifest allows them, file count). Empty when it is sound.
// withTable: the product's files are in the file table, the record names only the
// uninstaller.
std::vector<std::string> checkRecord(const ConfigRecord& record, bool withTable = false);

}  // namespace mksetup
