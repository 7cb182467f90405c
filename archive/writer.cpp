// Building an output archive: entry data is appended one entry after another, a
// record is kept in memory for each, and closing writes the records enciphered as
// the directory that ends the file.
#include <cstddef>
#include <cstring>

#include "archive/archive_internal.h"
#include "archive/signed_file.h"
#include "codec/lzma_entry.h"
#include "startup/cipher.h"

OutputArchive outputArchive = {INVALID_HANDLE_VALUE, {}, 0};

namespace {

const int recordBytes = (int)sizeof(ArchiveEntry);

// The directory in file order, enciphered, as it is written at the end.
unsigned char directoryBytes[archiveMaxRecords * sizeof(ArchiveEntry)];

// Whether the last directory went to the file whole.
int directoryWritten = 1;

// A copy of it that the check for shorter spans may decipher.
unsigned char trialBytes[sizeof directoryBytes];

// Fills directoryBytes from the n records: in file order, which is the reverse of
// the order of addition (record 0 ends the file), enciphered as one stream.
void encipherDirectory(int n) {
  const ArchiveDirectory& dir = outputArchive.directory;
  for (int i = 0; i < n; ++i)
    memcpy(directoryBytes + (n - 1 - i) * recordBytes, &dir.records[i], recordBytes);
  cipherSetKey(directoryKey);
  cipherApply(directoryBytes, (uint32_t)(n * recordBytes), 1);
}

// Record 0 carries the count; it ends the file once the directory is written.
void recordAdded(void) {
  ArchiveDirectory& dir = outputArchive.directory;
  ++dir.count;
  dir.records[0].countOrLength = (uint8_t)dir.count;
}

ArchiveEntry* findOutput(const char* name) {
  ArchiveDirectory& dir = outputArchive.directory;
  for (int i = 0; name != nullptr && i < dir.count; ++i)
    if (entryNameEquals(name, dir.records[i].name)) return &dir.records[i];
  return nullptr;
}

int writeBytes(HANDLE file, const unsigned char* bytes, DWORD count) {
  DWORD written = 0;
  return WriteFile(file, bytes, count, &written, nullptr) && written == count;
}

// Writes the enciphered directory at the end of the output's data, and checks that
// a reader will look for it there: a file whose program image names a certificate
// table ending exactly where the directory ends would be taken for a signed file
// and read short of its directory. Then eight zeros go before the directory, and
// again should the new end also be named (bytes of the directory can lie in the
// image's headers when the data is short). Returns 1 when the directory was
// written and will be found where it is.
int writeDirectory(HANDLE file, uint32_t length) {
  static const unsigned char zeros[64] = {0};
  int written = writeBytes(file, directoryBytes, length);
  for (uint32_t padding = 8; written; padding += 8) {
    ArchiveEnds ends;
    if (!archiveFindEnds(file, &ends)) return 0;
    if (ends.tableStart == 0) return 1;
    if (padding > sizeof zeros) return 0;
    written = seekTo(file, outputArchive.runningOffset) && writeBytes(file, zeros, padding) &&
              writeBytes(file, directoryBytes, length);
  }
  return 0;
}

int addFile(const char* path, const char* name, TransferFlags flags) {
  if (outputArchive.handle == INVALID_HANDLE_VALUE || archiveNextSlot() == nullptr) return 0;
  // An LZMA entry's record needs the size in its header: archiveAddMemory reads it.
  if (flags & XferLzma) return 0;
  HANDLE source = CreateFileU(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source == INVALID_HANDLE_VALUE) return 0;
  const DWORD size = GetFileSize(source, nullptr);
  if (size == INVALID_FILE_SIZE || size > 0x7FFFFFFFu) {
    CloseHandle(source);
    return 0;
  }
  const uint32_t start = outputArchive.runningOffset;
  if (onFileOpened) onFileOpened(source, (int32_t)size);
  configPatch.position = 0;
  // Files are compressed as they are; both ends of a file transfer are files.
  if (flags & XferCompress) flags &= XferClearMask;
  flags &= ~(XferToMemory | XferFromMemory);
  int32_t count = (int32_t)size;
  const int result = transferData(source, outputArchive.handle, &count, flags);
  outputArchive.runningOffset += (uint32_t)count;
  if (result && onFileDone) onFileDone(source);
  CloseHandle(source);
  if (result)
    archiveAppendEntry(name, flags, count, (int32_t)size, start, configPatch.position);
  return result;
}

}  // namespace

HANDLE archiveCreate(const char* path) {
  if (outputArchive.handle != INVALID_HANDLE_VALUE) finishOutputArchive();
  outputArchive.directory.count = 0;
  outputArchive.runningOffset = 0;
  if (!errorLatch) {
    // Read access too: closing checks how a reader will take the finished file.
    outputArchive.handle = openOutputFile(path, GENERIC_READ | GENERIC_WRITE);
    setLatchFrom(outputArchive.handle != INVALID_HANDLE_VALUE);
  }
  onOverwrite = nullptr;
  return outputArchive.handle;
}

ArchiveEntry* archiveNextSlot(void) {
  // A 16th record would store a count of 16, which readers take as 0 (they keep
  // 4 bits of it); refusing it keeps every archive written here readable whole.
  ArchiveDirectory& dir = outputArchive.directory;
  return dir.count < archiveWritableRecords ? &dir.records[dir.count] : nullptr;
}

void archiveAppendEntry(const char* name, TransferFlags flags, int32_t storedSize,
                        int32_t extractedSize, uint32_t dataOffset, int32_t configPosition) {
  ArchiveEntry* entry = archiveNextSlot();
  if (entry == nullptr) return;
  memset(entry, 0, sizeof *entry);
  entryNameStore(entry->name, name ? name : "");
  entry->magic = archiveEntryMagic;
  // Expanded data is plain whatever else the flags say.
  entry->kind = (flags & XferExpand)     ? entryStored
                : (flags & XferLzma)     ? entryLzma
                : (flags & XferCompress) ? entryCompressed
                                         : entryStored;
  entry->maskByte = (uint8_t)(flags & XferMaskByte);
  entry->dataOffset = dataOffset;
  entry->storedSize = storedSize;
  entry->extractedSize = extractedSize;
  // Offset 0 is not recorded: a position must lie inside the data and not at its start.
  entry->configPosition =
      (configPosition != 0 && configPosition < extractedSize) ? configPosition : -1;
  entry->recordSize = (uint8_t)recordBytes;
  recordAdded();
}

int archiveAlignOutput(uint32_t alignment) {
  if (outputArchive.handle == INVALID_HANDLE_VALUE || alignment == 0) return 0;
  static const unsigned char zeros[64] = {0};
  while (outputArchive.runningOffset % alignment != 0) {
    uint32_t n = alignment - outputArchive.runningOffset % alignment;
    if (n > sizeof zeros) n = sizeof zeros;
    DWORD written = 0;
    if (!WriteFile(outputArchive.handle, zeros, n, &written, nullptr) || written != n) return 0;
    outputArchive.runningOffset += n;
  }
  return 1;
}

int archiveAddFile(const char* path, const char* name, TransferFlags flags) {
  const int latched = errorLatch != 0;
  const int result = latched ? 0 : addFile(path, name, flags);
  configPatch.remaining = 0;
  if (!latched) setLatchFrom(result);
  onFileOpened = nullptr;
  onFileDone = nullptr;
  return result;
}

int archiveAddMemory(const void* data, int32_t length, const char* name, TransferFlags flags) {
  // The codec reads only from files, so a memory block can only be copied raw.
  if (errorLatch || outputArchive.handle == INVALID_HANDLE_VALUE || archiveNextSlot() == nullptr ||
      (flags & (XferCompress | XferExpand)) || (data == nullptr && length != 0))
    return 0;
  int32_t extracted = length;
  if (flags & XferLzma) {
    LzmaHeader header;
    if (length < 0 || !LzmaReadHeader(static_cast<const unsigned char*>(data), (DWORD)length, &header))
      return 0;
    extracted = (int32_t)header.size;
    flags &= XferClearMask;  // LZMA data is never masked
  }
  const uint32_t start = outputArchive.runningOffset;
  configPatch.position = 0;
  flags = (flags & ~XferToMemory) | XferFromMemory;
  int32_t count = length;
  const int result = transferData(const_cast<void*>(data), outputArchive.handle, &count, flags);
  outputArchive.runningOffset += (uint32_t)count;
  if (result) archiveAppendEntry(name, flags, count, extracted, start, configPatch.position);
  configPatch.remaining = 0;
  setLatchFrom(result);
  return result;
}

int archiveAddInline(const char* name, const unsigned char* data, int length) {
  // Record 0's byte 0 and magic belong to the directory, so an inline entry there
  // would make the archive unreadable.
  if (archiveNextSlot() == nullptr || outputArchive.directory.count == 0) return 0;
  ArchiveEntry* entry = archiveNextSlot();
  archiveAppendEntry(name, 0, 0, 0, 0, 0);
  if (length < 0) length = 0;
  if (length > inlineCapacity) length = inlineCapacity;
  if (data == nullptr) length = 0;
  entry->countOrLength = (uint8_t)length;
  if (length > 0)
    memcpy(reinterpret_cast<unsigned char*>(entry) + inlineDataOffset, data, (size_t)length);
  entry->kind = entryInline;
  return 1;
}

int archiveCopyInline(const char* name) {
  if (errorLatch) return 0;
  unsigned char data[inlineCapacity];
  int length = 0;
  int result = archiveReadInline(name, data, &length);
  if (result) result = archiveAddInline(name, data, length);
  setLatchFrom(result);
  return result;
}

int archiveRenameEntry(const char* oldName, const char* newName) {
  if (errorLatch || newName == nullptr) return 0;
  ArchiveEntry* entry = findOutput(oldName);
  if (entry == nullptr) return 0;
  entryNameStore(entry->name, newName);
  return 1;
}

int archiveAddAlias(const char* newName, const char* existingName) {
  if (errorLatch || newName == nullptr) return 0;
  ArchiveEntry* existing = findOutput(existingName);
  ArchiveEntry* slot = archiveNextSlot();
  if (existing == nullptr || slot == nullptr) return 0;
  memcpy(slot, existing, sizeof *slot);
  entryNameStore(slot->name, newName);
  recordAdded();
  return 1;
}

void finishOutputArchive(void) {
  ArchiveDirectory& dir = outputArchive.directory;
  if (dir.count > 0) {
    const int n = dir.count;
    const uint32_t length = (uint32_t)(n * recordBytes);
    // A reader takes the shortest span of records at the end that deciphers to the
    // magic. Now and then a span that starts inside the directory does too (the
    // cipher's state is small enough to fall into step with the real stream), and
    // the archive would be unreadable. The record that starts the directory in the
    // file has a byte that no reader looks at; since every later byte's key stream
    // depends on it, another value there gives every shorter span other bytes. Its
    // value as added is tried first, so a directory that was sound stays as it was.
    unsigned char* freeByte = nullptr;
    if (n > 1) {
      ArchiveEntry& first = dir.records[n - 1];
      unsigned char* bytes = reinterpret_cast<unsigned char*>(&first);
      freeByte = bytes + (first.kind == entryInline ? offsetof(ArchiveEntry, dataOffset)
                                                    : offsetof(ArchiveEntry, countOrLength));
    }
    const unsigned char asAdded = freeByte ? *freeByte : 0;
    for (int step = 0; step < 256; ++step) {
      if (freeByte) *freeByte = (unsigned char)(asAdded + step);
      encipherDirectory(n);
      if (freeByte == nullptr) break;
      memcpy(trialBytes, directoryBytes, length);
      if (findDirectorySpan(trialBytes, n) == n) break;
    }
    directoryWritten = writeDirectory(outputArchive.handle, length);
  } else {
    directoryWritten = 1;
  }
  CloseHandle(outputArchive.handle);
  outputArchive.handle = INVALID_HANDLE_VALUE;
}

int archiveOutputWritten(void) { return directoryWritten; }

void writerReset(void) {
  directoryWritten = 1;
  if (outputArchive.handle != INVALID_HANDLE_VALUE) CloseHandle(outputArchive.handle);
  outputArchive.handle = INVALID_HANDLE_VALUE;
  memset(&outputArchive.directory, 0, sizeof outputArchive.directory);
  outputArchive.runningOffset = 0;
}
