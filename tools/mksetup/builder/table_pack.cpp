#include "tools/mksetup/builder/table_pack.h"

#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/file_table.h"
#include "codec/codec.h"
#include "codec/lzma_entry.h"
#include "tools/mksetup/builder/file_table_writer.h"
#include "tools/mksetup/builder/lzma_pack.h"

namespace mksetup {

namespace {

const size_t pieceBytes = 1u << 20;
static_assert(tablePackSolid.groupBytes == lzmaMaxDictionary && tablePackSolid.maxDictionary == lzmaMaxDictionary,
              "a solid group is as large as the installer's largest dictionary");
// A job packed from one buffer gets the dictionary packLzma chooses, its data's size.
static_assert(tablePackDefault.inMemoryBytes <= tablePackDefault.maxDictionary &&
                  tablePackSolid.inMemoryBytes <= tablePackSolid.maxDictionary,
              "in memory, the dictionary is the data's size");

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool endsWithNoCase(const std::string& s, const char* suffix) {
  std::string end(suffix);
  if (s.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (tolower((unsigned char)s[s.size() - end.size() + i]) != end[i]) return false;
  return true;
}

bool programName(const std::string& path) {
  return endsWithNoCase(path, ".exe") || endsWithNoCase(path, ".dll") || endsWithNoCase(path, ".sys");
}

// One file or one solid group, packed by a worker and written by the caller's thread.
struct Job {
  size_t first = 0, count = 0;  // files[first .. first + count)
  uint64_t inputBytes = 0;
  enum { stored, lzma, lzhuf } kind = stored;
  bool group = false;
  bool inMemory = false;        // packed from one buffer; else streamed to a scratch file
  uint64_t memory = 0;          // reserved from the budget while the result waits

  // The result.
  bool done = false;
  std::string problem;
  bool keep = false;            // compressed and smaller; else the files are stored
  std::vector<uint8_t> bytes;   // the LZMA entry, or
  std::string scratch;          // the file holding it
  uint64_t entryBytes = 0;
  std::vector<uint32_t> crcs;
};

uint32_t dictionaryFor(uint64_t bytes, const TablePackRules& rules) {
  uint64_t rounded = (bytes + 4095) / 4096 * 4096;
  return uint32_t(std::min<uint64_t>(std::max<uint64_t>(rounded, 4096), rules.maxDictionary));
}

uint64_t encoderMemory(uint32_t dictionary, LzmaLevel level, uint64_t budget) {
  lzma_options_lzma options = lzmaOptions(level);
  options.dict_size = dictionary;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint64_t bytes = lzma_raw_encoder_memusage(filters);
  return bytes == UINT64_MAX ? budget : bytes;
}

// Where a streamed entry's bytes go: a scratch file, counted.
struct Sink {
  FILE* file = nullptr;
  uint64_t written = 0;
  bool write(const uint8_t* p, size_t n) {
    written += n;
    return fwrite(p, 1, n, file) == n;
  }
};

// Whether a job's data is program code for the x86 converter: its first file's name
// and header say so, as for the directory's entries.
bool x86Job(const TablePackFile& firstFile) {
  if (!programName(firstFile.path)) return false;
  FILE* f = fopen(firstFile.source.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> head(std::min<uint64_t>(firstFile.size, 65536));
  head.resize(fread(head.data(), 1, head.size(), f));
  fclose(f);
  return isX86Program(firstFile.path, head);
}

// A file's source, opened for reading; null, with the job's problem said, when it
// cannot be.
std::unique_ptr<FILE, int (*)(FILE*)> openSource(const TablePackFile& file, Job& job) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(fopen(file.source.c_str(), "rb"), fclose);
  if (!in) job.problem = "cannot read " + file.source;
  return in;
}

// What went wrong when a source no longer holds the bytes the manifest's reading found.
std::string sourceChanged(const TablePackFile& file, bool shorter) {
  return "cannot read " + file.source + " (it is " + (shorter ? "shorter" : "longer") +
         " than when the manifest was read)";
}

// Packs the job's files, read whole into one buffer, as one LZMA entry by
// lzma_pack's whole-buffer maker: through the text transform when the data is text
// that it makes smaller, else the same bytes as the streamed encoder below gives
// (the dictionary is the data's size rounded up, within the rules' limit).
void runLzmaInMemory(const std::vector<TablePackFile>& files, Job& job) {
  const TablePackFile& firstFile = files[job.first];
  const bool x86 = x86Job(firstFile);
  std::vector<uint8_t> data(size_t(job.inputBytes));
  size_t at = 0;
  for (size_t k = job.first; k < job.first + job.count; ++k) {
    const TablePackFile& file = files[k];
    auto in = openSource(file, job);
    if (!in) return;
    if (fread(data.data() + at, 1, size_t(file.size), in.get()) != file.size) {
      job.problem = sourceChanged(file, true);
      return;
    }
    if (fgetc(in.get()) != EOF) {
      job.problem = sourceChanged(file, false);
      return;
    }
    job.crcs.push_back(lzma_crc32(data.data() + at, size_t(file.size), 0));
    at += size_t(file.size);
  }
  try {
    job.bytes = packLzmaBest(data, x86, firstFile.level).entry;
  } catch (const std::exception& e) {
    job.problem = std::string(e.what()) + ": " + firstFile.source;
    return;
  }
  job.entryBytes = job.bytes.size();
  // As the streamed encoder gives up: beyond the data's size it does not pay.
  job.keep = job.entryBytes < job.inputBytes + lzmaHeaderSize;
  if (!job.keep) {
    std::vector<uint8_t>().swap(job.bytes);
    job.crcs.clear();
  } else {
    job.bytes.shrink_to_fit();
  }
}

// Packs the job's files, read in pieces, as one LZMA entry (codec/lzma_entry.h) into
// a scratch file.
void runLzma(const std::vector<TablePackFile>& files, Job& job, const std::string& scratchPath,
             const TablePackRules& rules) {
  const TablePackFile& firstFile = files[job.first];
  std::vector<uint8_t> piece(pieceBytes);
  const bool x86 = x86Job(firstFile);
  lzma_options_lzma options = lzmaOptions(firstFile.level);
  options.dict_size = dictionaryFor(job.inputBytes, rules);
  options.ext_flags = 0;
  lzma_set_ext_size(options, job.inputBytes);
  lzma_filter filters[3];
  int n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA1EXT, &options};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) {
    job.problem = "liblzma refuses its settings for " + firstFile.source;
    return;
  }
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> end(&stream, lzma_end);

  uint8_t header[lzmaHeaderSize] = {};
  header[4] = x86 ? lzmaFilterX86 : 0;
  header[5] = uint8_t((options.pb * 5 + options.lp) * 9 + options.lc);
  put32(header + 6, options.dict_size);
  put32(header + 10, uint32_t(job.inputBytes));
  uint32_t check = lzma_crc32(header + 4, lzmaHeaderSize - 4, 0);

  Sink sink;
  std::unique_ptr<FILE, int (*)(FILE*)> out(fopen(scratchPath.c_str(), "wb"), fclose);
  if (!out) {
    job.problem = "cannot create " + scratchPath;
    return;
  }
  sink.file = out.get();
  job.scratch = scratchPath;
  const uint64_t limit = job.inputBytes;
  bool gaveUp = false;
  std::vector<uint8_t> output(pieceBytes);
  if (!sink.write(header, lzmaHeaderSize)) {
    job.problem = "cannot write " + scratchPath;
    return;
  }
  auto drain = [&](lzma_action action) {
    for (;;) {
      stream.next_out = output.data();
      stream.avail_out = output.size();
      lzma_ret ret = lzma_code(&stream, action);
      size_t produced = output.size() - stream.avail_out;
      if (produced) {
        check = lzma_crc32(output.data(), produced, check);
        if (!sink.write(output.data(), produced)) {
          job.problem = "cannot write " + scratchPath;
          return false;
        }
        if (sink.written >= limit + lzmaHeaderSize) {
          gaveUp = true;
          return false;
        }
      }
      if (ret == LZMA_STREAM_END) return true;
      if (ret != LZMA_OK) {
        job.problem = "liblzma failed to compress " + firstFile.source + " (" + std::to_string(ret) + ")";
        return false;
      }
      if (action == LZMA_RUN && stream.avail_in == 0) return true;
    }
  };
  // Beyond the data's size it does not pay: the files are stored instead.
  auto giveUp = [&]() {
    job.crcs.clear();
    if (out) out.reset();
    if (!job.scratch.empty()) unlink(job.scratch.c_str());
    job.scratch.clear();
  };
  for (size_t k = job.first; k < job.first + job.count; ++k) {
    const TablePackFile& file = files[k];
    auto in = openSource(file, job);
    if (!in) return;
    uint32_t crc = 0;
    uint64_t left = file.size;
    while (left > 0) {
      size_t want = size_t(std::min<uint64_t>(left, piece.size()));
      size_t got = fread(piece.data(), 1, want, in.get());
      if (got != want) {
        job.problem = sourceChanged(file, true);
        return;
      }
      crc = lzma_crc32(piece.data(), got, crc);
      left -= got;
      stream.next_in = piece.data();
      stream.avail_in = got;
      if (!drain(LZMA_RUN)) return gaveUp ? giveUp() : void();
    }
    if (fgetc(in.get()) != EOF) {
      job.problem = sourceChanged(file, false);
      return;
    }
    job.crcs.push_back(crc);
  }
  if (!drain(LZMA_FINISH)) return gaveUp ? giveUp() : void();
  put32(header, check);
  job.entryBytes = sink.written;
  if (fseek(out.get(), 0, SEEK_SET) != 0 || fwrite(header, 1, 4, out.get()) != 4 || fclose(out.release()) != 0) {
    job.problem = "cannot write " + scratchPath;
    return;
  }
  job.keep = true;
}

// Copies a file into the data stream, or the CRC only with out null; the file must
// still have its size.
std::string copyFile(const TablePackFile& file, FILE* out, uint32_t* crc) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(fopen(file.source.c_str(), "rb"), fclose);
  if (!in) return "cannot read " + file.source;
  std::vector<uint8_t> piece(pieceBytes);
  uint64_t left = file.size;
  *crc = 0;
  while (left > 0) {
    size_t want = size_t(std::min<uint64_t>(left, piece.size()));
    if (fread(piece.data(), 1, want, in.get()) != want)
      return sourceChanged(file, true);
    *crc = lzma_crc32(piece.data(), want, *crc);
    if (out && fwrite(piece.data(), 1, want, out) != want) return "cannot write the files' data";
    left -= want;
  }
  if (fgetc(in.get()) != EOF) return sourceChanged(file, false);
  return "";
}

std::string appendFile(const std::string& path, FILE* out) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(fopen(path.c_str(), "rb"), fclose);
  if (!in) return "cannot read " + path;
  std::vector<uint8_t> piece(pieceBytes);
  for (size_t got; (got = fread(piece.data(), 1, piece.size(), in.get())) > 0;)
    if (fwrite(piece.data(), 1, got, out) != got) return "cannot write the files' data";
  return ferror(in.get()) ? "cannot read " + path : "";
}

// The block codec on the caller's thread (its state is one per process): the
// stream into a scratch file, kept when smaller than the file.
std::string runLzhuf(const TablePackFile& file, Job& job, const std::string& scratchPath) {
  HANDLE in = CreateFileA(file.source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return "cannot read " + file.source;
  HANDLE out = CreateFileA(scratchPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    return "cannot create " + scratchPath;
  }
  codecReset();
  int ok = CompressStream(in, out, DWORD(file.size));
  DWORD high = 0;
  uint64_t packed = GetFileSize(out, &high) | (uint64_t(high) << 32);
  CloseHandle(in);
  CloseHandle(out);
  job.scratch = scratchPath;
  if (!ok) return "cannot compress " + file.source;
  job.entryBytes = packed;
  job.keep = packed < file.size;
  return "";
}

}  // namespace

const TablePackRules& tablePackRules(bool solid) { return solid ? tablePackSolid : tablePackDefault; }

std::vector<TablePackRun> planTablePack(const std::vector<TablePackFile>& files, const TablePackRules& rules) {
  std::vector<TablePackRun> runs;
  for (size_t i = 0; i < files.size();) {
    const TablePackFile& f = files[i];
    TablePackRun run;
    run.first = i;
    run.count = 1;
    // Programs are grouped with programs only, as the x86 converter then runs over the
    // whole group when its first file is x86 code (an odd one among them costs only size).
    auto groupable = [&](const TablePackFile& g) {
      return !g.stored && g.lzma && g.size <= rules.smallFile && programName(g.path) == programName(f.path) &&
             g.level == f.level;
    };
    if (groupable(f)) {
      size_t j = i + 1;
      uint64_t bytes = f.size;
      while (j < files.size() && groupable(files[j]) && bytes + files[j].size <= rules.groupBytes)
        bytes += files[j++].size;
      if (j - i > 1 && bytes > 0) {
        run.count = j - i;
        run.group = true;
      }
    }
    i += run.count;
    runs.push_back(run);
  }
  return runs;
}

unsigned buildThreads(unsigned jobs) {
  if (jobs) return jobs;
  if (const char* env = getenv("MKSETUP_JOBS")) {
    char* end = nullptr;
    unsigned long n = strtoul(env, &end, 10);
    if (end != env && *end == 0 && n > 0 && n <= 1024) return unsigned(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string packTable(const std::vector<std::string>& folders, const std::vector<TablePackFile>& files,
                      const std::string& dataPath, const std::string& scratchPrefix, unsigned jobsAsked,
                      TablePackResult& result, const TablePackProgress& progress, const TablePackRules& rules) {
  result = TablePackResult();
  FileTableWriter writer;
  for (const std::string& folder : folders) {
    std::string problem = writer.addFolder(folder);
    if (!problem.empty()) return problem;
  }

  // The jobs, in table order: what is packed together depends on the files alone.
  std::vector<Job> jobs;
  for (const TablePackRun& run : planTablePack(files, rules)) {
    const TablePackFile& f = files[run.first];
    Job job;
    job.first = run.first;
    job.count = run.count;
    job.group = run.group;
    for (size_t k = run.first; k < run.first + run.count; ++k) job.inputBytes += files[k].size;
    job.kind = run.group ? Job::lzma : f.stored || f.size == 0 ? Job::stored : f.lzma ? Job::lzma : Job::lzhuf;
    job.inMemory = job.inputBytes <= rules.inMemoryBytes;
    // The encoder, and in memory the data and its entry, and for text the transformed
    // data and its entry too (about as large as the data at most, for text); or the
    // pieces streamed.
    if (job.kind == Job::lzma)
      job.memory = encoderMemory(dictionaryFor(job.inputBytes, rules), f.level, rules.memoryBudget) +
                   (job.inMemory ? 4 * job.inputBytes + job.inputBytes / 4 + 8192 : 2 * pieceBytes) + lzmaHeaderSize;
    else
      job.memory = 0;
    jobs.push_back(std::move(job));
  }

  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;        // the next job to start
  uint64_t reserved = 0;  // memory of the jobs started and not yet written
  bool stop = false;
  auto scratchName = [&](size_t k) { return scratchPrefix + std::to_string(k); };
  auto worker = [&]() {
    for (;;) {
      size_t k;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // In order, and only while the memory allows (one job always may start).
        changed.wait(lock, [&] {
          return stop || next == jobs.size() || jobs[next].kind == Job::lzhuf ||
                 reserved == 0 || reserved + jobs[next].memory <= rules.memoryBudget;
        });
        if (stop || next == jobs.size() || jobs[next].kind == Job::lzhuf) return;
        k = next++;
        reserved += jobs[k].memory;
      }
      Job& job = jobs[k];
      if (job.kind == Job::lzma && job.inMemory) runLzmaInMemory(files, job);
      else if (job.kind == Job::lzma) runLzma(files, job, scratchName(k), rules);
      {
        // The encoder is gone: only the result waits for its turn, so that jobs
        // behind a large file keep every core busy.
        std::lock_guard<std::mutex> lock(mutex);
        uint64_t waiting = job.bytes.capacity();
        if (waiting < job.memory) {
          reserved -= job.memory - waiting;
          job.memory = waiting;
        }
        job.done = true;
      }
      changed.notify_all();
    }
  };

  const unsigned threads = buildThreads(jobsAsked);
  std::vector<std::thread> pool;
  std::unique_ptr<FILE, int (*)(FILE*)> out(fopen(dataPath.c_str(), "wb"), fclose);
  if (!out) return "cannot create " + dataPath;
  std::string problem;
  uint64_t doneBytes = 0;
  auto startWorkers = [&]() {
    while (pool.size() < threads) pool.emplace_back(worker);
  };
  auto joinWorkers = [&]() {
    for (std::thread& t : pool) t.join();
    pool.clear();
  };
  startWorkers();
  for (size_t k = 0; k < jobs.size() && problem.empty(); ++k) {
    Job& job = jobs[k];
    if (job.kind == Job::lzhuf) {
      // The codec runs here alone: the workers stop at it and start again after it.
      joinWorkers();
      {
        std::lock_guard<std::mutex> lock(mutex);
        next = k + 1;
      }
      problem = runLzhuf(files[job.first], job, scratchName(k));
      job.done = true;
      if (problem.empty()) startWorkers();
    } else {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return job.done; });
    }
    if (problem.empty()) problem = job.problem;
    if (!problem.empty()) break;

    if (job.keep) {
      // The entry, then each file's record: the first carries it, the others of a
      // group follow it with no data of their own.
      if (job.kind == Job::lzhuf) {
        uint32_t crc = 0;
        problem = copyFile(files[job.first], nullptr, &crc);
        job.crcs.push_back(crc);
      }
      if (problem.empty())
        problem = job.scratch.empty() ? (fwrite(job.bytes.data(), 1, job.bytes.size(), out.get()) == job.bytes.size()
                                             ? ""
                                             : "cannot write " + dataPath)
                                      : appendFile(job.scratch, out.get());
      for (size_t i = 0; i < job.count && problem.empty(); ++i) {
        const TablePackFile& f = files[job.first + i];
        uint8_t method = job.kind == Job::lzhuf ? fileMethodLzhuf
                         : !job.group         ? fileMethodLzma
                         : i == 0             ? fileMethodSolidStart
                                              : fileMethodSolidNext;
        problem = writer.addFile(f.path, f.size, method, i == 0 ? job.entryBytes : 0, job.crcs[i]);
      }
      if (job.group && problem.empty()) {
        ++result.groups;
        result.groupedFiles += int(job.count);
      }
    } else {
      for (size_t i = 0; i < job.count && problem.empty(); ++i) {
        const TablePackFile& f = files[job.first + i];
        uint32_t crc = 0;
        problem = copyFile(f, out.get(), &crc);
        if (problem.empty()) problem = writer.addFile(f.path, f.size, fileMethodStored, f.size, crc);
      }
    }
    if (!job.scratch.empty()) unlink(job.scratch.c_str());
    job.scratch.clear();
    std::vector<uint8_t>().swap(job.bytes);
    doneBytes += job.inputBytes;
    {
      std::lock_guard<std::mutex> lock(mutex);
      reserved -= job.memory;
    }
    changed.notify_all();
    if (progress && problem.empty()) progress(doneBytes);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  changed.notify_all();
  joinWorkers();
  for (size_t k = 0; k < jobs.size(); ++k)
    if (!jobs[k].scratch.empty()) unlink(jobs[k].scratch.c_str());
  if (!problem.empty()) return problem;
  if (fclose(out.release()) != 0) return "cannot write " + dataPath;
  result.table = writer.finish();
  result.dataBytes = writer.dataBytes();
  for (const TablePackFile& f : files) result.totalBytes += f.size;
  return "";
}

}  // namespace mksetup
