/*
 * Builds an installer by checking a setup program for exactly one configuration placeholder,
 * patching a ConfigRecord over it, and then adding that image, the artwork and the manifest files
 * as archive entries into OUT.part. After writing, it seals a whole-file checksum, reads the
 * result back to verify it, and renames it to the output. Progress runs through the global
 * progressState, which the codec's tick hook and the archive's onFileOpened hook feed;
 * buildInstaller installs both hooks, and its Cleanup clears them and resets the archive and codec
 * state. Copies of the stub and the artwork go into a temporary ScratchFolder, which is removed
 * when buildInstaller returns or throws.
 */
#include "tools/mksetup/builder.h"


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
#include "tools/mksetup/installer_file.h"

namespace mksetup {

namespace {

// checkStub uses this to require that the whole placeholder lies inside one chunk.
const size_t chunkBytes = 16384;  // the transfer engine's raw chunk

// Little-endian: 0x11223344 is stored as 44 33 22 11.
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

// After each hit the search resumes one byte later, so overlapping matches are all counted: the
// needle "aa" in "aaa" is found at 0 and 1.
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
  // An empty vector skips fwrite. fclose is checked too, because buffered data may only fail to
  // reach the disk at that point.
  bool ok = f && (bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  if (f && fclose(f) != 0) ok = false;
  if (!ok) throw BuildError("cannot write " + path);
}

// Scratch files of one build, removed with it.
struct ScratchFolder {
  std::string path;
  std::vector<std::string> files;
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated buffer rather
  // than the string's own storage.
  ScratchFolder() {
    const char* dir = getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/mksetup-build-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw BuildError("cannot make a temporary folder in " + pattern);
    path = name.data();
  }
  std::string add(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string file = path + "/" + name;
    writeFile(file, bytes);
    files.push_back(file);
    return file;
  }
  // Only files registered through add are unlinked; rmdir fails if anything else was left in the
  // folder.
  ~ScratchFolder() {
    for (const std::string& f : files) unlink(f.c_str());
    rmdir(path.c_str());
  }
};

// Progress of the transfer under way. The codec's tick hook takes no argument, so
// the position of the source being read is the measure.
struct ProgressState {
  const BuildProgress* report = nullptr;
  // base is the byte total of finished entries, and total is summary.inputBytes.
  uint64_t base = 0, total = 0;
  std::string entry;
  // This is set by noteSource while archiveAddFile has its source open, and reset around each
  // entry.
  HANDLE source = INVALID_HANDLE_VALUE;
  uint32_t ticks = 0;
} progressState;

void noteSource(HANDLE file, int32_t) { progressState.source = file; }

void reportNow() {
  ProgressState& s = progressState;
  if (!s.report || !*s.report) return;
  uint64_t done = s.base;
  if (s.source != INVALID_HANDLE_VALUE) {
    // Moving by zero from FILE_CURRENT returns the position without changing it. With base 1000
    // and the source read to 500, done becomes 1500, clamped to total.
    DWORD at = SetFilePointer(s.source, 0, nullptr, FILE_CURRENT);
    if (at != INVALID_SET_FILE_POINTER) done += at;
  }
  (*s.report)(std::min(done, s.total), s.total, s.entry);
}

void tick() {
  // Reports on every 64th tick, when ticks is a multiple of 64.
  if ((++progressState.ticks & 63) == 0) reportNow();
}

// Two program images alike but for their checksum fields.
bool sameImage(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t field) {
  if (a.size() != b.size()) return false;
  // A field of zero means there is no checksum field; a field that would run past the end also
  // falls back to comparing every byte.
  if (field == 0 || field + 4 > a.size()) return a == b;
  return std::equal(a.begin(), a.begin() + long(field), b.begin()) &&
         std::equal(a.begin() + long(field + 4), a.end(), b.begin() + long(field + 4));
}

// Adds one file as an entry, with progress and a clear error.
void addEntry(const std::string& path, const std::string& name, TransferFlags flags, uint64_t size) {
  // Reports the start of the entry with its name before any of its bytes are read.
  progressState.entry = name;
  progressState.source = INVALID_HANDLE_VALUE;
  reportNow();
  onFileOpened = noteSource;
  int ok = archiveAddFile(path.c_str(), name.c_str(), flags);
  // Cleared before the final report so that it does not query the source handle after the
  // transfer.
  progressState.source = INVALID_HANDLE_VALUE;
  // The entry's full size is counted even when the transfer failed, just before the throw.
  progressState.base += size;
  reportNow();
  if (!ok) throw BuildError("cannot add " + path + " as entry " + name + " (reading it or writing the output failed)");
}

}  // namespace

size_t peChecksumField(const std::vector<uint8_t>& image) {
  return imageChecksumField(image.data(), uint32_t(image.size()));
}

uint32_t peChecksum(const std::vector<uint8_t>& image, size_t field) {
  return imageChecksum(image.data(), uint32_t(image.size()), uint32_t(field));
}

std::string checkStub(const std::vector<uint8_t>& stub) {
  // Checks run cheapest first. The size limit comes before the search so that offsets fit the
  // 32-bit casts used later.
  if (stub.size() < 2 || stub[0] != 'M' || stub[1] != 'Z') return "is not a Windows program (no MZ header)";
  if (peChecksumField(stub) == 0) return "is not a Windows program (no PE header)";
  if (stub.size() >= maxInstallerBytes) return "is too large";
  std::vector<size_t> at = findAll(stub, placeholderBytes());
  if (at.size() != 1)
    return "carries the configuration placeholder " + std::to_string(at.size()) +
           " times; a setup program carries it exactly once";
  // chunkBytes - 9 is 16375. At offset 16375 the eight bytes end at 16382, leaving byte 16383 in
  // the chunk; at 16376 the check fails.
  size_t p = at[0];
  // The patch looks for the placeholder one 16384-byte chunk at a time and needs it
  // whole inside one chunk with at least one byte after it.
  if (p % chunkBytes > chunkBytes - 9)
    return "has its configuration placeholder across a 16384-byte boundary (offset " + std::to_string(p) +
           "), where the patch cannot find it";
  // Needs room for the eight placeholder bytes plus the whole record after them.
  if (p + 8 + sizeof(ConfigRecord) > stub.size())
    return "ends before the room for the record after its placeholder";
  // An empty string means the stub is acceptable.
  return "";
}

std::vector<uint8_t> patchedStub(const std::vector<uint8_t>& stub, const ConfigRecord& record, size_t* where) {
  std::vector<size_t> at = findAll(stub, placeholderBytes());
  if (at.empty()) throw BuildError("the setup program carries no configuration placeholder");
  // Takes the first hit; checkStub has already required exactly one.
  size_t p = at[0];
  ConfigRecord copy = record;
  // The record stores where it begins: just after the eight placeholder bytes.
  copy.configOffset = uint32_t(p + 8);
  std::vector<uint8_t> image = stub;
  // The magic and the record size replace the placeholder as plain values; only the record that
  // follows goes through the cipher.
  put32(&image[p], configMagic);
  put32(&image[p + 4], uint32_t(sizeof copy));
  memcpy(&image[p + 8], &copy, sizeof copy);
  cipherSetKey(nullptr);
  cipherApply(&image[p + 8], uint32_t(sizeof copy), 1);
  // Recomputed last, because patching changed bytes the checksum covers.
  if (size_t field = peChecksumField(image)) put32(&image[field], peChecksum(image, field));
  if (where) *where = p;
  return image;
}

BuildSummary buildInstaller(const Manifest& m, const std::string& stubPath, const std::string& outPath,
                            const BuildProgress& progress) {
  std::vector<uint8_t> stub = readFile(stubPath);
  std::string problem = checkStub(stub);
  if (!problem.empty()) throw BuildError("the setup program " + stubPath + " " + problem);
  size_t placeholder = 0;
  // The patched image is not written from here; it is only compared against what the archive
  // writes for MAIN.
  std::vector<uint8_t> expectedMain = patchedStub(stub, m.record, &placeholder);

  // Compression can grow incompressible data by a little; stay clear of the limit.
  BuildSummary summary;
  // An upper bound on the output. Each compressed input may grow to its size plus a quarter plus
  // 64: a 1000-byte file adds 1314, and a stored one adds exactly its size. files[0] is not
  // counted.
  uint64_t bound = stub.size();
  summary.inputBytes = stub.size();
  for (const ManifestArtwork& a : m.artwork) {
    bound += a.bytes.size() + a.bytes.size() / 4 + 64;
    summary.inputBytes += a.bytes.size();
  }
  for (size_t i = 1; i < m.files.size(); ++i) {
    const ManifestFile& f = m.files[i];
    bound += f.stored ? f.size : f.size + f.size / 4 + 64;
    summary.inputBytes += f.size;
  }
  // Leaves room for alignment padding and 40 bytes per directory record.
  if (bound + signatureAlignment + 40 * directoryRecords > maxInstallerBytes)
    throw BuildError("the installer could reach " + std::to_string(bound) +
                     " bytes; it must stay below 2 GiB, since its entries are found by 32-bit offsets");

  ScratchFolder scratch;
  // archiveAddFile reads from a path, so the stub is copied into the scratch folder.
  std::string stubFile = scratch.add("MAIN", stub);

  // The output name is only ever reached by renaming this file after it verifies.
  std::string partPath = outPath + ".part";
  archiveReset();
  codecReset();
  // Fresh state for every build, so nothing from an earlier call carries over.
  progressState = ProgressState();
  progressState.report = &progress;
  progressState.total = summary.inputBytes;
  tickHook = tick;
  // Runs on every exit, thrown or returned. It unhooks the globals and deletes the part file
  // unless keep was set after a successful rename.
  struct Cleanup {
    std::string path;
    bool keep = false;
    ~Cleanup() {
      tickHook = nullptr;
      archiveReset();
      codecReset();
      if (!keep) unlink(path.c_str());
    }
  } cleanup{partPath};

  HANDLE out = archiveCreate(partPath.c_str());
  if (out == INVALID_HANDLE_VALUE) throw BuildError("cannot create " + partPath);
  ConfigRecord record = m.record;
  // The record is handed to the archive, which writes it into MAIN during the XferPatchConfig
  // transfer on the next line.
  archiveSetConfigPatch(reinterpret_cast<unsigned char*>(&record), int32_t(sizeof record), 1, patchWriteOffset);
  addEntry(stubFile, "MAIN", XferPatchConfig, stub.size());
  for (size_t i = 0; i < m.artwork.size(); ++i) {
    // Entry names come from art::artworkInfo by index, so every artwork item needs a matching row
    // there.
    const char* name = art::artworkInfo[i].name;
    addEntry(scratch.add(std::string(name) + ".bmp", m.artwork[i].bytes), name, XferCompress,
             m.artwork[i].bytes.size());
  }
  for (size_t i = 1; i < m.files.size(); ++i) {
    const ManifestFile& f = m.files[i];
    // Entry names follow manifest indices (File1, File2, …). Stored files pass no flags and so are
    // copied uncompressed.
    addEntry(f.source, "File" + std::to_string(i), f.stored ? 0 : XferCompress, f.size);
  }
  // A signing tool pads the file to a multiple of 8 before its certificate table;
  // an installer that already is one has its directory end right at the table.
  if (!archiveAlignOutput(signatureAlignment)) throw BuildError("cannot write " + partPath);
  archiveClose(out);
  // The image's checksum covers the whole file, so that the installer can tell a
  // flipped byte anywhere in it before it writes anything.
  if (!sealProgramFile(partPath.c_str())) throw BuildError("cannot write the checksum into " + partPath);

  // Read the result back before it takes the real name: the directory, the
  // program image with its record, and every compressed entry.
  InstallerDirectory dir;
  problem = readDirectory(partPath, dir);
  if (!problem.empty()) throw BuildError("the written installer does not read back: " + problem);
  // The fixed 9 counts MAIN and the artwork entries, and each file after index 0 adds one: four
  // manifest files give 12.
  int expected = 9 + int(m.files.size()) - 1;
  if (dir.count != expected)
    throw BuildError("the written installer has " + std::to_string(dir.count) + " entries, not " +
                     std::to_string(expected));
  std::vector<uint8_t> main;
  const size_t field = peChecksumField(expectedMain);
  // The checksum field is skipped, since sealProgramFile rewrote it for the whole file. The
  // recorded config position must also equal the placeholder offset.
  if (!readBytes(partPath, dir.entries[0].dataOffset, expectedMain.size(), main) ||
      !sameImage(main, expectedMain, field) || dir.entries[0].configPosition != int32_t(placeholder))
    throw BuildError("the program image in the written installer is not the patched setup program");
  // Only checked when the image has a checksum field to check.
  if (field != 0 && !wholeFileChecksumMatches(partPath))
    throw BuildError("the written installer's checksum does not match its bytes");
  // Each compressed entry is expanded once to prove that it decodes; stored entries are skipped.
  for (const ArchiveEntry& e : dir.entries) {
    if (e.kind == entryStored) continue;
    problem = expandEntry(partPath, e, "");
    if (!problem.empty()) throw BuildError("entry " + entryName(e) + " of the written installer " + problem);
  }
  // rename replaces any existing output in one step, so a reader never sees a half-written
  // installer under the real name.
  if (rename(partPath.c_str(), outPath.c_str()) != 0)
    throw BuildError("cannot rename " + partPath + " to " + outPath + ": " + strerror(errno));
  // Set only after the rename, so every earlier failure leaves no part file behind.
  cleanup.keep = true;
  summary.entries = dir.count;
  summary.outputBytes = dir.fileSize;
  return summary;
}

}  // namespace mksetup
