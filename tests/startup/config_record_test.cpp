/*
 * Checks the startup code that restores the installer's configuration record from its enciphered
 * block and then reads fields out of it. A block is built with its magic, its length and the
 * record enciphered in place, and openConfigRecord must give back the exact record. The header
 * alone decides whether any byte is touched. The file-name list and the text fields are read only
 * within their fixed-size fields, whatever count or terminators the record holds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "startup/cipher.h"
#include "startup/config_record.h"

namespace {

// Zero-fills the whole field and copies at most size - 1 bytes, so each text is terminated and its
// unused tail is known for whole-record memcmp.
void putText(char* field, size_t size, const char* text) {
  memset(field, 0, size);
  strncpy(field, text, size - 1);
}

ConfigRecord sampleRecord() {
  ConfigRecord r;
  // Zeroing first makes padding and every unset field known, so comparing whole records with
  // memcmp is meaningful.
  memset(&r, 0, sizeof r);
  r.configOffset = 0x12345678;
  for (int i = 0; i < 16; ++i) r.reserved[i] = (unsigned char)(0xC0 + i);
  const char names[] = "uninst.exe\0app.exe\0readme.txt\0help.hlp\0one.dat\0two.dat";
  memcpy(r.fileNames, names, sizeof names);
  r.fileCount = 6;
  putText(r.productName, sizeof r.productName, "Sample");
  putText(r.productVersion, sizeof r.productVersion, "1.0");
  putText(r.titleLine1, sizeof r.titleLine1, "Sample Setup");
  putText(r.installFolder, sizeof r.installFolder, "SampleCo");
  putText(r.uninstallLinkFormat, sizeof r.uninstallLinkFormat, "Uninstall %s");
  r.backgroundColor = 0x00FF0000;
  r.gradientColor = 0;
  r.progressTotal = 123456;
  return r;
}

// A block as the host tool writes it: header, then the record enciphered as one stream.
ConfigBlock patchedBlock(const ConfigRecord& record, int32_t length) {
  ConfigBlock block;
  memset(&block, 0, sizeof block);
  block.magic = configMagic;
  block.length = length;
  // The bytes go in through room and are read back through record, so the two views cover the same
  // storage; only the first length bytes are enciphered.
  memcpy(block.room, &record, sizeof record);
  cipherSetKey(nullptr);
  cipherApply(block.room, (uint32_t)length, 1);
  return block;
}

TEST(ConfigRecordTest, KnownRecordIsRestoredByteForByte) {
  const ConfigRecord record = sampleRecord();
  ConfigBlock block = patchedBlock(record, (int32_t)sizeof record);
  // Proves the cipher really changed the bytes, otherwise the restore check below would pass
  // without deciphering anything.
  ASSERT_NE(0, memcmp(&block.record, &record, sizeof record));
  ASSERT_EQ(1, openConfigRecord(&block));
  EXPECT_EQ(0, memcmp(&block.record, &record, sizeof record));
  EXPECT_EQ(configMagic, block.magic);  // the header still reads "3U3G"
  // The length is left as written, the record's size, which the test takes to be 1028.
  EXPECT_EQ(1028, block.length);
}

TEST(ConfigRecordTest, TheHeaderDecides) {
  struct Case {
    uint32_t magic;
    int32_t length;
    int deciphered;
  } cases[] = {
      {configMagic, 2047, 1},
      {configMagic, 1, 1},
      {configMagic, 2048, 0},
      {configMagic, 0, 0},
      {configMagic, -1, 0},
      {configMagic, INT32_MIN, 0},
      {configPlaceholderFirst, (int32_t)(configPlaceholderFirst + 1), 0},  // unpatched
      {0x47335534, 1028, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ConfigBlock block;
    // Filling with 0x5C makes any byte that openConfigRecord writes show up in the comparison
    // below.
    memset(&block, 0x5C, sizeof block);
    block.magic = c.magic;
    block.length = c.length;
    ConfigBlock before = block;
    EXPECT_EQ(c.deciphered, openConfigRecord(&block));
    // A refused block must be untouched byte for byte, and an accepted one must differ from its
    // enciphered form.
    EXPECT_EQ(c.deciphered == 0, memcmp(&before, &block, sizeof block) == 0);
  }
}

TEST(ConfigRecordTest, TheLongestLengthStaysInsideTheBlock) {
  struct Guarded {
    ConfigBlock block;
    // Bytes right after the block catch a write that runs past it by even one byte.
    unsigned char guard[64];
  } g;
  memset(&g, 0x33, sizeof g);
  g.block.magic = configMagic;
  g.block.length = 2047;
  ASSERT_EQ(1, openConfigRecord(&g.block));
  for (unsigned char b : g.guard) ASSERT_EQ(0x33, b);
  // Bytes past the 2047 deciphered ones are left as they were.
  for (size_t i = 2047; i < sizeof g.block.room; ++i) EXPECT_EQ(0x33, g.block.room[i]);
}

TEST(ConfigRecordTest, FileNamesAreWalkedByCount) {
  ConfigRecord r = sampleRecord();
  char name[64];
  const char* expected[] = {"uninst.exe", "app.exe", "readme.txt", "help.hlp", "one.dat",
                            "two.dat"};
  // The last name has no extra terminator after it.
  ASSERT_EQ(6, configFileCount(&r));
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(1, configFileName(&r, i, name, sizeof name));
    EXPECT_STREQ(expected[i], name);
  }
  // An index past the count fails and leaves an empty string in the buffer.
  EXPECT_EQ(0, configFileName(&r, 6, name, sizeof name));
  EXPECT_STREQ("", name);
  EXPECT_EQ(0, configFileName(&r, -1, name, sizeof name));

  // A small buffer gets a cut, terminated name.
  char small[4];
  // Four bytes hold three characters and the terminator.
  ASSERT_EQ(1, configFileName(&r, 0, small, sizeof small));
  EXPECT_STREQ("uni", small);

  r.fileCount = 2;
  EXPECT_EQ(2, configFileCount(&r));
  EXPECT_EQ(0, configFileName(&r, 2, name, sizeof name));
  r.fileCount = -5;
  // A negative count reads as zero names.
  EXPECT_EQ(0, configFileCount(&r));
}

TEST(ConfigRecordTest, CorruptFileListsStopAtTheFieldEnd) {
  ConfigRecord r;
  memset(&r, 'x', sizeof r);  // no terminator anywhere in the field
  r.fileCount = 1000;
  // With no terminator the whole field is one name, so a count of 1000 is cut to 1 and that name
  // is all 512 bytes of the field.
  EXPECT_EQ(1, configFileCount(&r));
  std::vector<char> name(600);
  ASSERT_EQ(1, configFileName(&r, 0, name.data(), (uint32_t)name.size()));
  EXPECT_EQ(512u, strlen(name.data()));

  // Empty names (runs of terminators) are names too, but the field still ends.
  memset(r.fileNames, 0, sizeof r.fileNames);
  // Each terminator ends one empty name, so an all-zero 512-byte field gives 512 names.
  EXPECT_EQ(512, configFileCount(&r));
  r.fileNames[510] = 'a';  // the last name runs into the field's end
  r.fileNames[511] = 'b';
  // Bytes 0 to 509 are 510 empty names and "ab" is one more, 511 in all.
  EXPECT_EQ(511, configFileCount(&r));
  ASSERT_EQ(1, configFileName(&r, 510, name.data(), (uint32_t)name.size()));
  EXPECT_STREQ("ab", name.data());
  // Where it lies tells that it has no terminator: it ends with the field.
  uint32_t offset = 0, length = 0;
  ASSERT_EQ(1, configFileNameAt(&r, 510, &offset, &length));
  EXPECT_EQ(510u, offset);
  EXPECT_EQ(2u, length);
  ASSERT_EQ(1, configFileNameAt(&r, 3, &offset, &length));
  EXPECT_EQ(3u, offset);
  EXPECT_EQ(0u, length);
  // Index 511 equals the count and is refused.
  EXPECT_EQ(0, configFileNameAt(&r, 511, &offset, &length));
}

TEST(ConfigRecordTest, TextFieldsAreReadWithinTheirField) {
  char field[8];
  memcpy(field, "ABCDEFGH", 8);  // full field, no terminator
  char out[32];
  // Reading stops at the field's end when no terminator is found, and the result is the number of
  // characters copied; an output of 4 bytes cuts the text to 3.
  EXPECT_EQ(8u, configText(field, sizeof field, out, sizeof out));
  EXPECT_STREQ("ABCDEFGH", out);
  EXPECT_EQ(3u, configText(field, sizeof field, out, 4));
  EXPECT_STREQ("ABC", out);
  field[2] = '\0';
  EXPECT_EQ(2u, configText(field, sizeof field, out, sizeof out));
  EXPECT_STREQ("AB", out);
}

}  // namespace
