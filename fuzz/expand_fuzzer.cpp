// Expands arbitrary bytes as a block stream, into memory of a chosen capacity and
// into a file, and checks that both agree and that nothing lands past the memory.
//
// Input: one byte of options, then the file that holds the stream.
//   bit 0     repair the checksum of every block the framing reaches, so that most
//             inputs get past the checks and into the decoder
//   bits 1-3  the memory capacity, from the table below
//   bit 4     read the input through a byte mask
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec_fuzz_files.h"

namespace {

const DWORD capacities[8] = {0, 1, 7, 100, 10240, 10241, 30000, codecfuzz::outputLimit};

void repairChecksums(std::vector<unsigned char>& s) {
  size_t pos = 0;
  while (pos + 6 <= s.size()) {
    const unsigned length = s[pos + 4] | (s[pos + 5] << 8);
    if (length < 6 || length > 10240 || pos + length > s.size()) break;
    const WORD sum = BlockChecksum(s.data() + pos + 6, (int)length - 6);
    s[pos + 2] = (unsigned char)sum;
    s[pos + 3] = (unsigned char)(sum >> 8);
    pos += length;
  }
}

void checkOptionsCleared() {
  if (memoryOutput || memoryOutputCapacity || inputMask || dataHookOnRead || dataHookOnWrite)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const unsigned options = data[0];
  std::vector<unsigned char> file(data + 1, data + size);
  if (options & 1) repairChecksums(file);
  const unsigned char mask = (options & 16) ? 0x5A : 0;

  codecReset();
  writeHook = codecfuzz::limitOutput;

  // Into memory: a buffer of exactly the capacity, so that the sanitizer sees any
  // byte written past it.
  const DWORD capacity = capacities[(options >> 1) & 7];
  unsigned char* buffer = static_cast<unsigned char*>(malloc(capacity ? capacity : 1));
  HANDLE in = codecfuzz::openWith("expand.in", file.data(), file.size());
  memoryOutput = buffer;
  memoryOutputCapacity = capacity;
  inputMask = mask;
  const int memoryResult = DecompressStream(in, INVALID_HANDLE_VALUE);
  const DWORD memoryWritten = totalWritten;
  const int memoryFailure = codecFailure.kind;
  CloseHandle(in);
  checkOptionsCleared();
  if (memoryWritten > capacity) abort();
  if (memoryResult != (memoryFailure == codecFailNone || memoryFailure == codecFailCodeShort))
    abort();

  // Into a file.
  in = codecfuzz::openWith("expand.in", file.data(), file.size());
  HANDLE out = codecfuzz::createFile("expand.out");
  inputMask = mask;
  const int fileResult = DecompressStream(in, out);
  const DWORD fileWritten = totalWritten;
  CloseHandle(in);
  checkOptionsCleared();
  if (GetFileSize(out, nullptr) != fileWritten) abort();

  // Unless one run was cut short by its limit, both runs saw the same stream and
  // must agree on every byte.
  const bool memoryCut = memoryFailure == codecFailOutputFull || memoryFailure == codecFailStopped;
  const bool fileCut = codecFailure.kind == codecFailStopped;
  if (!memoryCut && !fileCut) {
    if (memoryResult != fileResult || memoryWritten != fileWritten) abort();
    std::vector<unsigned char> written(fileWritten + 1);
    DWORD got = 0;
    SetFilePointer(out, 0, nullptr, FILE_BEGIN);
    ReadFile(out, written.data(), fileWritten, &got, nullptr);
    if (got != fileWritten || memcmp(written.data(), buffer, fileWritten) != 0) abort();
  }
  CloseHandle(out);
  free(buffer);
  return 0;
}
