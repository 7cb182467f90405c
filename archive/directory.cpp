// Opening an archive: finding where its enciphered directory begins, and looking
// entries up in it.
#include <cstring>

#include "archive/archive_internal.h"
#include "archive/signed_file.h"
#include "startup/cipher.h"

InputArchive inputArchive = {INVALID_HANDLE_VALUE, 0};
ArchiveDirectory inputDirectory;
int errorLatch = 0;
int stopValue = 0;

namespace {

const int recordBytes = (int)sizeof(ArchiveEntry);
const int stopLatched = 0x7FFF;

// The last records of the file as read, in file order. Trials decipher a suffix of
// it in place and restore it when the magic does not come out.
unsigned char tail[archiveMaxRecords * sizeof(ArchiveEntry)];

inline char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

uint32_t readLittle32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

HANDLE ownFile = INVALID_HANDLE_VALUE;

void closeInput(void) {
  if (inputArchive.handle != INVALID_HANDLE_VALUE && inputArchive.handle != ownFile)
    CloseHandle(inputArchive.handle);
  inputArchive.handle = INVALID_HANDLE_VALUE;
}

// Reads and deciphers the directory that ends at offset end of an open file into
// inputArchive.
int readDirectory(HANDLE file, uint32_t end) {
  int n = (int)(end / recordBytes);
  if (n > archiveMaxRecords) n = archiveMaxRecords;
  if (n == 0) return 0;
  if (!seekTo(file, end - (uint32_t)(n * recordBytes))) return 0;
  DWORD got = 0;
  if (!ReadFile(file, tail, (DWORD)(n * recordBytes), &got, nullptr) ||
      got != (DWORD)(n * recordBytes))
    return 0;
  int k = findDirectorySpan(tail, n);
  if (k == 0) return 0;

  // The count must name exactly the span that deciphered. More would offer bytes in
  // front of the directory as records; fewer means records are missing, as when a
  // file is cut at a record boundary (what is left still deciphers, since the
  // stream starts at the front) or an older writer's 16th record wrapped the count.
  const unsigned char* last = tail + (n - 1) * recordBytes;
  const int count = last[0] & 0x0F;
  if (count != k) return 0;
  for (int i = 0; i < count; ++i)
    memcpy(&inputDirectory.records[i], last - i * recordBytes, recordBytes);
  inputDirectory.count = count;
  inputArchive.end = end;
  return 1;
}

// A signed file's directory ends before its certificate table; an unsigned file's
// at its last byte.
int findDirectory(HANDLE file) {
  ArchiveEnds ends;
  if (!archiveFindEnds(file, &ends)) return 0;
  for (int i = 0; i < ends.count; ++i)
    if (readDirectory(file, ends.end[i])) return 1;
  return 0;
}

}  // namespace

int findDirectorySpan(unsigned char* records, int n) {
  unsigned char* const end = records + n * recordBytes;
  for (int k = 1; k <= n; ++k) {
    unsigned char* span = end - k * recordBytes;
    cipherSetKey(directoryKey);
    cipherApply(span, (uint32_t)(k * recordBytes), 0);
    if (readLittle32(end - 4) == archiveEntryMagic) return k;
    cipherSetKey(directoryKey);
    cipherApply(span, (uint32_t)(k * recordBytes), 1);
  }
  return 0;
}

int entryNameEquals(const char* name, const char* field) {
  for (int i = 0; i < archiveNameSize; ++i) {
    if (foldCase(name[i]) != foldCase(field[i])) return 0;
    if (name[i] == '\0') return 1;
  }
  return 1;
}

void entryNameStore(char* field, const char* name) {
  int i = 0;
  for (; i < archiveNameSize && name[i] != '\0'; ++i) field[i] = name[i];
  for (; i < archiveNameSize; ++i) field[i] = '\0';
}

int inlineLength(const ArchiveEntry* entry) {
  const int n = (int8_t)entry->countOrLength;
  return (n < 0 || n > inlineCapacity) ? 0 : n;
}

int seekTo(HANDLE file, uint32_t offset) {
  // The high half makes offsets of 2 GB and more mean what they say instead of a
  // negative distance, which Win32 refuses.
  LONG high = 0;
  DWORD at = SetFilePointer(file, (LONG)offset, &high, FILE_BEGIN);
  return at == offset && high == 0;
}

void archiveSetOwnFile(HANDLE file) { ownFile = file; }

HANDLE archiveOpen(const char* path) {
  closeInput();
  if (errorLatch) return INVALID_HANDLE_VALUE;

  inputDirectory.count = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (path == nullptr) {
    if (ownFile != INVALID_HANDLE_VALUE && findDirectory(ownFile)) file = ownFile;
  } else {
    file = CreateFileU(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE && !findDirectory(file)) {
      CloseHandle(file);
      file = INVALID_HANDLE_VALUE;
    }
  }
  inputArchive.handle = file;
  setLatchFrom(file != INVALID_HANDLE_VALUE);
  return file;
}

void archiveClose(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return;
  if (handle == inputArchive.handle)
    closeInput();
  else if (handle == outputArchive.handle)
    finishOutputArchive();
}

const ArchiveEntry* archiveFindEntry(const char* name, int kindMask) {
  if (name == nullptr) return nullptr;
  const ArchiveDirectory& dir = inputDirectory;
  for (int i = 0; i < dir.count; ++i) {
    const ArchiveEntry* entry = &dir.records[i];
    if (!entryNameEquals(name, entry->name)) continue;
    int isInline = entry->kind == entryInline;
    return (kindMask & (isInline ? findInline : findData)) ? entry : nullptr;
  }
  return nullptr;
}

int32_t archiveEntryStoredSize(const char* name) {
  const ArchiveEntry* entry = archiveFindEntry(name, findData);
  return entry ? entry->storedSize : -1;
}

int32_t archiveEntrySize(const char* name) {
  const ArchiveEntry* entry = archiveFindEntry(name, findData);
  return entry ? entry->extractedSize : -1;
}

int archiveSameData(const char* nameA, const char* nameB) {
  const ArchiveEntry* a = archiveFindEntry(nameA, findData);
  const ArchiveEntry* b = archiveFindEntry(nameB, findData);
  return a && b && a->dataOffset == b->dataOffset;
}

int archiveReadInline(const char* name, unsigned char* buffer, int* length) {
  if (length) *length = 0;
  if (inputArchive.handle == INVALID_HANDLE_VALUE) return 0;
  const ArchiveEntry* entry = archiveFindEntry(name, findInline);
  if (entry == nullptr) return 0;
  const int n = inlineLength(entry);
  if (n > 0) memcpy(buffer, reinterpret_cast<const unsigned char*>(entry) + inlineDataOffset, (size_t)n);
  if (length) *length = n;
  return 1;
}

void archiveSetStopOnError(int on) {
  errorLatch = 0;
  stopValue = on ? stopLatched : 0;
}

void archiveReset(void) {
  closeInput();
  ownFile = INVALID_HANDLE_VALUE;
  memset(&inputDirectory, 0, sizeof inputDirectory);
  inputArchive.end = 0;
  errorLatch = 0;
  stopValue = 0;
  transferReset();
  extractReset();
  writerReset();
}
