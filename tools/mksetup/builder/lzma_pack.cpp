#include "tools/mksetup/builder/lzma_pack.h"

#include <lzma.h>

#include <algorithm>
#include <stdexcept>

#include "codec/lzma_entry.h"
#include "tools/mksetup/builder/text_transform.h"

namespace mksetup {

namespace {

bool endsWithNoCase(const std::string& s, const char* suffix) {
  const std::string end(suffix);
  if (s.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), s.end() - long(end.size()),
                    [](char a, char b) { return tolower((unsigned char)a) == tolower((unsigned char)b); });
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool isX86Program(const std::string& name, const std::vector<uint8_t>& data) {
  if (!endsWithNoCase(name, ".exe") && !endsWithNoCase(name, ".dll") && !endsWithNoCase(name, ".sys"))
    return false;
  if (data.size() < 0x40 || data[0] != 'M' || data[1] != 'Z') return false;
  const uint32_t pe = le32(&data[0x3C]);
  if (uint64_t(pe) + 6 > data.size()) return false;
  if (data[pe] != 'P' || data[pe + 1] != 'E' || data[pe + 2] != 0 || data[pe + 3] != 0) return false;
  const uint32_t machine = uint32_t(data[pe + 4] | data[pe + 5] << 8);
  return machine == 0x014C || machine == 0x8664;
}

lzma_options_lzma lzmaOptions(LzmaLevel level) {
  lzma_options_lzma options;
  // Every liblzma has presets 0 to 9: the call cannot fail.
  lzma_lzma_preset(&options, level == LzmaLevel::max ? 9 : 1);
  if (level == LzmaLevel::fast) {
    // Preset 1's values, named so that a liblzma that moves its presets does not
    // change what mksetup writes. On 50 MB of Wine's DLLs it builds three times
    // faster than preset 9 for 9 % more bytes; the normal mode or the binary-tree
    // finder take about twice the time or more, for at most 8 % fewer bytes.
    options.mode = LZMA_MODE_FAST;
    options.mf = LZMA_MF_HC4;
    options.nice_len = 128;
    options.depth = 8;
  }
  return options;
}

namespace {

// The entry for data, which the text transform made of size bytes when text is set.
std::vector<uint8_t> packStream(const std::vector<uint8_t>& data, bool x86, LzmaLevel level, bool text,
                                uint32_t size) {
  lzma_options_lzma options = lzmaOptions(level);
  const uint64_t rounded = (uint64_t(data.size()) + 4095) / 4096 * 4096;
  options.dict_size = uint32_t(std::min<uint64_t>(std::max<uint64_t>(rounded, 4096), lzmaMaxDictionary));
  // The size goes in the header, so the stream needs no end marker.
  options.ext_flags = 0;
  lzma_set_ext_size(options, data.size());
  lzma_filter filters[3];
  int n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA1EXT, &options};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};

  // Incompressible data grows by about 1.5 %; the room allows much more.
  const size_t headerSize = text ? lzmaTextHeaderSize : lzmaHeaderSize;
  std::vector<uint8_t> entry(headerSize + data.size() + data.size() / 8 + 4096);
  size_t written = headerSize;
  const lzma_ret ret = lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), entry.data(),
                                              &written, entry.size());
  if (ret != LZMA_OK) throw std::runtime_error("liblzma failed to compress (" + std::to_string(ret) + ")");
  entry.resize(written);
  entry[4] = x86 ? lzmaFilterX86 : text ? lzmaFilterText : 0;
  entry[5] = uint8_t((options.pb * 5 + options.lp) * 9 + options.lc);
  put32(&entry[6], options.dict_size);
  put32(&entry[10], size);
  if (text) put32(&entry[14], uint32_t(data.size()));
  put32(&entry[0], lzma_crc32(entry.data() + 4, entry.size() - 4, 0));
  return entry;
}

}  // namespace

std::vector<uint8_t> packLzma(const std::vector<uint8_t>& data, bool x86, LzmaLevel level) {
  return packStream(data, x86, level, false, uint32_t(data.size()));
}

LzmaPacked packLzmaBest(const std::vector<uint8_t>& data, bool x86, LzmaLevel level) {
  LzmaPacked best;
  best.entry = packLzma(data, x86, level);
  if (x86 || !looksLikeText(data)) return best;
  std::vector<uint8_t> text = packStream(textTransform(data), false, level, true, uint32_t(data.size()));
  if (text.size() < best.entry.size()) {
    best.entry = std::move(text);
    best.text = true;
  }
  return best;
}

}  // namespace mksetup
