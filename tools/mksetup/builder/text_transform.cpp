/*
 * Replaces frequent words of a byte buffer by one- or two-byte codes and writes a header followed
 * by a body. Code bytes are chosen from the byte frequencies first. One Scanner then serves two
 * passes: one counts tokens and the other encodes them, so both cut the data into the same
 * separator-plus-word tokens. The header is a 32-byte bitmap of the code bytes, the lead count and
 * the length-prefixed word list. The body holds codes, capital marks and literal bytes, with code
 * bytes escaped.
 */
#include "tools/mksetup/builder/text_transform.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "codec/text_filter.h"

namespace mksetup {

namespace {

// A token covers its separator, if any, and the whole letter run; for "The" after a space, key is
// " the" and capital is set.
struct Token {
  size_t end;       // the word's end (the token starts where the scan stood)
  std::string key;  // separator and word, the first letter lower-case when capital
  bool capital;
};

class Scanner {
 public:
  Scanner(const std::vector<uint8_t>& data, const std::array<bool, 256>& code) : d_(data), code_(code) {}

  // A high byte that is a code byte does not count as a letter, so it ends a word.
  bool letter(uint8_t b) const { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= 0x80 && !code_[b]); }

  // The word that starts at i with its separator, if one does.
  bool tokenAt(size_t i, Token& t) const {
    size_t sep = 0;
    if (d_[i] == ' ' || d_[i] == '\n') sep = 1;
    else if (d_[i] == '\r' && i + 1 < d_.size() && d_[i + 1] == '\n') sep = 2;
    const size_t start = i + sep;
    if (start >= d_.size() || !letter(d_[start])) return false;
    // Inside a word (after a run that was too long) nothing starts.
    if (sep == 0 && i > 0 && letter(d_[i - 1])) return false;
    size_t end = start;
    while (end < d_.size() && letter(d_[end])) ++end;
    t.end = end;
    t.key.assign(d_.begin() + long(i), d_.begin() + long(end));
    t.capital = false;
    // Only a single leading capital is folded (0x20 flips ASCII case), so " The" and " the" share
    // one key while " THE" keeps its own.
    if (d_[start] >= 'A' && d_[start] <= 'Z' &&
        std::none_of(d_.begin() + long(start) + 1, d_.begin() + long(end), [](uint8_t b) { return b >= 'A' && b <= 'Z'; })) {
      t.key[sep] = char(d_[start] ^ 0x20);
      t.capital = true;
    }
    return true;
  }

 private:
  const std::vector<uint8_t>& d_;
  const std::array<bool, 256>& code_;
};

}  // namespace

bool looksLikeText(const std::vector<uint8_t>& data) {
  if (data.size() < 1024) return false;
  size_t texty = 0;
  for (uint8_t b : data) {
    if (b == 0) return false;
    texty += b >= 0x20 ? b != 0x7F : b == '\t' || b == '\r' || b == '\n';
  }
  // The bound is floored to a multiple of 19: 2000 bytes need 1900 text bytes.
  return texty >= data.size() / 20 * 19;
}

std::vector<uint8_t> textTransform(const std::vector<uint8_t>& data) {
  // The code bytes: the values the data lacks, or at least the two rarest.
  std::array<uint64_t, 256> frequency{};
  for (uint8_t b : data) ++frequency[b];
  std::array<int, 256> byRarity;
  for (int b = 0; b < 256; ++b) byRarity[b] = b;
  // The stable sort keeps equal counts in byte order, so the choice is deterministic; every absent
  // value is taken, and present ones only until there are two.
  std::stable_sort(byRarity.begin(), byRarity.end(), [&](int a, int b) { return frequency[a] < frequency[b]; });
  std::array<bool, 256> code{};
  unsigned codeCount = 0;
  for (int b : byRarity)
    if (frequency[b] == 0 || codeCount < 2) code[b] = true, ++codeCount;

  // Every word's count.
  Scanner scan(data, code);
  std::unordered_map<std::string, uint64_t> counts;
  Token t;
  for (size_t i = 0; i < data.size();) {
    if (scan.tokenAt(i, t)) {
      // Keys of 2 to 255 bytes, separator included, fit the single length byte of the word list;
      // other tokens are still skipped whole.
      if (t.key.size() >= 2 && t.key.size() <= 255) ++counts[t.key];
      i = t.end;
    } else {
      ++i;
    }
  }

  // The words that save the most, then as many as the codes and the limits allow.
  struct Candidate {
    std::string key;
    uint64_t count;
    int64_t saving;
  };
  std::vector<Candidate> candidates;
  for (const auto& [key, count] : counts) {
    // Counts each occurrence as about 1.5 bytes of code and the list entry as length plus one: "
    // the" seen 100 times saves 100*5/2 - 5 = 245.
    const int64_t saving = int64_t(count) * (int64_t(key.size()) * 2 - 3) / 2 - int64_t(key.size()) - 1;
    if (count >= 2 && saving > 0) candidates.push_back({key, count, saving});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.saving != b.saving ? a.saving > b.saving : a.key < b.key;
  });
  const unsigned wordCodes = codeCount - 2;
  size_t wanted = std::min<size_t>(candidates.size(), textMaxWords);
  unsigned leads = 0;
  // Each lead byte turns one one-byte code into 256 two-byte ones, a net gain of 255: 100 word
  // codes and 1000 wanted words give (900+254)/255 = 4 leads, room for 96 + 1024.
  if (wanted > wordCodes) leads = std::min<unsigned>(wordCodes, unsigned((wanted - wordCodes + 254) / 255));
  wanted = std::min<size_t>(wanted, wordCodes + 255 * size_t(leads));
  std::vector<Candidate> words;
  size_t wordBytes = 0;
  for (size_t k = 0; k < candidates.size() && words.size() < wanted; ++k) {
    // A word that would overflow textMaxWordBytes is passed over, and shorter later ones may still
    // fit.
    if (wordBytes + candidates[k].key.size() > textMaxWordBytes) continue;
    wordBytes += candidates[k].key.size();
    words.push_back(std::move(candidates[k]));
  }
  // The most frequent get the one-byte codes.
  std::sort(words.begin(), words.end(), [](const Candidate& a, const Candidate& b) {
    return a.count != b.count ? a.count > b.count : a.key < b.key;
  });

  // The code bytes' roles, as the inverse assigns them.
  std::vector<uint8_t> codeBytes;
  for (int b = 0; b < 256; ++b)
    if (code[b]) codeBytes.push_back(uint8_t(b));
  // codeBytes is in ascending value order, so the escape and the capital mark are the two lowest
  // code values, not the two rarest.
  const uint8_t escape = codeBytes[0], capitalMark = codeBytes[1];
  const size_t oneByte = wordCodes - leads;
  struct Code {
    uint8_t bytes[2];
    uint8_t length;
  };
  std::unordered_map<std::string, Code> codeOf;
  for (size_t w = 0; w < words.size(); ++w) {
    if (w < oneByte) {
      codeOf[words[w].key] = {{codeBytes[2 + w], 0}, 1};
    } else {
      const size_t j = (w - oneByte) / 256;
      // Past the one-byte range, a word gets a lead byte plus its index modulo 256 as the second
      // byte, and that second byte may be any value.
      codeOf[words[w].key] = {{codeBytes[2 + oneByte + j], uint8_t((w - oneByte) % 256)}, 2};
    }
  }

  std::vector<uint8_t> out(32, 0);
  out.reserve(data.size() + data.size() / 4 + textMaxListBytes);
  for (uint8_t b : codeBytes) out[b >> 3] |= uint8_t(1 << (b & 7));
  out.push_back(uint8_t(leads));
  for (const Candidate& w : words) {
    out.push_back(uint8_t(w.key.size()));
    out.insert(out.end(), w.key.begin(), w.key.end());
  }
  // Every length is at least 2, so a zero byte ends the list unambiguously.
  out.push_back(0);
  auto literal = [&](uint8_t b) {
    if (code[b]) out.push_back(escape);
    out.push_back(b);
  };
  for (size_t i = 0; i < data.size();) {
    if (!scan.tokenAt(i, t)) {
      literal(data[i++]);
      continue;
    }
    const auto found = codeOf.find(t.key);
    if (found == codeOf.end()) {
      // An unlisted token is copied whole, so scanning resumes after its word rather than inside
      // it.
      for (; i < t.end; ++i) literal(data[i]);
      continue;
    }
    if (t.capital) out.push_back(capitalMark);
    out.insert(out.end(), found->second.bytes, found->second.bytes + found->second.length);
    i = t.end;
  }
  return out;
}

}  // namespace mksetup
