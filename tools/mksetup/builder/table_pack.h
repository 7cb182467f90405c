// Packing a product's files for the file table (archive/file_table.h): the data
// stream (the FDATA entry's bytes, written to a file) and the table that describes
// it. Host only.
//
// Files are packed in table order, each one by itself or, with LZMA, runs of
// consecutive files (programs with programs, others with others, one LZMA level)
// together as one solid group, which lets them share a dictionary. Which files may
// join a group, how large a group grows and the dictionary's limit are the rules'
// (TablePackRules): by default small files in small groups; with [Product]
// Solid=yes every LZMA file, in groups of up to the installer's largest dictionary.
// A group or file is kept compressed only when that makes it smaller; otherwise its
// files are stored. Compression runs on `jobs` threads (0: one per core) while the
// caller's thread writes the results in order, so the output never depends on the
// number of threads.
//
// Memory stays bounded whatever the product's size: a job of up to
// rules.inMemoryBytes is packed from one buffer (and may take the text transform,
// lzma_pack.h), a larger one is read in pieces and
// compressed into a scratch file beside the output, and a job starts only while the
// encoders' and the waiting results' memory stays within rules.memoryBudget (a job
// alone always may start, whatever it needs).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/mksetup/builder/lzma_pack.h"

namespace mksetup {

struct TablePackRules {
  uint64_t smallFile;      // LZMA files up to this size join solid groups
  uint64_t groupBytes;     // a group's files together at most
  uint32_t maxDictionary;  // an entry's dictionary: its data's size rounded up to 4 KB, at most this
  uint64_t memoryBudget;   // encoders, buffers and waiting results of the jobs under way
  uint64_t inMemoryBytes;  // a job of up to this many bytes is packed from one buffer
};

// Without Solid=yes: the dictionary at most 4 MB (about 47 MB for one encoder at
// LzmaLevel::max, less at fast), files up to 256 KB in groups up to 2 MB.
constexpr TablePackRules tablePackDefault = {256u << 10, 2u << 20, 4u << 20, 60ull << 20, 4u << 20};
// Solid=yes: any LZMA file joins a group, and a group holds as much as the
// installer's largest dictionary (lzmaMaxDictionary), which is also its dictionary;
// a file larger than that stays alone (with a 16 MB dictionary). A 16 MB group at
// LzmaLevel::max is counted at about 250 MB (185 MB of encoder, its data and entry,
// and those of the text transform; 190 MB at fast): the budget lets two run at once,
// and one alone always may.
constexpr TablePackRules tablePackSolid = {16u << 20, 16u << 20, 16u << 20, 512ull << 20, 16u << 20};

// The rules for a product: solid is [Product] Solid=yes.
const TablePackRules& tablePackRules(bool solid);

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

// A run of files packed together: one file (group false) or a solid group.
struct TablePackRun {
  size_t first = 0, count = 0;  // files[first .. first + count)
  bool group = false;
};

// How the files are cut into runs, from the files and the rules alone: consecutive
// LZMA files that may join a group (rules.smallFile, the same kind: a program by
// its name or not, the same level) are put together while the group stays within
// rules.groupBytes; a run of one file, or of empty files only, is no group.
std::vector<TablePackRun> planTablePack(const std::vector<TablePackFile>& files, const TablePackRules& rules);

// Called after each file or group written: bytes of the files done so far.
typedef std::function<void(uint64_t done)> TablePackProgress;

// Writes the data stream to dataPath and returns the table, with the folders first
// (in the order given) and the files after them. scratchPrefix names the scratch
// files of large files (scratchPrefix + a number), each removed once copied. Returns
// "" or what went wrong (a source unreadable or changed, the 2 GiB limit, a write).
std::string packTable(const std::vector<std::string>& folders, const std::vector<TablePackFile>& files,
                      const std::string& dataPath, const std::string& scratchPrefix, unsigned jobs,
                      TablePackResult& result, const TablePackProgress& progress = nullptr,
                      const TablePackRules& rules = tablePackDefault);

// The number of threads a build uses: jobs when not 0, else MKSETUP_JOBS when set to
// a number, else one per core.
unsigned buildThreads(unsigned jobs);

}  // namespace mksetup
