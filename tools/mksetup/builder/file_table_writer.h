// Writes a file table (archive/file_table.h) in memory, and finds the paths that
// Windows would take for one. Host only: the builder will call it once products
// beyond the directory's limits are built; nothing calls it yet.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/file_table.h"

namespace mksetup {

class FileTableWriter {
 public:
  // A folder to create even when empty. Returns "" or why the record was refused.
  std::string addFolder(const std::string& path, uint16_t attributes = 0);
  // A file whose storedSize bytes follow the previous file's in the data stream.
  // Method fileMethodSolidStart carries its whole group's entry; each
  // fileMethodSolidNext file that follows it directly has storedSize 0.
  std::string addFile(const std::string& path, uint64_t size, uint8_t method, uint64_t storedSize,
                      uint32_t crc, uint16_t attributes = 0);
  // The whole table: header and records in the order they were added.
  std::vector<uint8_t> finish() const;
  uint64_t dataBytes() const { return dataBytes_; }

 private:
  std::string addRecord(uint8_t kind, const std::string& path, uint8_t method, uint16_t attributes,
                        uint64_t size, uint64_t storedSize, uint32_t crc);
  std::vector<uint8_t> records_;
  uint32_t files_ = 0;
  uint32_t folders_ = 0;
  uint64_t totalBytes_ = 0;
  uint64_t dataBytes_ = 0;
  bool inGroup_ = false;  // the last record was a file of a solid group
};

// The path as Windows compares it: UTF-16, every unit upper-cased by pathUpcase. A
// path that is not valid UTF-8 keeps one unit per byte, so it still compares exactly.
std::u16string pathKey(const std::string& path);

// Pairs of indexes into paths (UTF-8, '\'-separated) that name one file or folder
// as Windows compares names (pathKey), each pair once, the smaller index first, in
// the order of the second.
std::vector<std::pair<size_t, size_t>> findPathCollisions(const std::vector<std::string>& paths);

}  // namespace mksetup
