// The file table: the format extension for products beyond the directory's limits
// (more files than its records hold, files in sub-folders, long or non-ASCII
// names). `mksetup build` uses it only for such products; the others are built and
// installed exactly as before, without it.
//
// The table is the content of ONE archive entry (stored or compressed like any
// entry); the files' bytes lie one after another in a data stream of their own
// (another entry), at the offsets the table gives. The installer is to check the
// whole table (a first walk to its end) before it creates anything, then walk it
// again to install: a record is only known sound once the table's end agrees. The reader holds one record at a time, so a table of any length is
// read in fixed memory (sizeof(FileTableReader)).
//
// Table layout (all integers little-endian):
//
//   offset 0
//   +--------+----------+----------+-----+----------+
//   | header | record 0 | record 1 | ... | record n-1 |     n = files + folders
//   +--------+----------+----------+-----+----------+
//
// Header (32 bytes):
//
//    0  magic        0x4C425446 ("FTBL")
//    4  version      1
//    6  headerSize   32
//    8  fileCount    file records
//   12  folderCount  folder records
//   16  totalBytes   the sum of all files' sizes once extracted (64-bit)
//   24  tableBytes   the whole table, header included; nothing may follow it
//   28  dataBytes    the data stream's length: the sum of the files' stored sizes
//
// One record (36 bytes, then the path):
//
//    0  recordBytes  36 + pathBytes
//    2  kind         1 file, 2 folder
//    3  method       file: 0 stored, 1 LZSS with adaptive Huffman (the codec's
//                    block stream), 2 LZMA (codec/lzma_entry.h): an entry's kinds;
//                    3 begins a solid group, 4 continues it (below);
//                    folder: 0
//    4  attributes   bit 0 read-only, bit 1 hidden, bit 2 system; others 0
//    6  pathBytes    UTF-8 bytes of the path (no terminator), 1..720
//    8  size         bytes once extracted (64-bit, at most fileTableMaxBytes)
//   16  dataOffset   where its bytes begin in the data stream (64-bit)
//   24  storedSize   its bytes in the data stream (64-bit); a stored file's equals size
//   32  crc          CRC-32 of the extracted bytes (codec/crc32.h); a folder's is 0
//   36  path         relative to the installation folder, '\' between components,
//                    valid as archive/path_text.h says (at most 240 UTF-16 units)
//
// Files' data is contiguous and in table order: the first file's dataOffset is 0 and
// each next one begins where the one before ends, and the last ends at dataBytes. So
// the reader checks every span with one running sum, and a data stream cut or padded
// anywhere is refused. A folder record (size, offset, stored size and CRC all 0)
// names a folder to create even when it stays empty; the installer records every
// folder it makes (named here or implied by a file's path) so that the uninstaller
// can remove each one that it finds empty.
//
// A solid group packs a run of small files as ONE LZMA entry, so that they share
// one dictionary. Its first file (method 3) carries the whole group's data as its
// storedSize: one entry in the codec/lzma_entry.h format whose expansion is the
// group's files' bytes back to back, this file's first. Each next file of the group
// (method 4) has storedSize 0 and dataOffset where the group's data ends, so the
// contiguity rule above is unchanged. A method-4 record directly follows a method-3
// or method-4 file record: groups are runs of consecutive file records, never split
// by a folder record. The reader gives each grouped file groupOffset, where its
// bytes begin in the group's expansion. The entry's expanded size must equal the
// sum of the group's sizes; the reader cannot see that (it never reads the data),
// so whoever expands the group checks it.
//
// Totals (files' sizes and the data stream) are at most fileTableMaxBytes, the
// installer's 2 GiB limit, so every size also fits a signed 32-bit count.
//
// Functions return 1 for success and 0 for failure; a failing reader keeps its
// error (FileTableReader::error) and fails every later call until opened again.
#pragma once

#include <cstdint>

#include "archive/path_text.h"

const uint32_t fileTableMagic = 0x4C425446;
const uint16_t fileTableVersion = 1;
const uint32_t fileTableHeaderBytes = 32;
const uint32_t fileTableRecordBytes = 36;  // before the path
const uint64_t fileTableMaxBytes = 0x7FFFFFFF;
// The most records a table may hold: far beyond any product, and it keeps counts
// and their sums away from overflow.
const uint32_t fileTableMaxRecords = 1000000;

const uint8_t fileKindFile = 1;
const uint8_t fileKindFolder = 2;

const uint8_t fileMethodStored = 0;
const uint8_t fileMethodLzhuf = 1;
const uint8_t fileMethodLzma = 2;
const uint8_t fileMethodSolidStart = 3;
const uint8_t fileMethodSolidNext = 4;

const uint16_t fileAttributeReadOnly = 1;
const uint16_t fileAttributeHidden = 2;
const uint16_t fileAttributeSystem = 4;
const uint16_t fileAttributesKnown = 7;

// Why a table was refused (fileTableErrorText gives a sentence for each).
enum FileTableError {
  fileTableOk = 0,
  fileTableReadFailed,        // the source could not give the bytes asked for
  fileTableCutHeader,         // shorter than a header
  fileTableBadMagic,
  fileTableBadVersion,
  fileTableBadHeaderSize,
  fileTableTooManyRecords,    // the counts exceed fileTableMaxRecords
  fileTableTotalTooLarge,     // totalBytes or dataBytes above the 2 GiB limit
  fileTableSizeMismatch,      // tableBytes differs from the bytes given
  fileTableCutRecord,         // a record runs past tableBytes
  fileTableBadRecordSize,     // recordBytes is not 36 + pathBytes
  fileTableBadKind,
  fileTableBadMethod,
  fileTableBadAttributes,
  fileTableBadPath,           // FileTableReader::pathProblem says why
  fileTableFolderHasData,     // a folder record with a size, offset, stored size or CRC
  fileTableFileTooLarge,      // a file's size or stored size above the limit
  fileTableStoredSizeMismatch,// a stored file whose stored size differs from its size
  fileTableDataNotContiguous, // dataOffset is not where the file before ended
  fileTableDataOutside,       // a file's data ends past dataBytes
  fileTableCountMismatch,     // more or fewer records of a kind than the header says
  fileTableTotalMismatch,     // the sizes do not add up to totalBytes
  fileTableDataShort,         // the files' data ends before dataBytes
  fileTableTrailingBytes,     // bytes after the last record the counts allow
  fileTableSolidWithoutStart, // a method-4 file that does not follow a file of a solid group
  fileTableSolidNextHasData,  // a method-4 file with a stored size of its own
  fileTableSolidStartEmpty,   // a method-3 file with no data for its group's entry
  fileTableErrorCount
};

const char* fileTableErrorText(int error);

// Where the reader gets the table: count bytes at the next position, in order.
// Returns 1 when all of them were read.
typedef int (*FileTableSource)(void* context, unsigned char* buffer, uint32_t count);

struct FileTableHeader {
  uint32_t fileCount;
  uint32_t folderCount;
  uint64_t totalBytes;
  uint32_t tableBytes;
  uint32_t dataBytes;
};

struct FileTableRecord {
  uint8_t kind;
  uint8_t method;
  uint16_t attributes;
  uint32_t size;        // within fileTableMaxBytes, so 32 bits hold it
  uint32_t dataOffset;
  uint32_t storedSize;
  uint32_t crc;
  uint32_t groupOffset; // methods 3 and 4: where its bytes begin in the group's expansion; else 0
  uint32_t pathBytes;
  char path[pathMaxBytes + 1];  // NUL-terminated UTF-8
};

struct FileTableReader {
  FileTableSource source;
  void* context;
  const unsigned char* memory;  // for fileTableOpenMemory
  uint32_t memoryBytes;
  uint32_t memoryPosition;
  FileTableHeader header;
  uint32_t position;            // bytes of the table consumed
  uint32_t filesSeen;
  uint32_t foldersSeen;
  uint64_t sizesSeen;
  uint64_t dataEnd;             // where the next file's data must begin
  int inGroup;                  // the record before was a file of a solid group
  uint64_t groupBytes;          // the sizes of the current group's files so far
  int finished;
  int error;                    // FileTableError
  PathProblem pathProblem;      // with fileTableBadPath
};

// Reads and checks the header from source. 0 on failure (reader->error says why).
int fileTableOpen(FileTableReader* reader, FileTableSource source, void* context);
// The same over a table of length bytes in memory; the length must be tableBytes.
int fileTableOpenMemory(FileTableReader* reader, const void* bytes, uint32_t length);

// The next record into *record. 1: a record was read and is valid so far. 0: either
// the table ended and every total agrees (reader->error == fileTableOk, and
// reader->finished is 1), or it is damaged (reader->error says how).
int fileTableNext(FileTableReader* reader, FileTableRecord* record);

// Walks a table in memory to its end: 1 when it is whole and sound. *error (may be
// null) gets the reason otherwise; *header (may be null) the header.
int fileTableCheck(const void* bytes, uint32_t length, int* error, FileTableHeader* header);
