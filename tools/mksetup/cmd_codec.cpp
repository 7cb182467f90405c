// mksetup compress IN OUT   writes the block stream of IN
// mksetup expand IN OUT     writes the raw bytes of the block stream in IN, or of the
//                           LZMA entry in IN when it does not start with "RC"
//
// Both stream through the codec's fixed buffers, so memory use does not depend on
// the size of the file.
#include <sys/stat.h>

#include <cstdio>

#include "codec/codec.h"
#include "codec/lzma_entry.h"
#include "tools/mksetup/commands.h"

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
  ~Files() {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  }
};

// Checks the arguments and opens both files; returns exitOk or the status to exit with.
int openFiles(int argc, char** argv, Files& files) {
  if (argc != 3) {
    return report(exitUsage, "usage: mksetup %s IN OUT", argv[0]);
  }
  if (sameFile(argv[1], argv[2])) {
    return report(exitUsage, "%s: IN and OUT are the same file", argv[0]);
  }
  files.in = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (files.in == INVALID_HANDLE_VALUE) return report(exitBadInput, "cannot open %s", argv[1]);
  files.out = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (files.out == INVALID_HANDLE_VALUE) return report(exitBadInput, "cannot create %s", argv[2]);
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
  if (!CompressStream(files.in, files.out, size)) {
    if (codecFailure.kind == codecFailWriteShort)
      return report(exitBadInput, "%s: could not write the whole stream (is the disk full?)", argv[2]);
    return report(exitBadInput, "%s: compression stopped", argv[1]);
  }
  if (GetFileSize(files.out, nullptr) != totalWritten)
    return report(exitBadInput, "%s: could not write the whole stream", argv[2]);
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
  const int result = lzma ? LzmaExpandEntry(files.in, files.out, size) : DecompressStream(files.in, files.out);
  const CodecFailure failure = codecFailure;
  const DWORD written = totalWritten;
  if (result && failure.kind == codecFailNone) {
    printf("%s: %lu bytes\n", argv[2], (unsigned long)written);
    return exitOk;
  }
  if (lzma && failure.kind != codecFailWriteShort)
    return report(exitBadInput, "%s: damaged LZMA entry: %s (at byte %lu); %lu bytes written to %s", argv[1],
                  codecFailureText(failure.kind), (unsigned long)failure.blockOffset, (unsigned long)written,
                  argv[2]);
  // Not the stream's fault: the output took fewer bytes than it was given.
  if (failure.kind == codecFailWriteShort)
    return report(exitBadInput, "%s: could not write the whole output (is the disk full?); %lu bytes written",
                  argv[2], (unsigned long)written);
  if (failure.kind == codecFailCodeShort)
    return report(exitBadInput,
                  "%s: damaged stream: %s (after block %lu); %lu bytes written to %s",
                  argv[1], codecFailureText(failure.kind), (unsigned long)failure.block,
                  (unsigned long)written, argv[2]);
  char detail[96] = "";
  if (failure.kind == codecFailChecksum)
    snprintf(detail, sizeof detail, " (stored 0x%04X, computed 0x%04X)",
             failure.storedChecksum, failure.computedChecksum);
  else if (failure.kind == codecFailLength || failure.kind == codecFailTruncated)
    snprintf(detail, sizeof detail, " (length field %u, %lu bytes read)", failure.lengthField,
             (unsigned long)failure.bytesRead);
  const char* which = failure.block == 0 ? "size block" : "block";
  return report(exitBadInput, "%s: damaged stream: %s %lu at offset %lu: %s%s; %lu bytes written to %s",
                argv[1], which, (unsigned long)failure.block, (unsigned long)failure.blockOffset,
                codecFailureText(failure.kind), detail, (unsigned long)written, argv[2]);
}

