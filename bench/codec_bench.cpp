// The codec against zlib level 6 on the same 10 MB of text and 10 MB of program-like
// data, in one run, with the time ratios that the goals are stated in:
//   compress <= 2.0 x deflate (level 6), expand <= 1.5 x inflate.
//
// The codec reads from a file (in the page cache, as in an installer) and writes to
// memory; zlib works from memory to memory.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_corpus.h"
#include "codec/codec.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const size_t corpusSize = 10u << 20;

struct Corpus {
  Bytes raw;
  Bytes stream;       // the codec's block stream of raw
  Bytes deflated;     // zlib level 6 of raw
  std::string rawPath, streamPath;
};

std::string& scratchPath() {
  static std::string dir;
  return dir;
}

std::string scratchDir() {
  std::string& dir = scratchPath();
  if (dir.empty()) {
    char pattern[] = "/tmp/codec-bench-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    dir = std::string(pattern) + "/";
  }
  return dir;
}

// The corpora's files are 30 MB a run: gone when the run ends.
void removeScratch() {
  const std::string& dir = scratchPath();
  if (dir.empty()) return;
  for (const char* name : {"text.raw", "text.rc", "binary.raw", "binary.rc"})
    unlink((dir + name).c_str());
  rmdir(dir.c_str());
}

void writeFile(const std::string& path, const Bytes& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(data.data(), 1, data.size(), f) != data.size() || fclose(f) != 0) abort();
}

HANDLE openRead(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) abort();
  return h;
}

// Compresses a file into memory; returns the stream's size.
DWORD codecCompress(const std::string& path, DWORD size, Bytes& out) {
  HANDLE in = openRead(path);
  memoryOutput = out.data();
  memoryOutputCapacity = (DWORD)out.size();
  if (!CompressStream(in, INVALID_HANDLE_VALUE, size)) abort();
  CloseHandle(in);
  return totalWritten;
}

DWORD codecExpand(const std::string& path, Bytes& out) {
  HANDLE in = openRead(path);
  memoryOutput = out.data();
  memoryOutputCapacity = (DWORD)out.size();
  if (!DecompressStream(in, INVALID_HANDLE_VALUE)) abort();
  CloseHandle(in);
  return totalWritten;
}

Corpus& corpus(const std::string& name) {
  static std::map<std::string, Corpus> all;
  Corpus& c = all[name];
  if (!c.raw.empty()) return c;
  c.raw = name == "text" ? benchcorpus::text(corpusSize) : benchcorpus::binary(corpusSize);
  c.rawPath = scratchDir() + name + ".raw";
  c.streamPath = scratchDir() + name + ".rc";
  writeFile(c.rawPath, c.raw);

  Bytes out(c.raw.size() * 2 + 65536);
  c.stream.assign(out.begin(), out.begin() + codecCompress(c.rawPath, (DWORD)c.raw.size(), out));
  writeFile(c.streamPath, c.stream);
  Bytes back(c.raw.size());
  if (codecExpand(c.streamPath, back) != c.raw.size() || back != c.raw) abort();

  uLongf deflatedSize = compressBound(c.raw.size());
  c.deflated.resize(deflatedSize);
  if (compress2(c.deflated.data(), &deflatedSize, c.raw.data(), c.raw.size(), 6) != Z_OK) abort();
  c.deflated.resize(deflatedSize);
  return c;
}

void setCounters(benchmark::State& state, const Corpus& c, size_t coded) {
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.raw.size());
  state.counters["ratio"] = (double)coded / (double)c.raw.size();
}

void CodecCompress(benchmark::State& state, const char* name) {
  Corpus& c = corpus(name);
  Bytes out(c.raw.size() * 2 + 65536);
  DWORD size = 0;
  for (auto _ : state) {
    size = codecCompress(c.rawPath, (DWORD)c.raw.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  setCounters(state, c, size);
}

void CodecExpand(benchmark::State& state, const char* name) {
  Corpus& c = corpus(name);
  Bytes out(c.raw.size());
  for (auto _ : state) {
    codecExpand(c.streamPath, out);
    benchmark::DoNotOptimize(out.data());
  }
  setCounters(state, c, c.stream.size());
}

void ZlibDeflate6(benchmark::State& state, const char* name) {
  Corpus& c = corpus(name);
  Bytes out(compressBound(c.raw.size()));
  uLongf size = 0;
  for (auto _ : state) {
    size = out.size();
    if (compress2(out.data(), &size, c.raw.data(), c.raw.size(), 6) != Z_OK) abort();
    benchmark::DoNotOptimize(out.data());
  }
  setCounters(state, c, size);
}

void ZlibInflate(benchmark::State& state, const char* name) {
  Corpus& c = corpus(name);
  Bytes out(c.raw.size());
  for (auto _ : state) {
    uLongf size = out.size();
    if (uncompress(out.data(), &size, c.deflated.data(), c.deflated.size()) != Z_OK) abort();
    benchmark::DoNotOptimize(out.data());
  }
  setCounters(state, c, c.deflated.size());
}

// Keeps the time per iteration of every benchmark, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      // CPU time: every benchmark is one thread, and CPU time is not inflated by
      // whatever else the machine runs meanwhile.
      seconds[run.benchmark_name()] = run.cpu_accumulated_time / (double)run.iterations;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK_CAPTURE(CodecCompress, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZlibDeflate6, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CodecExpand, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZlibInflate, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CodecCompress, binary, "binary")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZlibDeflate6, binary, "binary")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CodecExpand, binary, "binary")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZlibInflate, binary, "binary")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // --write-corpora=DIR: only write DIR/text.raw and DIR/binary.raw, for timing whole
  // processes on the same data (bench/compare_expand.sh).
  const std::string writeFlag = "--write-corpora=";
  if (argc == 2 && std::string(argv[1]).compare(0, writeFlag.size(), writeFlag) == 0) {
    const std::string dir = std::string(argv[1]).substr(writeFlag.size()) + "/";
    writeFile(dir + "text.raw", benchcorpus::text(corpusSize));
    writeFile(dir + "binary.raw", benchcorpus::binary(corpusSize));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  removeScratch();

  printf("\nCPU time per run, as MB/s of raw data, and the codec's time over zlib's:\n");
  printf("%-8s %12s %12s %8s %6s   %12s %12s %8s %6s\n", "data", "compress", "deflate-6",
         "ratio", "goal", "expand", "inflate", "ratio", "goal");
  for (const char* name : {"text", "binary"}) {
    const std::string n(name);
    auto time = [&](const char* bench) {
      auto it = reporter.seconds.find(std::string(bench) + "/" + n);
      return it == reporter.seconds.end() ? 0.0 : it->second;
    };
    const double mb = (double)corpusSize / 1e6;
    auto pair = [&](double ours, double theirs, double goal) {
      if (ours == 0 || theirs == 0) {
        printf(" %12s %12s %8s %6s  ", "-", "-", "-", "");
        return;
      }
      printf(" %7.1f MB/s %7.1f MB/s %7.2fx %6s  ", mb / ours, mb / theirs, ours / theirs,
             ours / theirs <= goal ? "met" : "missed");
    };
    printf("%-8s", name);
    pair(time("CodecCompress"), time("ZlibDeflate6"), 2.0);
    pair(time("CodecExpand"), time("ZlibInflate"), 1.5);
    printf("\n");
  }
  return 0;
}
