// A product folder for the mksetup tests: the sample manifest of the repository
// with its files, a stand-in for the built main program, and a stand-in setup
// program that carries the configuration placeholder.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "signing_util.h"
#include "startup/config_record.h"
#include "test_util.h"

namespace mksetuptest {

using testutil::Bytes;

inline Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bytes that compress, but not to nothing.
inline Bytes someBytes(size_t n, unsigned seed) {
  Bytes b(n);
  unsigned x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = (i % 7 == 0) ? uint8_t(x >> 24) : uint8_t("setup program "[i % 14]);
  }
  return b;
}

// An image that looks like a PE program to the tool: "MZ", the offset of a "PE"
// signature, and the placeholder (assembled here, never written as one piece) at
// placeholderAt, with room for the record after it.
inline Bytes fakeStub(size_t size = 60000, size_t placeholderAt = 20000) {
  Bytes b = someBytes(size, 7);
  b[0] = 'M';
  b[1] = 'Z';
  testutil::makePe32Header(b);
  memset(&b[0x80 + 88], 0, 4);  // checksum field
  uint32_t words[2] = {configPlaceholderFirst, configPlaceholderFirst + 1};
  memcpy(&b[placeholderAt], words, 8);
  memset(&b[placeholderAt + 8], 0, std::min<size_t>(configRoom, size - placeholderAt - 8));
  return b;
}

inline void makeFolder(const std::string& path) { mkdir(path.c_str(), 0755); }

// A build's problems, a line each, for a failure message.
inline std::string problemsOf(const std::vector<std::string>& problems) {
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  return all;
}

// The stand-in setup program, written once per test program.
inline std::string fakeStubFile() {
  static std::string stub;
  if (stub.empty()) {
    stub = testutil::tempPath("fake-stub.exe");
    testutil::writeFile(stub, fakeStub());
  }
  return stub;
}

// Copies the repository's sample product into a fresh folder, with a stand-in for
// the program the Windows tree builds. Returns the manifest's path.
inline std::string sampleProduct(const std::string& name) {
  std::string src = std::string(SETUP_SOURCE_DIR) + "/sample/";
  std::string dir = testutil::tempPath(name) + "/";
  makeFolder(dir);
  makeFolder(dir + "app");
  makeFolder(dir + "help");
  makeFolder(dir + "samples");
  for (const char* f : {"sample.ini", "readme.txt", "help/sample.hlp", "samples/first.txt", "samples/second.txt"})
    testutil::writeFile(dir + f, testutil::readFile(src + f));
  testutil::writeFile(dir + "app/app.exe", someBytes(30000, 3));
  return dir + "sample.ini";
}

}  // namespace mksetuptest
