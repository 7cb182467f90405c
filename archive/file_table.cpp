/*
 * Reads and checks a file table record by record from a byte source, either a caller's callback or
 * a block in memory, keeping only running counts and sums so that memory use stays fixed. openFrom
 * reads and checks the header, then fileTableNext takes each record through take, which never
 * reads past tableBytes. Each record is checked on its own and against the running file and folder
 * counts, size sum and data end. When the bytes or the counts run out, finish compares those sums
 * with the header. Any failure is stored through fail, after which fileTableNext returns 0 at
 * once; fileTableCheck chains fileTableOpenMemory and a full walk.
 */
#include "archive/file_table.h"

namespace {

// Little-endian: the first byte is the low one, so the bytes 0x20 0x00 give 32.
uint16_t read16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t read32(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
// The low four bytes come first, as in the header and records.
uint64_t read64(const unsigned char* p) { return (uint64_t)read32(p) | ((uint64_t)read32(p + 4) << 32); }

// Returns 0 so that callers can write return fail(...) in one line.
int fail(FileTableReader* reader, FileTableError error) {
  reader->error = error;
  return 0;
}

// Refuses a read the block cannot fully give rather than returning part of it. For example, with
// memoryBytes 40 and memoryPosition 32, a count of 36 is above the 8 left and fails. The
// subtraction cannot wrap because memoryPosition only grows by counts that passed this check.
int memorySource(void* context, unsigned char* buffer, uint32_t count) {
  FileTableReader* reader = (FileTableReader*)context;
  if (count > reader->memoryBytes - reader->memoryPosition) return 0;
  for (uint32_t i = 0; i < count; ++i) buffer[i] = reader->memory[reader->memoryPosition + i];
  reader->memoryPosition += count;
  return 1;
}

// Takes count bytes of the table, never past tableBytes.
int take(FileTableReader* reader, unsigned char* buffer, uint32_t count, FileTableError cut) {
  // position never exceeds tableBytes: every advance passes this check, and openFrom refuses a
  // tableBytes below the header size already consumed. So the subtraction cannot wrap.
  if (count > reader->header.tableBytes - reader->position) return fail(reader, cut);
  // A failing source is reported apart from a table cut short by its own length field.
  if (!reader->source(reader->context, buffer, count)) return fail(reader, fileTableReadFailed);
  reader->position += count;
  return 1;
}

// What the header says once the table is walked: the counts and sums agree.
int finish(FileTableReader* reader) {
  const FileTableHeader& header = reader->header;
  // First: a record beyond the counts is the plainest reason, before the sums it spoils.
  if (reader->position != header.tableBytes) return fail(reader, fileTableTrailingBytes);
  if (reader->filesSeen != header.fileCount || reader->foldersSeen != header.folderCount)
    return fail(reader, fileTableCountMismatch);
  if (reader->sizesSeen != header.totalBytes) return fail(reader, fileTableTotalMismatch);
  if (reader->dataEnd != header.dataBytes) return fail(reader, fileTableDataShort);
  // Returns 0 with error still fileTableOk. Callers tell a sound end from damage by error and
  // finished.
  reader->finished = 1;
  return 0;
}

}  // namespace

const char* fileTableErrorText(int error) {
  static const char* const texts[fileTableErrorCount] = {
      "the file table is sound",
      "the file table could not be read",
      "the file table is shorter than its header",
      "the file table has no valid magic",
      "the file table has a version this program does not know",
      "the file table's header size is wrong",
      "the file table counts more records than allowed",
      "the file table's total size is above the 2 GiB limit",
      "the file table's length differs from the length its header gives",
      "a record of the file table runs past its end",
      "a record's length does not match its path",
      "a record is neither a file nor a folder",
      "a file's compression method is unknown",
      "a record has unknown attributes",
      "a record's path is not a valid relative path",
      "a folder record has a size, data or a CRC",
      "a file is larger than the 2 GiB limit",
      "a stored file's stored size differs from its size",
      "a file's data does not begin where the previous file's ended",
      "a file's data runs past the end of the data",
      "the file table holds more or fewer records than its header counts",
      "the files' sizes do not add up to the total the header gives",
      "the files' data ends before the end of the data",
      "the file table has bytes after its last record",
      "a file continues a solid group that no file began",
      "a file that continues a solid group has data of its own",
      "a file that begins a solid group has no data",
  };
  // Guards the array index against values that are not FileTableError values.
  if (error < 0 || error >= fileTableErrorCount) return "unknown file table error";
  return texts[error];
}

namespace {

// Opens over source, keeping the memory fields that fileTableOpenMemory set.
int openFrom(FileTableReader* reader, FileTableSource source, void* context) {
  // The reset below clears every field, and memorySource, with the reader as its context, still
  // needs the block that fileTableOpenMemory stored.
  const unsigned char* memory = reader->memory;
  uint32_t memoryBytes = reader->memoryBytes;
  *reader = FileTableReader();
  reader->memory = memory;
  reader->memoryBytes = memoryBytes;
  reader->source = source;
  reader->context = context;
  // Lets take bound the header read before the real tableBytes is known.
  reader->header.tableBytes = fileTableHeaderBytes;  // bounds the header read
  unsigned char bytes[fileTableHeaderBytes];
  if (!take(reader, bytes, fileTableHeaderBytes, fileTableCutHeader)) {
    // A source that cannot give the header's bytes means the table is shorter than a header, which
    // is the more telling error.
    if (reader->error == fileTableReadFailed) reader->error = fileTableCutHeader;
    return 0;
  }
  if (read32(bytes) != fileTableMagic) return fail(reader, fileTableBadMagic);
  if (read16(bytes + 4) != fileTableVersion) return fail(reader, fileTableBadVersion);
  if (read16(bytes + 6) != fileTableHeaderBytes) return fail(reader, fileTableBadHeaderSize);
  FileTableHeader& header = reader->header;
  header.fileCount = read32(bytes + 8);
  header.folderCount = read32(bytes + 12);
  header.totalBytes = read64(bytes + 16);
  header.tableBytes = read32(bytes + 24);
  header.dataBytes = read32(bytes + 28);
  // The sum is tested by subtraction so that it cannot overflow. With fileCount 1000000 and
  // folderCount 1, 1 is above the 0 left, so the table is refused.
  if (header.fileCount > fileTableMaxRecords || header.folderCount > fileTableMaxRecords - header.fileCount)
    return fail(reader, fileTableTooManyRecords);
  if (header.totalBytes > fileTableMaxBytes || header.dataBytes > fileTableMaxBytes)
    return fail(reader, fileTableTotalTooLarge);
  // Keeps the 32 header bytes already consumed within tableBytes, which take's subtraction relies
  // on.
  if (header.tableBytes < fileTableHeaderBytes) return fail(reader, fileTableSizeMismatch);
  return 1;
}

}  // namespace

int fileTableOpen(FileTableReader* reader, FileTableSource source, void* context) {
  // Clears the memory fields so that openFrom carries none over from an earlier memory open.
  reader->memory = nullptr;
  reader->memoryBytes = 0;
  return openFrom(reader, source, context);
}

int fileTableOpenMemory(FileTableReader* reader, const void* bytes, uint32_t length) {
  reader->memory = (const unsigned char*)bytes;
  // A null block counts as empty, so the header read fails as a cut header instead of reading
  // through null.
  reader->memoryBytes = bytes ? length : 0;
  if (!openFrom(reader, memorySource, reader)) return 0;
  // A table in memory must fill exactly the bytes given; trailing or missing bytes are refused
  // here.
  if (reader->header.tableBytes != length) return fail(reader, fileTableSizeMismatch);
  return 1;
}

int fileTableNext(FileTableReader* reader, FileTableRecord* record) {
  // The error is sticky: a damaged or finished reader stays stopped until it is opened again.
  if (reader->error != fileTableOk || reader->finished) return 0;
  // The walk ends when either the bytes or the counts are used up, and finish then says which one
  // disagrees. For example, counts reached with bytes left gives fileTableTrailingBytes.
  if (reader->position == reader->header.tableBytes ||
      reader->filesSeen + reader->foldersSeen == reader->header.fileCount + reader->header.folderCount)
    return finish(reader);
  unsigned char bytes[fileTableRecordBytes];
  if (!take(reader, bytes, fileTableRecordBytes, fileTableCutRecord)) return 0;
  uint32_t recordBytes = read16(bytes);
  uint32_t pathBytes = read16(bytes + 6);
  // recordBytes covers the fixed part too: a path of 10 bytes needs 46.
  if (recordBytes != fileTableRecordBytes + pathBytes) return fail(reader, fileTableBadRecordSize);
  record->kind = bytes[2];
  record->method = bytes[3];
  record->attributes = read16(bytes + 4);
  // The full 64-bit values are read so that the limit checks below see any high bits.
  uint64_t size = read64(bytes + 8), offset = read64(bytes + 16), stored = read64(bytes + 24);
  record->crc = read32(bytes + 32);
  if (record->kind != fileKindFile && record->kind != fileKindFolder) return fail(reader, fileTableBadKind);
  if (record->attributes & ~fileAttributesKnown) return fail(reader, fileTableBadAttributes);
  // Checked before the path is read so that record->path, which holds pathMaxBytes plus a
  // terminator, cannot be overrun. pathProblem is set here because pathCheck is not reached.
  if (pathBytes == 0 || pathBytes > pathMaxBytes) {
    reader->pathProblem = pathBytes == 0 ? pathEmpty : pathTooLong;
    return fail(reader, fileTableBadPath);
  }
  if (!take(reader, (unsigned char*)record->path, pathBytes, fileTableCutRecord)) return 0;
  record->path[pathBytes] = 0;
  record->pathBytes = pathBytes;
  reader->pathProblem = pathCheck(record->path, pathBytes);
  if (reader->pathProblem != pathOk) return fail(reader, fileTableBadPath);

  // Clearing inGroup makes a method-4 file right after a folder fail, so that groups never span a
  // folder record.
  if (record->kind == fileKindFolder) {
    if (record->method != fileMethodStored) return fail(reader, fileTableBadMethod);
    if (size || offset || stored || record->crc) return fail(reader, fileTableFolderHasData);
    // Checked before counting so that one folder too many fails at its own record.
    if (reader->foldersSeen == reader->header.folderCount) return fail(reader, fileTableCountMismatch);
    ++reader->foldersSeen;
    reader->inGroup = 0;
    record->groupOffset = 0;
    record->size = record->dataOffset = record->storedSize = 0;
    return 1;
  }
  if (record->method > fileMethodSolidNext) return fail(reader, fileTableBadMethod);
  if (size > fileTableMaxBytes || stored > fileTableMaxBytes) return fail(reader, fileTableFileTooLarge);
  if (record->method == fileMethodStored && stored != size) return fail(reader, fileTableStoredSizeMismatch);
  if (record->method == fileMethodSolidNext) {
    if (!reader->inGroup) return fail(reader, fileTableSolidWithoutStart);
    if (stored) return fail(reader, fileTableSolidNextHasData);
  }
  if (record->method == fileMethodSolidStart && stored == 0) return fail(reader, fileTableSolidStartEmpty);
  // Each file's data starts at the running data end. If the first file has offset 0 and stored
  // size 100, the next must have offset 100.
  if (offset != reader->dataEnd) return fail(reader, fileTableDataNotContiguous);
  // dataEnd never exceeds dataBytes, because this check guards every addition, so the subtraction
  // cannot wrap.
  if (stored > reader->header.dataBytes - reader->dataEnd) return fail(reader, fileTableDataOutside);
  if (reader->filesSeen == reader->header.fileCount) return fail(reader, fileTableCountMismatch);
  if (size > reader->header.totalBytes - reader->sizesSeen) return fail(reader, fileTableTotalMismatch);
  ++reader->filesSeen;
  // Trace for sizes 10 (method 3), 5 (method 4), then a method-1 file. The group resets to 0, the
  // first gets groupOffset 0 and groupBytes becomes 10. The second gets groupOffset 10 and
  // groupBytes becomes 15. The third leaves the group with groupOffset 0 and groupBytes 0.
  if (record->method == fileMethodSolidStart) reader->groupBytes = 0;
  record->groupOffset = record->method >= fileMethodSolidStart ? (uint32_t)reader->groupBytes : 0;
  reader->inGroup = record->method >= fileMethodSolidStart;
  reader->groupBytes = reader->inGroup ? reader->groupBytes + size : 0;
  reader->sizesSeen += size;
  reader->dataEnd += stored;
  record->size = (uint32_t)size;
  record->dataOffset = (uint32_t)offset;
  record->storedSize = (uint32_t)stored;
  return 1;
}

// The loop body is empty: record is only scratch for the walk, and the result rests on the
// reader's final error and finished flag.
int fileTableCheck(const void* bytes, uint32_t length, int* error, FileTableHeader* header) {
  FileTableReader reader;
  FileTableRecord record;
  if (fileTableOpenMemory(&reader, bytes, length))
    while (fileTableNext(&reader, &record)) {
    }
  if (error) *error = reader.error;
  if (header) *header = reader.header;
  return reader.error == fileTableOk && reader.finished;
}
