// expand(compress(x)) == x for arbitrary x, through a byte mask and with a byte
// count short of the file, with the stream followed by other bytes in its file.
//
// Input: a mask byte, a byte whose low 4 bits are held back from the count (they
// stay in the file after the range), then the file to compress.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec_fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned char mask = data[0];
  const size_t held = data[1] & 15;
  const unsigned char* file = data + 2;
  const size_t fileSize = size - 2;
  const size_t count = fileSize > held ? fileSize - held : 0;

  codecReset();
  HANDLE in = codecfuzz::openWith("roundtrip.in", file, fileSize);
  HANDLE out = codecfuzz::createFile("roundtrip.stream");
  inputMask = mask;
  if (CompressStream(in, out, (DWORD)count) != 1) abort();
  const DWORD streamSize = totalWritten;
  CloseHandle(in);
  if (GetFileSize(out, nullptr) != streamSize) abort();

  // The stream, then the rest of the input as whatever follows it in an archive.
  std::vector<unsigned char> stored(streamSize);
  DWORD got = 0;
  SetFilePointer(out, 0, nullptr, FILE_BEGIN);
  ReadFile(out, stored.data(), streamSize, &got, nullptr);
  CloseHandle(out);
  if (got != streamSize) abort();
  stored.insert(stored.end(), file, file + fileSize);

  unsigned char* buffer = static_cast<unsigned char*>(malloc(count ? count : 1));
  in = codecfuzz::openWith("roundtrip.file", stored.data(), stored.size());
  memoryOutput = buffer;
  memoryOutputCapacity = (DWORD)count;
  if (DecompressStream(in, INVALID_HANDLE_VALUE) != 1) abort();
  CloseHandle(in);
  if (totalWritten != count || codecFailure.kind != codecFailNone) abort();
  for (size_t i = 0; i < count; ++i)
    if (buffer[i] != (unsigned char)(file[i] ^ mask)) abort();
  free(buffer);
  return 0;
}
