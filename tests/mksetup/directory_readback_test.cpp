// Every directory the archive writer closes reads back whole: through the archive
// module's reader, which the installer uses, and through mksetup's own, which
// verify and the build's read-back use. Both take the shortest span of records at
// the end of the file that deciphers to the magic, so a writer that let a shorter
// span decipher to it too would make the archive unreadable.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/archive.h"
#include "startup/cipher.h"
#include "test_util.h"
#include "tools/mksetup/examine/installer_file.h"

namespace {

struct AddedEntry {
  std::string name;
  bool isInline;
  uint8_t mask;
  testutil::Bytes data;
};

// A directory of 2 to 15 records, three in four of them full ones, with names,
// sizes, masks and inline entries drawn from seed; the same seed gives the same
// archive.
std::vector<AddedEntry> writeRandomArchive(const std::string& path, uint32_t seed) {
  uint32_t x = seed * 2654435761u + 1;
  auto next = [&]() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  const int count = (next() & 3) ? archiveWritableRecords : 2 + int(next() % 14);
  std::vector<AddedEntry> added;
  HANDLE out = archiveCreate(path.c_str());
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  for (int i = 0; i < count; ++i) {
    AddedEntry e;
    // The index keeps names apart: lookups stop at the first name that matches.
    e.name = std::string(1, char('A' + i));
    for (uint32_t n = next() % 16; n > 0; --n) e.name += char('0' + next() % 43);
    e.isInline = i > 0 && next() % 8 == 0;
    e.mask = e.isInline ? 0 : uint8_t(next());
    e.data = testutil::randomBytes(next() % (e.isInline ? 17 : 48), next());
    if (e.isInline)
      EXPECT_TRUE(archiveAddInline(e.name.c_str(), e.data.data(), int(e.data.size())));
    else
      EXPECT_TRUE(archiveAddMemory(e.data.data(), int32_t(e.data.size()), e.name.c_str(), e.mask));
    added.push_back(e);
  }
  archiveClose(out);
  return added;
}

// Reads path back both ways; every record must be as it was added.
void expectReadsBack(const std::string& path, const std::vector<AddedEntry>& added) {
  mksetup::InstallerDirectory dir;
  ASSERT_EQ(mksetup::readDirectory(path, dir), "");
  ASSERT_EQ(dir.count, int(added.size()));
  HANDLE in = archiveOpen(path.c_str());
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  uint32_t offset = 0;
  for (size_t i = 0; i < added.size(); ++i) {
    const AddedEntry& e = added[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(mksetup::entryName(dir.entries[i]), e.name.substr(0, 16));
    const ArchiveEntry* found = archiveFindEntry(e.name.c_str(), e.isInline ? findInline : findData);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(memcmp(found, &dir.entries[i], sizeof *found), 0);
    if (e.isInline) {
      unsigned char data[16];
      int length = -1;
      ASSERT_TRUE(archiveReadInline(e.name.c_str(), data, &length));
      EXPECT_EQ(testutil::Bytes(data, data + length), e.data);
      continue;
    }
    EXPECT_EQ(uint32_t(found->dataOffset), offset);
    EXPECT_EQ(int32_t(found->storedSize), int32_t(e.data.size()));
    EXPECT_EQ(int32_t(found->extractedSize), int32_t(e.data.size()));
    EXPECT_EQ(found->maskByte, e.mask);
    offset += uint32_t(e.data.size());
    testutil::Bytes read(e.data.size() + 1);
    ASSERT_TRUE(archiveReadToMemory(e.name.c_str(), read.data(), int32_t(read.size())));
    read.pop_back();
    EXPECT_EQ(read, e.data);
  }
  archiveClose(in);
}

}  // namespace

TEST(DirectoryReadBack, ManyRandomDirectoriesReadBackWhole) {
  // About one directory of 15 records in 350 used to come out ambiguous; a few
  // thousand meet that case many times over.
  const std::string path = testutil::tempPath("random.arc");
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    archiveReset();
    std::vector<AddedEntry> added = writeRandomArchive(path, seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    expectReadsBack(path, added);
    if (HasFailure()) break;
  }
  archiveReset();
}

TEST(DirectoryReadBack, ADirectoryThatAShorterSpanAlsoDeciphersReadsBack) {
  // Seed 2558 draws 15 records whose plain directory has a span of 12 records at
  // the end that deciphers to the magic as well ("the directory's count says 15
  // records but 12 were found"). The writer gives the record that starts the
  // directory another value in its unused byte: byte 0 of a full record, the low
  // byte of an inline record's offset (seed 15618, found by a search over seeds
  // whose record there is inline). One that needed no change keeps 0.
  const struct {
    uint32_t seed;
    bool firstInline;
    bool changed;
  } cases[] = {{2558, false, true}, {1, false, false}, {2, false, false},
               {15618, true, true}, {17, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    archiveReset();
    const std::string path = testutil::tempPath("known.arc");
    std::vector<AddedEntry> added = writeRandomArchive(path, c.seed);
    expectReadsBack(path, added);
    mksetup::InstallerDirectory dir;
    ASSERT_EQ(mksetup::readDirectory(path, dir), "");
    const ArchiveEntry& first = dir.entries.back();
    ASSERT_EQ(added.back().isInline, c.firstInline);
    const uint8_t freeByte = c.firstInline ? uint8_t(uint32_t(first.dataOffset) & 0xFF) : first.countOrLength;
    EXPECT_EQ(freeByte != 0, c.changed) << int(freeByte);
  }
  archiveReset();
}
