// The configuration record read back through an archive's MAIN entry, as an
// installer reads the record of the uninstaller an earlier version left: found by
// the entry's configPosition, refused whenever what is there is not a sound record.
#include "archive_fixture.h"
#include "startup/config_record.h"

namespace archivetest {
namespace {

typedef ArchiveTest ConfigReadTest;

ConfigRecord sampleRecord() {
  ConfigRecord r;
  memset(&r, 0, sizeof r);
  memcpy(r.fileNames, "uninst.exe\0Sample.exe\0readme.txt", 33);
  r.fileCount = 3;
  memcpy(r.productName, "Sample", 6);
  return r;
}

// An image of 6000 bytes with the placeholder at 2500.
Bytes imageBytes() {
  Bytes image = testutil::randomBytes(6000, 7);
  const Bytes p = placeholderBytes();
  std::copy(p.begin(), p.end(), image.begin() + 2500);
  return image;
}

TEST_F(ConfigReadTest, FindsTheRecordOnlyWhereMainHoldsASoundOne) {
  const struct {
    const char* what;
    const char* name;       // the image's entry name
    TransferFlags flags;    // how the image is stored
    bool patch, encipher;
    uint32_t options;
    bool found;
  } cases[] = {
      {"patched, enciphered, its offset written", "MAIN", XferPatchConfig, true, true, patchWriteOffset, true},
      {"the record not naming its place", "MAIN", XferPatchConfig, true, true, 0, false},
      {"not enciphered", "MAIN", XferPatchConfig, true, false, patchWriteOffset, false},
      {"never patched", "MAIN", 0, false, true, patchWriteOffset, false},
      {"no MAIN", "PROGRAM", XferPatchConfig, true, true, patchWriteOffset, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    archiveReset();
    ConfigRecord record = sampleRecord();
    if (c.patch) archiveSetConfigPatch((unsigned char*)&record, sizeof record, c.encipher, c.options);
    const std::string out = path(std::string("out-") + c.what);
    HANDLE h = archiveCreate(out.c_str());
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    ASSERT_TRUE(archiveAddFile(writeTemp("image", imageBytes()).c_str(), c.name, c.flags));
    ASSERT_TRUE(archiveAddMemory("tail", 4, "NEXT", 0));
    archiveClose(h);
    ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(out.c_str()));
    ConfigRecord read;
    EXPECT_EQ(c.found, archiveReadConfigRecord(&read) == 1);
    if (c.found) {
      EXPECT_EQ(0, memcmp(read.fileNames, sampleRecord().fileNames, sizeof read.fileNames));
      EXPECT_EQ(3, read.fileCount);
    }
  }
  archiveReset();
  ConfigRecord read;
  EXPECT_EQ(0, archiveReadConfigRecord(&read)) << "no archive open";
}

// A sound block written by hand at pos of image, naming pos + 8 as its place.
void putSoundBlock(Bytes& image, size_t pos) {
  ConfigRecord record = sampleRecord();
  record.configOffset = (uint32_t)pos + 8;
  cipherSetKey(nullptr);
  cipherApply((unsigned char*)&record, sizeof record, 1);
  const uint32_t header[2] = {configMagic, sizeof record};
  memcpy(&image[pos], header, 8);
  memcpy(&image[pos + 8], &record, sizeof record);
}

// MAIN's record must hold the whole block: a sound block that runs one byte past
// the entry (into what follows it in the file) is not the entry's, and a position
// or offset past what the entry or 32 bits reach is refused. The sound case shows
// the hand-made block is found where the entry does hold it.
TEST_F(ConfigReadTest, ABlockPastTheEntryIsRefused) {
  const size_t pos = 3000 - (8 + sizeof(ConfigRecord)) + 1;
  const struct {
    const char* what;
    uint32_t offset;
    int32_t stored, position;
    bool found;
  } cases[] = {
      {"held whole by a longer entry", 0, 3001, (int32_t)pos, true},
      {"the block's last byte past the entry", 0, 3000, (int32_t)pos, false},
      {"the position past the entry", 0, 3000, 5000, false},
      {"an entry shorter than a block", 0, 1000, 0, false},
      {"an offset past 4 GiB", 0xFFFFF000u, 3000, 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    archiveReset();
    Bytes file = testutil::randomBytes(3001, 9);
    putSoundBlock(file, pos);
    const Bytes directory = directoryBytes({makeRecord("MAIN", entryStored, 0, c.offset, c.stored, c.stored, c.position)});
    file.insert(file.end(), directory.begin(), directory.end());
    ASSERT_NE(INVALID_HANDLE_VALUE, openBytes(file));
    ConfigRecord read;
    EXPECT_EQ(c.found, archiveReadConfigRecord(&read) == 1);
  }
}

}  // namespace
}  // namespace archivetest
