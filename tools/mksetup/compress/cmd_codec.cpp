// mksetup compress IN OUT   writes the block stream of IN
// mksetup expand IN OUT     writes the raw bytes of the block stream in IN, or of the
//                           LZMA entry in IN when it does not start with "RC"
//
// Both stream through the codec's fixed buffers, so memory use does not depend on
// the size of the file. Both write OUT.part and rename it to OUT only when the run
// succeeded: a damaged input, a full disk or a signal leaves an existing OUT as it
// was and no partial file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/codec.h"
#include "codec/lzma_entry.h"
#include "tools/mksetup/builder/build_output.h"
#include "tools/mksetup/commands.h"

using namespace mksetup;

namespace {

// Refuses OUT when it is IN under another name: opening OUT would empty IN first.
bool sameFile(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

struct Files {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  std::string part, target;
  int token = -1;
  bool kept = false;
  ~Files() {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!kept && !part.empty()) unlink(part.c_str());
    forgetPartial(token);
  }
  // Closes OUT.part and renames it to OUT; returns exitOk or the status to exit with.
  int keep() {
    if (kept) return exitOk;  // written in place
    BOOL closed = CloseHandle(out);
    out = INVALID_HANDLE_VALUE;
    if (!closed) return report(exitBadInput, "cannot write %s: %s", part.c_str(), strerror(errno));
    if (rename(part.c_str(), target.c_str()) != 0)
      return report(exitBadInput, "cannot rename %s to %s: %s", part.c_str(), target.c_str(), strerror(errno));
    kept = true;
    return exitOk;
  }
};

// Checks the arguments and opens both files; returns exitOk or the status to exit with.
int openFiles(int argc, char** argv, Files& files) {
  if (argc != 3) {
    return report(exitUsage, "usage: mksetup %s IN OUT", argv[0]);
  }
  const std::string part = std::string(argv[2]) + ".part";
  if (!*argv[2]) return report(exitUsage, "%s: OUT is empty; give a file name", argv[0]);
  if (sameFile(argv[1], argv[2]) || sameFile(argv[1], part.c_str())) {
    return report(exitUsage, "%s: IN and OUT (or OUT.part, written on the way) are the same file", argv[0]);
  }
  files.in = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (files.in == INVALID_HANDLE_VALUE) return report(exitBadInput, "cannot open %s: %s", argv[1], strerror(errno));
  // A device or a pipe (/dev/null, /dev/stdout) is written as it is: it has no
  // contents to keep.
  struct stat st;
  if (stat(argv[2], &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    files.out = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (files.out == INVALID_HANDLE_VALUE)
      return report(exitBadInput, "cannot open %s: %s", argv[2], strerror(errno));
    files.kept = true;
    return exitOk;
  }
  removePartialsOnSignals();
  files.target = argv[2];
  files.part = part;
  files.token = notePartial(part);
  files.out = CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (files.out == INVALID_HANDLE_VALUE) {
    int error = errno;
    files.part.clear();  // not made: nothing to remove
    return report(exitBadInput, "cannot create %s: %s", part.c_str(), strerror(error));
  }
  return exitOk;
}

}  // namespace

int runCompress(int argc, char** argv) {
  Files files;
  if (int status = openFiles(argc, argv, files)) return status;
  DWORD high = 0;
  const DWORD size = GetFileSize(files.in, &high);
  // The stream states its raw size in 32 bits, and the codec counts in signed ones.
  if (high != 0 || size > 0x7FFFFFFFu)
    return report(exitBadInput, "%s: too large for one stream (2 GB at most)", argv[1]);
  codecReset();
  errno = 0;
  if (!CompressStream(files.in, files.out, size)) {
    if (codecFailure.kind == codecFailWriteShort)
      return report(exitBadInput, "%s: could not write the whole stream: %s; %s is as it was", argv[2],
                    errno ? strerror(errno) : "is the disk full?", argv[2]);
    return report(exitBadInput, "%s: compression stopped", argv[1]);
  }
  if (GetFileSize(files.out, nullptr) != totalWritten)
    return report(exitBadInput, "%s: could not write the whole stream", argv[2]);
  if (int status = files.keep()) return status;
  printf("%s: %lu bytes -> %lu bytes\n", argv[1], (unsigned long)size,
         (unsigned long)totalWritten);
  return exitOk;
}

int runExpand(int argc, char** argv) {
  Files files;
  if (int status = openFiles(argc, argv, files)) return status;
  codecReset();
  // A block stream starts with its size block's magic; anything else is taken for an
  // LZMA entry, whose first bytes are its check value.
  unsigned char magic[2] = {0, 0};
  DWORD got = 0;
  ReadFile(files.in, magic, 2, &got, nullptr);
  SetFilePointer(files.in, 0, nullptr, FILE_BEGIN);
  const bool lzma = got < 2 || magic[0] != 'R' || magic[1] != 'C';
  DWORD high = 0;
  const DWORD size = GetFileSize(files.in, &high);
  if (lzma && (high != 0 || size > 0x7FFFFFFFu))
    return report(exitBadInput, "%s: too large for an LZMA entry (2 GB at most)", argv[1]);
  errno = 0;
  const int result = lzma ? LzmaExpandEntry(files.in, files.out, size) : DecompressStream(files.in, files.out);
  const int writeError = errno;
  const CodecFailure failure = codecFailure;
  const DWORD written = totalWritten;
  if (result && failure.kind == codecFailNone) {
    if (int status = files.keep()) return status;
    printf("%s: %lu bytes\n", argv[2], (unsigned long)written);
    return exitOk;
  }
  if (lzma && failure.kind != codecFailWriteShort)
    return report(exitBadInput, "%s: damaged LZMA entry: %s (at byte %lu); %s is as it was", argv[1],
                  codecFailureText(failure.kind), (unsigned long)failure.blockOffset, argv[2]);
  // Not the stream's fault: the output took fewer bytes than it was given.
  if (failure.kind == codecFailWriteShort)
    return report(exitBadInput, "%s: could not write the whole output: %s; %s is as it was", argv[2],
                  writeError ? strerror(writeError) : "is the disk full?", argv[2]);
  if (failure.kind == codecFailCodeShort)
    return report(exitBadInput, "%s: damaged stream: %s (after block %lu); %s is as it was", argv[1],
                  codecFailureText(failure.kind), (unsigned long)failure.block, argv[2]);
  char detail[96] = "";
  if (failure.kind == codecFailChecksum)
    snprintf(detail, sizeof detail, " (stored 0x%04X, computed 0x%04X)",
             failure.storedChecksum, failure.computedChecksum);
  else if (failure.kind == codecFailLength || failure.kind == codecFailTruncated)
    snprintf(detail, sizeof detail, " (length field %u, %lu bytes read)", failure.lengthField,
             (unsigned long)failure.bytesRead);
  const char* which = failure.block == 0 ? "size block" : "block";
  return report(exitBadInput, "%s: damaged stream: %s %lu at offset %lu: %s%s; %s is as it was", argv[1], which,
                (unsigned long)failure.block, (unsigned long)failure.blockOffset, codecFailureText(failure.kind),
                detail, argv[2]);
}

