// Packing a product's files for the file table (archive/file_table.h): the data
// stream (the FDATA entry's bytes, written to a file) and the table that describes
// it. Host only.
//
// Files are packed in table order, each one by itself or, with LZMA, runs of small
// files (programs with programs, others with others) together as one solid group,
// which lets them share a dictionary; a group's files share one LZMA level. A group or file is kept compressed only when that
// makes it smaller; otherwise its files are stored. Compression runs on `jobs`
// threads (0: one per core) while the caller's thread writes the results in order,
// so the output never depends on the number of threads.
//
// Memory stays bounded whatever the product's size: a file is read in pieces and a
// large one is compressed into a scratch file beside the output, a job starts only
// while the encoders' and the waiting results' memory stays within
// tablePackMemoryBudget, and the dictionary is at most tablePackMaxDictionary (about
// 47 MB for one encoder at LzmaLevel::max, less at fast).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/mksetup/builder/lzma_pack.h"

namespace mksetup {

const uint32_t tablePackMaxDictionary = 4u << 20;
const uint64_t tablePackMemoryBudget = 60ull << 20;
// Files up to this size join solid groups; a group holds up to tablePackGroupBytes.
const uint64_t tablePackSmallFile = 256u << 10;
const uint64_t tablePackGroupBytes = 2u << 20;

struct TablePackFile {
  std::string path;    // installed path, '\'-separated, UTF-8
  std::string source;  // where its bytes are read
  uint64_t size = 0;
  bool stored = false; // kept as it is
  bool lzma = true;    // else the block codec (packed one at a time, on the caller's thread)
  LzmaLevel level = LzmaLevel::fast;  // with lzma
};

struct TablePackResult {
  std::vector<uint8_t> table;  // the whole file table
  uint64_t dataBytes = 0;      // the data stream's length
  uint64_t totalBytes = 0;     // the files' sizes
  int groups = 0;              // solid groups kept
  int groupedFiles = 0;        // files in them
};

// Called after each file or group written: bytes of the files done so far.
typedef std::function<void(uint64_t done)> TablePackProgress;

// Writes the data stream to dataPath and returns the table, with the folders first
// (in the order given) and the files after them. scratchPrefix names the scratch
// files of large files (scratchPrefix + a number), each removed once copied. Returns
// "" or what went wrong (a source unreadable or changed, the 2 GiB limit, a write).
std::string packTable(const std::vector<std::string>& folders, const std::vector<TablePackFile>& files,
                      const std::string& dataPath, const std::string& scratchPrefix, unsigned jobs,
                      TablePackResult& result, const TablePackProgress& progress = nullptr);

// The number of threads a build uses: jobs when not 0, else MKSETUP_JOBS when set to
// a number, else one per core.
unsigned buildThreads(unsigned jobs);

}  // namespace mksetup
