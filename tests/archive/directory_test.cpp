// Opening archives and looking entries up.
#include <unistd.h>

#include "archive_fixture.h"

namespace archivetest {
namespace {

typedef ArchiveTest DirectoryTest;

std::vector<ArchiveEntry> numberedRecords(int n, uint32_t base) {
  std::vector<ArchiveEntry> records;
  for (int i = 0; i < n; ++i) {
    std::string name = "ENTRY" + std::to_string(i);
    records.push_back(makeRecord(name.c_str(), entryStored, 0, base + 10 * i, 10, 10));
  }
  return records;
}

// Only the span that starts at the directory's first record deciphers to the magic;
// every shorter trial must be undone exactly or the longer ones cannot succeed.
TEST_F(DirectoryTest, FindsDirectoriesOfEverySpan) {
  for (int n : {1, 2, 9, 15}) {
    SCOPED_TRACE(n);
    archiveReset();
    Bytes image = testutil::randomBytes(70000, (uint32_t)n);
    HANDLE h = openBytes(concat(image, directoryBytes(numberedRecords(n, 1000))));
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    for (int i = 0; i < n; ++i) {
      std::string name = "entry" + std::to_string(i);
      const ArchiveEntry* e = archiveFindEntry(name.c_str(), findAny);
      ASSERT_NE(nullptr, e) << name;
      EXPECT_EQ(1000u + 10 * i, +e->dataOffset);
    }
    EXPECT_EQ(nullptr, archiveFindEntry(("entry" + std::to_string(n)).c_str(), findAny));
    archiveClose(h);
  }
}

TEST_F(DirectoryTest, RejectsFilesWithoutADirectoryAtTheirEnd) {
  const Bytes good = concat(Bytes(100, 0x11), directoryBytes(numberedRecords(3, 0)));
  Bytes appended = good;
  appended.push_back(0);
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes flipped = good;
  flipped[good.size() - 2] ^= 0x01;  // inside the final magic
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"empty", Bytes()},
      {"39 bytes", Bytes(39, 0x45)},
      {"one byte appended", appended},
      {"last byte cut", truncated},
      {"magic damaged", flipped},
      {"other key", concat(Bytes(100, 0x11), directoryBytes(numberedRecords(3, 0), -1, "KNOX"))},
      {"plain records", concat(Bytes(100, 0x11), [] {
         ArchiveEntry e = makeRecord("A", 0, 0, 0, 1, 1);
         e.countOrLength = 1;
         return Bytes((unsigned char*)&e, (unsigned char*)&e + 40);
       }())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(INVALID_HANDLE_VALUE, openBytes(c.data));
    EXPECT_EQ(nullptr, archiveFindEntry("ENTRY0", findAny));
  }
  EXPECT_EQ(INVALID_HANDLE_VALUE, archiveOpen(path("missing.arc").c_str()));
}

TEST_F(DirectoryTest, ClosingKeepsTheDirectoryButNotTheFile) {
  const Bytes good = directoryBytes({makeRecord("FIRST", 0, 0, 0, 10, 10),
                                     makeInline("TINY", Bytes{9}, 1)});
  ASSERT_NE(INVALID_HANDLE_VALUE, openBytes(good));
  HANDLE h = archiveOpen(writeTemp("second.arc", good).c_str());  // closes the first
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  archiveClose(INVALID_HANDLE_VALUE);  // ignored
  unsigned char buffer[16];
  EXPECT_TRUE(archiveReadInline("tiny", buffer, nullptr));
  archiveClose(h);
  // Inline data needs an open archive; the lookups answer from memory.
  EXPECT_FALSE(archiveReadInline("tiny", buffer, nullptr));
  EXPECT_EQ(10, archiveEntrySize("FIRST"));
}

// The program's own file is read through the one handle it opened at start, never
// by name: without that handle there is nothing to open, and closing the archive
// leaves the handle open for the next look.
TEST_F(DirectoryTest, OwnFileIsReadThroughTheHandleGiven) {
  EXPECT_EQ(INVALID_HANDLE_VALUE, archiveOpen(nullptr));
  const std::string path = writeTemp("own.arc", directoryBytes({makeRecord("FIRST", 0, 0, 0, 10, 10)}));
  HANDLE own = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, own);
  archiveSetOwnFile(own);
#ifdef _WIN32
  // A handle that shares only reading: the file cannot be deleted while it is held.
  EXPECT_NE(0, unlink(path.c_str()));
#else
  // Replacing the file by name changes nothing: the handle holds the original.
  ASSERT_EQ(0, unlink(path.c_str()));
  writeTemp("own.arc", directoryBytes({makeRecord("OTHER", 0, 0, 0, 10, 10)}));
#endif
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(own, archiveOpen(nullptr));
    EXPECT_EQ(10, archiveEntrySize("FIRST"));
    EXPECT_EQ(-1, archiveEntrySize("OTHER"));
    archiveClose(own);
  }
  archiveSetOwnFile(INVALID_HANDLE_VALUE);
  EXPECT_EQ(INVALID_HANDLE_VALUE, archiveOpen(nullptr));
  CloseHandle(own);
}

TEST_F(DirectoryTest, LookupsIgnoreCaseAndTheFirstMatchDecides) {
  const Bytes sixteen = Bytes{'d'};
  std::vector<ArchiveEntry> records = {
      makeRecord("MAIN", entryStored, 0, 0, 5, 5),
      makeInline("Twice", Bytes{1, 2, 3}, 3),
      makeRecord("TWICE", entryStored, 0, 7, 7, 7),
      makeRecord("ABCDEFGHIJKLMNOP", entryCompressed, 0, 9, 9, 90),
      makeRecord("SHARED", entryStored, 0, 9, 9, 9),
  };
  ASSERT_NE(INVALID_HANDLE_VALUE, openBytes(concat(Bytes(64, 0), directoryBytes(records))));
  struct Case {
    const char* name;
    int mask;
    const char* found;  // the expected record's name, or null
  } cases[] = {
      {"main", findData, "MAIN"},
      {"Main", findAny, "MAIN"},
      {"MAIN", findInline, nullptr},
      {"MAIN ", findAny, nullptr},
      {"MAI", findAny, nullptr},
      {"twice", findInline, "Twice"},
      {"twice", findData, nullptr},  // the inline record comes first and decides
      {"abcdefghijklmnop", findData, "ABCDEFGHIJKLMNOP"},
      {"ABCDEFGHIJKLMNO", findAny, nullptr},
      {"", findAny, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.mask));
    const ArchiveEntry* e = archiveFindEntry(c.name, c.mask);
    if (c.found == nullptr) {
      EXPECT_EQ(nullptr, e);
    } else {
      ASSERT_NE(nullptr, e);
      EXPECT_EQ(c.found, entryName(*e));
    }
  }
  EXPECT_EQ(9, archiveEntryStoredSize("abcdefghijklmnop"));
  EXPECT_EQ(90, archiveEntrySize("abcdefghijklmnop"));
  EXPECT_EQ(-1, archiveEntrySize("twice"));
  EXPECT_EQ(-1, archiveEntryStoredSize("nothing"));
  EXPECT_TRUE(archiveSameData("ABCDEFGHIJKLMNOP", "shared"));
  EXPECT_FALSE(archiveSameData("MAIN", "shared"));
  EXPECT_FALSE(archiveSameData("MAIN", "nothing"));
  EXPECT_FALSE(archiveSameData("twice", "twice"));
}

TEST_F(DirectoryTest, InlineDataIsCutToItsLengthByte) {
  const Bytes data = testutil::randomBytes(16, 7);
  struct Case {
    int8_t lengthByte;
    int expected;
  } cases[] = {{0, 0}, {5, 5}, {16, 16}, {17, 0}, {0x7F, 0}, {-1, 0}, {-128, 0}};
  std::vector<ArchiveEntry> records = {makeRecord("FIRST", entryStored, 0, 0, 0, 0)};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    records.push_back(makeInline(("I" + std::to_string(i)).c_str(), data, cases[i].lengthByte));
  ASSERT_NE(INVALID_HANDLE_VALUE, openBytes(directoryBytes(records)));
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].lengthByte);
    unsigned char buffer[16 + 4];
    memset(buffer, 0xEE, sizeof buffer);
    int length = -5;
    EXPECT_TRUE(archiveReadInline(("i" + std::to_string(i)).c_str(), buffer, &length));
    ASSERT_EQ(cases[i].expected, length);
    EXPECT_EQ(0, memcmp(buffer, data.data(), (size_t)length));
    for (size_t j = (size_t)length; j < sizeof buffer; ++j) EXPECT_EQ(0xEE, buffer[j]);
  }
  int length = -5;
  unsigned char buffer[16];
  EXPECT_FALSE(archiveReadInline("FIRST", buffer, &length));
  EXPECT_EQ(0, length);
}

// The count byte must agree with the span that deciphered: a larger count would
// expose the bytes in front of the directory as records, a smaller one (0 for a
// 16-record directory whose count wrapped) means records are missing.
TEST_F(DirectoryTest, TheCountMustNameTheWholeSpan) {
  // Plain records in front of the directory: a reader that trusted the count
  // would offer them as entries.
  Bytes before;
  for (const ArchiveEntry& e : numberedRecords(4, 0))
    before = concat(before, Bytes((const unsigned char*)&e, (const unsigned char*)&e + 40));
  struct Case {
    int records, countByte;
    bool opens;
  } cases[] = {{2, 15, false}, {2, 5, false}, {3, 2, false}, {1, 0x10, false},
               {4, 0xF4, true},  {3, 0x03, true}, {1, 0x01, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.countByte);
    std::vector<ArchiveEntry> records;
    for (int i = 0; i < c.records; ++i)
      records.push_back(makeRecord(("R" + std::to_string(i)).c_str(), 0, 0, 0, 1, 1));
    HANDLE h = openBytes(concat(before, directoryBytes(records, c.countByte)));
    EXPECT_EQ(c.opens, h != INVALID_HANDLE_VALUE);
    if (h == INVALID_HANDLE_VALUE) continue;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(i < c.records, archiveFindEntry(("R" + std::to_string(i)).c_str(), findAny) != nullptr);
    EXPECT_EQ(nullptr, archiveFindEntry("ENTRY0", findAny));
  }
}

TEST_F(DirectoryTest, ADirectoryCutShortIsNoDirectory) {
  // Cut at a record boundary, the span that is left still deciphers and ends in a
  // record whose magic is intact; only its count byte tells that records are gone.
  std::vector<ArchiveEntry> records;
  for (int i = 0; i < 5; ++i) records.push_back(makeRecord(("R" + std::to_string(i)).c_str(), 0, 0, 0, 1, 1));
  Bytes whole = concat(Bytes(100, 0x41), directoryBytes(records, 5));
  ASSERT_NE(INVALID_HANDLE_VALUE, openBytes(whole));
  for (size_t cut : {1u, 39u, 40u, 80u, 160u}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(INVALID_HANDLE_VALUE, openBytes(Bytes(whole.begin(), whole.end() - cut)));
  }
}

}  // namespace
}  // namespace archivetest
