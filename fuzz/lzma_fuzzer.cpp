// Expands arbitrary bytes as an LZMA entry, into memory of a chosen capacity and into
// a file: nothing may land past the memory, both runs must agree, a run succeeds only
// for an entry whose check matches, and the check without expanding must agree.
//
// Input: one byte of options, then the entry.
//   bit 0     make the check value match the bytes, so that most inputs get past it
//             and into the decoder
//   bits 1-3  the memory capacity, from the table below
//
// With FUZZ_MUST_FAIL set in the environment (the replay of fuzz/corpus/lzma-must-fail)
// every input must be refused: those are damaged entries that once were sound.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/crc32.h"
#include "codec/lzma_entry.h"
#include "codec_fuzz_files.h"

namespace {

const DWORD capacities[8] = {0, 1, 100, 4096, 65536, 65537, 200000, codecfuzz::outputLimit};

void checkOptionsCleared() {
  if (memoryOutput || memoryOutputCapacity || inputMask || dataHookOnRead || dataHookOnWrite) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const unsigned options = data[0];
  std::vector<unsigned char> entry(data + 1, data + size);
  if ((options & 1) && entry.size() >= 4) {
    const DWORD crc = Crc32Update(0, entry.data() + 4, (DWORD)entry.size() - 4);
    for (int i = 0; i < 4; ++i) entry[i] = (unsigned char)(crc >> (8 * i));
  }
  const bool mustFail = getenv("FUZZ_MUST_FAIL") != nullptr;
  codecReset();
  writeHook = codecfuzz::limitOutput;

  // Into memory: a buffer of exactly the capacity, so that the sanitizer sees any
  // byte written past it.
  const DWORD capacity = capacities[(options >> 1) & 7];
  unsigned char* buffer = static_cast<unsigned char*>(malloc(capacity ? capacity : 1));
  HANDLE in = codecfuzz::openWith("lzma.in", entry.data(), entry.size());
  memoryOutput = buffer;
  memoryOutputCapacity = capacity;
  const int memoryResult = LzmaExpandEntry(in, INVALID_HANDLE_VALUE, (DWORD)entry.size());
  const DWORD memoryWritten = totalWritten;
  const int memoryFailure = codecFailure.kind;
  CloseHandle(in);
  checkOptionsCleared();
  if (memoryWritten > capacity) abort();
  if (memoryResult != (memoryFailure == codecFailNone)) abort();

  // Into a file.
  in = codecfuzz::openWith("lzma.in", entry.data(), entry.size());
  HANDLE out = codecfuzz::createFile("lzma.out");
  const int fileResult = LzmaExpandEntry(in, out, (DWORD)entry.size());
  const DWORD fileWritten = totalWritten;
  const int fileFailure = codecFailure.kind;
  CloseHandle(in);
  checkOptionsCleared();
  if (GetFileSize(out, nullptr) != fileWritten) abort();
  if (mustFail && (fileResult || memoryResult)) abort();

  LzmaHeader header;
  const bool headerSound = LzmaReadHeader(entry.data(), (DWORD)entry.size(), &header);
  if (fileResult) {
    // Success means a sound header, every byte written, and the check passing alone.
    if (!headerSound || fileWritten != header.size) abort();
    in = codecfuzz::openWith("lzma.in", entry.data(), entry.size());
    if (!LzmaCheckEntry(in, (DWORD)entry.size(), header.size)) abort();
    CloseHandle(in);
  }

  // Unless one run was cut short by its limit, both saw the same entry and agree.
  const bool memoryCut = memoryFailure == codecFailOutputFull || memoryFailure == codecFailStopped;
  const bool fileCut = fileFailure == codecFailStopped;
  if (!memoryCut && !fileCut) {
    if (memoryResult != fileResult || memoryWritten != fileWritten) abort();
    std::vector<unsigned char> written(fileWritten);
    SetFilePointer(out, 0, nullptr, FILE_BEGIN);
    DWORD got = 0;
    if (fileWritten) ReadFile(out, written.data(), fileWritten, &got, nullptr);
    if (got != fileWritten || (fileWritten && memcmp(written.data(), buffer, fileWritten) != 0)) abort();
  }
  CloseHandle(out);
  free(buffer);
  codecReset();
  return 0;
}
