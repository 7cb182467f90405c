// The text transform: mksetup's forward transform against the program's inverse, fed
// whole and in pieces, malformed streams refused, and text entries through the LZMA
// entry's check and expansion.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/lzma_entry.h"
#include "codec/text_filter.h"
#include "codec_test_util.h"
#include "tools/mksetup/builder/lzma_pack.h"
#include "tools/mksetup/builder/text_transform.h"

namespace {

using namespace codectest;

Bytes sunk;
DWORD sinkCalls;
int collect(const unsigned char* bytes, DWORD count) {
  sunk.insert(sunk.end(), bytes, bytes + count);
  ++sinkCalls;
  return 1;
}

// Runs the inverse over stream in pieces of `piece` bytes (0: whole).
int inverse(const Bytes& stream, DWORD size, size_t piece = 0) {
  sunk.clear();
  TextFilterBegin(size, collect);
  if (piece == 0) piece = std::max<size_t>(stream.size(), 1);
  for (size_t at = 0; at < stream.size(); at += piece)
    if (!TextFilterDecode(stream.data() + at, (DWORD)std::min(piece, stream.size() - at))) return 0;
  return TextFilterEnd();
}

Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The licence texts every Debian system has: a few hundred KB of real English.
Bytes realText() {
  Bytes all;
  const std::string folder = "/usr/share/common-licenses/";
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    const Bytes b = testutil::readFile(folder + n);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

Bytes everyByte(size_t rounds) {
  Bytes b;
  for (size_t r = 0; r < rounds; ++r)
    for (int v = 0; v < 256; ++v) b.push_back((unsigned char)(v * 7 + r));
  return b;
}

class TextFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { codecReset(); }
};

TEST_F(TextFilterTest, RoundTripsAnyInputWholeAndInPieces) {
  const Bytes real = realText();
  ASSERT_GT(real.size(), 100000u);
  Bytes codesInText = str("Words again and again, words again. ");
  for (int i = 0; i < 40; ++i) codesInText.insert(codesInText.end(), codesInText.begin(), codesInText.begin() + 36);
  // Every value but 0xF0 to 0xFF: sixteen code bytes, the others literal.
  for (int b = 0; b < 0xF0; ++b) codesInText.push_back((unsigned char)b);
  // Words of the longest length a word may have (255 with its space), and longer runs.
  std::string longWords;
  for (int i = 0; i < 5; ++i) longWords += " " + std::string(254, 'q') + " " + std::string(300, 'z');
  auto times = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return str(r);
  };
  struct Case {
    const char* what;
    Bytes data;
    bool shrinks;  // words replaced: the stream is smaller than the data
  };
  const std::vector<Case> cases = {
      {"empty", Bytes(), false},
      {"one word", str("hello"), false},
      {"words only", times("the cat and the dog and the cat and the bird and the dog and the cat", 20), true},
      {"capitals", times("The Cat the cat THE CAT The cat.\r\nThe cat tHe cAt The", 20), true},
      {"binary with NULs", binaryLike(5000, 3), false},
      {"every byte value: the rarest escaped", everyByte(3), false},
      {"code bytes in the text", codesInText, true},
      {"long words", str(longWords), true},
      {"Cyrillic", times("привет мир и привет всем, мир большой и мир добрый привет. ", 20), true},
      {"Chinese", str("你好，世界。你好，世界。这是一个测试文本，你好。"), false},
      {"CRLF lines", times("line one\r\nline two\r\nline three\r\n\r\nline four\nline\r\rline", 10), true},
      {"text-like", textLike(200000, 7), true},
      {"real text", real, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes stream = mksetup::textTransform(c.data);
    EXPECT_EQ(stream, mksetup::textTransform(c.data));  // deterministic
    EXPECT_LE(stream.size(), 2 * c.data.size() + textMaxListBytes);
    if (c.shrinks) {
      EXPECT_LT(stream.size(), c.data.size());
    }
    ASSERT_EQ(1, inverse(stream, (DWORD)c.data.size()));
    EXPECT_TRUE(sunk == c.data);
    // Pieces of every size up to 70 (into the map, the list, between a lead and its
    // byte) for the small ones, a few for the large.
    const size_t most = c.data.size() > 10000 ? 3 : 70;
    for (size_t piece = 1; piece <= most; ++piece) {
      const size_t p = c.data.size() > 10000 ? piece * 4093 : piece;
      ASSERT_EQ(1, inverse(stream, (DWORD)c.data.size(), p)) << p;
      ASSERT_TRUE(sunk == c.data) << p;
    }
  }
}

// Prose of many words, few repeated phrases, takes the transform and shrinks by much
// more than its word list; the licences (LZMA finds their long repeats already) do not
// gain, and keep the plain entry, as do program code and what is not text.
TEST_F(TextFilterTest, TheTransformIsKeptOnlyWhenSmaller) {
  const Bytes prose = textLike(300000, 11);
  const mksetup::LzmaPacked best = mksetup::packLzmaBest(prose, false);
  EXPECT_TRUE(best.text);
  EXPECT_LT(best.entry.size(), mksetup::packLzma(prose, false).size() * 90 / 100);
  const Bytes real = realText();
  const mksetup::LzmaPacked licences = mksetup::packLzmaBest(real, false);
  EXPECT_FALSE(licences.text);
  EXPECT_TRUE(licences.entry == mksetup::packLzma(real, false));
  EXPECT_FALSE(mksetup::packLzmaBest(prose, true).text);
  EXPECT_FALSE(mksetup::packLzmaBest(binaryLike(50000, 1), false).text);
}

TEST_F(TextFilterTest, LooksLikeText) {
  Bytes text = textLike(5000, 2);
  EXPECT_TRUE(mksetup::looksLikeText(text));
  EXPECT_FALSE(mksetup::looksLikeText(Bytes(text.begin(), text.begin() + 1000)));  // too short
  Bytes nul = text;
  nul[2500] = 0;
  EXPECT_FALSE(mksetup::looksLikeText(nul));
  Bytes controls = text;
  for (size_t i = 0; i < controls.size(); i += 16) controls[i] = 0x01;  // 6 %
  EXPECT_FALSE(mksetup::looksLikeText(controls));
  Bytes utf8;
  while (utf8.size() < 2000) {
    const Bytes w = str("мир ");
    utf8.insert(utf8.end(), w.begin(), w.end());
  }
  EXPECT_TRUE(mksetup::looksLikeText(utf8));
}

// A stream of the given parts: the map (its code bytes), leads, words, text.
Bytes stream(const std::vector<int>& codes, int leads, const std::vector<std::string>& words, const Bytes& text) {
  Bytes s(32, 0);
  for (int c : codes) s[c >> 3] |= (unsigned char)(1 << (c & 7));
  s.push_back((unsigned char)leads);
  for (const std::string& w : words) {
    s.push_back((unsigned char)w.size());
    s.insert(s.end(), w.begin(), w.end());
  }
  s.push_back(0);
  s.insert(s.end(), text.begin(), text.end());
  return s;
}

// Codes 0x80 escape, 0x81 capital, 0x82 word 0, 0x83 word 1, 0x84 lead (words 2...).
TEST_F(TextFilterTest, MalformedStreamsAreRefused) {
  const std::vector<int> codes = {0x80, 0x81, 0x82, 0x83, 0x84};
  const std::vector<std::string> words = {" the", "A1", "word2", "word3"};
  const Bytes good = stream(codes, 1, words, Bytes{'x', 0x82, 0x81, 0x82, 0x80, 0x80, 0x84, 1, 0x83});
  ASSERT_EQ(1, inverse(good, 17));
  EXPECT_TRUE(sunk == str("x the The\x80word3" "A1")) << std::string(sunk.begin(), sunk.end());

  Bytes tooManyWords(32, 0);
  tooManyWords[16] = 0x1F;  // five codes
  tooManyWords.push_back(1);
  for (DWORD i = 0; i <= textMaxWords; ++i) tooManyWords.insert(tooManyWords.end(), {1, 'w'});
  tooManyWords.insert(tooManyWords.end(), {0, 0x82});  // sound but for the count
  Bytes tooManyBytes(32, 0);
  tooManyBytes[16] = 0x1F;
  tooManyBytes.push_back(1);
  for (DWORD i = 0; i <= textMaxWordBytes / 255; ++i) {
    tooManyBytes.push_back(255);
    tooManyBytes.insert(tooManyBytes.end(), 255, 'w');
  }
  tooManyBytes.push_back(0);
  struct Case {
    const char* what;
    Bytes stream;
    DWORD size;
  };
  const std::vector<Case> cases = {
      {"map cut short", Bytes(20, 0xFF), 0},
      {"no list end", Bytes(good.begin(), good.begin() + 33 + 6), 0},
      {"word cut short", Bytes(good.begin(), good.begin() + 33 + 7), 0},
      {"one code byte", stream({0x80}, 0, {}, Bytes{'a'}), 1},
      {"more leads than codes", stream(codes, 4, words, Bytes{'a'}), 1},
      {"one-byte code naming no word", stream(codes, 1, {" the"}, Bytes{0x83}), 4},
      {"lead naming no word", stream(codes, 1, words, Bytes{0x84, 2}), 5},
      {"capital before a byte", stream(codes, 1, words, Bytes{0x81, 'a'}), 1},
      {"capital before an escape", stream(codes, 1, words, Bytes{0x81, 0x80, 'a'}), 1},
      {"capital twice", stream(codes, 1, words, Bytes{0x81, 0x81, 0x82}), 4},
      {"capital before a word without a lower-case letter", stream(codes, 1, words, Bytes{0x81, 0x83}), 2},
      {"capital at the end", stream(codes, 1, words, Bytes{'a', 0x81}), 1},
      {"escape at the end", stream(codes, 1, words, Bytes{'a', 0x80}), 1},
      {"lead at the end", stream(codes, 1, words, Bytes{'a', 0x84}), 1},
      {"text longer than the size", stream(codes, 1, words, Bytes{'a', 'b'}), 1},
      {"word beyond the size", stream(codes, 1, words, Bytes{0x82}), 3},
      // Beyond a piece of output: nothing past the size may reach the sink.
      {"words far beyond the size", stream(codes, 1, words, Bytes(20000, 0x82)), 3},
      {"bytes far beyond the size", stream(codes, 1, words, Bytes(20000, 'a')), 3},
      {"text shorter than the size", stream(codes, 1, words, Bytes{'a', 0x82}), 6},
      {"too many words", tooManyWords, 1},
      {"too many word bytes", tooManyBytes, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t piece : {size_t(0), size_t(1), size_t(7)}) EXPECT_EQ(0, inverse(c.stream, c.size, piece)) << piece;
    EXPECT_LE(sunk.size(), c.size);
  }
}

// A sink that stops the run stops the inverse.
int refuse(const unsigned char*, DWORD) { return 0; }
TEST_F(TextFilterTest, SinkStopsTheRun) {
  const Bytes text = textLike(100000, 3);
  const Bytes s = mksetup::textTransform(text);
  TextFilterBegin((DWORD)text.size(), refuse);
  EXPECT_EQ(0, TextFilterDecode(s.data(), (DWORD)s.size()));
  EXPECT_EQ(0, TextFilterEnd());
}

struct EntryRun {
  int result;
  int failure;
  Bytes output;
  DWORD written;
};

EntryRun expandEntry(const Bytes& entry, Bytes* memory = nullptr, DWORD room = 0) {
  const std::string in = testutil::tempPath("text.in");
  const std::string out = testutil::tempPath("text.out");
  testutil::writeFile(in, entry);
  HANDLE hin = openRead(in);
  HANDLE hout = memory ? INVALID_HANDLE_VALUE : openWrite(out);
  if (memory) {
    memoryOutput = memory->data();
    memoryOutputCapacity = room;
  }
  EntryRun r;
  r.result = LzmaExpandEntry(hin, hout, (DWORD)entry.size());
  r.failure = codecFailure.kind;
  r.written = totalWritten;
  CloseHandle(hin);
  if (!memory) {
    CloseHandle(hout);
    r.output = testutil::readFile(out);
  }
  return r;
}

int checkEntry(const Bytes& entry, DWORD size) {
  const std::string in = testutil::tempPath("text.in");
  testutil::writeFile(in, entry);
  HANDLE hin = openRead(in);
  const int result = LzmaCheckEntry(hin, (DWORD)entry.size(), size);
  CloseHandle(hin);
  return result;
}

void reseal(Bytes& entry) {
  const DWORD crc = Crc32Update(0, entry.data() + 4, (DWORD)entry.size() - 4);
  for (int i = 0; i < 4; ++i) entry[i] = (unsigned char)(crc >> (8 * i));
}

int writes;
void stopAtThirdWrite(DWORD) {
  if (++writes == 3) AbortStream();
}

// A text entry as the builder makes it: checked, expanded to a file and to memory, a
// stop from the write hook, and a memory output one byte short.
TEST_F(TextFilterTest, TextEntriesExpandThroughTheLzmaEntry) {
  const Bytes text = textLike(300000, 12);
  const mksetup::LzmaPacked packed = mksetup::packLzmaBest(text, false);
  ASSERT_TRUE(packed.text);
  const Bytes& entry = packed.entry;
  EXPECT_EQ(lzmaFilterText, entry[4]);
  LzmaHeader h;
  ASSERT_EQ(1, LzmaReadHeader(entry.data(), lzmaTextHeaderSize, &h));
  EXPECT_EQ(text.size(), h.size);
  EXPECT_EQ(lzmaTextHeaderSize, h.headerSize);
  const DWORD filtered = h.filteredSize;
  EXPECT_EQ(mksetup::textTransform(text).size(), filtered);
  EXPECT_EQ(0, LzmaReadHeader(entry.data(), lzmaHeaderSize, &h));  // the 18 bytes are needed

  EXPECT_EQ(1, checkEntry(entry, (DWORD)text.size()));
  EXPECT_EQ(0, checkEntry(entry, filtered));
  const EntryRun file = expandEntry(entry);
  EXPECT_EQ(1, file.result);
  EXPECT_EQ(text.size(), file.written);
  EXPECT_TRUE(file.output == text);

  for (DWORD room : {(DWORD)text.size(), (DWORD)text.size() - 1}) {
    Bytes memory(text.size() + 16, 0xCC);
    const EntryRun r = expandEntry(entry, &memory, room);
    EXPECT_EQ(room == text.size() ? 1 : 0, r.result);
    EXPECT_EQ(room == text.size() ? codecFailNone : codecFailOutputFull, r.failure);
    for (size_t i = room; i < memory.size(); ++i) ASSERT_EQ(0xCC, memory[i]) << i;
    if (r.result) {
      EXPECT_TRUE(Bytes(memory.begin(), memory.begin() + (long)text.size()) == text);
    }
  }

  writes = 0;
  writeHook = stopAtThirdWrite;
  const EntryRun stopped = expandEntry(entry);
  writeHook = nullptr;
  EXPECT_EQ(0, stopped.result);
  EXPECT_EQ(codecFailStopped, stopped.failure);
  EXPECT_EQ(3, writes);
  EXPECT_EQ(stopped.output.size(), stopped.written);
  EXPECT_LT(stopped.written, text.size());
}

// A transform larger than its text (a long word list, the text repeating a word of it
// 5 KB back): LZMA's dictionary must span the filtered bytes, not just the text's.
TEST_F(TextFilterTest, TransformLargerThanItsTextExpands) {
  std::vector<std::string> words;
  std::string text;
  const Bytes noise = testutil::randomBytes(20 * 255, 5);
  for (int i = 0; i < 20; ++i) {
    std::string w;
    for (int k = 0; k < 255; ++k) w += char('a' + noise[i * 255 + k] % 26);
    words.push_back(w);
  }
  text = words[0] + words[1];
  const Bytes filtered = stream({0x80, 0x81, 0x82}, 0, words, str(text));
  Bytes entry = mksetup::packLzma(filtered, false);
  entry.insert(entry.begin() + lzmaHeaderSize, 4, 0);
  entry[4] = lzmaFilterText;
  for (int i = 0; i < 4; ++i) {
    entry[10 + i] = (unsigned char)(text.size() >> (8 * i));
    entry[14 + i] = (unsigned char)(filtered.size() >> (8 * i));
  }
  reseal(entry);
  const EntryRun r = expandEntry(entry);
  EXPECT_EQ(1, r.result);
  EXPECT_TRUE(r.output == str(text));
}

// Headers that claim what cannot be, and sound LZMA streams of malformed transforms,
// each with a matching check value: refused before or while expanding.
TEST_F(TextFilterTest, DamagedTextEntriesFail) {
  const Bytes text = textLike(50000, 9);
  const mksetup::LzmaPacked packed = mksetup::packLzmaBest(text, false);
  ASSERT_TRUE(packed.text);
  const DWORD filtered = (DWORD)mksetup::textTransform(text).size();
  // A well-formed LZMA stream of a transform whose text is one byte short or long.
  Bytes shortText = mksetup::textTransform(text);
  shortText.pop_back();
  Bytes relabelled = mksetup::packLzma(shortText, false);
  relabelled.insert(relabelled.begin() + lzmaHeaderSize, 4, 0);
  relabelled[4] = lzmaFilterText;
  for (int i = 0; i < 4; ++i) {
    relabelled[10 + i] = (unsigned char)(text.size() >> (8 * i));
    relabelled[14 + i] = (unsigned char)(shortText.size() >> (8 * i));
  }
  struct Case {
    const char* what;
    Bytes entry;
    int failure;
  };
  auto with = [&](size_t at, DWORD value, bool word) {
    Bytes e = packed.entry;
    if (word) {
      for (int i = 0; i < 4; ++i) e[at + i] = (unsigned char)(value >> (8 * i));
    } else {
      e[at] = (unsigned char)value;
    }
    return e;
  };
  Bytes shortSize = with(10, (DWORD)text.size() - 1, true);
  const std::vector<Case> cases = {
      {"both filters", with(4, lzmaFilterX86 | lzmaFilterText, false), codecFailEntryHeader},
      {"filtered size beyond twice the size and the list", with(14, 2 * (DWORD)text.size() + textMaxListBytes + 1, true),
       codecFailEntryHeader},
      {"header cut after 14 bytes", Bytes(packed.entry.begin(), packed.entry.begin() + 16), codecFailEntryHeader},
      {"filtered size one more", with(14, filtered + 1, true), codecFailCodedData},
      {"size one less", shortSize, codecFailCodedData},
      {"transform's text one byte short", relabelled, codecFailCodedData},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    reseal(c.entry);
    const EntryRun r = expandEntry(c.entry);
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(c.failure, r.failure);
    EXPECT_LE(r.written, text.size());
  }
}

}  // namespace
