// Shared pieces of the archive tests: a clean module for every case, and archives
// assembled byte by byte here (independently of the writer), so that the reader can
// be given exactly the directories, damaged ones included, that a case needs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "codec/codec.h"
#include "startup/cipher.h"
#include "test_util.h"

namespace archivetest {

using testutil::Bytes;

inline ArchiveEntry makeRecord(const char* name, uint8_t kind, uint8_t mask, uint32_t offset,
                               int32_t stored, int32_t extracted, int32_t configPosition = -1) {
  ArchiveEntry e;
  memset(&e, 0, sizeof e);
  memcpy(e.name, name, strnlen(name, sizeof e.name));
  e.kind = kind;
  e.maskByte = mask;
  e.dataOffset = offset;
  e.storedSize = stored;
  e.extractedSize = extracted;
  e.configPosition = configPosition;
  e.recordSize = 40;
  e.magic = archiveEntryMagic;
  return e;
}

inline ArchiveEntry makeInline(const char* name, const Bytes& data, int8_t lengthByte) {
  ArchiveEntry e = makeRecord(name, entryInline, 0, 0, 0, 0);
  e.countOrLength = (uint8_t)lengthByte;
  memcpy(reinterpret_cast<unsigned char*>(&e) + inlineDataOffset, data.data(),
         data.size() < 16 ? data.size() : 16);
  return e;
}

// The directory bytes of records given in order of addition: reversed into file
// order, record 0's byte 0 set to `count` (the number of records unless a case
// says otherwise), enciphered under `key` as one stream.
inline Bytes directoryBytes(std::vector<ArchiveEntry> records, int count = -1,
                            const char* key = "KNOT") {
  if (!records.empty()) records[0].countOrLength = (uint8_t)(count < 0 ? records.size() : count);
  Bytes out;
  for (size_t i = records.size(); i-- > 0;) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&records[i]);
    out.insert(out.end(), p, p + sizeof(ArchiveEntry));
  }
  cipherSetKey(key);
  cipherApply(out.data(), (uint32_t)out.size(), 1);
  return out;
}

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes masked(Bytes data, unsigned char mask) {
  for (auto& b : data) b ^= mask;
  return data;
}

// The record that ends an archive file, deciphered (it is a one-record stream only
// for a one-record directory; callers pass the whole directory length).
inline std::vector<ArchiveEntry> readDirectory(const Bytes& file, int count) {
  Bytes dir(file.end() - count * 40, file.end());
  cipherSetKey("KNOT");
  cipherApply(dir.data(), (uint32_t)dir.size(), 0);
  std::vector<ArchiveEntry> records(count);
  for (int i = 0; i < count; ++i) memcpy(&records[i], &dir[(count - 1 - i) * 40], 40);
  return records;
}

inline std::string entryName(const ArchiveEntry& e) {
  return std::string(e.name, strnlen(e.name, sizeof e.name));
}

// The eight placeholder bytes, built at run time: the two words "1ULG" and "2ULG".
inline Bytes placeholderBytes() {
  Bytes p(8);
  uint32_t first = 0x474C5531, second = first + 1;
  memcpy(&p[0], &first, 4);
  memcpy(&p[4], &second, 4);
  return p;
}

struct StoredItem {
  std::string name;
  Bytes plain;
  unsigned char mask;
};

// An archive of stored entries after `prefix`, each item's data masked as its record
// says, records in the order of the items.
inline Bytes storedArchive(const std::vector<StoredItem>& items, Bytes prefix = Bytes()) {
  std::vector<ArchiveEntry> records;
  for (const StoredItem& item : items) {
    records.push_back(makeRecord(item.name.c_str(), entryStored, item.mask,
                                 (uint32_t)prefix.size(), (int32_t)item.plain.size(),
                                 (int32_t)item.plain.size()));
    prefix = concat(prefix, masked(item.plain, item.mask));
  }
  return concat(prefix, directoryBytes(records));
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    archiveReset();
    codecReset();
    cipherReset();
  }
  void TearDown() override {
    archiveReset();
    for (const std::string& p : issued) DeleteFileA(p.c_str());
  }

 public:
  // A file name of this case's own. The temporary folder is named after the process
  // id, which Wine reuses, so a file left by an earlier run is removed first; the
  // case's files are removed when it ends.
  std::string path(const std::string& name) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string full = std::string(info->test_suite_name()) + "." + info->name() + "." + name;
    for (char& c : full)
      if (c == '/' || c == '\\') c = '_';
    full = testutil::tempPath(full);
    if (issued.insert(full).second) DeleteFileA(full.c_str());
    return full;
  }

  std::string writeTemp(const std::string& name, const Bytes& data) {
    std::string p = path(name);
    EXPECT_TRUE(testutil::writeFile(p, data));
    return p;
  }

  HANDLE openBytes(const Bytes& data) { return archiveOpen(writeTemp("input.arc", data).c_str()); }

 private:
  std::set<std::string> issued;
};

}  // namespace archivetest
