// Scratch files for the codec's fuzz targets: the codec reaches data only through
// file handles, so every input is written to a file first.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "codec/codec.h"

namespace codecfuzz {

inline std::string scratchPath(const char* name) {
  static std::string dir;
  if (dir.empty()) {
    char pattern[] = "/tmp/fuzz-codec-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    dir = std::string(pattern) + "/";
  }
  return dir + name;
}

// Writes the bytes to the named scratch file and opens it for reading.
inline HANDLE openWith(const char* name, const unsigned char* data, size_t size) {
  const std::string path = scratchPath(name);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (size) WriteFile(h, data, (DWORD)size, &written, nullptr);
  CloseHandle(h);
  if (written != size) abort();
  return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

inline HANDLE createFile(const char* name) {
  return CreateFileA(scratchPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                     CREATE_ALWAYS, 0, nullptr);
}

// A declared raw size of 4 GB expands from zero bits, which the format allows; a
// hook stops such runs early so that the fuzzer spends its time elsewhere.
const DWORD outputLimit = 128u << 10;
inline void limitOutput(DWORD) {
  if (totalWritten > outputLimit) AbortStream();
}

}  // namespace codecfuzz
