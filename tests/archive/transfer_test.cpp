// The transfer engine and the read side of the archive: extracting to files, to the
// shared target and to memory; hooks; damaged records; the error latch.
#include "archive_fixture.h"

namespace archivetest {
namespace {

typedef ArchiveTest TransferTest;

// What the hooks saw.
std::vector<Bytes> hookBuffers;
std::vector<std::string> overwriteAsked;
int overwriteAnswer;
std::vector<std::pair<HANDLE, int32_t>> filesOpened;
std::vector<HANDLE> filesDone;

int recordingDataHook(unsigned char* buffer, DWORD count) {
  hookBuffers.push_back(Bytes(buffer, buffer + count));
  return 1;
}
int answerOverwrite(const char* p) {
  overwriteAsked.push_back(p);
  return overwriteAnswer;
}
void recordOpened(HANDLE file, int32_t count) { filesOpened.push_back({file, count}); }
void recordDone(HANDLE file) { filesDone.push_back(file); }

void clearRecords() {
  hookBuffers.clear();
  overwriteAsked.clear();
  filesOpened.clear();
  filesDone.clear();
}

TEST_F(TransferTest, StoredEntriesSurviveChunkBoundaries) {
  const size_t sizes[] = {0, 1, 16383, 16384, 16385, 40000};
  std::vector<StoredItem> items;
  for (unsigned char mask : {0x00, 0x5A}) {
    for (size_t size : sizes)
      items.push_back({"S" + std::to_string(size) + "M" + std::to_string(mask),
                       testutil::randomBytes(size, (uint32_t)size + mask), mask});
  }
  ASSERT_NE(INVALID_HANDLE_VALUE, openBytes(storedArchive(items, Bytes(777, 0xAB))));
  for (const StoredItem& item : items) {
    SCOPED_TRACE(item.name);
    const std::string out = path(item.name);
    ASSERT_TRUE(archiveExtract(item.name.c_str(), out.c_str()));
    EXPECT_EQ(item.plain, testutil::readFile(out));
    Bytes memory(item.plain.size() + 1, 0xCC);
    ASSERT_TRUE(archiveReadToMemory(item.name.c_str(), memory.data(), (int32_t)item.plain.size()));
    EXPECT_EQ(item.plain, Bytes(memory.begin(), memory.end() - 1));
    EXPECT_EQ(0xCC, memory.back());
  }
}

// The data hook sees every chunk as the flags say; the output gets the other side
// of the mask.
TEST_F(TransferTest, RawCopyChunksAndMaskOrder) {
  const unsigned char m = 0x3C;
  struct Case {
    size_t size;
    TransferFlags flags;
    std::vector<size_t> chunks;
    bool hookSeesMasked, outputMasked;
  } cases[] = {
      {0, 0, {}, false, false},
      {16384, 0, {16384}, false, false},
      {16385, 0, {16384, 1}, false, false},
      {40000, m, {16384, 16384, 7232}, false, true},
      {100, m | XferUnmask, {100}, true, true},
      {100, m | XferRemask, {100}, true, false},
      {100, XferUnmask, {100}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " flags " + std::to_string(c.flags));
    clearRecords();
    const Bytes source = testutil::randomBytes(c.size, 99);
    Bytes destination(c.size + 8, 0xEE);
    int32_t count = (int32_t)c.size;
    dataHook = recordingDataHook;
    ASSERT_TRUE(copyRaw(const_cast<unsigned char*>(source.data()), destination.data(), &count,
                        c.flags | XferFromMemory | XferToMemory));
    dataHook = nullptr;
    EXPECT_EQ((int32_t)c.size, count);
    std::vector<size_t> chunks;
    Bytes seen;
    for (const Bytes& b : hookBuffers) chunks.push_back(b.size()), seen = concat(seen, b);
    EXPECT_EQ(c.chunks, chunks);
    EXPECT_EQ(c.hookSeesMasked ? masked(source, m) : source, seen);
    EXPECT_EQ(c.outputMasked ? masked(source, m) : source,
              Bytes(destination.begin(), destination.begin() + (long)c.size));
    EXPECT_EQ(Bytes(8, 0xEE), Bytes(destination.end() - 8, destination.end()));
  }
}

TEST_F(TransferTest, ShortReadStopsAndReportsWhatWasWritten) {
  const std::string in = writeTemp("in", testutil::randomBytes(20000, 5));
  HANDLE source = CreateFileA(in.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, source);
  Bytes destination(40000, 0);
  int32_t count = 40000;
  EXPECT_FALSE(transferData(source, destination.data(), &count, XferToMemory));
  EXPECT_EQ(16384, count);  // the first chunk went through, the second came up short
  count = -1;
  EXPECT_FALSE(transferData(source, destination.data(), &count, XferToMemory));
  EXPECT_EQ(0, count);
  CloseHandle(source);
}

// A device that takes no byte and says the disk is full; under Wine the same device,
// reached through drive Z:.
std::string fullDisk() {
#ifdef _WIN32
  return "Z:\\dev\\full";
#else
  return "/dev/full";
#endif
}

// A full disk fails the extraction of every kind of entry, and leaves the system's
// reason as the last error for the message that names it: stored (the raw copy),
// compressed over several blocks (the codec's block writes) and inline (the
// record's own bytes).
TEST_F(TransferTest, AFullDiskFailsEveryKindOfWrite) {
  const std::string full = fullDisk();
  HANDLE probe = CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) GTEST_SKIP() << full << " cannot be opened here";
  CloseHandle(probe);

  const Bytes stored = testutil::randomBytes(40000, 1), plain = testutil::randomBytes(40000, 2);
  const std::string raw = writeTemp("raw", plain), coded = path("coded");
  HANDLE in = CreateFileA(raw.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
  HANDLE out = CreateFileA(coded.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_EQ(1, CompressStream(in, out, (DWORD)plain.size()));
  CloseHandle(in);
  CloseHandle(out);
  const Bytes compressed = testutil::readFile(coded);
  ASSERT_GT(compressed.size(), 3u * 10240) << "fewer blocks than the case needs";

  const std::vector<ArchiveEntry> records = {
      makeRecord("STORED", entryStored, 0x5A, 0, (int32_t)stored.size(), (int32_t)stored.size()),
      makeRecord("CODED", entryCompressed, 0, (uint32_t)stored.size(), (int32_t)compressed.size(),
                 (int32_t)plain.size()),
      makeInline("INLINE", Bytes{1, 2, 3}, 3)};
  ASSERT_NE(INVALID_HANDLE_VALUE,
            openBytes(concat(concat(masked(stored, 0x5A), compressed), directoryBytes(records))));
  // The same entries to a disk with room: the archive itself is sound.
  for (const ArchiveEntry& e : records) EXPECT_TRUE(archiveExtract(entryName(e).c_str(), path("roomy").c_str()));
  EXPECT_EQ(Bytes({1, 2, 3}), testutil::readFile(path("roomy")));

  // A hook that sets another last error, as the installer's message pump may.
  tickHook = [] { SetLastError(ERROR_SUCCESS); };
  for (const ArchiveEntry& e : records) {
    const std::string name = entryName(e);
    SCOPED_TRACE(name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(archiveExtract(name.c_str(), full.c_str()));
    EXPECT_EQ((DWORD)ERROR_DISK_FULL, GetLastError());
    if (e.kind == entryCompressed) {
      EXPECT_EQ(codecFailWriteShort, codecFailure.kind);
    }
  }
  tickHook = nullptr;
}

TEST_F(TransferTest, OverwriteHookDecidesAboutExistingFiles) {
  const Bytes plain = testutil::randomBytes(300, 1);
  ASSERT_NE(INVALID_HANDLE_VALUE, openBytes(storedArchive({{"DATA", plain, 0}})));
  const Bytes old = {'o', 'l', 'd'};
  struct Case {
    bool hook;
    int answer;
    bool replaced;
  } cases[] = {{false, 0, true}, {true, 1, true}, {true, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hook) + std::to_string(c.answer));
    clearRecords();
    const std::string target = writeTemp("existing", old);
    overwriteAnswer = c.answer;
    if (c.hook) onOverwrite = answerOverwrite;
    EXPECT_EQ(c.replaced, archiveExtract("DATA", target.c_str()) != 0);
    EXPECT_EQ(c.replaced ? plain : old, testutil::readFile(target));
    EXPECT_EQ(c.hook ? std::vector<std::string>{target} : std::vector<std::string>{},
              overwriteAsked);
    EXPECT_EQ(nullptr, onOverwrite);
  }
  // A new file is created without asking.
  clearRecords();
  onOverwrite = answerOverwrite;
  EXPECT_TRUE(archiveExtract("DATA", path("fresh").c_str()));
  EXPECT_TRUE(overwriteAsked.empty());
}

TEST_F(TransferTest, FileHooksAndTheSharedTarget) {
  const Bytes a = testutil::randomBytes(20000, 1), b = testutil::randomBytes(10, 2);
  ASSERT_NE(INVALID_HANDLE_VALUE,
            openBytes(concat(storedArchive({{"A", a, 0x11}, {"B", b, 0}}), Bytes())));
  clearRecords();
  onFileOpened = recordOpened;
  onFileDone = recordDone;
  ASSERT_TRUE(archiveExtract("A", path("a").c_str()));
  ASSERT_EQ(1u, filesOpened.size());
  EXPECT_EQ(20000, filesOpened[0].second);
  EXPECT_EQ(std::vector<HANDLE>{filesOpened[0].first}, filesDone);
  EXPECT_EQ(nullptr, onFileOpened);
  EXPECT_EQ(nullptr, onFileDone);

  // A failed extraction reports no file as done.
  clearRecords();
  onFileDone = recordDone;
  EXPECT_FALSE(archiveExtract("A", (path("missing-dir") + "/a").c_str()));
  EXPECT_FALSE(archiveExtract("MISSING", path("m").c_str()));
  EXPECT_TRUE(filesDone.empty());
  EXPECT_FALSE(testutil::fileExists(path("m")));

  // With a shared target every entry goes after the previous one, and the file
  // stays open until the target is closed.
  const std::string shared = path("shared");
  ASSERT_TRUE(archiveSetExtractTarget(shared.c_str()));
  clearRecords();
  onFileDone = recordDone;
  EXPECT_TRUE(archiveExtract("B", nullptr));
  onFileDone = recordDone;
  EXPECT_TRUE(archiveExtract("A", path("ignored").c_str()));
  EXPECT_TRUE(filesDone.empty());
  EXPECT_FALSE(testutil::fileExists(path("ignored")));
  EXPECT_TRUE(archiveSetExtractTarget(nullptr));
  EXPECT_EQ(concat(b, a), testutil::readFile(shared));
  // Without a target and without a path there is nowhere to write.
  EXPECT_FALSE(archiveExtract("B", nullptr));
}

TEST_F(TransferTest, ReadToMemoryNeverWritesPastMaxBytes) {
  const Bytes plain = testutil::randomBytes(5000, 3);
  ASSERT_NE(INVALID_HANDLE_VALUE, openBytes(storedArchive({{"DATA", plain, 0x77}})));
  struct Case {
    int32_t maxBytes;
    bool ok;
    size_t expected;
  } cases[] = {{0, true, 0}, {1, true, 1}, {4999, true, 4999}, {5000, true, 5000},
               {9000, true, 5000}, {-1, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxBytes);
    Bytes buffer(9100, 0xCC);
    EXPECT_EQ(c.ok, archiveReadToMemory("DATA", buffer.data(), c.maxBytes) != 0);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + (long)c.expected),
              Bytes(buffer.begin(), buffer.begin() + (long)c.expected));
    for (size_t i = c.expected; i < buffer.size(); ++i) ASSERT_EQ(0xCC, buffer[i]) << i;
  }
  unsigned char small[4];
  EXPECT_FALSE(archiveReadToMemory("MISSING", small, 4));
  EXPECT_FALSE(archiveReadToMemory(nullptr, small, 4));
}

// Records that point outside the file, or carry negative sizes, fail the operations
// that use them; nothing is read or written out of bounds.
TEST_F(TransferTest, DamagedRecordsFailCleanly) {
  const Bytes data = testutil::randomBytes(1000, 4);
  std::vector<ArchiveEntry> records = {
      makeRecord("GOOD", entryStored, 0, 0, 1000, 1000),
      makeRecord("NEGATIVE", entryStored, 0, 0, -5, 100),
      makeRecord("MINUSMAX", entryStored, 0, 0, INT32_MIN, 100),
      makeRecord("PASTEND", entryStored, 0, 900, 1000, 1000),
      makeRecord("FARAWAY", entryStored, 0, 0x7FFFFFF0u, 10, 10),
      makeRecord("HIGHBIT", entryStored, 0, 0x80000000u, 10, 10),
      makeRecord("ALLONES", entryStored, 0, 0xFFFFFFFFu, 10, 10),
      makeRecord("CODEDJUNK", entryCompressed, 0, 10, 100, 100),
      makeRecord("CODEDOUT", entryCompressed, 0, 0xFFFFFFF0u, 100, 100),
  };
  ASSERT_NE(INVALID_HANDLE_VALUE, openBytes(concat(data, directoryBytes(records))));
  for (size_t i = 1; i < records.size(); ++i) {
    const std::string name = entryName(records[i]);
    SCOPED_TRACE(name);
    EXPECT_FALSE(archiveExtract(name.c_str(), path(name).c_str()));
    Bytes buffer(2000, 0xCC);
    EXPECT_FALSE(archiveReadToMemory(name.c_str(), buffer.data(), 1500));
    for (size_t j = 1500; j < buffer.size(); ++j) ASSERT_EQ(0xCC, buffer[j]) << j;
  }
  // The archive is still usable afterwards.
  ASSERT_TRUE(archiveExtract("GOOD", path("good").c_str()));
  EXPECT_EQ(data, testutil::readFile(path("good")));
}

// In stop-on-error mode the first failure makes every checking operation fail at
// once, touching no file, until the mode is set again.
TEST_F(TransferTest, ErrorLatchStopsEverythingUntilReset) {
  const Bytes plain = testutil::randomBytes(100, 8);
  const std::string archive = writeTemp("in.arc", storedArchive({{"DATA", plain, 0}}));
  const std::string source = writeTemp("source", plain);
  unsigned char buffer[200];

  // With the mode off a failure leaves nothing behind.
  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(archive.c_str()));
  EXPECT_FALSE(archiveExtract("MISSING", path("x").c_str()));
  EXPECT_TRUE(archiveExtract("DATA", path("first").c_str()));

  archiveSetStopOnError(1);
  EXPECT_FALSE(archiveExtract("MISSING", path("x").c_str()));
  struct Check {
    const char* what;
    bool ok;
  };
  const std::string blocked = path("blocked");
  onOverwrite = answerOverwrite;
  Check checks[] = {
      {"extract", archiveExtract("DATA", blocked.c_str()) != 0},
      {"read to memory", archiveReadToMemory("DATA", buffer, 100) != 0},
      {"create", archiveCreate(blocked.c_str()) != INVALID_HANDLE_VALUE},
      {"add file", archiveAddFile(source.c_str(), "F", 0) != 0},
      {"add memory", archiveAddMemory(buffer, 10, "M", 0) != 0},
      {"copy entry", archiveCopyEntry("DATA", 0) != 0},
      {"copy inline", archiveCopyInline("DATA") != 0},
      {"rename", archiveRenameEntry("DATA", "X") != 0},
      {"alias", archiveAddAlias("X", "DATA") != 0},
      {"open", archiveOpen(archive.c_str()) != INVALID_HANDLE_VALUE},
  };
  for (const Check& c : checks) EXPECT_FALSE(c.ok) << c.what;
  EXPECT_EQ(nullptr, onOverwrite);  // cleared even when latched
  // A shared target is not opened, yet reported as fine.
  EXPECT_TRUE(archiveSetExtractTarget(blocked.c_str()));
  EXPECT_FALSE(testutil::fileExists(blocked));
  // The queries do not look at the latch.
  EXPECT_EQ(100, archiveEntrySize("DATA"));

  archiveSetStopOnError(1);  // clears the latch, keeps the mode
  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(archive.c_str()));
  EXPECT_TRUE(archiveExtract("DATA", path("again").c_str()));
  EXPECT_EQ(plain, testutil::readFile(path("again")));
  // A shared target that cannot be created latches as well.
  EXPECT_FALSE(archiveSetExtractTarget((path("missing-dir") + "/t").c_str()));
  EXPECT_FALSE(archiveExtract("DATA", path("after").c_str()));
  archiveSetStopOnError(0);
  EXPECT_TRUE(archiveExtract("DATA", path("after").c_str()));
}

}  // namespace
}  // namespace archivetest
