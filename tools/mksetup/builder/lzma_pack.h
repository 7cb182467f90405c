// Making LZMA entries (codec/lzma_entry.h) with xz's liblzma: raw LZMA without an end
// marker, behind xz's x86 branch converter for program code or the text transform
// (text_transform.h) for text. Safe to call from
// several threads at once; the same input always gives the same bytes.
//
// Two settings, both decoded by every installer (lc 3, lp 0, pb 2):
//   max   liblzma's preset 9: the binary-tree match finder, the smallest output
//   fast  the fast mode with the hash-chain match finder: several times quicker to
//         build, a few percent larger; the default of products with the file table,
//         which are the large ones
// The dictionary is chosen by the caller (the data's size, bounded) for both.
#pragma once

#include <lzma.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mksetup {

// Whether a file is program code for the x86 branch converter: its name ends in .exe,
// .dll or .sys (any case) and its data is a PE image for x86 or x64 (an MZ header
// whose e_lfanew points at "PE\0\0" and machine 0x014C or 0x8664). Either alone is
// not enough: a renamed archive or a data file with an MZ start gains nothing.
bool isX86Program(const std::string& name, const std::vector<uint8_t>& data);

enum class LzmaLevel { max, fast };

// liblzma's options for a level, the dictionary left to the caller.
lzma_options_lzma lzmaOptions(LzmaLevel level);

// The whole entry (header and stream) for data. The dictionary is the data's size,
// rounded up to 4 KB, but at most lzmaMaxDictionary. Throws std::runtime_error when
// liblzma fails.
std::vector<uint8_t> packLzma(const std::vector<uint8_t>& data, bool x86, LzmaLevel level = LzmaLevel::max);

// The entry of packLzma, and whether it went through the text transform.
struct LzmaPacked {
  std::vector<uint8_t> entry;
  bool text = false;
};

// The smaller of two entries for a whole buffer (a file, or a solid group's files
// back to back): packLzma's, and, when the data looks like text (looksLikeText) and
// x86 is not set, one of the text-transformed data (header with lzmaFilterText); the
// plain one when they are the same size. The dictionary is chosen as packLzma's, from
// the bytes LZMA compresses. Throws as packLzma.
LzmaPacked packLzmaBest(const std::vector<uint8_t>& data, bool x86, LzmaLevel level = LzmaLevel::max);

}  // namespace mksetup
