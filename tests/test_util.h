// Small helpers shared by the test programs, native and under Wine alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testutil {

typedef std::vector<unsigned char> Bytes;

// A folder of this test process's own, made on first use, with a trailing separator.
inline std::string tempDir() {
  static std::string dir;
  if (!dir.empty()) return dir;
#ifdef _WIN32
  char base[MAX_PATH];
  GetTempPathA(sizeof base, base);
  dir = std::string(base) + "setuptest-" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(dir.c_str(), nullptr);
#else
  char pattern[] = "/tmp/setuptest-XXXXXX";
  dir = std::string(mkdtemp(pattern)) + "/";
#endif
  return dir;
}

inline std::string tempPath(const std::string& name) { return tempDir() + name; }

// A file of tests/data; under Wine the Unix path is reached through drive Z:.
inline std::string dataPath(const std::string& name) {
#ifdef _WIN32
  return std::string("Z:") + SETUP_TEST_DATA_DIR + "/" + name;
#else
  return std::string(SETUP_TEST_DATA_DIR) + "/" + name;
#endif
}

inline bool writeFile(const std::string& path, const Bytes& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

inline Bytes readFile(const std::string& path) {
  Bytes data;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return data;
  unsigned char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
  fclose(f);
  return data;
}

inline bool fileExists(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f) fclose(f);
  return f != nullptr;
}

// Deterministic pseudo-random bytes (xorshift), so failures reproduce.
inline Bytes randomBytes(size_t n, uint32_t seed) {
  Bytes data(n);
  uint32_t x = seed ? seed : 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[i] = (unsigned char)x;
  }
  return data;
}

}  // namespace testutil
