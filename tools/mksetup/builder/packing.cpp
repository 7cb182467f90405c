#include "tools/mksetup/builder/packing.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "archive/archive.h"
#include "codec/codec.h"
#include "tools/mksetup/builder/lzma_pack.h"

namespace mksetup {

namespace {

// The run under way: its stream so far, and the size it must stay below.
struct Trial {
  uint64_t streamBytes = 0;
  uint64_t limit = 0;
  bool gaveUp = false;
} trial;

// The stream only grows, so once it has reached the data's size the rest of the
// data cannot make it smaller.
void countBlock(DWORD count) {
  trial.streamBytes += count;
  if (!trial.gaveUp && trial.streamBytes >= trial.limit) {
    trial.gaveUp = true;
    AbortStream();
  }
}

}  // namespace

std::string packEntry(PackedEntry& entry, const std::string& archivePath) {
  entry.packed.clear();
  entry.packedSize = 0;
  if (!entry.compress) return "";
  HANDLE out = archiveCreate(archivePath.c_str());
  if (out == INVALID_HANDLE_VALUE) return "cannot create " + archivePath;
  trial = Trial();
  trial.limit = entry.always ? UINT64_MAX : entry.size;
  writeHook = countBlock;
  const int ok = archiveAddFile(entry.source.c_str(), entry.name.c_str(), XferCompress);
  writeHook = nullptr;
  archiveClose(out);
  if (trial.gaveUp || !ok) {
    unlink(archivePath.c_str());
    if (trial.gaveUp) return "";
    return "cannot compress " + entry.source + " (reading it or writing " + archivePath + " failed)";
  }
  entry.packed = archivePath;
  entry.packedSize = trial.streamBytes;
  return "";
}

namespace {

// One entry's LZMA trial; the answer is the entry's own, so threads share nothing.
std::string packOneLzma(PackedEntry& entry) {
  std::ifstream in(entry.source, std::ios::binary);
  if (!in) return "cannot read " + entry.source;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() != entry.size) return "cannot read " + entry.source + " (it changed while it was read)";
  entry.x86 = isX86Program(entry.label, data);
  try {
    LzmaPacked packed = packLzmaBest(data, entry.x86, entry.level);
    if (entry.always || packed.entry.size() < data.size()) {
      entry.lzmaEntry = std::move(packed.entry);
      entry.text = packed.text;
    }
  } catch (const std::exception& e) {
    return "cannot compress " + entry.source + ": " + e.what();
  }
  return "";
}

}  // namespace

std::string packLzmaEntries(std::vector<PackedEntry>& entries, unsigned threads) {
  std::vector<size_t> work;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].lzma && entries[i].compress) work.push_back(i);
  // The largest first, so that no thread is left with a big one at the end.
  std::stable_sort(work.begin(), work.end(),
                   [&](size_t a, size_t b) { return entries[a].size > entries[b].size; });
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = unsigned(std::min<size_t>(threads, work.size()));
  std::vector<std::string> problems(entries.size());
  std::atomic<size_t> next{0};
  auto run = [&]() {
    for (size_t k; (k = next.fetch_add(1)) < work.size();) problems[work[k]] = packOneLzma(entries[work[k]]);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
  for (const std::string& p : problems)
    if (!p.empty()) return p;
  return "";
}

}  // namespace mksetup
