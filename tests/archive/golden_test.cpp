// Golden archives in tests/data/archive: one good archive as the writer builds it,
// and damaged copies of it that the reader must reject.
//
// To regenerate them (after a deliberate change of the format or of the codec's
// output), run the native test program with SETUP_REGENERATE_GOLDEN=1 in the
// environment; the cases then write the files instead of comparing with them.
#include <cstdlib>

#include "archive_fixture.h"
#include "startup/config_record.h"

namespace archivetest {
namespace {

typedef ArchiveTest GoldenTest;

bool regenerating() { return getenv("SETUP_REGENERATE_GOLDEN") != nullptr; }

std::string golden(const std::string& name) { return testutil::dataPath("archive/" + name); }

Bytes textBytes(int lines, int seed) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "entry " + std::to_string(seed) + " line " + std::to_string(i * 31 % 97) + "\n";
  return Bytes(text.begin(), text.end());
}

// The program image stand-in: some bytes, the placeholder, room for the record.
Bytes imageBytes() {
  Bytes image = testutil::randomBytes(20000, 42);
  const Bytes p = placeholderBytes();
  std::copy(p.begin(), p.end(), image.begin() + 4096);
  return image;
}

Bytes recordBytes() {
  Bytes record(sizeof(ConfigRecord), 0);
  const char names[] = "uninst.exe\0app.exe";
  memcpy(&record[20], names, sizeof names);
  memcpy(&record[532], "Golden", 6);
  return record;
}

// Every kind of entry the writer makes: a patched image, a masked file, a
// compressed file, an inline entry and an alias.
void buildGood(const std::string& out, ArchiveTest* test) {
  HANDLE h = archiveCreate(out.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  Bytes record = recordBytes();
  archiveSetConfigPatch(record.data(), (int32_t)record.size(), 1, patchWriteOffset);
  ASSERT_TRUE(archiveAddFile(test->writeTemp("image", imageBytes()).c_str(), "MAIN",
                             XferPatchConfig));
  ASSERT_TRUE(archiveAddFile(test->writeTemp("f1", textBytes(50, 1)).c_str(), "File1", 0x5A));
  ASSERT_TRUE(archiveAddFile(test->writeTemp("f2", textBytes(900, 2)).c_str(), "File2",
                             XferCompress));
  ASSERT_TRUE(archiveAddInline("Tag", (const unsigned char*)"v1.0", 4));
  ASSERT_TRUE(archiveAddAlias("File3", "File1"));
  archiveClose(h);
}

struct Damage {
  const char* file;
  Bytes (*make)(const Bytes& good);
};

const Damage damages[] = {
    {"truncated.arc", [](const Bytes& g) { return Bytes(g.begin(), g.end() - 1); }},
    {"appended.arc", [](const Bytes& g) { return concat(g, Bytes{0}); }},
    {"no-directory.arc", [](const Bytes& g) { return Bytes(g.begin(), g.end() - 5 * 40); }},
    {"directory-byte-flipped.arc",
     [](const Bytes& g) {
       Bytes d = g;
       d[d.size() - 100] ^= 0x04;
       return d;
     }},
    {"other-key.arc",
     [](const Bytes& g) {
       Bytes d = g;
       cipherSetKey("KNOT");
       cipherApply(&d[d.size() - 200], 200, 0);
       cipherSetKey("KNOB");
       cipherApply(&d[d.size() - 200], 200, 1);
       return d;
     }},
};

TEST_F(GoldenTest, WriterBuildsTheGoodArchive) {
  const std::string built = regenerating() ? golden("good.arc") : path("good.arc");
  buildGood(built, this);
  if (regenerating()) {
    const Bytes good = testutil::readFile(built);
    for (const Damage& d : damages) ASSERT_TRUE(testutil::writeFile(golden(d.file), d.make(good)));
    return;
  }
  EXPECT_EQ(testutil::readFile(golden("good.arc")), testutil::readFile(built));
}

TEST_F(GoldenTest, GoodArchiveReads) {
  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(golden("good.arc").c_str()));
  struct Case {
    const char* name;
    Bytes expected;
  } cases[] = {
      {"file1", textBytes(50, 1)},
      {"FILE2", textBytes(900, 2)},
      {"File3", textBytes(50, 1)},
      {"tag", Bytes{'v', '1', '.', '0'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(archiveExtract(c.name, path("x").c_str()));
    EXPECT_EQ(c.expected, testutil::readFile(path("x")));
  }
  EXPECT_TRUE(archiveSameData("File1", "File3"));
  EXPECT_EQ(entryCompressed, archiveFindEntry("File2", findData)->kind);

  // The image carries the configuration block, which deciphers to the record.
  const ArchiveEntry* main = archiveFindEntry("MAIN", findData);
  ASSERT_NE(nullptr, main);
  EXPECT_EQ(4096, +main->configPosition);
  Bytes image(main->extractedSize);
  ASSERT_TRUE(archiveReadToMemory("MAIN", image.data(), (int32_t)image.size()));
  ConfigBlock block;
  memcpy(&block, &image[4096], 8 + sizeof(ConfigRecord));
  ASSERT_EQ(1, openConfigRecord(&block));
  Bytes record = recordBytes();
  uint32_t offset = 4096 + 8;
  memcpy(record.data(), &offset, 4);
  EXPECT_EQ(0, memcmp(&block.record, record.data(), record.size()));
}

TEST_F(GoldenTest, DamagedArchivesAreRejected) {
  const Bytes good = testutil::readFile(golden("good.arc"));
  ASSERT_FALSE(good.empty());
  archiveSetStopOnError(1);
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.file);
    const Bytes damaged = testutil::readFile(golden(d.file));
    EXPECT_EQ(d.make(good), damaged);
    EXPECT_EQ(INVALID_HANDLE_VALUE, archiveOpen(golden(d.file).c_str()));
    archiveSetStopOnError(1);
  }
}

// Entry data damaged behind an intact directory: the archive opens, the damaged
// entry fails, the others still extract.
TEST_F(GoldenTest, DamagedEntryDataFailsOnlyThatEntry) {
  Bytes file = testutil::readFile(golden("good.arc"));
  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(golden("good.arc").c_str()));
  const ArchiveEntry coded = *archiveFindEntry("File2", findData);
  file[coded.dataOffset + coded.storedSize / 2] ^= 0x10;  // breaks a block checksum
  ASSERT_NE(INVALID_HANDLE_VALUE, openBytes(file));
  EXPECT_FALSE(archiveExtract("File2", path("x").c_str()));
  Bytes buffer(coded.extractedSize);
  EXPECT_FALSE(archiveReadToMemory("File2", buffer.data(), (int32_t)buffer.size()));
  ASSERT_TRUE(archiveExtract("File1", path("y").c_str()));
  EXPECT_EQ(textBytes(50, 1), testutil::readFile(path("y")));
}

}  // namespace
}  // namespace archivetest
