// SHA-256 (FIPS 180-4) of a file, for the digests that package repositories ask for
// beside a download. Written here rather than taken from a crypto library so that
// mksetup depends on nothing more than it did; a digest is all it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mksetup {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, size_t size);
  // The digest as 64 hex digits, upper case (as winget's manifests write it); the
  // object is spent afterwards.
  std::string finishHex();

 private:
  void block(const uint8_t* p);
  uint32_t h_[8];
  uint8_t pending_[64];
  size_t pendingBytes_ = 0;
  uint64_t totalBytes_ = 0;
};

// The digest of the file at path, or an empty string when it cannot be read whole.
std::string fileSha256(const std::string& path);

}  // namespace mksetup
