// Compress and expand over varied data: the coded bits equal those of the plain
// reference coder, expansion gives the input back, and a stream expands wherever it
// lies in a file.
#include <gtest/gtest.h>

#include <functional>

#include "codec_test_util.h"
#include "reference_coder.h"

namespace {

using namespace codectest;

class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override { codecReset(); }
};

typedef std::function<Bytes(size_t, uint32_t)> Generator;

struct Kind {
  const char* name;
  Generator make;
};

const Kind kinds[] = {
    {"text", textLike},
    {"binary", binaryLike},
    {"random", testutil::randomBytes},
    {"runs", runs},
    {"zeros", [](size_t n, uint32_t) { return Bytes(n, 0); }},
    {"spaces", [](size_t n, uint32_t) { return Bytes(n, ' '); }},
    // Few symbols, very uneven: a deep tree and many rebuilds.
    {"skewed",
     [](size_t n, uint32_t seed) {
       Bytes b = testutil::randomBytes(n, seed);
       for (auto& c : b) c = c < 200 ? 'a' : c < 240 ? 'b' : (unsigned char)(c & 7);
       return b;
     }},
    // A period just under, at and over the longest match, and over the window.
    {"period59", [](size_t n, uint32_t s) { Bytes p = testutil::randomBytes(59, s), b(n);
                   for (size_t i = 0; i < n; ++i) b[i] = p[i % 59];
                   return b; }},
    {"period4097", [](size_t n, uint32_t s) { Bytes p = testutil::randomBytes(4097, s), b(n);
                     for (size_t i = 0; i < n; ++i) b[i] = p[i % 4097];
                     return b; }},
};

void expectRoundTrip(const Bytes& raw, bool againstReference) {
  RunResult packed = compress(raw);
  ASSERT_EQ(1, packed.result);
  ASSERT_EQ(packed.output.size(), packed.written);
  if (againstReference) {
    const Bytes coded = codedBits(packed.output);
    // An empty input is never coded at all.
    ASSERT_EQ(raw.empty() ? Bytes() : reference::encode(raw), coded);
    ASSERT_EQ(raw, reference::decode(coded, raw.size()));
  }
  RunResult unpacked = expand(packed.output);
  ASSERT_EQ(1, unpacked.result);
  ASSERT_EQ(raw.size(), unpacked.written);
  ASSERT_TRUE(raw == unpacked.output);
}

// Every short length of every kind, bit for bit against the reference coder: inputs
// shorter than 3 bytes, shorter than the look-ahead, and around it.
TEST_F(RoundTripTest, ShortInputsMatchTheReference) {
  for (const Kind& k : kinds) {
    for (size_t n = 0; n <= 130; ++n) {
      SCOPED_TRACE(std::string(k.name) + " " + std::to_string(n));
      expectRoundTrip(k.make(n, (uint32_t)n + 1), true);
    }
  }
}

// Up to a few hundred kilobytes against the reference: many blocks, tree rebuilds,
// windows wrapped many times.
TEST_F(RoundTripTest, MediumInputsMatchTheReference) {
  const size_t sizes[] = {4095, 4096, 4097, 10233, 70001, 300000};
  for (const Kind& k : kinds) {
    for (size_t n : sizes) {
      SCOPED_TRACE(std::string(k.name) + " " + std::to_string(n));
      expectRoundTrip(k.make(n, 99), true);
    }
  }
}

TEST_F(RoundTripTest, LargeInputs) {
  expectRoundTrip(textLike(3 << 20, 5), false);
  expectRoundTrip(binaryLike(2 << 20, 6), false);
  expectRoundTrip(testutil::randomBytes(2 << 20, 7), false);
  expectRoundTrip(runs(4 << 20, 8), false);
}

// Matches with offset 0 repeat the byte just written; a match may also reach back
// into the spaces that fill the window at the start, and the window's far end.
TEST_F(RoundTripTest, MatchesAtTheEdgesOfTheWindow) {
  Bytes leadingSpaces = bytesOf("   x");
  Bytes spacesThenText(5000, ' ');
  spacesThenText.push_back('y');
  Bytes repeat = bytesOf("qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq");
  Bytes distant = testutil::randomBytes(4096 + 100, 3);  // its head again exactly 4096 back
  for (size_t i = 4096; i < distant.size(); ++i) distant[i] = distant[i - 4096];
  for (const Bytes* raw : {&leadingSpaces, &spacesThenText, &repeat, &distant}) expectRoundTrip(*raw, true);

  // "q" then 72 more: one literal, then matches at offset 0.
  const Bytes coded = codedBits(compress(repeat).output);
  EXPECT_LT(coded.size(), 8u);
}

// Expanding must stop at the stream's end whatever follows it: another stream, an
// archive directory, or the end of the file. Checked for every size from 1 byte up
// to the length where a second block begins, and around the block boundary.
TEST_F(RoundTripTest, PlacementsInAFile) {
  const Bytes other = compress(textLike(777, 1)).output;
  const Bytes directory = testutil::randomBytes(16 * 40, 4);
  std::vector<size_t> sizes;
  for (size_t n = 1; n <= 300; ++n) sizes.push_back(n);
  for (size_t n = 9000; n <= 9300; n += 3) sizes.push_back(n);
  for (size_t n : sizes) {
    const Bytes raw = n % 2 ? testutil::randomBytes(n, (uint32_t)n) : textLike(n, (uint32_t)n);
    const Bytes stream = compress(raw).output;
    SCOPED_TRACE(n);
    struct Placement {
      const char* name;
      Bytes before, after;
    } placements[] = {
        {"at end of file", {}, {}},
        {"before another stream", {}, other},
        {"before a directory", {}, directory},
        {"after other data, at end of file", directory, {}},
        {"between streams", other, other},
    };
    for (const Placement& p : placements) {
      SCOPED_TRACE(p.name);
      Bytes file = p.before;
      file.insert(file.end(), stream.begin(), stream.end());
      file.insert(file.end(), p.after.begin(), p.after.end());
      RunResult r = expandFile(file, (DWORD)p.before.size());
      ASSERT_EQ(1, r.result);
      ASSERT_EQ(raw, r.output);
      ASSERT_EQ(codecFailNone, codecFailure.kind);
    }
  }
}

// Inputs whose coded bits fill one block exactly, and one byte either side: a full
// block followed by a header-only final block, a final block of one byte, or no
// full block at all. Each is expanded at the end of a file and before other data.
TEST_F(RoundTripTest, CodedBlockBoundary) {
  for (size_t target = 10233; target <= 10235; ++target) {
    SCOPED_TRACE(target);
    // The coded size grows by about one byte per random byte: find the shortest
    // prefix that reaches the target, trying other data when a step jumps over it.
    Bytes raw, stream;
    for (uint32_t seed = 11; seed < 40 && stream.empty(); ++seed) {
      const Bytes source = testutil::randomBytes(12000, seed);
      auto codedSize = [&](size_t n) {
        return codedBits(compress(Bytes(source.begin(), source.begin() + n)).output).size();
      };
      size_t lo = 1, hi = source.size();
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (codedSize(mid) < target)
          lo = mid + 1;
        else
          hi = mid;
      }
      raw.assign(source.begin(), source.begin() + lo);
      if (codedSize(lo) == target) stream = compress(raw).output;
    }
    ASSERT_FALSE(stream.empty()) << "no input gave this coded size";
    const size_t expectedSize = target == 10233   ? 10 + 6 + 10233
                                : target == 10234 ? 10 + 10240 + 6
                                                  : 10 + 10240 + 7;
    ASSERT_EQ(expectedSize, stream.size());
    EXPECT_EQ(reference::encode(raw), codedBits(stream));
    for (const Bytes& after : {Bytes(), stream, testutil::randomBytes(40, 2)}) {
      Bytes file = stream;
      file.insert(file.end(), after.begin(), after.end());
      RunResult r = expandFile(file);
      ASSERT_EQ(1, r.result);
      ASSERT_TRUE(raw == r.output);
    }
  }
}

}  // namespace
