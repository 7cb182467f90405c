// The host side of the file table: what the writer puts down, the portable reader
// reads back in order, in fixed memory; and the names Windows would take for one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/file_table.h"
#include "tools/mksetup/builder/file_table_writer.h"

namespace {

using mksetup::FileTableWriter;

// File k of a generated product: 11 folders, then its name. Folder names mix
// scripts; every 997th path is padded to the longest allowed, 240 UTF-16 units.
std::string generatedPath(uint32_t k) {
  static const char* const stems[] = {"lib", "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5",
                                      "\xCE\xB4\xCE\xB5\xCE\xB4\xCE\xBF\xCE\xBC\xCE\xAD\xCE\xBD\xCE\xB1",
                                      "\xE6\x95\xB0\xE6\x8D\xAE", "r\xC3\xA9sum\xC3\xA9"};
  std::string path;
  // The stem index (k + level) % 5 rotates the five stems down the levels, and (k >> level) % 3
  // adds a digit taken from k shifted by the level. For k = 6 at level 1 that gives stem 2 and
  // digit (6 >> 1) % 3 = 0. Eleven levels give eleven folders before the file name.
  for (uint32_t level = 0; level < 11; ++level)
    path += std::string(stems[(k + level) % 5]) + std::to_string((k >> level) % 3) + "\\";
  path += "file" + std::to_string(k) + ".dat";
  // Multiples of 997 up to 19999 are 0, 997, ..., 19940, so 21 of the 20000 paths are padded.
  if (k % 997 == 0) {
    uint16_t wide[512];
    uint32_t units = 0;
    // The limit is counted in UTF-16 units, not bytes, so the path is measured first. The 240 -
    // units copies of 'x' go in before ".dat", and each 'x' is one unit, so the padded path is
    // exactly 240 units. This relies on the unpadded path being at most 240 units.
    utf8ToUtf16(path.data(), (uint32_t)path.size(), wide, 512, &units);
    path.insert(path.size() - 4, std::string(240 - units, 'x'));
  }
  return path;
}

// Feeds the reader from memory through the context pointer. at is the read cursor, and largest is
// the biggest single request seen. A request for more bytes than remain returns 0 and copies
// nothing, so a short table fails instead of being partly filled.
struct Source {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
  uint32_t largest = 0;
  static int read(void* context, unsigned char* buffer, uint32_t count) {
    Source* self = (Source*)context;
    if (count > self->bytes->size() - self->at) return 0;
    memcpy(buffer, self->bytes->data() + self->at, count);
    self->at += count;
    self->largest = std::max(self->largest, count);
    return 1;
  }
};

TEST(FileTableWriterTest, TwentyThousandDeepPathsReadBackInOrderInFixedMemory) {
  const uint32_t files = 20000;
  FileTableWriter writer;
  ASSERT_EQ(writer.addFolder("logs\\empty"), "");
  for (uint32_t k = 0; k < files; ++k) {
    // Every seventh file is empty, and the rest take k % 4096, so k = 4096 is empty too. A file
    // with a nonzero method stores size / 2 + 1 bytes, and method 0 stores exactly size. The crc
    // is k * 2654435761 wrapped to 32 bits, and the attributes are k % 8.
    uint64_t size = k % 7 == 0 ? 0 : k % 4096;
    uint8_t method = (uint8_t)(k % 3);
    ASSERT_EQ(writer.addFile(generatedPath(k), size, method, method ? size / 2 + 1 : size, k * 2654435761u,
                             (uint16_t)(k % 8)),
              "")
        << k;
  }
  std::vector<uint8_t> table = writer.finish();

  Source source{&table};
  FileTableReader reader;
  FileTableRecord record;
  // The header is read through Source::read, and the counts checked next come from it.
  ASSERT_TRUE(fileTableOpen(&reader, Source::read, &source));
  EXPECT_EQ(reader.header.fileCount, files);
  EXPECT_EQ(reader.header.folderCount, 1u);
  EXPECT_EQ(reader.header.dataBytes, writer.dataBytes());
  // The folder was added first and comes back first, ahead of every file.
  ASSERT_TRUE(fileTableNext(&reader, &record));
  EXPECT_EQ(record.kind, fileKindFolder);
  EXPECT_STREQ(record.path, "logs\\empty");
  // expectedOffset adds up each record's storedSize, so each file's dataOffset must be the stored
  // total of the files before it, packed in the order they were added. For example, k = 0 stores 0
  // bytes and k = 1 stores 1 / 2 + 1 = 1 byte, so k = 2 must sit at offset 1.
  uint32_t longest = 0, expectedOffset = 0;
  for (uint32_t k = 0; k < files; ++k) {
    ASSERT_TRUE(fileTableNext(&reader, &record)) << k << ": " << fileTableErrorText(reader.error);
    std::string path = generatedPath(k);
    ASSERT_EQ(std::string(record.path, record.pathBytes), path);
    uint32_t size = k % 7 == 0 ? 0 : k % 4096;
    EXPECT_EQ(record.size, size);
    EXPECT_EQ(record.method, k % 3);
    EXPECT_EQ(record.dataOffset, expectedOffset);
    EXPECT_EQ(record.crc, k * 2654435761u);
    EXPECT_EQ(record.attributes, k % 8);
    expectedOffset += record.storedSize;
    longest = std::max(longest, record.pathBytes);
  }
  // A clean end is a false return with the error still fileTableOk and finished set, which is how
  // it differs from a failed read.
  EXPECT_FALSE(fileTableNext(&reader, &record));
  EXPECT_EQ(reader.error, fileTableOk);
  EXPECT_TRUE(reader.finished);
  // The reader consumed the table to its last byte and left nothing over.
  EXPECT_EQ(source.at, table.size());
  // The reader never asked for more than one record's fixed part or one path: it
  // holds one record, whatever the table's length.
  EXPECT_LE(source.largest, pathMaxBytes);
  // Proves the padded paths were really read, since a 240-unit path with multi-byte characters is
  // at least 240 bytes long.
  EXPECT_GE(longest, 240u);
}

// A SolidStart record carries the whole group's stored size (20 here), and each SolidNext carries
// 0. The calls on c, e and g are refused, and the table that results must still pass
// fileTableCheck. That shows a refused call adds nothing to the table.
TEST(FileTableWriterTest, SolidGroupsEndAtAFolderOrAFileOfAnotherMethod) {
  FileTableWriter writer;
  EXPECT_EQ(writer.addFile("a", 3, fileMethodSolidStart, 20, 0), "");
  EXPECT_EQ(writer.addFile("b", 4, fileMethodSolidNext, 0, 0), "");
  EXPECT_NE(writer.addFile("c", 4, fileMethodSolidNext, 1, 0), "");  // data of its own
  EXPECT_EQ(writer.addFolder("d"), "");
  EXPECT_NE(writer.addFile("e", 4, fileMethodSolidNext, 0, 0), "");  // after a folder
  EXPECT_EQ(writer.addFile("f", 4, fileMethodLzma, 9, 0), "");
  EXPECT_NE(writer.addFile("g", 4, fileMethodSolidNext, 0, 0), "");  // after a lone LZMA file
  std::vector<uint8_t> table = writer.finish();
  int error = -1;
  EXPECT_TRUE(fileTableCheck(table.data(), (uint32_t)table.size(), &error, nullptr)) << fileTableErrorText(error);
}

TEST(FileTableWriterTest, RefusesWhatTheReaderWouldRefuse) {
  FileTableWriter writer;
  // Refused in turn: a '..' component, an empty component, a trailing backslash, 241 units (one
  // over the limit), method 5, a SolidNext with no group, a SolidStart with no data, a stored file
  // whose stored size differs from its size, and attribute value 8.
  EXPECT_NE(writer.addFile("..\\x", 1, fileMethodStored, 1, 0), "");
  EXPECT_NE(writer.addFile("a\\\\b", 1, fileMethodStored, 1, 0), "");
  EXPECT_NE(writer.addFolder("bin\\"), "");
  EXPECT_NE(writer.addFile(std::string(241, 'a'), 1, fileMethodStored, 1, 0), "");
  EXPECT_NE(writer.addFile("a", 1, 5, 1, 0), "");
  EXPECT_NE(writer.addFile("a", 1, fileMethodSolidNext, 0, 0), "");  // no group began
  EXPECT_NE(writer.addFile("a", 1, fileMethodSolidStart, 0, 0), "");  // a group without data
  EXPECT_NE(writer.addFile("a", 2, fileMethodStored, 1, 0), "");
  EXPECT_NE(writer.addFile("a", 1, fileMethodStored, 1, 0, 8), "");
  // Stored totals: 0x40000000 + 0x3FFFFFFF = 0x7FFFFFFF, so big3 would bring the data to
  // 0x80000000. Sizes: 0x60000000 + 0x1FFFFFFF = 0x7FFFFFFF, so big4's size of 1 would bring them
  // past that.
  EXPECT_EQ(writer.addFile("big1", 0x60000000, fileMethodLzhuf, 0x40000000, 0), "");
  EXPECT_EQ(writer.addFile("big2", 0x1FFFFFFF, fileMethodLzhuf, 0x3FFFFFFF, 0), "");
  EXPECT_NE(writer.addFile("big3", 1, fileMethodLzhuf, 1, 0), "");  // data past 2 GiB
  EXPECT_NE(writer.addFile("big4", 1, fileMethodLzhuf, 0, 0), "");  // sizes past 2 GiB
  std::vector<uint8_t> table = writer.finish();
  int error = -1;
  FileTableHeader header;
  // Only big1 and big2 went in, so the file count is 2 and dataBytes is their stored sum.
  EXPECT_TRUE(fileTableCheck(table.data(), (uint32_t)table.size(), &error, &header)) << fileTableErrorText(error);
  EXPECT_EQ(header.fileCount, 2u);
  EXPECT_EQ(header.dataBytes, 0x7FFFFFFFu);
}

// findPathCollisions returns pairs of (earlier, later) indices, ordered by the later one. Each
// later path is paired only with the first earlier path it matches, so 11 pairs with 0 and not
// with 2. Path 9 matches nothing.
TEST(FileTableWriterTest, FindsNamesThatWindowsTakesForOne) {
  const std::vector<std::string> paths = {
      "bin\\App.exe",                                         // 0
      "docs\\readme.txt",                                     // 1
      "BIN\\app.EXE",                                         // 2 = 0
      "\xD0\x94\xD0\xBE\xD0\xBA.txt",                         // 3 Док.txt
      "\xD0\xB4\xD0\xBE\xD0\xBA.TXT",                         // 4 док.TXT = 3
      "\xCE\xA9mega",                                         // 5 Ωmega
      "\xCF\x89MEGA",                                         // 6 ωMEGA = 5
      "Caf\xC3\xA9",                                          // 7
      "CAF\xC3\x89",                                          // 8 = 7
      "Cafe",                                                 // 9: no accent, apart
      "\xE6\x96\x87\xE4\xBB\xB6",                             // 10
      "bin\\app.exe",                                         // 11 = 0, 2
      "\xE6\x96\x87\xE4\xBB\xB6",                             // 12 = 10
  };
  std::vector<std::pair<size_t, size_t>> expected = {{0, 2}, {3, 4}, {5, 6}, {7, 8}, {0, 11}, {10, 12}};
  EXPECT_EQ(mksetup::findPathCollisions(paths), expected);
}

}  // namespace
