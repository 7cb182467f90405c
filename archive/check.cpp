// A quick look at every entry of the input archive before anything is installed: a
// damaged download must be caught before the first file is written, not after the
// last one reports success.
#include "archive/archive_internal.h"
#include "codec/codec.h"
#include "codec/lzma_entry.h"

namespace {

const uint32_t blockSize = 10240;
const uint32_t headerSize = 6;
const uint32_t sizeBlockLength = 10;

unsigned char block[blockSize];

inline uint32_t get16(const unsigned char* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

inline uint32_t get32(const unsigned char* p) {
  return get16(p) | get16(p + 2) << 16;
}

// Reads the next block of a stream whose unread part is `left` bytes long and checks
// its frame. Returns the block's length, or 0 when it is damaged.
uint32_t nextBlock(HANDLE file, uint32_t left) {
  uint32_t want = left < blockSize ? left : blockSize;
  DWORD got = 0;
  if (want < headerSize || !ReadFile(file, block, want, &got, nullptr) || got != want) return 0;
  uint32_t length = get16(block + 4);
  if (get16(block) != 0x4352 || length < headerSize || length > want) return 0;
  if (get16(block + 2) != BlockChecksum(block + headerSize, (int)(length - headerSize))) return 0;
  return length;
}

// The frame of one compressed entry: the size block naming the expanded size, full
// blocks, and a shorter final block that ends exactly where the entry ends.
int checkStream(HANDLE file, const ArchiveEntry& entry) {
  uint32_t left = (uint32_t)entry.storedSize;
  uint32_t length = nextBlock(file, left < sizeBlockLength ? left : sizeBlockLength);
  if (length != sizeBlockLength || get32(block + headerSize) != (uint32_t)entry.extractedSize)
    return 0;
  left -= length;
  for (;;) {
    length = nextBlock(file, left);
    if (length == 0) return 0;
    left -= length;
    if (length < blockSize) return left == 0;
    // A full block is never the last one.
    if (left == 0) return 0;
  }
}

}  // namespace

int archiveCheckEntries(void) {
  HANDLE file = inputArchive.handle;
  if (file == INVALID_HANDLE_VALUE) return 0;
  // Entry data lies before the directory, and in a signed file before its signature.
  const uint64_t dataEnd =
      inputArchive.end - (uint64_t)inputDirectory.count * sizeof(ArchiveEntry);
  for (int i = 0; i < inputDirectory.count; ++i) {
    const ArchiveEntry& entry = inputDirectory.records[i];
    if (entry.kind == entryInline) continue;
    const int32_t stored = entry.storedSize, extracted = entry.extractedSize;
    const uint32_t offset = entry.dataOffset;
    if (stored < 0 || extracted < 0 || (uint64_t)offset + (uint64_t)stored > dataEnd) return 0;
    if (entry.kind == entryStored) {
      if (stored != extracted) return 0;
      continue;
    }
    if (!seekTo(file, offset)) return 0;
    if (entry.kind == entryLzma) {
      if (!LzmaCheckEntry(file, (DWORD)stored, (DWORD)extracted)) return 0;
    } else if (!checkStream(file, entry)) {
      return 0;
    }
  }
  return 1;
}
