/*
 * Reads a built installer from the outside. It finds its enciphered directory of ArchiveEntry
 * records at one of the archive ends the setup program itself accepts, reads MAIN's enciphered
 * configuration record, expands single entries through the codec and checks the record's fields.
 * readDirectory comes first, since readRecord and expandEntry take records from the directory it
 * fills. The codec keeps its output buffer, written count and failure in shared state, so
 * expandEntry resets them before each expansion and reads and clears them afterwards. The
 * remaining functions turn record fields, colours and checksums into text and results for the
 * checks built on top of them.
 */
#include "tools/mksetup/installer_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "archive/signed_file.h"
#include "codec/codec.h"
#include "codec/lzma_entry.h"
#include "startup/cipher.h"
#include "tools/mksetup/checks.h"

namespace mksetup {

namespace {

const int recordBytes = int(sizeof(ArchiveEntry));

// Little-endian: the bytes 01 02 03 04 give 0x04030201.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A temporary file that goes away with this object.
struct TempFile {
  std::string path;
  // If mkstemp fails, path stays empty; callers treat that as having no temporary file.
  TempFile() {
    const char* dir = getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/mksetup-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd >= 0) {
      close(fd);
      path = name.data();
    }
  }
  ~TempFile() {
    if (!path.empty()) unlink(path.c_str());
  }
};

bool writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty vector still creates or empties the file; the fclose result is checked too, so a
  // failed flush of buffered bytes is caught.
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

std::string entryName(const ArchiveEntry& entry) { return fieldText(entry.name); }

const char* entryKindName(const ArchiveEntry& entry) {
  return entry.kind == entryStored  ? "stored"
         : entry.kind == entryInline ? "inline"
         : entry.kind == entryLzma   ? "lzma"
                                     : "compressed";
}

// Each entry holds the field's name, its byte offset in ConfigRecord and its size.
#define TEXT_FIELD(f) {#f, offsetof(ConfigRecord, f), sizeof ConfigRecord::f}
const RecordTextField recordTextFields[12] = {
    TEXT_FIELD(productName),   TEXT_FIELD(productVersion),      TEXT_FIELD(titleLine1),
    TEXT_FIELD(titleLine2),    TEXT_FIELD(titleLine3),          TEXT_FIELD(installFolder),
    TEXT_FIELD(menuSubfolder), TEXT_FIELD(closeWindowClass),    TEXT_FIELD(samplesText),
    TEXT_FIELD(startupArgs),   TEXT_FIELD(uninstallLinkFormat), TEXT_FIELD(progressCaptionFormat),
};
#undef TEXT_FIELD

std::string recordText(const ConfigRecord& record, const RecordTextField& field) {
  const char* text = reinterpret_cast<const char*>(&record) + field.offset;
  // strnlen bounds the text by the field's size, so an unterminated field gives all of its bytes
  // and nothing past it.
  return std::string(text, strnlen(text, field.size));
}

std::string colourText(uint32_t colorref) {
  char text[16];
  // The low byte is printed first: 0x00336699 gives "#996633", following the red-green-blue byte
  // order of a Windows COLORREF.
  snprintf(text, sizeof text, "#%02X%02X%02X", colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
  return text;
}

bool wholeFileChecksum(const std::string& path, uint32_t& stored, uint32_t& computed) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // False when the file cannot be opened or fileChecksum cannot compute the sums; stored and
  // computed are only meaningful on true.
  bool ok = fileChecksum(file, &stored, &computed) != 0;
  CloseHandle(file);
  return ok;
}

bool wholeFileChecksumMatches(const std::string& path) {
  uint32_t stored = 0, computed = 0;
  return wholeFileChecksum(path, stored, computed) && stored == computed;
}

bool readBytes(const std::string& path, uint64_t offset, uint64_t count, std::vector<uint8_t>& out) {
  // out is sized to count before reading, so on failure it still has count bytes, zeros where
  // nothing was read. A count of 0 only checks that the seek succeeds.
  out.assign(size_t(count), 0);
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = fseeko(f, off_t(offset), SEEK_SET) == 0 &&
            (count == 0 || fread(out.data(), 1, size_t(count), f) == size_t(count));
  fclose(f);
  return ok;
}

namespace {

// Looks for the directory that ends at offset end. Returns an empty string when it
// is there, else what is wrong; found tells whether any span deciphered.
std::string directoryEndingAt(const std::string& path, uint64_t end, InstallerDirectory& out, bool& found) {
  found = false;
  // n is the number of whole records that fit before end, capped at archiveMaxRecords; a file
  // shorter than one record gives 0.
  int n = int(std::min<uint64_t>(end / recordBytes, archiveMaxRecords));
  if (n == 0) return "the file is too short to hold a directory (" + std::to_string(end) + " bytes)";
  std::vector<uint8_t> tail;
  if (!readBytes(path, end - uint64_t(n) * recordBytes, uint64_t(n) * recordBytes, tail))
    return "cannot read the end of " + path;
  // Only a span that starts at the directory's first byte deciphers to the magic at
  // the very end: every byte's key stream depends on the plaintext before it.
  for (int k = 1; k <= n; ++k) {
    // Each span is deciphered afresh from the key's start, and the first span whose last four
    // bytes give the magic wins, so the shortest matching directory is taken.
    std::vector<uint8_t> span(tail.end() - k * recordBytes, tail.end());
    cipherSetKey(directoryKey);
    cipherApply(span.data(), uint32_t(span.size()), 0);
    if (le32(span.data() + span.size() - 4) != archiveEntryMagic) continue;
    found = true;
    // The count sits in the low four bits of the first byte of the record that ends the file, so
    // it can be at most 15.
    out.count = span[span.size() - recordBytes] & 0x0F;
    out.directoryStart = end - uint64_t(k) * recordBytes;
    out.archiveEnd = end;
    out.entries.clear();
    // Records are taken from the end backwards, so entries holds them in the order they were
    // added, with MAIN first.
    for (int i = 0; i < k; ++i) {  // the record that ends the file was added first
      ArchiveEntry e;
      memcpy(&e, span.data() + span.size() - size_t(i + 1) * recordBytes, sizeof e);
      out.entries.push_back(e);
    }
    // found is already true, so readDirectory stops at this end even though the count does not
    // match.
    if (out.count != k)
      return "the directory's count says " + std::to_string(out.count) + " records but " +
             std::to_string(k) + " were found before the magic";
    return "";
  }
  return "no directory";
}

}  // namespace

std::string readDirectory(const std::string& path, InstallerDirectory& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "cannot open " + path;
  fseeko(f, 0, SEEK_END);
  out.fileSize = uint64_t(ftello(f));
  fclose(f);
  // Where the archive may end: the program's own rule, so that both read a signed
  // file alike.
  ArchiveEnds ends;
  ends.count = 0;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    if (!archiveFindEnds(file, &ends)) ends.count = 0;
    CloseHandle(file);
  }
  if (ends.count == 0) {
    // With no end found, a file of 4 GiB or more is reported as too large; anything else counts as
    // unreadable.
    if (out.fileSize >= 0xFFFFFFFFull) return "the file is too large to be an installer";
    return "cannot read " + path;
  }
  out.signatureStart = ends.tableStart;
  out.signatureSize = ends.tableSize;
  std::string first;
  for (int i = 0; i < ends.count; ++i) {
    bool found = false;
    std::string problem = directoryEndingAt(path, ends.end[i], out, found);
    if (found) return problem;
    if (i == 0) first = problem;
  }
  // A plain "no directory" at the first end gets the more helpful messages below; any other
  // problem there, such as a file too short or unreadable, is reported as it is.
  if (first != "no directory") return first;
  if (ends.tableStart != 0)
    return "no directory before the signature's certificate table at " + std::to_string(ends.tableStart) +
           " (the file was damaged before or after signing)";
  return "no directory at the end of the file (the file is truncated, has bytes appended, or its "
         "directory is damaged)";
}

std::string readRecord(const std::string& path, const ArchiveEntry& main, ConfigRecord& record) {
  if (main.configPosition < 0) return "MAIN carries no configuration block (its configPosition is -1)";
  // The 8-byte header (magic, then length) and the record must lie inside MAIN's stored bytes.
  if (uint64_t(main.configPosition) + 8 + sizeof record > uint64_t(main.storedSize))
    return "MAIN's configPosition " + std::to_string(main.configPosition) + " leaves no room for the record";
  std::vector<uint8_t> block;
  if (!readBytes(path, uint64_t(main.dataOffset) + uint64_t(main.configPosition), 8 + sizeof record, block))
    return "cannot read the configuration block";
  if (le32(block.data()) != configMagic) return "the configuration block does not start with its magic";
  int32_t length = int32_t(le32(block.data() + 4));
  if (length != int32_t(sizeof record))
    return "the configuration block's length is " + std::to_string(length) + ", not " +
           std::to_string(sizeof record);
  // The record is deciphered with the cipher's default key, not directoryKey, starting from
  // position 0.
  cipherSetKey(nullptr);
  cipherApply(block.data() + 8, uint32_t(sizeof record), 0);
  memcpy(&record, block.data() + 8, sizeof record);
  // A sound record stores its own place: configPosition plus the 8-byte header.
  if (record.configOffset != uint32_t(main.configPosition) + 8)
    return "the record says it lies at offset " + std::to_string(record.configOffset) + " of MAIN, not " +
           std::to_string(main.configPosition + 8) + " (the record is damaged)";
  return "";
}

std::string expandEntry(const std::string& path, const ArchiveEntry& entry, const std::string& outPath,
                        std::vector<uint8_t>* bytes) {
  if (entry.storedSize < 0 || entry.extractedSize < 0) return "has a negative size";
  std::vector<uint8_t> stored;
  if (!readBytes(path, entry.dataOffset, uint64_t(entry.storedSize), stored))
    return "its data runs past the end of the file";
  if (entry.kind == entryStored) {
    if (entry.storedSize != entry.extractedSize)
      return "is stored but its sizes differ (" + std::to_string(entry.storedSize) + " and " +
             std::to_string(entry.extractedSize) + ")";
    // A stored entry is only unmasked; its two sizes must be equal, since nothing is expanded.
    if (entry.maskByte) maskBytes(stored.data(), uint32_t(stored.size()), entry.maskByte);
    if (!outPath.empty() && !writeAll(outPath, stored)) return "cannot write " + outPath;
    if (bytes) *bytes = stored;
    return "";
  }
  // The codec reads from a file handle; give it exactly the entry's bytes, so that
  // a damaged stream cannot wander into the next entry.
  TempFile input;
  if (input.path.empty() || !writeAll(input.path, stored)) return "cannot make a temporary file";
  HANDLE in = CreateFileA(input.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without outPath the expansion goes to /dev/null, so damage is found without writing anything.
  std::string target = outPath.empty() ? "/dev/null" : outPath;
  HANDLE out = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return "cannot open " + (out == INVALID_HANDLE_VALUE ? target : input.path);
  }
  codecReset();
  if (bytes) {
    bytes->assign(size_t(entry.extractedSize), 0);
    // With bytes, the codec also copies its output into this buffer, which is sized to the
    // record's extractedSize.
    memoryOutput = bytes->data();
    memoryOutputCapacity = DWORD(bytes->size());
  }
  const bool lzma = entry.kind == entryLzma;
  int ok = lzma ? LzmaExpandEntry(in, out, DWORD(entry.storedSize)) : DecompressStream(in, out);
  DWORD consumed = SetFilePointer(in, 0, nullptr, FILE_CURRENT);
  // The codec's totals and failure are copied before its buffer is cleared and the handles are
  // closed.
  DWORD written = totalWritten;
  CodecFailure failure = codecFailure;
  memoryOutput = nullptr;
  memoryOutputCapacity = 0;
  CloseHandle(in);
  CloseHandle(out);
  // A short write is blamed on the output, not the entry, and is checked before any damage is
  // reported.
  if (failure.kind == codecFailWriteShort) return "cannot write " + target;
  if (lzma && (!ok || failure.kind != codecFailNone))
    return "its LZMA data is damaged at byte " + std::to_string(failure.blockOffset) + " of the entry: " +
           codecFailureText(failure.kind);
  if (!ok || failure.kind != codecFailNone) {
    std::string what = codecFailureText(failure.kind);
    if (failure.kind == codecFailChecksum)
      what += " (stored " + std::to_string(failure.storedChecksum) + ", computed " +
              std::to_string(failure.computedChecksum) + ")";
    return "its compressed data is damaged: block " + std::to_string(failure.block) + " at byte " +
           std::to_string(failure.blockOffset) + " of the entry: " + what;
  }
  // The decoder stops reading once it has every byte: right after the size block
  // when there are none, or after a full block that the code fills exactly. The
  // stream still ends in its final block then, an empty one.
  static const uint8_t emptyFinalBlock[] = {'R', 'C', 0xA5, 0x68, 6, 0};
  // If the decoder stopped exactly six bytes before the entry's end and those bytes equal this
  // constant, the stream counts as fully read. For example, with storedSize 120, consumed 114 and
  // bytes 114 to 119 equal to the constant, consumed becomes 120.
  if (!lzma && consumed + sizeof emptyFinalBlock == DWORD(entry.storedSize) &&
      std::equal(std::begin(emptyFinalBlock), std::end(emptyFinalBlock), stored.begin() + consumed))
    consumed = DWORD(entry.storedSize);
  // Any other difference means unread bytes are left after the stream or the stream ran short, and
  // the entry is refused.
  if (consumed != DWORD(entry.storedSize))
    return "its compressed stream ends after " + std::to_string(consumed) + " of its " +
           std::to_string(entry.storedSize) + " bytes";
  if (written != DWORD(entry.extractedSize))
    return "expands to " + std::to_string(written) + " bytes, not the " + std::to_string(entry.extractedSize) +
           " its record gives";
  return "";
}

std::vector<std::string> checkRecord(const ConfigRecord& r) {
  std::vector<std::string> problems;
  for (const RecordTextField& field : recordTextFields)
    if (strnlen(reinterpret_cast<const char*>(&r) + field.offset, field.size) == field.size)
      problems.push_back(std::string(field.name) + " is not terminated within its field");
  if (!problems.empty()) return problems;
  std::string f = checkOneStringFormat(fieldText(r.uninstallLinkFormat));
  if (!f.empty()) problems.push_back("uninstallLinkFormat " + f);
  f = checkOneStringFormat(fieldText(r.progressCaptionFormat));
  if (!f.empty()) problems.push_back("progressCaptionFormat " + f);
  // Outside 2 to 7 the names are not read at all.
  if (r.fileCount < 2 || r.fileCount > 7) {
    problems.push_back("fileCount is " + std::to_string(r.fileCount) + "; 2 to 7 are possible");
    return problems;
  }
  for (int i = 0; i < r.fileCount; ++i) {
    uint32_t at = 0, length = 0;
    // A name must end before the field's last byte, leaving room for its terminator; the first
    // name that does not stops the loop.
    if (!configFileNameAt(&r, i, &at, &length) || at + length >= sizeof r.fileNames) {
      problems.push_back("fileNames ends before name " + std::to_string(i) + " is complete");
      break;
    }
    std::string name(r.fileNames + at, length);
    std::string problem = checkPlainName(name);
    if (!problem.empty()) problems.push_back("file name " + std::to_string(i) + " '" + name + "' " + problem);
    if (i == 0 && !containsNoCase(name, "uninst"))
      problems.push_back("the first file name '" + name + "' does not contain \"uninst\"");
  }
  // Shortcut clashes are only looked for once every name has passed, since the check reads them
  // all again.
  if (problems.empty()) {
    std::vector<std::string> names;
    for (int i = 0; i < r.fileCount; ++i) {
      uint32_t at = 0, length = 0;
      configFileNameAt(&r, i, &at, &length);
      names.push_back(std::string(r.fileNames + at, length));
    }
    std::string clash = checkShortcutNames(fieldText(r.productName), fieldText(r.uninstallLinkFormat), names);
    if (!clash.empty()) problems.push_back(clash);
  }
  if (r.progressTotal < 0) problems.push_back("progressTotal is negative");
  return problems;
}

}  // namespace mksetup
