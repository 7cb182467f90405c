// The file table reader: a sound table read record by record, and every kind of
// damage refused with its own reason. Tables are encoded here field by field, apart
// from the host tool's writer, so that a fault shared by both cannot hide.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/file_table.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Appends the low `bytes` bytes of value, least significant first, and drops the rest. For
// example, put(out, 0x1234, 2) appends 0x34 then 0x12, and a value wider than its field silently
// loses its high bytes.
void put(Bytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back((unsigned char)(value >> (8 * i)));
}

// One record as the test wants it encoded. The defaults describe a stored, empty file whose offset
// and stored size encode fills in.
struct Rec {
  uint8_t kind = fileKindFile;
  uint8_t method = fileMethodStored;
  uint16_t attributes = 0;
  std::string path;
  uint64_t size = 0;
  int64_t offset = -1;  // -1: where the file before ended
  uint64_t stored = ~0ull;  // ~0: the size
  uint32_t crc = 0;
  // Added only to the declared record length, so a nonzero value makes that length disagree with
  // the fixed fields plus the path actually written.
  int recordBytesDelta = 0;
};

// A whole table. Each header field left at -1 is replaced by the value encode counts from the
// records.
struct Table {
  uint32_t magic = fileTableMagic;
  uint16_t version = fileTableVersion;
  uint16_t headerSize = fileTableHeaderBytes;
  int64_t fileCount = -1, folderCount = -1, totalBytes = -1, tableBytes = -1, dataBytes = -1;  // -1: as counted
  std::vector<Rec> records;
  // Raw bytes appended after the last record; the counted table length includes them.
  Bytes trailing;
  int cut = 0;  // bytes dropped at the end (tableBytes still as counted before)
};

// Writes every record into a separate body first, so that the header's table length can include
// it, then writes the header and appends the body. Only file records add to the file count, the
// total and the data sum.
Bytes encode(const Table& table) {
  Bytes body;
  uint64_t files = 0, folders = 0, total = 0, data = 0;
  for (const Rec& r : table.records) {
    // ~0 means the same as size, so a stored file of size 10 gets stored size 10.
    uint64_t stored = r.stored == ~0ull ? r.size : r.stored;
    // The declared length is fileTableRecordBytes plus the path length plus the test's delta. The
    // fixed fields below take 2+1+1+2+2+8+8+8+4 = 36 bytes before the path.
    put(body, fileTableRecordBytes + r.path.size() + r.recordBytesDelta, 2);
    body.push_back(r.kind);
    body.push_back(r.method);
    put(body, r.attributes, 2);
    put(body, r.path.size(), 2);
    put(body, r.size, 8);
    // A file left at -1 takes the running data sum, so the sound table's files land at 0, 10, 50
    // and 50. A folder left at -1 gets 0.
    put(body, r.offset >= 0 ? (uint64_t)r.offset : r.kind == fileKindFile ? data : 0, 8);
    // A folder writes stored size 0 unless a test set one, which lets the folder-stored case put
    // data on a folder. A file always writes its stored size.
    put(body, r.kind == fileKindFile || r.stored != ~0ull ? stored : 0, 8);
    put(body, r.crc, 4);
    body.insert(body.end(), r.path.begin(), r.path.end());
    if (r.kind == fileKindFolder) {
      ++folders;
    } else {
      ++files;
      total += r.size;
      // Data advances by the stored size, not the original size: app adds 40 though its size is
      // 100.
      data += stored;
    }
  }
  body.insert(body.end(), table.trailing.begin(), table.trailing.end());
  Bytes out;
  put(out, table.magic, 4);
  put(out, table.version, 2);
  put(out, table.headerSize, 2);
  put(out, table.fileCount >= 0 ? (uint64_t)table.fileCount : files, 4);
  put(out, table.folderCount >= 0 ? (uint64_t)table.folderCount : folders, 4);
  put(out, table.totalBytes >= 0 ? (uint64_t)table.totalBytes : total, 8);
  // The counted length covers the header and the whole body, trailing bytes included. It is
  // computed before the cut, so a cut table still claims its full length.
  put(out, table.tableBytes >= 0 ? (uint64_t)table.tableBytes : fileTableHeaderBytes + body.size(), 4);
  put(out, table.dataBytes >= 0 ? (uint64_t)table.dataBytes : data, 4);
  out.insert(out.end(), body.begin(), body.end());
  // Dropping bytes after encoding leaves a header that promises more than is given. cut must not
  // exceed out.size().
  out.resize(out.size() - table.cut);
  return out;
}

// The reference table is a folder and then four files, giving 4 files, 1 folder, a total of
// 10+100+0+5 = 115 and data of 10+40+0+9 = 59. Every damage case is measured against these
// numbers.
Table soundTable() {
  Table t;
  Rec folder;
  folder.kind = fileKindFolder;
  folder.path = "docs\\empty";
  Rec guide;
  guide.path = "docs\\guide.txt";
  guide.size = 10;
  guide.crc = 0x12345678;
  guide.attributes = fileAttributeReadOnly;
  Rec app;
  app.path = "bin\\\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.exe";
  app.size = 100;
  app.method = fileMethodLzhuf;
  app.stored = 40;
  Rec empty;
  empty.path = "empty.txt";
  Rec lzma;
  lzma.path = "\xE6\x96\x87\xE4\xBB\xB6\\data.bin";
  lzma.method = fileMethodLzma;
  lzma.size = 5;
  lzma.stored = 9;
  t.records = {folder, guide, app, empty, lzma};
  return t;
}

TEST(FileTableTest, ReadsASoundTableInOrder) {
  Bytes bytes = encode(soundTable());
  FileTableReader reader;
  FileTableRecord record;
  ASSERT_TRUE(fileTableOpenMemory(&reader, bytes.data(), (uint32_t)bytes.size()));
  EXPECT_EQ(reader.header.fileCount, 4u);
  EXPECT_EQ(reader.header.folderCount, 1u);
  EXPECT_EQ(reader.header.totalBytes, 115u);
  EXPECT_EQ(reader.header.dataBytes, 59u);
  const struct {
    uint8_t kind, method;
    const char* path;
    uint32_t size, offset, stored;
  } expected[] = {
      {fileKindFolder, 0, "docs\\empty", 0, 0, 0},
      {fileKindFile, 0, "docs\\guide.txt", 10, 0, 10},
      {fileKindFile, 1, "bin\\\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.exe", 100, 10, 40},
      {fileKindFile, 0, "empty.txt", 0, 50, 0},
      {fileKindFile, 2, "\xE6\x96\x87\xE4\xBB\xB6\\data.bin", 5, 50, 9},
  };
  // Records come back in encoded order, each with the offset and stored size that encode worked
  // out.
  for (const auto& e : expected) {
    ASSERT_TRUE(fileTableNext(&reader, &record)) << fileTableErrorText(reader.error);
    EXPECT_EQ(record.kind, e.kind);
    EXPECT_EQ(record.method, e.method);
    EXPECT_STREQ(record.path, e.path);
    // pathBytes is compared with strlen, so for the multi-byte paths the length counts bytes.
    EXPECT_EQ(record.pathBytes, strlen(e.path));
    EXPECT_EQ(record.size, e.size);
    EXPECT_EQ(record.dataOffset, e.offset);
    EXPECT_EQ(record.storedSize, e.stored);
  }
  // After the last counted record the reader returns false with no error and marks itself
  // finished. Further calls keep returning false rather than reading on.
  EXPECT_FALSE(fileTableNext(&reader, &record));
  EXPECT_EQ(reader.error, fileTableOk);
  EXPECT_TRUE(reader.finished);
  EXPECT_FALSE(fileTableNext(&reader, &record));  // stays at its end
  // The one-call check accepts the same bytes and takes null for both of its outputs.
  EXPECT_TRUE(fileTableCheck(bytes.data(), (uint32_t)bytes.size(), nullptr, nullptr));
}

// Each case damages one field of a fresh sound table and expects the reader to name that exact
// damage. Some cases pin a header sum so that the intended check is reached first. "file size"
// sets app's size to 0x80000000 but keeps totalBytes at 115, so the header's total still agrees
// and the record's own size check must fire. "data past end" claims 58 data bytes while lzma ends
// at 50+9 = 59, and "data long" claims 60 bytes, so the data ends short.
TEST(FileTableTest, RefusesEachDamageWithItsOwnReason) {
  const struct {
    const char* what;
    std::function<void(Table&)> damage;
    FileTableError error;
    // The path rule the reader reports; it is consulted only for fileTableBadPath cases.
    PathProblem pathProblem;
  } cases[] = {
      {"cut in the header", [](Table& t) { t.records.clear(), t.cut = 1; }, fileTableCutHeader, pathOk},
      {"magic", [](Table& t) { t.magic ^= 1; }, fileTableBadMagic, pathOk},
      {"version", [](Table& t) { t.version = 2; }, fileTableBadVersion, pathOk},
      {"header size", [](Table& t) { t.headerSize = 40; }, fileTableBadHeaderSize, pathOk},
      {"file count", [](Table& t) { t.fileCount = fileTableMaxRecords + 1; }, fileTableTooManyRecords, pathOk},
      {"both counts", [](Table& t) { t.fileCount = 0xFFFFFFF0, t.folderCount = 0x20; }, fileTableTooManyRecords, pathOk},
      {"total", [](Table& t) { t.totalBytes = 0x80000000; }, fileTableTotalTooLarge, pathOk},
      {"total far", [](Table& t) { t.totalBytes = 0x100000000 + 115; }, fileTableTotalTooLarge, pathOk},
      {"data", [](Table& t) { t.dataBytes = 0x80000000; }, fileTableTotalTooLarge, pathOk},
      {"table longer than given", [](Table& t) { t.tableBytes = 1000; }, fileTableSizeMismatch, pathOk},
      {"table below a header", [](Table& t) { t.tableBytes = 8; }, fileTableSizeMismatch, pathOk},
      {"cut in a record", [](Table& t) { t.cut = 3, t.tableBytes = 0; }, fileTableSizeMismatch, pathOk},
      {"record size", [](Table& t) { t.records[2].recordBytesDelta = 1; }, fileTableBadRecordSize, pathOk},
      {"kind", [](Table& t) { t.records[1].kind = 3; }, fileTableBadKind, pathOk},
      {"kind 0", [](Table& t) { t.records[0].kind = 0; }, fileTableBadKind, pathOk},
      {"method", [](Table& t) { t.records[1].method = 5; }, fileTableBadMethod, pathOk},
      {"folder method", [](Table& t) { t.records[0].method = 1; }, fileTableBadMethod, pathOk},
      {"attributes", [](Table& t) { t.records[1].attributes = 8; }, fileTableBadAttributes, pathOk},
      {"parent", [](Table& t) { t.records[1].path = "..\\evil.exe"; }, fileTableBadPath, pathDotComponent},
      {"absolute", [](Table& t) { t.records[1].path = "\\Windows\\evil.exe"; }, fileTableBadPath, pathEmptyComponent},
      {"drive", [](Table& t) { t.records[0].path = "C:"; }, fileTableBadPath, pathReservedChar},
      {"overlong", [](Table& t) { t.records[1].path = "a\xC0\xAF" "b"; }, fileTableBadPath, pathBadUtf8},
      {"control", [](Table& t) { t.records[1].path = "a\nb"; }, fileTableBadPath, pathControlChar},
      {"empty path", [](Table& t) { t.records[1].path = ""; }, fileTableBadPath, pathEmpty},
      {"long path", [](Table& t) { t.records[1].path = std::string(721, 'x'); }, fileTableBadPath, pathTooLong},
      {"longest length", [](Table& t) { t.records[1].path = std::string(65535 - 36, 'x'); }, fileTableBadPath, pathTooLong},
      {"241 units", [](Table& t) { t.records[1].path = std::string(241, 'x'); }, fileTableBadPath, pathTooLong},
      {"folder size", [](Table& t) { t.records[0].size = 1; }, fileTableFolderHasData, pathOk},
      {"folder crc", [](Table& t) { t.records[0].crc = 1; }, fileTableFolderHasData, pathOk},
      {"folder data", [](Table& t) { t.records[0].offset = 4; }, fileTableFolderHasData, pathOk},
      {"folder stored", [](Table& t) { t.records[0].stored = 4; }, fileTableFolderHasData, pathOk},
      {"file size", [](Table& t) { t.records[2].size = 0x80000000, t.totalBytes = 115; }, fileTableFileTooLarge, pathOk},
      {"file size far", [](Table& t) { t.records[2].size = 0x100000064, t.totalBytes = 115; }, fileTableFileTooLarge, pathOk},
      {"stored size", [](Table& t) { t.records[2].stored = 0x80000000, t.dataBytes = 59; }, fileTableFileTooLarge, pathOk},
      {"stored differs", [](Table& t) { t.records[1].stored = 9; }, fileTableStoredSizeMismatch, pathOk},
      {"gap", [](Table& t) { t.records[2].offset = 11; }, fileTableDataNotContiguous, pathOk},
      {"overlap", [](Table& t) { t.records[2].offset = 9; }, fileTableDataNotContiguous, pathOk},
      {"data past end", [](Table& t) { t.dataBytes = 58; }, fileTableDataOutside, pathOk},
      {"one file fewer counted", [](Table& t) { t.fileCount = 3; }, fileTableTrailingBytes, pathOk},
      {"one file more counted", [](Table& t) { t.fileCount = 5; }, fileTableCountMismatch, pathOk},
      {"one folder more counted", [](Table& t) { t.folderCount = 2; }, fileTableCountMismatch, pathOk},
      {"no folder counted", [](Table& t) { t.folderCount = 0; }, fileTableCountMismatch, pathOk},
      {"total short", [](Table& t) { t.totalBytes = 114; }, fileTableTotalMismatch, pathOk},
      {"total long", [](Table& t) { t.totalBytes = 116; }, fileTableTotalMismatch, pathOk},
      {"data long", [](Table& t) { t.dataBytes = 60; }, fileTableDataShort, pathOk},
      {"trailing", [](Table& t) { t.trailing = {0}; }, fileTableTrailingBytes, pathOk},
  };
  for (const auto& c : cases) {
    Table table = soundTable();
    c.damage(table);
    Bytes bytes = encode(table);
    // Starts at -1 so that a check which never sets the error cannot match any expected reason.
    int error = -1;
    EXPECT_FALSE(fileTableCheck(bytes.data(), (uint32_t)bytes.size(), &error, nullptr)) << c.what;
    EXPECT_EQ(error, c.error) << c.what << ": " << fileTableErrorText(error);
    // A bad path is read again record by record, to learn which path rule failed and to confirm
    // the reader stayed inside the record it was given.
    if (c.error == fileTableBadPath) {
      // The record is followed by a guard: a path is never read past its room.
      struct {
        FileTableRecord record;
        // 65536 bytes exceed any path the two-byte length field can declare, so an overrun by a
        // whole declared path lands inside the guard.
        unsigned char guard[65536];
      } guarded;
      memset(guarded.guard, 0xA5, sizeof guarded.guard);
      FileTableReader reader;
      fileTableOpenMemory(&reader, bytes.data(), (uint32_t)bytes.size());
      // Reads until the first refusal; reader.pathProblem then holds the rule that the bad path
      // broke.
      while (fileTableNext(&reader, &guarded.record)) {
      }
      EXPECT_EQ(reader.pathProblem, c.pathProblem) << c.what;
      // ASSERT ends the test at the first changed byte, so a single overrun does not log thousands
      // of failures.
      for (unsigned char b : guarded.guard) ASSERT_EQ(b, 0xA5) << c.what << ": written past the record";
    }
  }
  // Every reason has a text of its own.
  for (int a = 0; a < fileTableErrorCount; ++a)
    for (int b = a + 1; b < fileTableErrorCount; ++b) EXPECT_STRNE(fileTableErrorText(a), fileTableErrorText(b));
}

// The sound table with a solid group of three files after it (one empty), then a
// stored file: the group's one entry is 12 bytes.
Table solidTable() {
  // Records 5 to 7 form the group and record 8 follows it. All keep offset -1, so the group starts
  // at the data sum of 59.
  Table t = soundTable();
  const char* paths[] = {"g\\a.txt", "g\\b.txt", "g\\c.txt"};
  const uint64_t sizes[] = {3, 4, 0};
  for (int i = 0; i < 3; ++i) {
    Rec r;
    r.path = paths[i];
    r.size = sizes[i];
    // Only the group's first record carries data, 12 stored bytes for the whole group. The others
    // store 0 and so share the group's offset.
    r.method = i == 0 ? fileMethodSolidStart : fileMethodSolidNext;
    r.stored = i == 0 ? 12 : 0;
    t.records.push_back(r);
  }
  Rec after;
  after.path = "after.txt";
  after.size = 2;
  t.records.push_back(after);
  return t;
}

// The group start sits at 59 with 12 bytes, which brings data to 71. b and c store nothing and
// also sit at 71, and after.txt stores 2 bytes at 71, for 73 in all. groupOffset sums the sizes
// before a record within its group: 0 for a, 3 for b, 3+4 = 7 for c.
TEST(FileTableTest, ReadsSolidGroupsWithEachFilesPlaceInTheGroup) {
  Bytes bytes = encode(solidTable());
  FileTableReader reader;
  FileTableRecord record;
  ASSERT_TRUE(fileTableOpenMemory(&reader, bytes.data(), (uint32_t)bytes.size()));
  const struct {
    uint8_t method;
    uint32_t offset, stored, groupOffset;
  } expected[] = {{0, 0, 0, 0},  // the folder
                  {0, 0, 10, 0}, {1, 10, 40, 0}, {0, 50, 0, 0}, {2, 50, 9, 0},
                  {3, 59, 12, 0}, {4, 71, 0, 3}, {4, 71, 0, 7}, {0, 71, 2, 0}};
  for (const auto& e : expected) {
    ASSERT_TRUE(fileTableNext(&reader, &record)) << fileTableErrorText(reader.error);
    EXPECT_EQ(record.method, e.method) << record.path;
    EXPECT_EQ(record.dataOffset, e.offset) << record.path;
    EXPECT_EQ(record.storedSize, e.stored) << record.path;
    EXPECT_EQ(record.groupOffset, e.groupOffset) << record.path;
  }
  EXPECT_FALSE(fileTableNext(&reader, &record));
  EXPECT_EQ(reader.error, fileTableOk);
  EXPECT_EQ(reader.header.dataBytes, 73u);

  // A second group right after the first starts counting again.
  Table two = solidTable();
  // Record 7, the empty c.txt, now opens a second group of 5 stored bytes. A new member d.txt is
  // inserted after it, before after.txt, giving 10 records.
  two.records[7].method = fileMethodSolidStart;
  two.records[7].stored = 5;
  two.records.insert(two.records.begin() + 8, Rec{});
  two.records[8].path = "g\\d.txt";
  two.records[8].size = 6;
  two.records[8].method = fileMethodSolidNext;
  two.records[8].stored = 0;
  bytes = encode(two);
  ASSERT_TRUE(fileTableOpenMemory(&reader, bytes.data(), (uint32_t)bytes.size()));
  // Ten slots match the ten records this table holds.
  uint32_t groupOffsets[10] = {}, n = 0;
  while (fileTableNext(&reader, &record)) groupOffsets[n++] = record.groupOffset;
  EXPECT_EQ(reader.error, fileTableOk);
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(groupOffsets[7], 0u);
  EXPECT_EQ(groupOffsets[8], 0u);  // the second group's start was empty
}

// Each case breaks the grouping of the solid table, where records 5 to 7 form the group and record
// 4 is the lzma file before it. A next member is refused when nothing before it started a group,
// including when a folder comes between. "group past the data" claims 70 data bytes while the
// group ends at 59+12 = 71.
TEST(FileTableTest, RefusesBrokenSolidGroups) {
  const struct {
    const char* what;
    std::function<void(Table&)> damage;
    FileTableError error;
  } cases[] = {
      {"next first in the table", [](Table& t) { t.records[0].kind = fileKindFile, t.records[0].method = fileMethodSolidNext, t.records[0].stored = 0, t.records[0].path = "x"; }, fileTableSolidWithoutStart},
      {"next after an lzma file", [](Table& t) { t.records[5].method = fileMethodSolidNext, t.records[5].stored = 0; }, fileTableSolidWithoutStart},
      {"next after a stored file", [](Table& t) { t.records[4].method = fileMethodSolidNext, t.records[4].stored = 0; }, fileTableSolidWithoutStart},
      {"folder inside a group", [](Table& t) { Rec f; f.kind = fileKindFolder; f.path = "g"; t.records.insert(t.records.begin() + 6, f); }, fileTableSolidWithoutStart},
      {"next with data", [](Table& t) { t.records[6].stored = 1; }, fileTableSolidNextHasData},
      {"start without data", [](Table& t) { t.records[5].stored = 0; }, fileTableSolidStartEmpty},
      {"next at the wrong offset", [](Table& t) { t.records[6].offset = 59; }, fileTableDataNotContiguous},
      {"group past the data", [](Table& t) { t.dataBytes = 70; }, fileTableDataOutside},
      {"method after next", [](Table& t) { t.records[7].method = 5; }, fileTableBadMethod},
  };
  for (const auto& c : cases) {
    Table table = solidTable();
    c.damage(table);
    Bytes bytes = encode(table);
    int error = -1;
    EXPECT_FALSE(fileTableCheck(bytes.data(), (uint32_t)bytes.size(), &error, nullptr)) << c.what;
    EXPECT_EQ(error, c.error) << c.what << ": " << fileTableErrorText(error);
  }
}

// Every shorter prefix of the sound table must be refused, and every single-byte change must be
// judged without reading outside the given bytes.
TEST(FileTableTest, EveryCutAndEveryFlippedByteStaysInBounds) {
  Bytes sound = encode(soundTable());
  for (size_t length = 0; length < sound.size(); ++length) {
    // Copied into a buffer of exactly length bytes, so reading one byte further leaves the
    // allocation.
    Bytes cut(sound.begin(), sound.begin() + length);  // exactly the bytes given
    // A zero length passes nullptr, so an empty table must be refused without touching the
    // pointer.
    EXPECT_FALSE(fileTableCheck(cut.empty() ? nullptr : cut.data(), (uint32_t)length, nullptr, nullptr)) << length;
  }
  for (size_t at = 0; at < sound.size(); ++at) {
    Bytes flipped = sound;
    flipped[at] ^= 0x80;
    // The result is not checked, since a flip may still leave a table the reader accepts; the call
    // only has to return.
    fileTableCheck(flipped.data(), (uint32_t)flipped.size(), nullptr, nullptr);
  }
}

// A source that hands out the table in the pieces the reader asks for and fails
// when asked past its end, as a file read would.
struct PieceSource {
  // Not owned; the vector must outlive the source.
  const Bytes* bytes;
  size_t at = 0;
  // The largest single request seen, compared with the record size after reading.
  uint32_t largest = 0;
  // Returns 1 after copying exactly count bytes, or 0 without copying when fewer than count
  // remain; a request is never served in part.
  static int read(void* context, unsigned char* buffer, uint32_t count) {
    PieceSource* self = (PieceSource*)context;
    // at never passes the size, so the subtraction cannot wrap.
    if (count > self->bytes->size() - self->at) return 0;
    memcpy(buffer, self->bytes->data() + self->at, count);
    self->at += count;
    if (count > self->largest) self->largest = count;
    return 1;
  }
};

// Reading through a callback must give the same five records and consume exactly the table's
// bytes. It must never ask for more than fileTableRecordBytes at once, even though each record
// with its path is longer than that.
TEST(FileTableTest, ReadsFromASourceInPiecesOfOneRecord) {
  Bytes bytes = encode(soundTable());
  PieceSource source{&bytes};
  FileTableReader reader;
  FileTableRecord record;
  ASSERT_TRUE(fileTableOpen(&reader, PieceSource::read, &source));
  int records = 0;
  while (fileTableNext(&reader, &record)) ++records;
  EXPECT_EQ(reader.error, fileTableOk);
  EXPECT_EQ(records, 5);
  EXPECT_EQ(source.at, bytes.size());
  EXPECT_LE(source.largest, fileTableRecordBytes);

  // A source that ends early is a read failure, not a short table.
  Bytes shortened(bytes.begin(), bytes.end() - 2);
  // The header is whole, so opening still succeeds; the 2 dropped bytes are met only while the
  // last record is read.
  PieceSource shortSource{&shortened};
  ASSERT_TRUE(fileTableOpen(&reader, PieceSource::read, &shortSource));
  while (fileTableNext(&reader, &record)) {
  }
  // Through a source, running out of bytes is reported as a failed read rather than as a size
  // mismatch.
  EXPECT_EQ(reader.error, fileTableReadFailed);
}

}  // namespace

namespace {

// The fuzz target's seeds (fuzz/make_file_table_seeds.py): each good one is sound,
// each bad one is refused for the reason its name gives.
TEST(FileTableTest, FuzzSeedsAreJudgedAsTheirNamesSay) {
#ifdef _WIN32
  // On Windows builds the corpus is not read and the test is skipped.
  GTEST_SKIP() << "the corpus is read on the host";
#else
  // Each bad seed is named after the reason it must be refused with; each good- seed must be
  // accepted.
  const struct {
    const char* name;
    FileTableError error;
  } seeds[] = {
      {"good-sound", fileTableOk},
      {"good-empty", fileTableOk},
      {"good-folders-only", fileTableOk},
      {"good-longest-path", fileTableOk},
      {"good-solid", fileTableOk},
      {"bad-solid-without-start", fileTableSolidWithoutStart},
      {"bad-solid-folder-inside", fileTableSolidWithoutStart},
      {"bad-solid-next-has-data", fileTableSolidNextHasData},
      {"bad-solid-start-empty", fileTableSolidStartEmpty},
      {"bad-cut-header", fileTableCutHeader},
      {"bad-magic", fileTableBadMagic},
      {"bad-version", fileTableBadVersion},
      {"bad-header-size", fileTableBadHeaderSize},
      {"bad-too-many-records", fileTableTooManyRecords},
      {"bad-total-too-large", fileTableTotalTooLarge},
      {"bad-size-mismatch", fileTableSizeMismatch},
      {"bad-record-size", fileTableBadRecordSize},
      {"bad-kind", fileTableBadKind},
      {"bad-method", fileTableBadMethod},
      {"bad-attributes", fileTableBadAttributes},
      {"bad-path-parent", fileTableBadPath},
      {"bad-path-drive", fileTableBadPath},
      {"bad-path-overlong-utf8", fileTableBadPath},
      {"bad-path-surrogate", fileTableBadPath},
      {"bad-path-241-units", fileTableBadPath},
      {"bad-folder-has-data", fileTableFolderHasData},
      {"bad-file-too-large", fileTableFileTooLarge},
      {"bad-stored-size-mismatch", fileTableStoredSizeMismatch},
      {"bad-data-not-contiguous", fileTableDataNotContiguous},
      {"bad-data-outside", fileTableDataOutside},
      {"bad-count-mismatch", fileTableCountMismatch},
      {"bad-total-mismatch", fileTableTotalMismatch},
      {"bad-data-short", fileTableDataShort},
      {"bad-trailing-bytes", fileTableTrailingBytes},
  };
  for (const auto& seed : seeds) {
    // SETUP_SOURCE_DIR names the source tree at build time; the seeds sit under
    // fuzz/corpus/file_table with the .ftb extension.
    std::string path = std::string(SETUP_SOURCE_DIR) + "/fuzz/corpus/file_table/" + seed.name + ".ftb";
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_TRUE(file) << path;
    // Reads up to 64 KiB and shrinks the buffer to what fread returned, so bytes.size() is the
    // seed's length.
    Bytes bytes(1 << 16);
    size_t length = fread(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    bytes.resize(length);
    int error = -1;
    // The check must return true exactly for good seeds. The comparison below also requires it to
    // report fileTableOk for them, not leave the error at -1.
    EXPECT_EQ(fileTableCheck(bytes.data(), (uint32_t)bytes.size(), &error, nullptr), seed.error == fileTableOk)
        << seed.name;
    EXPECT_EQ(error, seed.error) << seed.name << ": " << fileTableErrorText(error);
  }
#endif
}

}  // namespace
