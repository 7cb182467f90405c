// The decoder as the Windows program runs it: expands one block stream (as
// `mksetup compress` writes it) several times with DecompressStream into memory and
// prints the time of every run, taken with QueryPerformanceCounter. Built from the
// codec with the setup program's own flags, so that bench/compare_expand_wine.sh can
// time one revision's decoder against another's under Wine.
//
//   expand_bench IN RUNS [OUT]
//
// Prints one line per run, "run I MICROSECONDS", and writes the bytes of the last run
// to OUT, for the caller to compare with the original. Exit status 0 when every run
// gave the stream's whole raw size, 1 otherwise, 2 for a usage error.
#include <stdio.h>
#include <stdlib.h>

#include "codec/codec.h"

namespace {

int fail(const char* what, const char* name) {
  fprintf(stderr, "expand_bench: %s %s\n", what, name);
  return 1;
}

// The raw size from the stream's size block: "RC", checksum, length 10, size (u32).
int readRawSize(HANDLE input, DWORD* size) {
  unsigned char head[10];
  DWORD got = 0;
  if (!ReadFile(input, head, sizeof head, &got, 0) || got != sizeof head) return 0;
  if (head[0] != 'R' || head[1] != 'C' || head[4] != 10 || head[5] != 0) return 0;
  *size = (DWORD)head[6] | ((DWORD)head[7] << 8) | ((DWORD)head[8] << 16) |
          ((DWORD)head[9] << 24);
  return 1;
}

int writeAll(const char* name, const unsigned char* bytes, DWORD size) {
  HANDLE out = CreateFileA(name, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  if (out == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  const BOOL ok = WriteFile(out, bytes, size, &written, 0) && written == size;
  return CloseHandle(out) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || atoi(argv[2]) < 1) {
    fprintf(stderr, "usage: expand_bench IN RUNS [OUT]\n");
    return 2;
  }
  const int runs = atoi(argv[2]);
  HANDLE input = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, 0);
  if (input == INVALID_HANDLE_VALUE) return fail("cannot open", argv[1]);
  DWORD size = 0;
  if (!readRawSize(input, &size)) return fail("no size block in", argv[1]);
  // One byte more than the stream says: a decoder that wrote past the raw size
  // would show in the count rather than fail for want of room.
  unsigned char* buffer = (unsigned char*)VirtualAlloc(0, size + 1, MEM_COMMIT | MEM_RESERVE,
                                                        PAGE_READWRITE);
  if (!buffer) return fail("no memory for", argv[1]);

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  for (int run = 1; run <= runs; ++run) {
    SetFilePointer(input, 0, 0, FILE_BEGIN);
    memoryOutput = buffer;
    memoryOutputCapacity = size + 1;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const int ok = DecompressStream(input, INVALID_HANDLE_VALUE);
    QueryPerformanceCounter(&end);
    if (!ok || totalWritten != size) return fail("the stream did not expand whole:", argv[1]);
    const LONGLONG micro = (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
    printf("run %d %lu\n", run, (unsigned long)micro);
    fflush(stdout);
  }
  CloseHandle(input);
  if (argc == 4 && !writeAll(argv[3], buffer, size)) return fail("cannot write", argv[3]);
  return 0;
}
