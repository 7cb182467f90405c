/*
 * Checks, and for `extract` writes out, the files an installer keeps through its FTBL table and
 * FDATA data entry. findTableEntries finds the entries by name, and readTable expands FTBL, walks
 * its records into a TableListing and checks FDATA's size and PRODUCT's texts. checkTableFiles
 * then goes through those records in table order. It reads stored files straight from the
 * installer, and it expands lzhuf, lzma and solid entries into a scratch file before cutting each
 * file out of it. takeFile sums each file's CRC-32 as it copies it, and Writer makes folders and
 * files without going through links or over existing names. checkTableFiles expects a listing that
 * readTable returned "" for, with the same TableEntries, since it indexes at.data unchecked.
 */
#include "tools/mksetup/examine/table_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/codec.h"
#include "codec/crc32.h"
#include "codec/lzma_entry.h"
#include "startup/product_text.h"

namespace mksetup {

namespace {

// takeFile reads, sums and writes a file in pieces of this size: a 2.5 MiB file takes three reads,
// of 1, 1 and 0.5 MiB.
const size_t pieceBytes = 1u << 20;

// A scratch file for one expansion, removed with this.
struct Scratch {
  std::string path;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // mkstemp makes the name unique; the file is closed and reopened through CreateFileA with no
  // sharing, and CREATE_ALWAYS empties it. If mkstemp fails, path stays empty and handle invalid,
  // which the caller checks.
  Scratch() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mksetup-table-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) return;
    close(fd);
    path = name.data();
    handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  }
  // The handle is closed before the unlink, so the file is removed by name once nothing holds it.
  ~Scratch() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (!path.empty()) unlink(path.c_str());
  }
};

struct Writer {
  std::string folder;  // empty: check only
  // Makes the folders of path (relative, '/'-separated) below folder, never through
  // a link; with last, the path itself too.
  std::string makeFolders(const std::string& relative, bool last) {
    // Walks relative one '/' part at a time: for "a/b/c.txt" without last, it makes folder/a and
    // folder/a/b and returns at c.txt; with last, folder/a/b/c.txt becomes a folder too.
    std::string at = folder;
    size_t start = 0;
    for (;;) {
      size_t slash = relative.find('/', start);
      if (slash == std::string::npos && !last) return "";
      at += "/" + relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      struct stat st;
      if (mkdir(at.c_str(), 0755) != 0) {
        if (errno != EEXIST) return "cannot create folder " + at + ": " + strerror(errno);
        // lstat does not follow a link, so a link to a folder is refused here like a plain file
        // is.
        if (lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
          return at + " is there and is no folder (or a link); nothing is written through it";
      }
      if (slash == std::string::npos) return "";
      start = slash + 1;
    }
  }
  FILE* open(const std::string& relative, std::string& problem) {
    problem = makeFolders(relative, false);
    if (!problem.empty()) return nullptr;
    std::string full = folder + "/" + relative;
    // O_CREAT|O_EXCL fails on any name already there, a link included, so nothing existing is
    // overwritten; O_NOFOLLOW adds the same for a final link.
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      problem = errno == EEXIST ? full + " is there already; it was left as it is"
                                : "cannot create " + full + ": " + strerror(errno);
      return nullptr;
    }
    // The stream takes over fd; the caller's fclose closes both.
    return fdopen(fd, "wb");
  }
};

// Table paths use '\'; for example "docs\\a.txt" becomes "docs/a.txt".
std::string localPath(const char* tablePath) {
  std::string p(tablePath);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// A short read counts as a failure, so a span running past the file's end is refused.
bool readAt(HANDLE file, uint64_t offset, uint8_t* buffer, uint32_t count) {
  if (SetFilePointer(file, LONG(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  DWORD got = 0;
  return ReadFile(file, buffer, count, &got, nullptr) && got == count;
}

// Reads size bytes from file at offset, checks their CRC and writes them to out
// (when not null).
std::string takeFile(HANDLE file, uint64_t offset, const FileTableRecord& r, FILE* out, bool* environment) {
  // The CRC starts at 0 and is carried across pieces; an empty file skips the loop and must have a
  // CRC of 0 in the table. Bytes are written before the CRC is compared, so a file found damaged
  // may already be partly or wholly written out.
  std::vector<uint8_t> piece(pieceBytes);
  uint32_t crc = 0;
  for (uint64_t done = 0; done < r.size;) {
    uint32_t want = uint32_t(std::min<uint64_t>(r.size - done, piece.size()));
    if (!readAt(file, offset + done, piece.data(), want)) return std::string(r.path) + ": its data cannot be read";
    crc = Crc32Update(crc, piece.data(), want);
    if (out && fwrite(piece.data(), 1, want, out) != want) {
      // Only a failed write is blamed on the machine; an unreadable span counts as damage to the
      // installer.
      if (environment) *environment = true;
      return std::string(r.path) + ": cannot write it out";
    }
    done += want;
  }
  if (crc != r.crc) {
    char text[96];
    snprintf(text, sizeof text, ": its bytes have the CRC-32 0x%08X, the table says 0x%08X", crc, r.crc);
    return r.path + std::string(text);
  }
  return "";
}

}  // namespace

const char* tableMethodName(uint8_t method) {
  static const char* const names[] = {"stored", "lzhuf", "lzma", "solid", "solid+"};
  // Methods up to fileMethodSolidNext index the array; any higher value reads "?".
  return method <= fileMethodSolidNext ? names[method] : "?";
}

// A name that appears twice leaves the index of its last entry; a name that is absent leaves -1.
TableEntries findTableEntries(const InstallerDirectory& directory) {
  TableEntries at;
  for (size_t i = 0; i < directory.entries.size(); ++i) {
    std::string name = entryName(directory.entries[i]);
    if (name == "FTBL") at.table = int(i);
    if (name == "FDATA") at.data = int(i);
    if (name == "PRODUCT") at.product = int(i);
  }
  return at;
}

std::string readTable(const std::string& path, const InstallerDirectory& directory, const TableEntries& at,
                      TableListing& out) {
  // Records are appended as they are read, so on a table error out still holds the records before
  // it.
  out = TableListing();
  if (at.table < 0) return "there is no FTBL entry (the file table)";
  if (at.data < 0) return "there is no FDATA entry (the files' data)";
  const ArchiveEntry& table = directory.entries[size_t(at.table)];
  const ArchiveEntry& data = directory.entries[size_t(at.data)];
  if (data.kind != entryStored || data.maskByte != 0) return "FDATA: is not stored unmasked";
  std::vector<uint8_t> bytes;
  std::string problem = expandEntry(path, table, "", &bytes);
  if (!problem.empty()) return "FTBL: " + problem;
  FileTableReader reader;
  FileTableRecord record;
  if (fileTableOpenMemory(&reader, bytes.data(), uint32_t(bytes.size())))
    while (fileTableNext(&reader, &record)) {
      out.records.push_back(record);
      // Each record that starts a solid group counts one group.
      out.groups += record.method == fileMethodSolidStart;
    }
  // A walk is sound only if the reader has no error and reached its end; stopping early without an
  // error is refused too.
  if (reader.error != fileTableOk || !reader.finished) {
    std::string why = fileTableErrorText(reader.error);
    if (reader.error == fileTableBadPath) why += std::string(" (") + pathProblemText(reader.pathProblem) + ")";
    return "FTBL: " + why + (out.records.empty() ? "" : " after " + std::string(out.records.back().path));
  }
  out.header = reader.header;
  // The stored size goes through uint32_t first, so that a negative int32_t cannot sign-extend
  // before it is compared with the header's 64-bit count.
  if (uint64_t(uint32_t(data.storedSize)) != reader.header.dataBytes)
    return "FDATA: holds " + std::to_string(data.storedSize) + " bytes; the table's files take " +
           std::to_string(reader.header.dataBytes);
  if (at.product >= 0) {
    std::vector<uint8_t> text;
    problem = expandEntry(path, directory.entries[size_t(at.product)], "", &text);
    if (!problem.empty()) return "PRODUCT: " + problem;
    // The product texts live in shared state: it is reset before parsing, the non-empty values are
    // copied out, and it is reset again so nothing is left for a later caller.
    productTextReset();
    int ok = productTextParse(reinterpret_cast<const char*>(text.data()), uint32_t(text.size()));
    for (int k = 0; ok && k < productKeyCount; ++k)
      if (*productText(k)) out.texts.emplace_back(productKeyName(k), productText(k));
    productTextReset();
    if (!ok) return "PRODUCT: a line is malformed, a key repeated or a value not valid UTF-8 text";
    // The setup program links, shows and starts the main program by this path.
    for (const auto& given : out.texts) {
      if (given.first != "Program") continue;
      bool found = false;
      // Program must match a file record's path exactly, as the table spells it; a folder of the
      // same name does not count.
      for (const FileTableRecord& r : out.records) found = found || (r.kind == fileKindFile && given.second == r.path);
      if (!found) return "PRODUCT: Program names " + given.second + ", which is no file of the table";
    }
  }
  return "";
}

std::string checkTableFiles(const std::string& path, const InstallerDirectory& directory, const TableEntries& at,
                            const TableListing& listing, const std::string& outFolder, bool* environment) {
  if (environment) *environment = false;
  const uint64_t base = directory.entries[size_t(at.data)].dataOffset;
  // The deleter closes the handle; release() on an invalid handle keeps CloseHandle from being
  // called on it.
  std::unique_ptr<void, BOOL (*)(HANDLE)> file(
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr), CloseHandle);
  if (file.get() == INVALID_HANDLE_VALUE) {
    file.release();
    if (environment) *environment = true;
    return "cannot open " + path;
  }
  Writer writer{outFolder};
  const std::vector<FileTableRecord>& records = listing.records;
  for (size_t i = 0; i < records.size(); ++i) {
    const FileTableRecord& r = records[i];
    std::string problem;
    if (r.kind == fileKindFolder) {
      // Folders are only made when writing out; a check alone has nothing to do for them.
      if (!outFolder.empty()) problem = writer.makeFolders(localPath(r.path), true);
      if (!problem.empty()) {
        if (environment) *environment = true;
        return problem;
      }
      continue;
    }
    // The files of one entry: this one, and for a solid group the ones continuing it.
    size_t last = i;
    // For records [solid A 10 bytes, solid+ B 20, solid+ C 5, stored D], A's entry spans i..last =
    // A..C and must expand to 35 bytes; i = last below then skips B and C.
    uint64_t expanded = r.size;
    if (r.method == fileMethodSolidStart)
      while (last + 1 < records.size() && records[last + 1].method == fileMethodSolidNext)
        expanded += records[++last].size;
    // put reports through the captured problem string: false always comes with problem set.
    auto put = [&](const FileTableRecord& f, HANDLE from, uint64_t offset) {
      FILE* out = nullptr;
      if (!outFolder.empty()) {
        out = writer.open(localPath(f.path), problem);
        if (!out) {
          if (environment) *environment = true;
          return false;
        }
      }
      problem = takeFile(from, offset, f, out, environment);
      // A failed fclose is reported only when nothing went wrong before it, so the first problem
      // is kept.
      if (out && fclose(out) != 0 && problem.empty()) {
        if (environment) *environment = true;
        problem = std::string(f.path) + ": cannot write it out";
      }
      return problem.empty();
    };
    if (r.method == fileMethodStored) {
      if (!put(r, file.get(), base + r.dataOffset)) return problem;
      continue;
    }
    Scratch scratch;
    if (scratch.handle == INVALID_HANDLE_VALUE) {
      if (environment) *environment = true;
      return "cannot make a scratch file to expand " + std::string(r.path);
    }
    // DecompressStream reads from the handle's current position, so the handle is moved to the
    // entry's first byte.
    if (SetFilePointer(file.get(), LONG(base + r.dataOffset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
      return std::string(r.path) + ": its data cannot be read";
    // The codec's shared state is reset before the expansion and again after it.
    codecReset();
    int ok = 0;
    if (r.method == fileMethodLzhuf) {
      ok = DecompressStream(file.get(), scratch.handle);
      // The stream must end exactly where the file's data does: its blocks, not the
      // handle's position, which the decoder's whole-block reads leave further on.
      ok = ok && DecompressedStreamBytes() == r.storedSize;
    } else {
      uint8_t head[lzmaTextHeaderSize];
      LzmaHeader header;
      // For an entry shorter than the header, only its own bytes are read, and LzmaReadHeader
      // judges the shorter span.
      const DWORD headBytes = DWORD(std::min<uint64_t>(r.storedSize, lzmaTextHeaderSize));
      if (!readAt(file.get(), base + r.dataOffset, head, headBytes) || !LzmaReadHeader(head, headBytes, &header))
        return std::string(r.path) + ": its LZMA entry's header is damaged";
      // The size in the header must equal the file's size, or for a solid start the sum of its
      // group's sizes.
      if (header.size != expanded)
        return std::string(r.path) + ": its LZMA entry expands to " + std::to_string(header.size) + " bytes; " +
               (r.method == fileMethodSolidStart ? "the group's files take " : "the file takes ") +
               std::to_string(expanded);
      // readAt moved the position past the header, so it is set back to the entry's start for
      // LzmaExpandEntry.
      SetFilePointer(file.get(), LONG(base + r.dataOffset), nullptr, FILE_BEGIN);
      ok = LzmaExpandEntry(file.get(), scratch.handle, r.storedSize);
    }
    DWORD high = 0;
    // Both halves of the size are combined, so an expansion over 4 GiB is compared whole.
    uint64_t got = GetFileSize(scratch.handle, &high) | (uint64_t(high) << 32);
    codecReset();
    if (!ok || got != expanded)
      return std::string(r.path) + ": its " + tableMethodName(r.method) + " data is damaged (" +
             (ok ? "expands to " + std::to_string(got) + " bytes, not " + std::to_string(expanded) : "does not expand") +
             ")";
    // Each file of the entry is cut from the scratch file at its groupOffset and checked against
    // its own size and CRC.
    for (size_t k = i; k <= last; ++k)
      if (!put(records[k], scratch.handle, records[k].groupOffset)) return problem;
    i = last;
  }
  return "";
}

}  // namespace mksetup
