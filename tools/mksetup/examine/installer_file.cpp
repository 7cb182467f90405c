#include "tools/mksetup/examine/installer_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The reason of the last failed call, for messages: "cannot open X: No such file".
std::string reason(int error) { return error ? std::string(": ") + strerror(error) : std::string(); }

}  // namespace

std::string entryName(const ArchiveEntry& entry) { return fieldText(entry.name); }

const char* entryKindName(const ArchiveEntry& entry) {
  return entry.kind == entryStored  ? "stored"
         : entry.kind == entryInline ? "inline"
         : entry.kind == entryLzma   ? "lzma"
                                     : "compressed";
}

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
  return std::string(text, strnlen(text, field.size));
}

std::string colourText(uint32_t colorref) {
  char text[16];
  snprintf(text, sizeof text, "#%02X%02X%02X", colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
  return text;
}

bool wholeFileChecksum(const std::string& path, uint32_t& stored, uint32_t& computed) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = fileChecksum(file, &stored, &computed) != 0;
  CloseHandle(file);
  return ok;
}

bool wholeFileChecksumMatches(const std::string& path) {
  uint32_t stored = 0, computed = 0;
  return wholeFileChecksum(path, stored, computed) && stored == computed;
}

bool wholeFileCrcMatches(const std::string& path, uint64_t end) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint32_t stored = 0, computed = 0;
  bool ok = end <= 0xFFFFFFFFu && fileCrc(file, uint32_t(end), &stored, &computed) && stored == computed;
  CloseHandle(file);
  return ok;
}

bool readBytes(const std::string& path, uint64_t offset, uint64_t count, std::vector<uint8_t>& out) {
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
  int n = int(std::min<uint64_t>(end / recordBytes, archiveMaxRecords));
  if (n == 0) return "the file is too short to hold a directory (" + std::to_string(end) + " bytes)";
  std::vector<uint8_t> tail;
  if (!readBytes(path, end - uint64_t(n) * recordBytes, uint64_t(n) * recordBytes, tail))
    return "cannot read the end of " + path;
  // Only a span that starts at the directory's first byte deciphers to the magic at
  // the very end: every byte's key stream depends on the plaintext before it.
  for (int k = 1; k <= n; ++k) {
    std::vector<uint8_t> span(tail.end() - k * recordBytes, tail.end());
    cipherSetKey(directoryKey);
    cipherApply(span.data(), uint32_t(span.size()), 0);
    if (le32(span.data() + span.size() - 4) != archiveEntryMagic) continue;
    found = true;
    out.count = span[span.size() - recordBytes] & 0x0F;
    out.directoryStart = end - uint64_t(k) * recordBytes;
    out.archiveEnd = end;
    out.entries.clear();
    for (int i = 0; i < k; ++i) {  // the record that ends the file was added first
      ArchiveEntry e;
      memcpy(&e, span.data() + span.size() - size_t(i + 1) * recordBytes, sizeof e);
      out.entries.push_back(e);
    }
    if (out.count != k)
      return "the directory's count says " + std::to_string(out.count) + " records but " +
             std::to_string(k) + " were found before the magic";
    return "";
  }
  return "no directory";
}

bool startsWithMz(const std::string& path) {
  std::vector<uint8_t> head;
  return readBytes(path, 0, 2, head) && head[0] == 'M' && head[1] == 'Z';
}

// Whether the file holds the setup program: its configuration block (the magic and
// the record's length) or, unpatched, its placeholder. A truncated installer still
// does; an ordinary program does not. Reads the file in pieces.
bool carriesSetupProgram(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return true;  // say what the directory reader found instead
  const uint8_t patterns[2][8] = {
      {uint8_t(configMagic), uint8_t(configMagic >> 8), uint8_t(configMagic >> 16), uint8_t(configMagic >> 24),
       uint8_t(sizeof(ConfigRecord)), uint8_t(sizeof(ConfigRecord) >> 8), 0, 0},
      {uint8_t(configPlaceholderFirst), uint8_t(configPlaceholderFirst >> 8), uint8_t(configPlaceholderFirst >> 16),
       uint8_t(configPlaceholderFirst >> 24), uint8_t(configPlaceholderFirst + 1),
       uint8_t((configPlaceholderFirst + 1) >> 8), uint8_t((configPlaceholderFirst + 1) >> 16),
       uint8_t((configPlaceholderFirst + 1) >> 24)},
  };
  std::vector<uint8_t> buffer(1 << 20);
  size_t kept = 0;  // the last bytes of the previous piece, for a pattern across two
  bool found = false;
  for (size_t n; !found && (n = fread(buffer.data() + kept, 1, buffer.size() - kept, f)) > 0;) {
    const size_t have = kept + n;
    for (const auto& pattern : patterns)
      found = found || std::search(buffer.begin(), buffer.begin() + long(have), std::begin(pattern),
                                   std::end(pattern)) != buffer.begin() + long(have);
    kept = std::min<size_t>(have, 7);
    std::copy(buffer.begin() + long(have - kept), buffer.begin() + long(have), buffer.begin());
  }
  fclose(f);
  return found;
}

}  // namespace

std::string unreadableInstaller(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "cannot open " + path + reason(errno);
  if (S_ISDIR(st.st_mode)) return path + " is a folder, not an installer";
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file, so not an installer";
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "cannot open " + path + reason(errno);
  fclose(f);
  if (uint64_t(st.st_size) >= 0xFFFFFFFFull)
    return path + " is " + std::to_string(st.st_size) + " bytes, too large to be an installer (4 GiB at most)";
  return "";
}

std::string readDirectory(const std::string& path, InstallerDirectory& out) {
  std::string unreadable = unreadableInstaller(path);
  if (!unreadable.empty()) return unreadable;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "cannot open " + path + reason(errno);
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
  if (ends.count == 0) return "cannot read " + path;
  out.signatureStart = ends.tableStart;
  out.signatureSize = ends.tableSize;
  std::string first;
  for (int i = 0; i < ends.count; ++i) {
    bool found = false;
    std::string problem = directoryEndingAt(path, ends.end[i], out, found);
    if (found) return problem;
    if (i == 0) first = problem;
  }
  if (first != "no directory") return first;
  if (!carriesSetupProgram(path))
    return "not an installer: " + path + " is " +
           (startsWithMz(path) ? "a Windows program that carries no setup record" : "not a Windows program");
  if (ends.tableStart != 0)
    return "no directory before the signature's certificate table at " + std::to_string(ends.tableStart) +
           " (the file was damaged before or after signing)";
  return "no directory at the end of the file (the file is truncated, has bytes appended, or its "
         "directory is damaged)";
}

std::string readRecord(const std::string& path, const ArchiveEntry& main, ConfigRecord& record) {
  if (main.configPosition < 0) return "MAIN carries no configuration block (its configPosition is -1)";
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
  cipherSetKey(nullptr);
  cipherApply(block.data() + 8, uint32_t(sizeof record), 0);
  memcpy(&record, block.data() + 8, sizeof record);
  if (record.configOffset != uint32_t(main.configPosition) + 8)
    return "the record says it lies at offset " + std::to_string(record.configOffset) + " of MAIN, not " +
           std::to_string(main.configPosition + 8) + " (the record is damaged)";
  return "";
}

namespace {

struct Handles {
  HANDLE in = INVALID_HANDLE_VALUE, out = INVALID_HANDLE_VALUE;
  ~Handles() {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  }
};

// Opens the installer at offset and the output (a new file, never one that is
// there, or /dev/null when outPath is empty). Returns an empty string, or what failed.
std::string openForEntry(const std::string& path, uint64_t offset, const std::string& outPath, Handles& h) {
  h.in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
  if (h.in == INVALID_HANDLE_VALUE) return "cannot open " + path + reason(errno);
  LONG high = LONG(offset >> 32);
  if (SetFilePointer(h.in, LONG(uint32_t(offset)), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != ERROR_SUCCESS)
    return "cannot read " + path + reason(errno);
  const std::string target = outPath.empty() ? "/dev/null" : outPath;
  h.out = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, outPath.empty() ? OPEN_EXISTING : CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h.out == INVALID_HANDLE_VALUE) return "cannot create " + target + reason(errno);
  return "";
}

// The length of the block stream at offset as its frames give it: the size block,
// full blocks, and the final one (shorter than a full block), each frame's length
// counting its 6-byte header; it stops before a frame that runs past limit bytes,
// does not start with "RC", or is an empty block with the wrong sum. False when the
// file cannot be read.
bool framedLength(const std::string& path, uint64_t offset, uint64_t limit, uint64_t& length) {
  const unsigned fullBlock = 10240;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  length = 0;
  bool ok = true;
  for (int block = 0; length + 6 <= limit; ++block) {
    uint8_t header[6];
    if (fseeko(f, off_t(offset + length), SEEK_SET) != 0 || fread(header, 1, 6, f) != 6) {
      ok = !ferror(f);
      break;
    }
    const unsigned frame = unsigned(header[4]) | unsigned(header[5]) << 8;
    if (header[0] != 'R' || header[1] != 'C' || frame < 6 || length + frame > limit) break;
    // An empty final block is one the decoder may never read: its frame is all it is.
    static const uint8_t emptyFinalBlock[] = {'R', 'C', 0xA5, 0x68, 6, 0};
    if (frame == 6 && !std::equal(header, header + 6, emptyFinalBlock)) break;
    length += frame;
    if (block > 0 && frame < fullBlock) break;  // the final block
  }
  fclose(f);
  return ok;
}

}  // namespace

std::string expandEntry(const std::string& path, const ArchiveEntry& entry, const std::string& outPath,
                        std::vector<uint8_t>* bytes, bool* environment) {
  bool ignored = false;
  bool& notTheFile = environment ? *environment : ignored;
  notTheFile = false;
  const int32_t storedSize = entry.storedSize, extractedSize = entry.extractedSize;  // the record is packed
  const uint64_t dataOffset = entry.dataOffset;
  if (storedSize < 0 || extractedSize < 0) return "has a negative size";
  if (entry.kind == entryStored && storedSize != extractedSize)
    return "is stored but its sizes differ (" + std::to_string(storedSize) + " and " +
           std::to_string(extractedSize) + ")";
  // Bytes in memory only for what the caller can use whole (a picture), and only
  // once the entry has shown that it really holds that many.
  if (bytes && uint64_t(extractedSize) > entryMemoryLimit)
    return "claims " + std::to_string(extractedSize) + " bytes, more than the " +
           std::to_string(entryMemoryLimit >> 20) + " MiB a picture may take";
  Handles h;
  std::string failed = openForEntry(path, dataOffset, outPath, h);
  if (!failed.empty()) {
    notTheFile = true;
    return failed;
  }
  if (entry.kind == entryStored) {
    // In pieces: memory does not grow with the size the record claims.
    std::vector<uint8_t> piece(1 << 16);
    if (bytes) bytes->clear();
    for (uint64_t left = uint64_t(storedSize); left > 0;) {
      DWORD want = DWORD(std::min<uint64_t>(left, piece.size())), got = 0, put = 0;
      errno = 0;
      if (!ReadFile(h.in, piece.data(), want, &got, nullptr) || got != want) {
        notTheFile = errno != 0;
        return errno ? "cannot read " + path + reason(errno) : "its data runs past the end of the file";
      }
      if (entry.maskByte) maskBytes(piece.data(), got, entry.maskByte);
      errno = 0;
      if (!WriteFile(h.out, piece.data(), got, &put, nullptr) || put != got) {
        notTheFile = true;
        return "cannot write " + outPath + reason(errno);
      }
      if (bytes) bytes->insert(bytes->end(), piece.begin(), piece.begin() + got);
      left -= got;
    }
    return "";
  }
  // The codec reads the entry straight from the installer, as the installer does;
  // a stream that would run on into the next entry is caught by where it ends.
  codecReset();
  errno = 0;
  const bool lzma = entry.kind == entryLzma;
  int ok = lzma ? LzmaExpandEntry(h.in, h.out, DWORD(storedSize)) : DecompressStream(h.in, h.out);
  const int writeErrno = errno;
  const DWORD written = totalWritten;
  const CodecFailure failure = codecFailure;
  if (failure.kind == codecFailWriteShort) {
    notTheFile = true;
    return "cannot write " + outPath + reason(writeErrno);
  }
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
  // The decoder reads ahead and stops once it has every byte, so where the stream
  // ends comes from its blocks' frames.
  // An LZMA entry's end was checked by its run, which reads exactly its bytes.
  uint64_t framed = uint64_t(storedSize);
  if (!lzma && !framedLength(path, dataOffset, uint64_t(storedSize), framed)) {
    notTheFile = true;
    return "cannot read " + path + reason(errno);
  }
  if (framed != uint64_t(storedSize))
    return "its compressed stream ends after " + std::to_string(framed) + " of its " +
           std::to_string(storedSize) + " bytes";
  if (written != DWORD(extractedSize))
    return "expands to " + std::to_string(written) + " bytes, not the " + std::to_string(extractedSize) +
           " its record gives";
  if (bytes) {
    // Sound and of the size claimed: now into memory, for the caller to look at.
    Handles again;
    failed = openForEntry(path, dataOffset, "", again);
    if (!failed.empty()) {
      notTheFile = true;
      return failed;
    }
    bytes->assign(size_t(extractedSize), 0);
    codecReset();
    memoryOutput = bytes->data();
    memoryOutputCapacity = DWORD(bytes->size());
    ok = lzma ? LzmaExpandEntry(again.in, again.out, DWORD(storedSize)) : DecompressStream(again.in, again.out);
    memoryOutput = nullptr;
    memoryOutputCapacity = 0;
    if (!ok || codecFailure.kind != codecFailNone || totalWritten != DWORD(extractedSize))
      return "expands differently the second time it is read";
  }
  return "";
}

std::vector<std::string> checkRecord(const ConfigRecord& r, bool withTable) {
  std::vector<std::string> problems;
  for (const RecordTextField& field : recordTextFields)
    if (strnlen(reinterpret_cast<const char*>(&r) + field.offset, field.size) == field.size)
      problems.push_back(std::string(field.name) + " is not terminated within its field");
  if (!problems.empty()) return problems;
  std::string f = checkOneStringFormat(fieldText(r.uninstallLinkFormat));
  if (!f.empty()) problems.push_back("uninstallLinkFormat " + f);
  f = checkOneStringFormat(fieldText(r.progressCaptionFormat));
  if (!f.empty()) problems.push_back("progressCaptionFormat " + f);
  if (withTable ? r.fileCount != 1 : (r.fileCount < 2 || r.fileCount > 7)) {
    problems.push_back("fileCount is " + std::to_string(r.fileCount) +
                       (withTable ? "; with the file table it is 1 (the uninstaller)" : "; 2 to 7 are possible"));
    return problems;
  }
  for (int i = 0; i < r.fileCount; ++i) {
    uint32_t at = 0, length = 0;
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
