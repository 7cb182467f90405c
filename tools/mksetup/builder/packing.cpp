#include "tools/mksetup/builder/packing.h"

#include <unistd.h>

#include "archive/archive.h"
#include "codec/codec.h"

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

}  // namespace mksetup
