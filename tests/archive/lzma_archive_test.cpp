// LZMA entries in the archive module: added, found, checked, extracted to a file and
// to memory, copied as they are or expanded, and refused when damaged. The entries
// come from mksetup's packer (host only: it needs liblzma).
#include "archive/archive_fixture.h"
#include "codec/lzma_entry.h"
#include "tools/mksetup/builder/lzma_pack.h"

namespace archivetest {
namespace {

class LzmaArchiveTest : public ArchiveTest {
 protected:
  Bytes plain = testutil::randomBytes(3000, 1);
  Bytes text;
  Bytes entry;
  void SetUp() override {
    ArchiveTest::SetUp();
    for (int i = 0; i < 2000; ++i) text = concat(text, Bytes{'l', 'z', 'm', 'a', (unsigned char)('0' + i % 10)});
    plain = concat(plain, text);
    entry = mksetup::packLzma(plain, false);
  }
  // An archive: MAIN (stored), the LZMA entry as File1, a stored File2; its path.
  std::string build(const Bytes& lzmaBytes) {
    const std::string file = path("lzma.arc");
    HANDLE out = archiveCreate(file.c_str());
    EXPECT_NE(INVALID_HANDLE_VALUE, out);
    const Bytes main(64, 0x90);
    EXPECT_EQ(1, archiveAddMemory(main.data(), (int32_t)main.size(), "MAIN", 0));
    EXPECT_EQ(1, archiveAddMemory(lzmaBytes.data(), (int32_t)lzmaBytes.size(), "File1", XferLzma | 0x33));
    EXPECT_EQ(1, archiveAddMemory(text.data(), 100, "File2", 0));
    archiveClose(out);
    EXPECT_EQ(1, archiveOutputWritten());
    archiveReset();
    return file;
  }
};

TEST_F(LzmaArchiveTest, ExtractsChecksAndCopies) {
  const std::string file = build(entry);
  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(file.c_str()));
  const ArchiveEntry* e = archiveFindEntry("File1", findData);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(entryLzma, e->kind);
  EXPECT_EQ(0, e->maskByte);  // LZMA data is never masked
  EXPECT_EQ((int32_t)entry.size(), (int32_t)e->storedSize);
  EXPECT_EQ((int32_t)plain.size(), (int32_t)e->extractedSize);
  EXPECT_EQ(1, archiveCheckEntries());

  EXPECT_EQ(1, archiveExtract("File1", path("out").c_str()));
  EXPECT_TRUE(plain == testutil::readFile(path("out")));

  Bytes memory(plain.size() + 8, 0xCC);
  EXPECT_EQ(1, archiveReadToMemory("File1", memory.data(), (int32_t)plain.size()));
  EXPECT_TRUE(Bytes(memory.begin(), memory.begin() + (long)plain.size()) == plain);
  archiveSetStopOnError(0);
  Bytes small(plain.size(), 0xCC);
  EXPECT_EQ(0, archiveReadToMemory("File1", small.data(), (int32_t)plain.size() - 1));
  EXPECT_EQ(0xCC, small.back());

  // Copied as it is (compressing it again is dropped), or expanded into a stored entry.
  const std::string copy = path("copy.arc");
  HANDLE out = archiveCreate(copy.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, out);
  EXPECT_EQ(1, archiveCopyEntry("MAIN", 0));
  EXPECT_EQ(1, archiveCopyEntry("File1", XferCompress));
  archiveRenameEntry("File1", "Same");
  EXPECT_EQ(1, archiveCopyEntry("File1", XferExpand));
  archiveClose(out);
  archiveReset();
  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(copy.c_str()));
  const ArchiveEntry* same = archiveFindEntry("Same", findData);
  const ArchiveEntry* expanded = archiveFindEntry("File1", findData);
  ASSERT_NE(nullptr, same);
  ASSERT_NE(nullptr, expanded);
  EXPECT_EQ(entryLzma, same->kind);
  EXPECT_EQ(entryStored, expanded->kind);
  EXPECT_EQ((int32_t)plain.size(), (int32_t)expanded->storedSize);
  EXPECT_EQ(1, archiveCheckEntries());
  EXPECT_EQ(1, archiveExtract("File1", path("expanded").c_str()));
  EXPECT_TRUE(plain == testutil::readFile(path("expanded")));
  EXPECT_EQ(1, archiveExtract("Same", path("same").c_str()));
  EXPECT_TRUE(plain == testutil::readFile(path("same")));
}

TEST_F(LzmaArchiveTest, DamageIsRefusedBeforeAndDuringExtraction) {
  Bytes bad = entry;
  bad[bad.size() / 2] ^= 0x01;
  const std::string file = build(bad);
  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(file.c_str()));
  EXPECT_EQ(0, archiveCheckEntries());
  archiveSetStopOnError(0);
  EXPECT_EQ(0, archiveExtract("File1", path("out").c_str()));
  // The stored entry beside it is sound and still extracts.
  archiveSetStopOnError(0);
  EXPECT_EQ(1, archiveExtract("File2", path("two").c_str()));
}

TEST_F(LzmaArchiveTest, RefusesWhatIsNoLzmaEntry) {
  ASSERT_NE(INVALID_HANDLE_VALUE, archiveCreate(path("bad.arc").c_str()));
  Bytes header = entry;
  header[4] = 0x80;  // an unknown filter
  EXPECT_EQ(0, archiveAddMemory(header.data(), (int32_t)header.size(), "File1", XferLzma));
  archiveSetStopOnError(0);
  EXPECT_EQ(0, archiveAddMemory(entry.data(), 10, "File1", XferLzma));
  archiveSetStopOnError(0);
  const std::string source = writeTemp("source", entry);
  EXPECT_EQ(0, archiveAddFile(source.c_str(), "File1", XferLzma));
}

}  // namespace
}  // namespace archivetest
