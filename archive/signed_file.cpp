/*
 * Checks and seals program files against the two values that signed_file.h describes: the image
 * checksum over every byte and the CRC-32 up to the archive's end. Every function first reads up
 * to 4096 bytes into the shared chunk buffer so that the image_checksum helpers can find the
 * checksum field and the security entry. It then streams the file through that same buffer from
 * offset 0, so any header value must be taken out of chunk before the loop overwrites it.
 * sealProgramFile writes the tag, then the CRC, then the checksum, so that each value covers the
 * ones written before it.
 */
#include "archive/signed_file.h"

#include <cstring>

#include "archive/archive_internal.h"
#include "codec/crc32.h"
#include "startup/image_checksum.h"

namespace {

// Headers lie in the first bytes; the checksum pass reads in pieces of this size.
const uint32_t headBytes = 4096;
const uint32_t chunkBytes = 32768;
// The one buffer for headers and streaming alike; no function here can run while another is using
// it.
unsigned char chunk[chunkBytes];

inline uint32_t get32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

int readAt(HANDLE file, uint32_t offset, void* buffer, uint32_t count) {
  DWORD got = 0;
  return seekTo(file, offset) && ReadFile(file, buffer, count, &got, nullptr) && got == count;
}

int writeAt(HANDLE file, uint32_t offset, const void* bytes, uint32_t count) {
  DWORD written = 0;
  return seekTo(file, offset) && WriteFile(file, bytes, count, &written, nullptr) && written == count;
}

// The file's size, or 0 with ok cleared when it cannot be had or does not fit 32 bits.
uint32_t sizeOf(HANDLE file, int* ok) {
  DWORD high = 0;
  // GetFileSize also returns INVALID_FILE_SIZE for a real size whose low word is all ones;
  // clearing the last error first tells that apart from a failure.
  SetLastError(ERROR_SUCCESS);
  DWORD low = GetFileSize(file, &high);
  *ok = !(low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) && high == 0;
  return *ok ? low : 0;
}

// Reads the file's first bytes into chunk. Returns how many.
uint32_t readHead(HANDLE file, uint32_t size) {
  // A failed read gives 0, and every caller's bounds check against head then refuses the file.
  const uint32_t n = size < headBytes ? size : headBytes;
  return readAt(file, 0, chunk, n) ? n : 0;
}

// Clears the part of a piece of the file (count bytes from offset at) that overlaps
// the span [from, from + length).
void clearOverlap(unsigned char* piece, uint32_t at, uint32_t count, uint32_t from, uint32_t length) {
  // Example: a piece at 32768 of 32768 bytes and a span from 32766 of length 4 clears piece[0..2);
  // the piece before it cleared its bytes 32766 and 32767. With no overlap, start >= stop and
  // nothing changes. The sums are 64-bit so that from + length cannot wrap.
  const uint64_t start = from > at ? from : at;
  const uint64_t stop = (uint64_t)from + length < (uint64_t)at + count ? (uint64_t)from + length
                                                                        : (uint64_t)at + count;
  for (uint64_t p = start; p < stop; ++p) piece[p - at] = 0;
}

}  // namespace

int fileCrc(HANDLE file, uint32_t end, uint32_t* stored, uint32_t* computed) {
  int ok = 0;
  const uint32_t size = sizeOf(file, &ok);
  if (!ok || end > size) return 0;
  // The header is read only up to end, so the checksum field and the CRC words must both lie
  // before the archive's end.
  const uint32_t head = readHead(file, end);
  const uint32_t field = imageChecksumField(chunk, head);
  const uint32_t entry = imageSecurityEntry(chunk, head);
  if (field == 0 || field + 4 > head || fileCrcOffset + 4 > head) return 0;
  if (get32(chunk + fileCrcTagOffset) != fileCrcTag) return 0;
  *stored = get32(chunk + fileCrcOffset);
  // readHead left the file position past the header, so the loop starts again at 0.
  if (!seekTo(file, 0)) return 0;
  uint32_t crc = 0;
  for (uint32_t done = 0; done < end;) {
    const uint32_t n = end - done < chunkBytes ? end - done : chunkBytes;
    DWORD got = 0;
    if (!ReadFile(file, chunk, n, &got, nullptr) || got != n) return 0;
    // done is the file offset of chunk[0], which lets each span be cleared in whichever pieces it
    // falls.
    clearOverlap(chunk, done, n, field, 4);
    if (entry != 0) clearOverlap(chunk, done, n, entry, 8);
    clearOverlap(chunk, done, n, fileCrcOffset, 4);
    crc = Crc32Update(crc, chunk, n);
    done += n;
  }
  *computed = crc;
  return 1;
}

int archiveCrcSound(void) {
  if (inputArchive.handle == INVALID_HANDLE_VALUE) return 0;
  uint32_t stored = 0, computed = 0;
  return fileCrc(inputArchive.handle, inputArchive.end, &stored, &computed) && stored == computed;
}

int archiveFindEnds(HANDLE file, ArchiveEnds* ends) {
  memset(ends, 0, sizeof *ends);
  int ok = 0;
  const uint32_t size = sizeOf(file, &ok);
  if (!ok) return 0;
  ends->end[0] = size;
  ends->count = 1;

  const uint32_t head = readHead(file, size);
  const uint32_t entry = imageSecurityEntry(chunk, head);
  if (entry == 0) return 1;
  const uint32_t start = get32(chunk + entry), length = get32(chunk + entry + 4);
  // Only a table that ends the file counts: anything else is not ours to skip.
  if (length == 0 || start == 0 || start > size || size - start != length) return 1;
  ends->tableStart = start;
  ends->tableSize = length;
  ends->end[0] = start;
  unsigned char before[archiveEndCandidates - 1];
  const uint32_t back = start < sizeof before ? start : (uint32_t)sizeof before;
  // If the zeros cannot be read, the table start stays the only candidate and the call still
  // succeeds.
  if (back > 0 && !readAt(file, start - back, before, back)) return 1;
  // Walks back from the table while the bytes are zero. Example: table at 1000, bytes 997..999
  // zero and 996 not zero gives ends {1000, 999, 998, 997}.
  for (uint32_t p = 1; p <= back && before[back - p] == 0; ++p) ends->end[ends->count++] = start - p;
  return 1;
}

int fileChecksum(HANDLE file, uint32_t* stored, uint32_t* computed) {
  int ok = 0;
  const uint32_t size = sizeOf(file, &ok);
  if (!ok) return 0;
  const uint32_t head = readHead(file, size);
  const uint32_t field = imageChecksumField(chunk, head);
  if (field == 0 || field + 4 > head) return 0;
  *stored = get32(chunk + field);
  ImageChecksum sum;
  imageChecksumStart(&sum, field);
  if (!seekTo(file, 0)) return 0;
  for (uint32_t done = 0; done < size;) {
    const uint32_t n = size - done < chunkBytes ? size - done : chunkBytes;
    DWORD got = 0;
    if (!ReadFile(file, chunk, n, &got, nullptr) || got != n) return 0;
    imageChecksumAdd(&sum, chunk, n);
    done += n;
  }
  *computed = imageChecksumEnd(&sum);
  return 1;
}

int fileChecksumSound(HANDLE file) {
  uint32_t stored = 0, computed = 0;
  if (!fileChecksum(file, &stored, &computed)) return 0;
  // A stored value of 0 means the file carries no checksum, and it is accepted.
  return stored == 0 || stored == computed;
}

int sealProgramFile(const char* path, uint32_t imageBytes) {
  HANDLE file = CreateFileU(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  int ok = 0;
  const uint32_t size = sizeOf(file, &ok);
  // When the size is unknown, head is 0 and the checks below refuse the file.
  const uint32_t head = ok ? readHead(file, size) : 0;
  const uint32_t field = imageChecksumField(chunk, head);
  const uint32_t entry = imageSecurityEntry(chunk, head);
  ok = field != 0 && field + 4 <= head && field + 4 <= imageBytes &&
       fileCrcOffset + 4 <= head && fileCrcOffset + 4 <= imageBytes &&
       (entry == 0 || (uint64_t)entry + 8 <= imageBytes);
  // The entry is written only when it is not already zero.
  if (ok && entry != 0 && (get32(chunk + entry) != 0 || get32(chunk + entry + 4) != 0)) {
    const unsigned char none[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    ok = writeAt(file, entry, none, sizeof none);
  }
  // The tag first, for the CRC covers it; then the CRC, which the checksum covers.
  unsigned char value[4];
  put32(value, fileCrcTag);
  ok = ok && writeAt(file, fileCrcTagOffset, value, sizeof value);
  uint32_t stored = 0, computed = 0;
  // The CRC covers the whole file, since this file has no certificate table after it. fileCrc
  // reads back the tag just written and ignores the old stored value.
  ok = ok && fileCrc(file, size, &stored, &computed);
  put32(value, computed);
  ok = ok && writeAt(file, fileCrcOffset, value, sizeof value);
  ok = ok && fileChecksum(file, &stored, &computed);
  put32(value, computed);
  ok = ok && writeAt(file, field, value, sizeof value);
  // The handle is closed whether or not the sealing succeeded.
  return CloseHandle(file) && ok;
}
