// Opens arbitrary bytes as an archive and reads every entry every way: to a file,
// to memory (into a buffer of exactly the size allowed, so that the sanitizer sees
// any byte written past it), and copied into a new archive that is read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "archive/archive.h"
#include "archive/archive_internal.h"
#include "codec/codec.h"
#include "startup/cipher.h"

namespace {

std::string dir;

// The folder and what the last input left in it go when the process ends.
void removeWorkDir() {
  for (const char* name : {"input.arc", "entry.out", "copy.arc"}) unlink((dir + name).c_str());
  rmdir(dir.c_str());
}

std::string workDir() {
  if (dir.empty()) {
    char pattern[] = "/tmp/fuzz-archive-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    dir = std::string(pattern) + "/";
    atexit(removeWorkDir);
  }
  return dir;
}

// A stream may declare a raw size of 4 GB and be expanded from zero bits; that is
// allowed, but not worth the fuzzer's time or disk.
const DWORD outputLimit = 1u << 20;
DWORD writtenThisRun;
void limitOutput(DWORD count) {
  writtenThisRun += count;
  if (writtenThisRun > outputLimit) AbortStream();
}

const TransferFlags copyFlags[] = {0, XferUnmask, XferCompress, XferExpand, XferPatchConfig,
                                   XferCompress | XferExpand, 0x5A, 0x5A | XferUnmask};

void readEveryEntry(const std::string& archive, const std::string& out, unsigned selector,
                    const std::string& copyPath) {
  if (archiveOpen(archive.c_str()) == INVALID_HANDLE_VALUE) return;
  // The directory as read; the copies below change nothing in it.
  const ArchiveDirectory directory = inputArchive.directory;
  HANDLE copy = archiveCreate(copyPath.c_str());
  unsigned char record[64];
  memset(record, 0, sizeof record);
  for (int i = 0; i < directory.count; ++i) {
    char name[archiveNameSize + 1];
    memcpy(name, directory.records[i].name, archiveNameSize);
    name[archiveNameSize] = '\0';

    writtenThisRun = 0;
    archiveExtract(name, out.c_str());
    DeleteFileA(out.c_str());

    int32_t size = archiveEntrySize(name);
    if (size > (int32_t)outputLimit) size = (int32_t)outputLimit;
    if (size < 0) size = 16;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(size ? (size_t)size : 1));
    writtenThisRun = 0;
    archiveReadToMemory(name, buffer, size);
    free(buffer);

    unsigned char inlineData[inlineCapacity];
    int length = 0;
    archiveReadInline(name, inlineData, &length);

    writtenThisRun = 0;
    archiveSetConfigPatch(record, sizeof record, (int)(selector & 1), selector & 2);
    archiveCopyEntry(name, copyFlags[(selector + (unsigned)i) % 8]);
    archiveCopyInline(name);
  }
  archiveClose(copy);

  // Whatever was copied must read back.
  if (archiveOpen(copyPath.c_str()) != INVALID_HANDLE_VALUE) {
    for (int i = 0; i < inputArchive.directory.count; ++i) {
      char name[archiveNameSize + 1];
      memcpy(name, inputArchive.directory.records[i].name, archiveNameSize);
      name[archiveNameSize] = '\0';
      writtenThisRun = 0;
      archiveExtract(name, out.c_str());
      DeleteFileA(out.c_str());
    }
    archiveClose(inputArchive.handle);
  }
  DeleteFileA(copyPath.c_str());
}

// Every handle of a run must be closed at its end: the module holds none, and the
// descriptor a new file gets does not creep upwards from run to run (the fuzzer's
// own files come and go, so a little slack is allowed).
void checkNoHandleLeaked() {
  if (inputArchive.handle != INVALID_HANDLE_VALUE || outputArchive.handle != INVALID_HANDLE_VALUE) {
    fprintf(stderr, "fuzz_archive: an archive was left open\n");
    abort();
  }
  static intptr_t lowest = -1;
  HANDLE probe = CreateFileA("/dev/null", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  const intptr_t value = (intptr_t)probe;
  CloseHandle(probe);
  if (lowest < 0 || value < lowest) lowest = value;
  if (value > lowest + 8) {
    fprintf(stderr, "fuzz_archive: file handles are leaking\n");
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = workDir();
  const std::string archive = dir + "input.arc", out = dir + "entry.out",
                    copyPath = dir + "copy.arc";
  FILE* f = fopen(archive.c_str(), "wb");
  if (f == nullptr) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);

  archiveReset();
  codecReset();
  cipherReset();
  writeHook = limitOutput;
  archiveSetStopOnError(size > 0 && (data[0] & 0x80));
  readEveryEntry(archive, out, size ? data[size - 1] : 0, copyPath);

  // The same once more through the shared extraction target.
  archiveSetStopOnError(0);
  if (archiveOpen(archive.c_str()) != INVALID_HANDLE_VALUE) {
    archiveSetExtractTarget(out.c_str());
    for (int i = 0; i < inputArchive.directory.count; ++i) {
      char name[archiveNameSize + 1];
      memcpy(name, inputArchive.directory.records[i].name, archiveNameSize);
      name[archiveNameSize] = '\0';
      writtenThisRun = 0;
      archiveExtract(name, nullptr);
    }
    archiveSetExtractTarget(nullptr);
    archiveClose(inputArchive.handle);
  }
  DeleteFileA(out.c_str());
  DeleteFileA(archive.c_str());
  writeHook = nullptr;
  checkNoHandleLeaked();
  return 0;
}
