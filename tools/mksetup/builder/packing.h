// Compressing an entry on trial. An installer keeps an entry compressed only when
// the compressed stream is smaller than the data; otherwise the entry is stored as
// it is, so that nothing grows by being packed (random data, data compressed
// already, tiny or empty files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mksetup/builder/lzma_pack.h"

namespace mksetup {

struct PackedEntry {
  std::string name;         // the entry's name in the installer: BLUE ..., File1 ...
  std::string label;        // what the publisher calls it: an artwork name or a file name
  std::string source;       // the data
  uint64_t size = 0;        // bytes of the data
  bool compress = false;    // compression was asked for
  bool always = false;      // kept compressed even when that is not smaller
  std::string packed;       // a one-entry archive holding the compressed entry; empty: store it
  uint64_t packedSize = 0;  // bytes of the compressed stream
  bool lzma = false;        // LZMA was asked for instead of the block codec
  LzmaLevel level = LzmaLevel::max;  // its setting
  bool x86 = false;         // the LZMA entry went through the x86 branch converter
  bool text = false;        // the LZMA entry went through the text transform
  std::vector<uint8_t> lzmaEntry;  // the LZMA entry kept; empty: store it

  bool storedInstead() const { return compress && packed.empty() && lzmaEntry.empty(); }
  bool compressed() const { return !packed.empty() || !lzmaEntry.empty(); }
  uint64_t bytesInInstaller() const {
    return !lzmaEntry.empty() ? lzmaEntry.size() : packed.empty() ? size : packedSize;
  }
};

// Makes the LZMA entries of every entry that asks for one (lzma and compress set),
// several at a time on threads (at most `threads`, 0 for one per core): each is kept
// when smaller than its data, or when always is set. The result does not depend on
// the number of threads. Returns an empty string, or what went wrong first in the
// order of the entries.
std::string packLzmaEntries(std::vector<PackedEntry>& entries, unsigned threads = 0);

// Compresses entry.source into a one-entry archive at archivePath, under the
// entry's name, and keeps it (entry.packed, entry.packedSize) when the stream is
// smaller than the data, or in any case when entry.always is set. Otherwise
// compression stops as soon as the stream is as large as the data: the archive is
// then removed and entry.packed stays empty. The archive
// module's onFileOpened hook and the codec's tickHook, when set, see the run.
// Returns an empty string, or what went wrong (the source cannot be read, the
// archive cannot be written).
std::string packEntry(PackedEntry& entry, const std::string& archivePath);

}  // namespace mksetup
