// The file table reader over arbitrary bytes, from memory and from a source that
// hands them out in pieces. Both walks must agree on every record and on the
// reason of a refusal, never read outside the bytes given (they lie in a buffer of
// exactly the input's size), and a table they accept must mean what the installer
// relies on: every path valid and the same after UTF-8 → UTF-16 → UTF-8, data
// spans contiguous from 0 to dataBytes, sizes adding up to totalBytes, the counts
// as the header says. The path conversions also run over the raw input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/file_table.h"

namespace {

void require(bool condition) {
  if (!condition) abort();
}

struct Pieces {
  const uint8_t* data;
  size_t size;
  size_t at;
  static int read(void* context, unsigned char* buffer, uint32_t count) {
    Pieces* self = (Pieces*)context;
    if (count > self->size - self->at) return 0;
    memcpy(buffer, self->data + self->at, count);
    self->at += count;
    return 1;
  }
};

// Converting what was accepted as UTF-8 must give it back byte for byte.
void checkConversions(const char* text, uint32_t length) {
  std::vector<uint16_t> wide(length + 1);
  uint32_t units = 0;
  if (!utf8ToUtf16(text, length, wide.data(), (uint32_t)wide.size(), &units)) return;
  require(units <= length);
  std::vector<char> back(length + 1);
  uint32_t bytes = 0;
  require(utf16ToUtf8(wide.data(), units, back.data(), (uint32_t)back.size(), &bytes));
  require(bytes == length && (length == 0 || memcmp(back.data(), text, length) == 0));
  // One unit less of room must fail and leave only a terminator.
  if (units > 0) {
    std::vector<uint16_t> tight(units);
    require(!utf8ToUtf16(text, length, tight.data(), units, nullptr) && tight[0] == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> exact(data, data + size);  // ASan sees a read past the input
  const uint8_t* bytes = exact.empty() ? nullptr : exact.data();

  checkConversions((const char*)bytes, (uint32_t)size);
  if (pathCheck((const char*)bytes, (uint32_t)size) == pathOk) {  // a valid path fits the wide API's room
    uint16_t wide[pathMaxUnits + 1];
    require(utf8ToUtf16((const char*)bytes, (uint32_t)size, wide, pathMaxUnits + 1, nullptr));
  }

  FileTableReader memory, pieces;
  FileTableRecord a, b;
  Pieces source{bytes, size, 0};
  int openedMemory = fileTableOpenMemory(&memory, bytes, (uint32_t)size);
  int openedPieces = fileTableOpen(&pieces, Pieces::read, &source);
  require(!openedMemory || openedPieces);
  if (!openedMemory) {
    require(memory.error != fileTableOk);
    return 0;
  }
  uint64_t sizes = 0, dataEnd = 0, groupBytes = 0;
  uint32_t files = 0, folders = 0;
  int inGroup = 0;
  for (;;) {
    int gotA = fileTableNext(&memory, &a);
    int gotB = fileTableNext(&pieces, &b);
    require(gotA == gotB && memory.error == pieces.error);
    if (!gotA) break;
    require(a.kind == b.kind && a.method == b.method && a.size == b.size && a.crc == b.crc &&
            a.dataOffset == b.dataOffset && a.storedSize == b.storedSize && a.pathBytes == b.pathBytes &&
            a.groupOffset == b.groupOffset &&
            memcmp(a.path, b.path, a.pathBytes + 1) == 0);
    require(a.pathBytes <= pathMaxBytes && a.path[a.pathBytes] == 0);
    require(pathCheck(a.path, a.pathBytes) == pathOk);
    checkConversions(a.path, a.pathBytes);
    if (a.kind == fileKindFolder) {
      require(a.size == 0 && a.storedSize == 0 && a.crc == 0 && a.groupOffset == 0);
      inGroup = 0;
      ++folders;
    } else {
      require(a.kind == fileKindFile && a.method <= fileMethodSolidNext);
      require(a.dataOffset == dataEnd);
      require(a.method != fileMethodStored || a.size == a.storedSize);
      // A solid group: a start with data, then continuations that follow it directly
      // with none of their own, each placed after the sizes before it in the group.
      if (a.method == fileMethodSolidStart) require(a.storedSize > 0 && a.groupOffset == 0), groupBytes = 0;
      if (a.method == fileMethodSolidNext) require(inGroup && a.storedSize == 0 && a.groupOffset == groupBytes);
      if (a.method < fileMethodSolidStart) require(a.groupOffset == 0);
      inGroup = a.method >= fileMethodSolidStart;
      groupBytes = inGroup ? groupBytes + a.size : 0;
      sizes += a.size;
      dataEnd += a.storedSize;
      require(dataEnd <= memory.header.dataBytes && sizes <= memory.header.totalBytes);
      ++files;
    }
  }
  if (memory.error == fileTableOk) {
    require(memory.finished && files == memory.header.fileCount && folders == memory.header.folderCount);
    require(sizes == memory.header.totalBytes && dataEnd == memory.header.dataBytes);
    require(memory.header.tableBytes == size && source.at == size);
  }
  int error = -1;
  require(fileTableCheck(bytes, (uint32_t)size, &error, nullptr) == (memory.error == fileTableOk));
  require(error == memory.error);
  return 0;
}
