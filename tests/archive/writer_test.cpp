// Building archives and reading them back.
#include "archive/signed_file.h"
#include "archive_fixture.h"
#include "signing_util.h"

namespace archivetest {
namespace {

typedef ArchiveTest WriterTest;

TEST_F(WriterTest, TwoFilesReadBack) {
  const Bytes a = testutil::randomBytes(30000, 1), b = testutil::randomBytes(5, 2);
  const std::string out = path("out.arc");
  HANDLE h = archiveCreate(out.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  ASSERT_TRUE(archiveAddFile(writeTemp("a", a).c_str(), "FirstEntry", 0x21));
  ASSERT_TRUE(archiveAddFile(writeTemp("b", b).c_str(), "second", 0));
  archiveClose(h);

  const Bytes file = testutil::readFile(out);
  ASSERT_EQ(a.size() + b.size() + 80, file.size());
  EXPECT_EQ(masked(a, 0x21), Bytes(file.begin(), file.begin() + 30000));
  // The first record added ends the file and carries the count.
  const std::vector<ArchiveEntry> records = readDirectory(file, 2);
  EXPECT_EQ(2, records[0].countOrLength);
  EXPECT_EQ("FirstEntry", entryName(records[0]));
  EXPECT_EQ(0x21, records[0].maskByte);
  EXPECT_EQ(40, records[0].recordSize);
  EXPECT_EQ(-1, +records[0].configPosition);
  EXPECT_EQ(0, records[1].countOrLength);

  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(out.c_str()));
  const ArchiveEntry* first = archiveFindEntry("firstentry", findData);
  const ArchiveEntry* second = archiveFindEntry("SECOND", findData);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(0u, +first->dataOffset);
  EXPECT_EQ(30000u, +second->dataOffset);
  EXPECT_EQ(30000, +first->storedSize);
  EXPECT_EQ(5, +second->extractedSize);
  ASSERT_TRUE(archiveExtract("FirstEntry", path("a.out").c_str()));
  EXPECT_EQ(a, testutil::readFile(path("a.out")));
}

TEST_F(WriterTest, NamesAliasesAndInlineEntries) {
  HANDLE h = archiveCreate(path("out.arc").c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // An inline entry cannot be the first record: that one carries the count.
  EXPECT_FALSE(archiveAddInline("EARLY", (const unsigned char*)"x", 1));
  ASSERT_TRUE(archiveAddMemory("hello", 5, "A Very Long Entry Name", 0));
  EXPECT_TRUE(archiveAddAlias("B", "a very long entry name"));  // stored cut to 16
  EXPECT_FALSE(archiveAddAlias("C", "NOTHERE"));
  EXPECT_FALSE(archiveRenameEntry("NOTHERE", "D"));
  const Bytes sixteenPlus = testutil::randomBytes(20, 3);
  EXPECT_TRUE(archiveAddInline("LONG", sixteenPlus.data(), 20));
  EXPECT_TRUE(archiveAddInline("NEGATIVE", sixteenPlus.data(), -3));
  EXPECT_TRUE(archiveAddInline("TRIM", sixteenPlus.data(), 4));
  EXPECT_TRUE(archiveRenameEntry("trim", "Renamed"));
  archiveClose(h);

  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(path("out.arc").c_str()));
  EXPECT_TRUE(archiveSameData("A Very Long Entry Name", "b"));
  EXPECT_EQ(nullptr, archiveFindEntry("C", findAny));
  EXPECT_EQ(nullptr, archiveFindEntry("TRIM", findAny));
  struct Case {
    const char* name;
    size_t length;
  } cases[] = {{"LONG", 16}, {"NEGATIVE", 0}, {"RENAMED", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char buffer[16];
    int length = -1;
    ASSERT_TRUE(archiveReadInline(c.name, buffer, &length));
    ASSERT_EQ((int)c.length, length);
    EXPECT_EQ(Bytes(sixteenPlus.begin(), sixteenPlus.begin() + (long)c.length),
              Bytes(buffer, buffer + length));
    // Extracting an inline entry writes its bytes.
    ASSERT_TRUE(archiveExtract(c.name, path(c.name).c_str()));
    EXPECT_EQ(Bytes(buffer, buffer + length), testutil::readFile(path(c.name)));
  }
  // Copying inline entries into a new archive keeps them.
  HANDLE copy = archiveCreate(path("copy.arc").c_str());
  ASSERT_TRUE(archiveCopyEntry("b", 0));
  EXPECT_TRUE(archiveCopyInline("long"));
  EXPECT_FALSE(archiveCopyInline("b"));  // not inline
  archiveClose(copy);
  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(path("copy.arc").c_str()));
  unsigned char buffer[16];
  int length = 0;
  EXPECT_TRUE(archiveReadInline("LONG", buffer, &length));
  EXPECT_EQ(16, length);
  EXPECT_EQ(Bytes(sixteenPlus.begin(), sixteenPlus.begin() + 16), Bytes(buffer, buffer + 16));
}

// The reader keeps 4 bits of the count, so the writer stops at 15 records: every
// archive it writes reads back whole.
TEST_F(WriterTest, SixteenthRecordIsRefused) {
  const std::string source = writeTemp("src", Bytes{1, 2, 3});
  ASSERT_NE(INVALID_HANDLE_VALUE, openBytes(storedArchive({{"IN", Bytes{7}, 0}})));
  HANDLE h = archiveCreate(path("out.arc").c_str());
  for (int i = 0; i < 15; ++i)
    ASSERT_TRUE(archiveAddMemory("x", 1, ("E" + std::to_string(i)).c_str(), 0)) << i;
  EXPECT_EQ(nullptr, archiveNextSlot());
  const uint32_t size = (uint32_t)testutil::readFile(path("out.arc")).size();
  EXPECT_FALSE(archiveAddMemory("x", 1, "MORE", 0));
  EXPECT_FALSE(archiveAddFile(source.c_str(), "MORE", 0));
  EXPECT_FALSE(archiveCopyEntry("IN", 0));
  EXPECT_FALSE(archiveAddInline("MORE", (const unsigned char*)"x", 1));
  EXPECT_FALSE(archiveAddAlias("MORE", "E0"));
  EXPECT_EQ(size, testutil::readFile(path("out.arc")).size());  // nothing written
  archiveClose(h);

  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(path("out.arc").c_str()));
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ((uint32_t)i, +archiveFindEntry(("E" + std::to_string(i)).c_str(), findData)->dataOffset);
}

TEST_F(WriterTest, FailedAdditionsLeaveTheirBytesButNoRecord) {
  const Bytes first = testutil::randomBytes(1000, 1);
  HANDLE h = archiveCreate(path("out.arc").c_str());
  // No placeholder: the patch cannot complete, yet the data went out.
  unsigned char record[1028] = {};
  archiveSetConfigPatch(record, sizeof record, 1, 0);
  EXPECT_FALSE(archiveAddFile(writeTemp("a", first).c_str(), "A", XferPatchConfig));
  EXPECT_FALSE(archiveAddFile(path("missing").c_str(), "M", 0));
  EXPECT_FALSE(archiveAddMemory(nullptr, 5, "N", 0));
  EXPECT_FALSE(archiveAddMemory("abc", -1, "N", 0));
  EXPECT_FALSE(archiveAddMemory("abc", 3, "N", XferCompress));  // memory is copied raw only
  ASSERT_TRUE(archiveAddMemory("abc", 3, "B", 0));
  archiveClose(h);
  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(path("out.arc").c_str()));
  EXPECT_EQ(nullptr, archiveFindEntry("A", findAny));
  EXPECT_EQ(nullptr, archiveFindEntry("N", findAny));
  EXPECT_EQ(1000u, +archiveFindEntry("B", findData)->dataOffset);
  const Bytes file = testutil::readFile(path("out.arc"));
  EXPECT_EQ(first, Bytes(file.begin(), file.begin() + 1000));
}

// A copied program image keeps the security entry of the file it came from (the
// uninstaller's image is the signed installer's). When the table it names would end
// exactly where the copy ends, a reader takes the copy for a signed file and looks
// for the directory before that table; the writer moves the directory on by eight
// zeros instead, and only then.
TEST_F(WriterTest, ACopiedImageNamingATableThatEndsTheCopyReadsBack) {
  const uint32_t imageSize = 3000, copySize = imageSize + 40;  // the image and one record
  const struct {
    const char* what;
    uint32_t start, size;
    size_t zeros;
  } cases[] = {
      {"a table that ends the copy", imageSize, 40, 8},
      {"one from the file's start that ends it", 4, copySize - 4, 8},
      {"a table ending a byte short of it", imageSize, 39, 0},
      {"a table ending a byte past it", imageSize, 41, 0},
      {"a table at offset 0: none", 0, copySize, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    archiveReset();
    Bytes image = testutil::randomBytes(imageSize, 11);
    image[0] = 'M';
    image[1] = 'Z';
    testutil::makePe32Header(image);
    const uint32_t entry = imageSecurityEntry(image.data(), imageSize);
    memcpy(&image[entry], &c.start, 4);
    memcpy(&image[entry + 4], &c.size, 4);
    // Bytes no entry uses after the image, so that the source itself is unsigned.
    Bytes source = concat(image, Bytes(16, 0x55));
    source = concat(source, directoryBytes({makeRecord("MAIN", entryStored, 0, 0, imageSize, imageSize)}));
    ASSERT_NE(INVALID_HANDLE_VALUE, openBytes(source));

    const std::string copy = path("copy.exe");
    HANDLE h = archiveCreate(copy.c_str());
    ASSERT_TRUE(archiveCopyEntry("MAIN", 0));
    archiveClose(h);
    EXPECT_TRUE(archiveOutputWritten());
    const Bytes written = testutil::readFile(copy);
    ASSERT_EQ(copySize + c.zeros, written.size());
    EXPECT_EQ(Bytes(c.zeros, 0), Bytes(written.begin() + imageSize, written.begin() + imageSize + (long)c.zeros));
    // Read back, and again once sealed as the uninstaller is.
    for (int sealed = 0; sealed < 2; ++sealed) {
      SCOPED_TRACE(sealed ? "sealed" : "as written");
      ASSERT_TRUE(!sealed || sealProgramFile(copy.c_str()));
      HANDLE in = archiveOpen(copy.c_str());
      ASSERT_NE(INVALID_HANDLE_VALUE, in);
      EXPECT_TRUE(archiveCheckEntries());
      ASSERT_TRUE(archiveExtract("MAIN", path("main.out").c_str()));
      const Bytes main = testutil::readFile(path("main.out"));
      if (sealed)
        EXPECT_EQ(imageSize, main.size());
      else
        EXPECT_EQ(image, main);
      archiveClose(in);
    }
  }
}

TEST_F(WriterTest, CreatingAndClosing) {
  const Bytes old = {'k', 'e', 'e', 'p'};
  const std::string existing = writeTemp("existing", old);
  onOverwrite = [](const char*) { return 0; };
  EXPECT_EQ(INVALID_HANDLE_VALUE, archiveCreate(existing.c_str()));
  EXPECT_EQ(nullptr, onOverwrite);
  EXPECT_EQ(old, testutil::readFile(existing));
  EXPECT_FALSE(archiveAddMemory("x", 1, "X", 0));  // no output archive

  HANDLE h = archiveCreate(existing.c_str());  // no hook: replaced
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  ASSERT_TRUE(archiveAddMemory("x", 1, "X", 0));
  // Creating another archive finishes this one.
  HANDLE second = archiveCreate(path("second").c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, second);
  archiveClose(second);  // no records: no directory
  EXPECT_TRUE(testutil::readFile(path("second")).empty());
  EXPECT_EQ(INVALID_HANDLE_VALUE, archiveOpen(path("second").c_str()));
  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(existing.c_str()));
  EXPECT_EQ(1, archiveEntrySize("x"));
}

}  // namespace
}  // namespace archivetest
