#include "tools/mksetup/builder/builder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "archive/archive.h"
#include "archive/signed_file.h"
#include "codec/codec.h"
#include "startup/cipher.h"
#include "startup/image_checksum.h"
#include "tools/artgen/artwork.h"
#include "tools/mksetup/builder/build_output.h"
#include "tools/mksetup/builder/packing.h"
#include "tools/mksetup/builder/table_pack.h"
#include "startup/product_text.h"
#include "tools/mksetup/examine/installer_file.h"
#include "tools/mksetup/publish/signed_uninstaller.h"

namespace mksetup {

namespace {

const size_t chunkBytes = 16384;  // the transfer engine's raw chunk

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The placeholder's eight bytes, made here so that this program's own image does
// not carry them as one piece.
std::vector<uint8_t> placeholderBytes() {
  std::vector<uint8_t> bytes(8);
  put32(bytes.data(), configPlaceholderFirst);
  put32(bytes.data() + 4, configPlaceholderFirst + 1);
  return bytes;
}

std::vector<size_t> findAll(const std::vector<uint8_t>& data, const std::vector<uint8_t>& needle) {
  std::vector<size_t> found;
  for (auto it = data.begin();;) {
    it = std::search(it, data.end(), needle.begin(), needle.end());
    if (it == data.end()) return found;
    found.push_back(size_t(it - data.begin()));
    ++it;
  }
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BuildError("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  bool ok = f && (bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  if (f && fclose(f) != 0) ok = false;
  if (!ok) throw BuildError("cannot write " + path);
}

// Scratch files of one build, beside its output, removed with it (on a signal too).
struct ScratchFolder {
  std::string path;
  std::vector<std::pair<std::string, int>> files;  // path, token of notePartial
  int token = -1;
  explicit ScratchFolder(const std::string& outPath) {
    std::string pattern = outPath + ".part-XXXXXX";
    path = makePartialFolder(pattern, &token);
    if (path.empty()) throw BuildError("cannot make the scratch folder " + pattern + ": " + strerror(errno));
  }
  // Notes a file that is about to be made here; returns its path.
  std::string note(const std::string& name) {
    std::string file = path + "/" + name;
    files.emplace_back(file, notePartial(file));
    return file;
  }
  std::string add(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string file = note(name);
    writeFile(file, bytes);
    return file;
  }
  ~ScratchFolder() {
    for (const auto& f : files) {
      unlink(f.first.c_str());
      forgetPartial(f.second);
    }
    rmdir(path.c_str());
    forgetPartial(token);
  }
};

// Progress of the transfer under way. The codec's tick hook takes no argument, so
// the position of the source being read is the measure.
struct ProgressState {
  const BuildProgress* report = nullptr;
  uint64_t base = 0, total = 0;
  std::string entry;
  HANDLE source = INVALID_HANDLE_VALUE;
  uint32_t ticks = 0;
} progressState;

void noteSource(HANDLE file, int32_t) { progressState.source = file; }

void reportNow() {
  ProgressState& s = progressState;
  if (!s.report || !*s.report) return;
  uint64_t done = s.base;
  if (s.source != INVALID_HANDLE_VALUE) {
    DWORD at = SetFilePointer(s.source, 0, nullptr, FILE_CURRENT);
    if (at != INVALID_SET_FILE_POINTER) done += at;
  }
  (*s.report)(std::min(done, s.total), s.total, s.entry);
}

void tick() {
  if ((++progressState.ticks & 63) == 0) reportNow();
}

// Two program images alike but for their checksum fields.
bool sameImage(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t field) {
  if (a.size() != b.size()) return false;
  // The checksum and the CRC with its tag are written for the whole file.
  for (size_t i = 0; i < a.size(); ++i) {
    const bool sealed = (field != 0 && i >= field && i < field + 4) ||
                        (i >= fileCrcTagOffset && i < fileCrcOffset + 4);
    if (!sealed && a[i] != b[i]) return false;
  }
  return true;
}

// Progress of one entry: the bytes it adds to the total once done.
struct EntryProgress {
  uint64_t size;
  explicit EntryProgress(const std::string& name, uint64_t bytes) : size(bytes) {
    progressState.entry = name;
    progressState.source = INVALID_HANDLE_VALUE;
    reportNow();
    onFileOpened = noteSource;
  }
  ~EntryProgress() {
    onFileOpened = nullptr;
    progressState.source = INVALID_HANDLE_VALUE;
    progressState.base += size;
    reportNow();
  }
};

// Adds one file as an entry, with progress and a clear error.
void addEntry(const std::string& path, const std::string& name, TransferFlags flags, uint64_t size) {
  EntryProgress step(name, size);
  if (!archiveAddFile(path.c_str(), name.c_str(), flags))
    throw BuildError("cannot add " + path + " as entry " + name + " (reading it or writing the output failed)");
}

// Adds an LZMA entry made in memory.
void addLzma(const PackedEntry& entry) {
  EntryProgress step(entry.name, 0);
  if (!archiveAddMemory(entry.lzmaEntry.data(), int32_t(entry.lzmaEntry.size()), entry.name.c_str(), XferLzma))
    throw BuildError("cannot add the LZMA entry " + entry.name + " (writing the output failed)");
}

// Adds an entry compressed on trial, from its one-entry archive.
void addPacked(const PackedEntry& entry) {
  EntryProgress step(entry.name, 0);
  HANDLE packed = archiveOpen(entry.packed.c_str());
  int ok = packed != INVALID_HANDLE_VALUE && archiveCopyEntry(entry.name.c_str(), 0);
  archiveClose(packed);
  if (!ok)
    throw BuildError("cannot copy the compressed " + entry.name + " from " + entry.packed +
                     " (reading it or writing the output failed)");
}

}  // namespace

size_t peChecksumField(const std::vector<uint8_t>& image) {
  return imageChecksumField(image.data(), uint32_t(image.size()));
}

uint32_t peChecksum(const std::vector<uint8_t>& image, size_t field) {
  return imageChecksum(image.data(), uint32_t(image.size()), uint32_t(field));
}

std::string checkStub(const std::vector<uint8_t>& stub) {
  if (stub.size() < 2 || stub[0] != 'M' || stub[1] != 'Z') return "is not a Windows program (no MZ header)";
  if (peChecksumField(stub) == 0) return "is not a Windows program (no PE header)";
  if (stub.size() >= maxInstallerBytes) return "is too large";
  std::vector<size_t> at = findAll(stub, placeholderBytes());
  if (at.size() != 1)
    return "carries the configuration placeholder " + std::to_string(at.size()) +
           " times; a setup program carries it exactly once";
  size_t p = at[0];
  // The patch looks for the placeholder one 16384-byte chunk at a time and needs it
  // whole inside one chunk with at least one byte after it.
  if (p % chunkBytes > chunkBytes - 9)
    return "has its configuration placeholder across a 16384-byte boundary (offset " + std::to_string(p) +
           "), where the patch cannot find it";
  if (p + 8 + sizeof(ConfigRecord) > stub.size())
    return "ends before the room for the record after its placeholder";
  return "";
}

std::vector<uint8_t> patchedStub(const std::vector<uint8_t>& stub, const ConfigRecord& record, size_t* where) {
  std::vector<size_t> at = findAll(stub, placeholderBytes());
  if (at.empty()) throw BuildError("the setup program carries no configuration placeholder");
  size_t p = at[0];
  ConfigRecord copy = record;
  copy.configOffset = uint32_t(p + 8);
  std::vector<uint8_t> image = stub;
  put32(&image[p], configMagic);
  put32(&image[p + 4], uint32_t(sizeof copy));
  memcpy(&image[p + 8], &copy, sizeof copy);
  cipherSetKey(nullptr);
  cipherApply(&image[p + 8], uint32_t(sizeof copy), 1);
  if (size_t field = peChecksumField(image)) put32(&image[field], peChecksum(image, field));
  if (where) *where = p;
  return image;
}

std::vector<uint8_t> productEntry(const Manifest& m) {
  productTextReset();
  for (const auto& text : m.texts) {
    int key = productKeyFind(text.first.data(), uint32_t(text.first.size()));
    if (key < 0 || !productTextSet(key, text.second.data(), uint32_t(text.second.size())))
      throw BuildError("the product text " + text.first + " cannot be carried: " + text.second);
  }
  std::vector<uint8_t> bytes(productKeyCount * (productTextMaxBytes + 32));
  uint32_t length = productTextWrite(reinterpret_cast<char*>(bytes.data()), uint32_t(bytes.size()));
  productTextReset();
  bytes.resize(length);
  return bytes;
}

BuildSummary buildInstaller(const Manifest& m, const std::string& stubPath, const std::string& outPath,
                            const BuildProgress& progress, unsigned jobs,
                            const std::string& signCommand) {
  std::vector<uint8_t> stub = readFile(stubPath);
  std::string problem = checkStub(stub);
  if (!problem.empty()) throw BuildError("the setup program " + stubPath + " " + problem);

  // The entries after MAIN, in the order they are added: the eight images, then
  // the files after the uninstaller.
  BuildSummary summary;
  summary.inputBytes = stub.size();
  const size_t fileEntries = m.extension ? 3 : m.files.size() - 1;
  const uint64_t directoryBytes = sizeof(ArchiveEntry) * (1 + m.artwork.size() + fileEntries);
  // What no compression makes smaller; the zeros that align the directory for a
  // signature included.
  uint64_t fixedBytes = stub.size() + directoryBytes + signatureAlignment - 1;
  ScratchFolder scratch(outPath);
  std::vector<PackedEntry> entries;
  for (size_t i = 0; i < m.artwork.size(); ++i) {
    PackedEntry e;
    e.name = art::artworkInfo[i].name;
    e.label = e.name;
    e.source = scratch.add(e.name + ".bmp", m.artwork[i].bytes);
    e.size = m.artwork[i].bytes.size();
    e.compress = true;
    entries.push_back(e);
  }
  for (size_t i = 1; i < m.files.size(); ++i) {
    const ManifestFile& f = m.files[i];
    PackedEntry e;
    e.name = "File" + std::to_string(i);
    e.label = f.name;
    e.source = f.source;
    e.size = f.size;
    e.compress = !f.stored;
    e.always = f.alwaysCompressed;
    e.lzma = isLzma(f.method);
    e.level = f.method == Compression::lzmaFast ? LzmaLevel::fast : LzmaLevel::max;
    if (f.stored) fixedBytes += f.size;
    entries.push_back(e);
  }
  for (const PackedEntry& e : entries) summary.inputBytes += e.size;
  const std::string limit = "; it must stay below 2 GiB, since its entries are found by 32-bit offsets";
  if (m.extension) {
    // The files go into one data stream, described by the table: packed first, on
    // every core, so that the record and the entries' sizes are known.
    std::vector<TablePackFile> files;
    for (const TableFile& f : m.tableFiles) {
      TablePackFile t;
      t.path = f.path;
      t.source = f.source;
      t.size = f.size;
      t.stored = f.stored;
      t.lzma = isLzma(f.method);
      t.level = f.method == Compression::lzmaFast ? LzmaLevel::fast : LzmaLevel::max;
      files.push_back(t);
      summary.inputBytes += f.size;
    }
    TablePackResult packed;
    std::string dataPath = scratch.note("FDATA.data");
    uint64_t fileBytes = 0;
    for (const TablePackFile& f : files) fileBytes += f.size;
    problem = packTable(m.tableFolders, files, dataPath, scratch.path + "/pack-", jobs, packed,
                                    [&](uint64_t done) {
                                      if (progress) progress(done, fileBytes, "files");
                                    },
                        tablePackRules(m.solid));
    if (!problem.empty()) throw BuildError(problem);
    if (packed.dataBytes > maxInstallerBytes)
      throw BuildError("the files' data would be " + std::to_string(packed.dataBytes) + " bytes" + limit);
    summary.extension = true;
    summary.extensionReason = m.extensionReason;
    summary.program = m.program;
    summary.tableFiles = files.size();
    summary.tableFolders = m.tableFolders.size();
    summary.solidGroups = packed.groups;
    summary.groupedFiles = packed.groupedFiles;
    summary.dataBytes = packed.dataBytes;
    PackedEntry table;
    table.name = table.label = "FTBL";
    table.source = scratch.add("FTBL.table", packed.table);
    table.size = packed.table.size();
    table.compress = true;
    entries.push_back(table);
    PackedEntry texts;
    texts.name = texts.label = "PRODUCT";
    std::vector<uint8_t> productBytes = productEntry(m);
    texts.source = scratch.add("PRODUCT.text", productBytes);
    texts.size = productBytes.size();
    fixedBytes += texts.size;
    entries.push_back(texts);
    PackedEntry data;
    data.name = data.label = "FDATA";
    data.source = dataPath;
    data.size = packed.dataBytes;
    fixedBytes += data.size;
    entries.push_back(data);
  }
  if (fixedBytes > maxInstallerBytes)
    throw BuildError("the setup program and the files marked stored alone make " + std::to_string(fixedBytes) +
                     " bytes" + limit);

  std::string partPath = outPath + ".part";
  archiveReset();
  codecReset();
  progressState = ProgressState();
  progressState.report = &progress;
  progressState.total = summary.inputBytes;
  tickHook = tick;
  struct Cleanup {
    std::string path;
    int token;
    bool keep = false;
    ~Cleanup() {
      tickHook = nullptr;
      onFileOpened = nullptr;
      archiveReset();
      codecReset();
      if (!keep) unlink(path.c_str());
      forgetPartial(token);
    }
  } cleanup{partPath, notePartial(partPath)};

  // Compression first, each entry into an archive of its own: what is kept
  // compressed decides the record's progress total and the installer's size.
  // LZMA entries first, on every core: they take most of the time when asked for.
  problem = packLzmaEntries(entries, buildThreads(jobs));
  if (!problem.empty()) throw BuildError(problem);
  for (size_t i = 0; i < entries.size(); ++i) {
    PackedEntry& e = entries[i];
    if (!e.compress) continue;
    if (!e.lzma) {
      EntryProgress step(e.name, e.size);
      problem = packEntry(e, scratch.note(e.name));
    } else {
      EntryProgress done(e.name, e.size);  // packed above
    }
    if (!problem.empty()) throw BuildError(problem);
    if (!e.storedInstead()) continue;
    if (i < m.artwork.size()) summary.imagesStoredInstead.push_back(e.label);
    else if (!m.extension) summary.filesStoredInstead.push_back(e.label);  // not the table
  }
  ConfigRecord record = m.record;
  if (m.progressAuto && !m.extension) {
    // The installer's progress bar moves with the expanded bytes of compressed files.
    uint64_t compressedFiles = 0;
    for (size_t i = m.artwork.size(); i < entries.size(); ++i)
      if (entries[i].compressed()) compressedFiles += entries[i].size;
    record.progressTotal = int32_t(std::min<uint64_t>(compressedFiles, 0x7FFFFFFF));
  }
  uint64_t installerBytes = stub.size() + directoryBytes + signatureAlignment - 1;
  for (const PackedEntry& e : entries) installerBytes += e.bytesInInstaller();
  if (installerBytes > maxInstallerBytes)
    throw BuildError("the installer would be " + std::to_string(installerBytes) +
                     " bytes, with every entry compressed that compression makes smaller" + limit);

  size_t placeholder = 0;
  std::vector<uint8_t> expectedMain = patchedStub(stub, record, &placeholder);
  std::string stubFile = scratch.add("MAIN", stub);

  HANDLE out = archiveCreate(partPath.c_str());
  if (out == INVALID_HANDLE_VALUE) throw BuildError("cannot create " + partPath);
  archiveSetConfigPatch(reinterpret_cast<unsigned char*>(&record), int32_t(sizeof record), 1, patchWriteOffset);
  addEntry(stubFile, "MAIN", XferPatchConfig, stub.size());
  for (const PackedEntry& e : entries) {
    if (!e.lzmaEntry.empty()) addLzma(e);
    else if (!e.packed.empty()) addPacked(e);
    else addEntry(e.source, e.name, 0, e.compress ? 0 : e.size);  // a trial counted the others
  }
  // A signing tool pads the file to a multiple of 8 before its certificate table;
  // an installer that already is one has its directory end right at the table.
  if (!archiveAlignOutput(signatureAlignment)) throw BuildError("cannot write " + partPath);
  archiveClose(out);
  // The image's checksum covers the whole file, so that the installer can tell a
  // flipped byte anywhere in it before it writes anything.
  if (!sealProgramFile(partPath.c_str())) throw BuildError("cannot write the checksum into " + partPath);
  if (!signCommand.empty()) {
    problem = addSignedUninstaller(partPath, signCommand, scratch.path);
    if (!problem.empty()) throw BuildError(problem);
  }

  // Read the result back before it takes the real name: the directory, the
  // program image with its record, and every compressed entry.
  InstallerDirectory dir;
  problem = readDirectory(partPath, dir);
  if (!problem.empty()) throw BuildError("the written installer does not read back: " + problem);
  int expected = 9 + int(fileEntries) + (signCommand.empty() ? 0 : 1);
  if (dir.count != expected)
    throw BuildError("the written installer has " + std::to_string(dir.count) + " entries, not " +
                     std::to_string(expected));
  std::vector<uint8_t> main;
  const size_t field = peChecksumField(expectedMain);
  if (!readBytes(partPath, dir.entries[0].dataOffset, expectedMain.size(), main) ||
      !sameImage(main, expectedMain, field) || dir.entries[0].configPosition != int32_t(placeholder))
    throw BuildError("the program image in the written installer is not the patched setup program");
  if (field != 0 && !wholeFileChecksumMatches(partPath))
    throw BuildError("the written installer's checksum does not match its bytes");
  if (!wholeFileCrcMatches(partPath, dir.archiveEnd))
    throw BuildError("the written installer's CRC does not match its bytes");
  for (const ArchiveEntry& e : dir.entries) {
    if (e.kind == entryStored) continue;
    problem = expandEntry(partPath, e, "");
    if (!problem.empty()) throw BuildError("entry " + entryName(e) + " of the written installer: " + problem);
  }
  if (rename(partPath.c_str(), outPath.c_str()) != 0)
    throw BuildError("cannot rename " + partPath + " to " + outPath + ": " + strerror(errno));
  cleanup.keep = true;
  summary.entries = dir.count;
  summary.outputBytes = dir.fileSize;
  return summary;
}

}  // namespace mksetup
