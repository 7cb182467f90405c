// Building an installer from a checked manifest and the setup program (the stub):
//
//   MAIN        the stub, with the enciphered record written over its placeholder
//   BLUE ...    the eight window images, in display order
//   File1 ...   the files after the uninstaller
//   directory
//
// A product that needs the file table (manifest.h) has, instead of File1 ...:
//
//   FTBL        the file table (archive/file_table.h), compressed when that is smaller
//   PRODUCT     the whole product texts (startup/product_text.h), stored
//   FDATA       the files' data stream, stored (table_pack.h)
//
// Images and files are compressed, except files marked stored and any entry that
// compression would not make smaller: each is compressed on trial first (packing.h),
// so that the record, written with MAIN, can count only the files that stay
// compressed. The uninstaller (file 0) has no entry: the installed program
// assembles it from MAIN and the images. The output is written under a temporary
// name (build_output.h), read back and checked, and only then renamed; the same
// inputs always give the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/mksetup/builder/manifest.h"

namespace mksetup {

class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BuildSummary {
  int entries = 0;
  uint64_t inputBytes = 0;   // stub, images and files as read
  uint64_t outputBytes = 0;  // the installer
  // Entries that were to be compressed, stored since that would not have made them
  // smaller: files by their names, images by theirs.
  std::vector<std::string> filesStoredInstead, imagesStoredInstead;
  // With the file table: why, and what it holds.
  bool extension = false;
  std::string extensionReason;
  std::string program;  // the main program's path in the table; empty: none
  size_t tableFiles = 0, tableFolders = 0;
  int solidGroups = 0, groupedFiles = 0;
  uint64_t dataBytes = 0;
};

// Called as data moves: bytes done so far of all, and the entry being written.
typedef std::function<void(uint64_t done, uint64_t total, const std::string& entry)> BuildProgress;

// Checks a stub: the placeholder once, where the patch can find it. Returns an
// empty string, or what is wrong.
std::string checkStub(const std::vector<uint8_t>& stub);

// The stub as it will stand in the installer: placeholder replaced by the block,
// PE checksum filled in. placeholder gets the offset of the block.
std::vector<uint8_t> patchedStub(const std::vector<uint8_t>& stub, const ConfigRecord& record,
                                 size_t* placeholder = nullptr);

// jobs: the threads that compress (0: buildThreads' choice); the output does not
// depend on it. With signCommand, the uninstaller is assembled, signed by that
// command and carried as the entry UNINST (publish/signed_uninstaller.h); without
// it the bytes are those of a build that knows no such option.
BuildSummary buildInstaller(const Manifest& manifest, const std::string& stubPath, const std::string& outPath,
                            const BuildProgress& progress = nullptr, unsigned jobs = 0,
                            const std::string& signCommand = "");

// The PRODUCT entry of a product built with the file table: its whole texts.
std::vector<uint8_t> productEntry(const Manifest& manifest);

// The PE checksum of an image whose checksum field is at fieldOffset (the field
// itself is left out of the sum, as the system does).
uint32_t peChecksum(const std::vector<uint8_t>& image, size_t fieldOffset);
// The offset of the checksum field of a PE image, or 0 when it is none.
size_t peChecksumField(const std::vector<uint8_t>& image);

}  // namespace mksetup
