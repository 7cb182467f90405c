// What a caller sees of a run: hooks, the per-run options and their gates, the
// byte mask, memory output with its capacity, and stopping a run from a hook.
#include <gtest/gtest.h>

#include <vector>

#include "codec_test_util.h"

namespace {

using namespace codectest;

int ticks;
std::vector<DWORD> writes;
std::vector<DWORD> dataCalls;
int dataResult;
void countTick() { ++ticks; }
void recordWrite(DWORD n) { writes.push_back(n); }
int invertData(unsigned char* buffer, DWORD count) {
  dataCalls.push_back(count);
  for (DWORD i = 0; i < count; ++i) buffer[i] ^= 0xFF;
  return dataResult;
}

class HooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    codecReset();
    ticks = 0;
    writes.clear();
    dataCalls.clear();
    dataResult = 1;
  }
};

Bytes inverted(Bytes b) {
  for (auto& c : b) c ^= 0xFF;
  return b;
}

// One tick per block read and per block written, and one per 1024 bytes moved.
TEST_F(HooksTest, TicksPerBlockAndPerKilobyte) {
  tickHook = countTick;
  const Bytes small = textLike(100, 1);
  const Bytes stream = compress(small).output;
  EXPECT_EQ(3, ticks);  // one read; the size block and the final block written
  ticks = 0;
  EXPECT_EQ(small, expand(stream).output);
  EXPECT_EQ(3, ticks);  // the size block and one block read; one block written

  const Bytes big = testutil::randomBytes(100000, 2);
  ticks = 0;
  const Bytes bigStream = compress(big).output;
  const int blocksIn = 10, blocksOut = (int)blockOffsets(bigStream).size();
  const int moved = (int)(big.size() + bigStream.size()) / 1024;
  EXPECT_GE(ticks, blocksIn + blocksOut + moved - 2);
  EXPECT_LE(ticks, blocksIn + blocksOut + moved + 2);
  ticks = 0;
  EXPECT_EQ(big, expand(bigStream).output);
  // Expansion counts the bytes it writes; blocks are counted both ways.
  EXPECT_GE(ticks, blocksOut + 10 + (int)big.size() / 1024 - 2);
  EXPECT_LE(ticks, blocksOut + 10 + moved + 2);
}

TEST_F(HooksTest, WriteHookPerBlock) {
  writeHook = recordWrite;
  const Bytes raw = testutil::randomBytes(25000, 3);
  const RunResult packed = compress(raw);
  ASSERT_EQ(4u, writes.size());
  EXPECT_EQ((std::vector<DWORD>{10, 10240, 10240, (DWORD)packed.output.size() - 20490}), writes);
  writes.clear();
  expand(packed.output);
  EXPECT_EQ((std::vector<DWORD>{10240, 10240, 25000 - 20480}), writes);
}

// A decompress run asks for 10 bytes, then 10240 at a time: after a one-block stream
// in a longer file the file position shows exactly what was read.
TEST_F(HooksTest, DecompressReadSizes) {
  const Bytes stream = compress(textLike(500, 4)).output;
  Bytes file = stream;
  const Bytes after = testutil::randomBytes(30000, 5);
  file.insert(file.end(), after.begin(), after.end());
  const std::string path = testutil::tempPath("reads.in");
  testutil::writeFile(path, file);
  HANDLE in = openRead(path);
  HANDLE out = openWrite(testutil::tempPath("reads.out"));
  EXPECT_EQ(1, DecompressStream(in, out));
  EXPECT_EQ(10u + 10240u, SetFilePointer(in, 0, nullptr, FILE_CURRENT));
  CloseHandle(in);
  CloseHandle(out);
}

// The write gate sees every block of an expansion and may rewrite it; the history
// that later matches copy from keeps the bytes as decoded.
TEST_F(HooksTest, DataHookRewritesExpandedBlocks) {
  const Bytes raw = textLike(60000, 6);
  const Bytes stream = compress(raw).output;
  dataHook = invertData;
  dataHookOnWrite = 1;
  RunResult r = expand(stream);
  EXPECT_EQ(1, r.result);
  EXPECT_EQ(inverted(raw), r.output);
  EXPECT_EQ((std::vector<DWORD>{10240, 10240, 10240, 10240, 10240, 60000 - 51200}), dataCalls);
  EXPECT_EQ(0, dataHookOnWrite);

  // The hook's result is the gate's next value: 0 after the first call stops it.
  dataCalls.clear();
  dataResult = 0;
  dataHookOnWrite = 1;
  r = expand(stream);
  Bytes expected = raw;
  for (size_t i = 0; i < 10240; ++i) expected[i] ^= 0xFF;
  EXPECT_EQ(expected, r.output);
  EXPECT_EQ(1u, dataCalls.size());
}

// The read gate sees each read whole, masked, before the coder; a count short of the
// file leaves the surplus undelivered, but the hook and the mask still cover it.
TEST_F(HooksTest, DataHookAndMaskOnCompressReads) {
  const Bytes file = testutil::randomBytes(1000, 7);
  dataHook = invertData;
  dataHookOnRead = 1;
  inputMask = 0x5A;
  RunResult packed = compressFile(file, 100);
  EXPECT_EQ(1, packed.result);
  EXPECT_EQ(std::vector<DWORD>{1000}, dataCalls);
  Bytes expected(file.begin(), file.begin() + 100);
  for (auto& c : expected) c ^= 0x5A ^ 0xFF;
  EXPECT_EQ(expected, expand(packed.output).output);
  EXPECT_EQ(0, dataHookOnRead);
  EXPECT_EQ(0, inputMask);
}

TEST_F(HooksTest, MaskOnDecompressReads) {
  const Bytes raw = textLike(30000, 8);
  Bytes stream = compress(raw).output;
  for (auto& c : stream) c ^= 0xA7;
  inputMask = 0xA7;
  RunResult r = expand(stream);
  EXPECT_EQ(1, r.result);
  EXPECT_EQ(raw, r.output);
}

// After any run every per-run option is off, whatever the caller set; the gate of
// the other direction is off from the run's start.
TEST_F(HooksTest, OptionsClearedAfterEveryRun) {
  const Bytes empty = compress(Bytes()).output;
  dataHook = invertData;
  unsigned char room[64];
  for (int compressRun = 0; compressRun < 2; ++compressRun) {
    SCOPED_TRACE(compressRun);
    dataCalls.clear();
    dataHookOnRead = dataHookOnWrite = 1;
    inputMask = 0;
    memoryOutput = room;
    memoryOutputCapacity = sizeof room;
    if (compressRun)
      compress(bytesOf("abc"));
    else
      expand(empty);
    EXPECT_EQ(0, dataHookOnRead);
    EXPECT_EQ(0, dataHookOnWrite);
    EXPECT_EQ(0, inputMask);
    EXPECT_EQ(nullptr, memoryOutput);
    EXPECT_EQ(0u, memoryOutputCapacity);
    // Compression calls the hook on its one read only; expansion on its one write.
    EXPECT_EQ(1u, dataCalls.size());
  }
  // The hooks themselves stay.
  EXPECT_EQ(invertData, dataHook);
}

// Memory output: exactly what a file would get, and never a byte past the capacity.
TEST_F(HooksTest, MemoryOutputAndItsCapacity) {
  const Bytes raw = testutil::randomBytes(25000, 9);  // three blocks and a short one
  const Bytes stream = compress(raw).output;
  ASSERT_EQ(4u, blockOffsets(stream).size());
  const std::string path = testutil::tempPath("memory.in");
  const size_t guard = 64;
  struct Case {
    bool compressRun;
    size_t capacity;
    int result;
    size_t written;
  } cases[] = {
      {false, raw.size(), 1, raw.size()},
      {false, raw.size() + 100, 1, raw.size()},
      {false, raw.size() - 1, 0, 0},  // refused before anything is decoded
      {false, 0, 0, 0},
      {true, stream.size(), 1, stream.size()},
      {true, stream.size() - 1, 0, 10 + 2 * 10240},  // only the blocks that fit
      {true, 9, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.compressRun) + " " + std::to_string(c.capacity));
    testutil::writeFile(path, c.compressRun ? raw : stream);
    Bytes room(c.capacity + guard, 0xEE);
    HANDLE in = openRead(path);
    memoryOutput = room.data();
    memoryOutputCapacity = (DWORD)c.capacity;
    const int result = c.compressRun ? CompressStream(in, INVALID_HANDLE_VALUE, (DWORD)raw.size())
                                     : DecompressStream(in, INVALID_HANDLE_VALUE);
    CloseHandle(in);
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.written, totalWritten);
    EXPECT_EQ(c.result ? codecFailNone : codecFailOutputFull, codecFailure.kind);
    const Bytes& whole = c.compressRun ? stream : raw;
    EXPECT_TRUE(std::equal(room.begin(), room.begin() + c.written, whole.begin()));
    EXPECT_EQ(Bytes(room.size() - c.written, 0xEE), Bytes(room.begin() + c.written, room.end()));
  }
}

// A stop from the write hook: the run returns 0 after its closing write, and what
// was written is a prefix of the whole.
TEST_F(HooksTest, AbortFromWriteHook) {
  const Bytes raw = textLike(50000, 10);
  const Bytes stream = compress(raw).output;
  writeHook = [](DWORD) { AbortStream(); };
  RunResult r = expand(stream);
  EXPECT_EQ(0, r.result);
  EXPECT_EQ(codecFailStopped, codecFailure.kind);
  // The first block, plus what the symbol in hand still produced.
  ASSERT_GE(r.output.size(), 10240u);
  ASSERT_LE(r.output.size(), 10240u + 60u);
  EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), raw.begin()));
  EXPECT_EQ(r.output.size(), r.written);

  // Compression stopped at the size block codes only its look-ahead, nothing read.
  r = compress(raw);
  EXPECT_EQ(0, r.result);
  EXPECT_EQ(r.output.size(), r.written);
  EXPECT_EQ(2u, blockOffsets(r.output).size());
  EXPECT_LT(r.output.size(), 40u);
}

TEST_F(HooksTest, AbortFromTickHook) {
  const Bytes raw = testutil::randomBytes(200000, 11);
  const Bytes stream = compress(raw).output;
  static int calls;
  calls = 0;
  tickHook = [] {
    if (++calls == 30) AbortStream();
  };
  RunResult r = compress(raw);
  EXPECT_EQ(0, r.result);
  EXPECT_LT(r.output.size(), stream.size() / 2);
  // What was coded before the stop is the start of the whole stream's coded bits.
  const Bytes partial = codedBits(r.output), whole = codedBits(stream);
  ASSERT_GT(partial.size(), 1000u);
  EXPECT_TRUE(std::equal(partial.begin(), partial.end() - 100, whole.begin()));

  calls = 0;
  r = expand(stream);
  EXPECT_EQ(0, r.result);
  EXPECT_GT(r.output.size(), 0u);
  EXPECT_LT(r.output.size(), raw.size());
  EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), raw.begin()));
}

// A count beyond the end of the file: the run ends with the file, still returns 1,
// and its size block states the count asked for.
TEST_F(HooksTest, CompressCountBeyondTheFile) {
  for (size_t n : {0, 1, 2, 100}) {
    SCOPED_TRACE(n);
    const Bytes raw = textLike(n, 12);
    RunResult r = compressFile(raw, (DWORD)n + 5);
    EXPECT_EQ(1, r.result);
    EXPECT_EQ(n + 5, r.output[6] | r.output[7] << 8);
    RunResult back = expand(r.output);
    EXPECT_EQ(1, back.result);
    ASSERT_EQ(n + 5, back.output.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), back.output.begin()));
  }
}

}  // namespace
