// Opens arbitrary bytes as an archive and reads every entry every way: to a file,
// to memory (into a buffer of exactly the size allowed, so that the sanitizer sees
// any byte written past it), and copied into a new archive that must read back
// with the same records and the same extracted bytes, before and after it is
// sealed as the uninstaller is. The bytes are also taken as a program image: where
// a signed file's archive ends, and the whole-file checksum, in pieces and from
// the file, against the sum as defined.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "archive/archive.h"
#include "archive/archive_internal.h"
#include "archive/signed_file.h"
#include "codec/codec.h"
#include "startup/cipher.h"
#include "startup/image_checksum.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "fuzz_archive: %s\n", what);
    abort();
  }
}

std::string dir;

// The folder and what the last input left in it go when the process ends.
void removeWorkDir() {
  for (const char* name : {"input.arc", "entry.out", "copy.arc"}) unlink((dir + name).c_str());
  rmdir(dir.c_str());
}

std::string workDir() {
  if (dir.empty()) {
    char pattern[] = "/tmp/fuzz-archive-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    dir = std::string(pattern) + "/";
    atexit(removeWorkDir);
  }
  return dir;
}

// A stream may declare a raw size of 4 GB and be expanded from zero bits; that is
// allowed, but not worth the fuzzer's time or disk.
const DWORD outputLimit = 1u << 20;
DWORD writtenThisRun;
void limitOutput(DWORD count) {
  writtenThisRun += count;
  if (writtenThisRun > outputLimit) AbortStream();
}

const TransferFlags copyFlags[] = {0, XferUnmask, XferCompress, XferExpand, XferPatchConfig,
                                   XferCompress | XferExpand, 0x5A, 0x5A | XferUnmask};

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

HANDLE openForReading(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

uint32_t get32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The image checksum as defined, one 16-bit word at a time and folded as it goes:
// the words at even offsets (a last odd byte is a word of its own) but those at
// the field's four bytes (none for field 0), plus the length.
uint32_t plainChecksum(const uint8_t* data, size_t size, uint32_t field) {
  uint32_t sum = 0;
  for (size_t at = 0; at < size; at += 2) {
    if (field != 0 && at >= field && at < (uint64_t)field + 4) continue;
    sum += data[at] | (at + 1 < size ? (uint32_t)data[at + 1] << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + (uint32_t)size;
}

// The checksum routine, whole and fed in pieces of even lengths that the bytes
// choose, for the header's field, a field the bytes choose (odd ones too) and none.
void checkChecksumRoutine(const uint8_t* data, size_t size) {
  const uint32_t n = (uint32_t)size;
  const uint32_t fields[] = {imageChecksumField(data, n), size >= 4 ? get32(data) % (n + 8) : 1, 1, 0};
  for (uint32_t field : fields) {
    const uint32_t expected = plainChecksum(data, size, field);
    require(imageChecksum(data, n, field) == expected, "the checksum of the whole is not the sum");
    ImageChecksum sum;
    imageChecksumStart(&sum, field);
    uint32_t at = 0;
    for (uint32_t k = 0; at < n; ++k) {
      uint32_t piece = 2 * (1 + data[(at + k) % n] % 40);
      if (piece > n - at) piece = n - at;  // the last piece may be odd
      imageChecksumAdd(&sum, data + at, piece);
      at += piece;
    }
    require(imageChecksumEnd(&sum) == expected, "the checksum in pieces is not the sum");
  }
}

// The file's checksum and ends, as the installer and mksetup take them, against
// its bytes: the header is looked for in the first 4096 bytes.
void checkSignedFile(const std::string& path, const uint8_t* data, size_t size) {
  HANDLE file = openForReading(path);
  require(file != INVALID_HANDLE_VALUE, "cannot open the input");
  const uint32_t head = size < 4096 ? (uint32_t)size : 4096;
  const uint32_t field = imageChecksumField(data, head);
  uint32_t stored = 0, computed = 0;
  const int summed = fileChecksum(file, &stored, &computed);
  require(summed == (field != 0), "fileChecksum does not find the header");
  if (summed) {
    require(stored == get32(data + field), "fileChecksum reads another field");
    require(computed == plainChecksum(data, size, field), "fileChecksum is not the sum");
    require(fileChecksumSound(file) == (stored == 0 || stored == computed), "fileChecksumSound");
  } else {
    require(!fileChecksumSound(file), "no image, yet a sound checksum");
  }
  // The CRC against a plain bit-at-a-time one over the bytes with the three fields
  // taken as zero; only a tagged image has one.
  {
    const uint32_t entry = imageSecurityEntry(data, head);
    const bool tagged = field != 0 && field + 4 <= head && fileCrcOffset + 4 <= head &&
                        get32(data + fileCrcTagOffset) == fileCrcTag;
    uint32_t crcStored = 0, crcComputed = 0;
    const int read = fileCrc(file, (uint32_t)size, &crcStored, &crcComputed);
    require(read == (tagged ? 1 : 0), "fileCrc does not find the tag");
    if (read) {
      uint32_t crc = 0xFFFFFFFFu;
      for (size_t at = 0; at < size; ++at) {
        const bool zero = (at >= field && at < field + 4) || (entry != 0 && at >= entry && at < entry + 8) ||
                          (at >= fileCrcOffset && at < fileCrcOffset + 4);
        crc ^= zero ? 0 : data[at];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
      }
      require(crcStored == get32(data + fileCrcOffset), "fileCrc reads another field");
      require(crcComputed == (crc ^ 0xFFFFFFFFu), "fileCrc is not the CRC");
    }
  }

  ArchiveEnds ends;
  require(archiveFindEnds(file, &ends) == 1, "archiveFindEnds fails on a readable file");
  CloseHandle(file);
  require(ends.count >= 1 && ends.count <= archiveEndCandidates, "a count of ends out of range");
  if (ends.tableStart == 0) {
    require(ends.count == 1 && ends.end[0] == size && ends.tableSize == 0, "an unsigned file's end");
    return;
  }
  // A table that ends the file, and before it nothing but the signer's zeros.
  require(imageSecurityEntry(data, head) != 0, "a table without a security entry");
  require(ends.tableSize != 0 && (uint64_t)ends.tableStart + ends.tableSize == size,
          "a table that does not end the file");
  for (int i = 0; i < ends.count; ++i) {
    require(ends.end[i] == ends.tableStart - (uint32_t)i, "ends out of order");
    if (i > 0) require(data[ends.end[i]] == 0, "an end before a byte that is not zero");
  }
  const uint32_t last = ends.end[ends.count - 1];
  require(ends.count == archiveEndCandidates || last == 0 || data[last - 1] != 0,
          "a zero before the table left out");
}

// A record of the copy as written: what readers look at, the bytes the writer
// may choose (count, and the first record's free byte) left aside.
bool sameRecord(const ArchiveEntry& a, const ArchiveEntry& b) {
  if (memcmp(a.name, b.name, sizeof a.name) != 0 || a.kind != b.kind) return false;
  if (a.kind == entryInline)
    return inlineLength(&a) == inlineLength(&b) &&
           memcmp(reinterpret_cast<const unsigned char*>(&a) + inlineDataOffset,
                  reinterpret_cast<const unsigned char*>(&b) + inlineDataOffset,
                  (size_t)inlineLength(&a)) == 0;
  return a.maskByte == b.maskByte && a.dataOffset == b.dataOffset && a.storedSize == b.storedSize &&
         a.extractedSize == b.extractedSize && a.configPosition == b.configPosition;
}

// What one copied record must give when read back.
struct Copied {
  ArchiveEntry record;
  bool compare;          // the first of its name, copied without the patch
  bool sourceExtracted;  // and the source's entry extracted, to these bytes
  std::string bytes;
};

// The copy opens with exactly the records written, and every entry that extracted
// from the source extracts from the copy to the same bytes, unless its data holds
// a byte of `changed` (offsets that sealing rewrote).
void checkReadsBack(const std::string& copyPath, const std::string& out, const Copied* copied,
                    int count, const char* when, const std::string& changed = std::string()) {
  require(archiveOpen(copyPath.c_str()) != INVALID_HANDLE_VALUE, when);
  require(inputDirectory.count == count, when);
  for (int i = 0; i < count; ++i) {
    const ArchiveEntry& r = copied[i].record;
    require(sameRecord(inputDirectory.records[i], r), when);
    bool compare = copied[i].compare;
    for (size_t at = 0; at < changed.size(); ++at)
      if (changed[at] && r.kind != entryInline && at >= r.dataOffset &&
          at < (uint64_t)r.dataOffset + (uint32_t)r.storedSize)
        compare = false;
    if (!compare) continue;
    char name[archiveNameSize + 1];
    memcpy(name, r.name, archiveNameSize);
    name[archiveNameSize] = '\0';
    writtenThisRun = 0;
    const int extracted = archiveExtract(name, out.c_str());
    if (copied[i].sourceExtracted) require(extracted && readWhole(out) == copied[i].bytes, when);
    DeleteFileA(out.c_str());
  }
  archiveClose(inputArchive.handle);
}

// Sealed as the uninstaller is, with the entry copied first as the image: a file
// whose image header lies in that entry's data gets no security entry and the
// checksum of its own bytes, nothing else changes, and its archive still reads back.
void checkSealed(const std::string& copyPath, const std::string& out, const Copied* copied,
                 int count) {
  const std::string before = readWhole(copyPath);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(before.data());
  const uint32_t head = before.size() < 4096 ? (uint32_t)before.size() : 4096;
  const uint32_t field = imageChecksumField(b, head), entry = imageSecurityEntry(b, head);
  uint32_t image = 0;
  for (int i = 0; i < count; ++i)
    if (copied[i].record.kind != entryInline && copied[i].record.dataOffset == 0)
      image = (uint32_t)copied[i].record.storedSize;
  const bool inImage = field != 0 && field + 4 <= image && fileCrcOffset + 4 <= image &&
                       (entry == 0 || entry + 8 <= image);
  require(sealProgramFile(copyPath.c_str(), image) == inImage, "sealing a program image");
  if (!inImage) {
    require(readWhole(copyPath) == before, "a refused seal changed the file");
    return;
  }
  const std::string after = readWhole(copyPath);
  require(after.size() == before.size(), "sealing changed the size");
  const uint8_t* a = reinterpret_cast<const uint8_t*>(after.data());
  require(get32(a + field) == plainChecksum(a, after.size(), field), "sealed with a wrong checksum");
  if (entry != 0) require(get32(a + entry) == 0 && get32(a + entry + 4) == 0, "a security entry left");
  {
    HANDLE sealed = CreateFileA(copyPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    uint32_t stored = 0, computed = 0;
    require(fileCrc(sealed, (uint32_t)after.size(), &stored, &computed) && stored == computed,
            "sealed with a wrong CRC");
    CloseHandle(sealed);
  }
  // Which bytes changed: only the field, the security entry and the CRC may have.
  std::string changed(after.size(), 0);
  for (size_t at = 0; at < after.size(); ++at) {
    if (after[at] == before[at]) continue;
    require((at >= field && at < field + 4) || (entry != 0 && at >= entry && at < entry + 8) ||
                (at >= fileCrcTagOffset && at < fileCrcOffset + 4),
            "sealing changed other bytes");
    changed[at] = 1;
  }
  checkReadsBack(copyPath, out, copied, count, "a sealed copy does not read back", changed);
}

void readEveryEntry(const std::string& archive, const std::string& out, unsigned selector,
                    const std::string& copyPath) {
  if (archiveOpen(archive.c_str()) == INVALID_HANDLE_VALUE) return;
  archiveCheckEntries();
  // The directory as read; the copies below change nothing in it.
  const ArchiveDirectory directory = inputDirectory;
  HANDLE copy = archiveCreate(copyPath.c_str());
  unsigned char record[64];
  memset(record, 0, sizeof record);
  Copied copied[archiveMaxRecords];
  int copies = 0;
  for (int i = 0; i < directory.count; ++i) {
    char name[archiveNameSize + 1];
    memcpy(name, directory.records[i].name, archiveNameSize);
    name[archiveNameSize] = '\0';

    writtenThisRun = 0;
    const int extracted = archiveExtract(name, out.c_str());
    const std::string bytes = extracted ? readWhole(out) : std::string();
    DeleteFileA(out.c_str());

    int32_t size = archiveEntrySize(name);
    if (size > (int32_t)outputLimit) size = (int32_t)outputLimit;
    if (size < 0) size = 16;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(size ? (size_t)size : 1));
    writtenThisRun = 0;
    archiveReadToMemory(name, buffer, size);
    free(buffer);

    unsigned char inlineData[inlineCapacity];
    int length = 0;
    archiveReadInline(name, inlineData, &length);

    writtenThisRun = 0;
    archiveSetConfigPatch(record, sizeof record, (int)(selector & 1), selector & 2);
    const TransferFlags flags = copyFlags[(selector + (unsigned)i) % 8];
    const int before = outputDirectory.count;
    archiveCopyEntry(name, flags);
    const bool patched = outputDirectory.count > before && (flags & XferPatchConfig);
    archiveCopyInline(name);
    for (int k = before; k < outputDirectory.count; ++k) {
      Copied& c = copied[copies++];
      c.record = outputDirectory.records[k];
      c.compare = !patched;
      for (int j = 0; j < k; ++j)
        if (entryNameEquals(name, outputDirectory.records[j].name)) c.compare = false;
      c.sourceExtracted = extracted != 0;
      c.bytes = bytes;
    }
  }
  archiveClose(copy);

  // Whatever was copied must read back, and still after sealing; a run that
  // stopped on an error copies on no more, but what it wrote is read all the same.
  archiveSetStopOnError(0);
  if (copies > 0 && archiveOutputWritten()) {
    checkReadsBack(copyPath, out, copied, copies, "a copy does not read back");
    checkSealed(copyPath, out, copied, copies);
  }
  DeleteFileA(copyPath.c_str());
}

// Every handle of a run must be closed at its end: the module holds none, and the
// descriptor a new file gets does not creep upwards from run to run (the fuzzer's
// own files come and go, so a little slack is allowed).
void checkNoHandleLeaked() {
  if (inputArchive.handle != INVALID_HANDLE_VALUE || outputArchive.handle != INVALID_HANDLE_VALUE) {
    fprintf(stderr, "fuzz_archive: an archive was left open\n");
    abort();
  }
  static intptr_t lowest = -1;
  HANDLE probe = CreateFileA("/dev/null", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  const intptr_t value = (intptr_t)probe;
  CloseHandle(probe);
  if (lowest < 0 || value < lowest) lowest = value;
  if (value > lowest + 8) {
    fprintf(stderr, "fuzz_archive: file handles are leaking\n");
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = workDir();
  const std::string archive = folder + "input.arc", out = folder + "entry.out",
                    copyPath = folder + "copy.arc";
  FILE* f = fopen(archive.c_str(), "wb");
  if (f == nullptr) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);

  checkChecksumRoutine(data, size);
  checkSignedFile(archive, data, size);

  archiveReset();
  codecReset();
  cipherReset();
  writeHook = limitOutput;
  archiveSetStopOnError(size > 0 && (data[0] & 0x80));
  readEveryEntry(archive, out, size ? data[size - 1] : 0, copyPath);

  // The same once more through the shared extraction target.
  archiveSetStopOnError(0);
  if (archiveOpen(archive.c_str()) != INVALID_HANDLE_VALUE) {
    archiveSetExtractTarget(out.c_str());
    for (int i = 0; i < inputDirectory.count; ++i) {
      char name[archiveNameSize + 1];
      memcpy(name, inputDirectory.records[i].name, archiveNameSize);
      name[archiveNameSize] = '\0';
      writtenThisRun = 0;
      archiveExtract(name, nullptr);
    }
    archiveSetExtractTarget(nullptr);
    archiveClose(inputArchive.handle);
  }
  DeleteFileA(out.c_str());
  DeleteFileA(archive.c_str());
  writeHook = nullptr;
  checkNoHandleLeaked();
  return 0;
}
