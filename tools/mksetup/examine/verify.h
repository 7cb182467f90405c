// The soundness check of a built installer, shared by `verify`, `extract` and the
// tests.
#pragma once

#include <string>
#include <vector>

#include "startup/config_record.h"
#include "tools/mksetup/examine/installer_file.h"
#include "tools/mksetup/examine/table_files.h"

namespace mksetup {

// How the bytes of an installer are covered by its checksum.
enum class ChecksumCover {
  none,       // no checksum written (0): only the compressed blocks' own sums
  wholeFile,  // the whole file, as mksetup and signing tools write it
  imageOnly,  // only the program image (installers of earlier mksetup versions)
};

struct Inspection {
  InstallerDirectory directory;
  ConfigRecord record;
  bool haveDirectory = false, haveRecord = false;
  ChecksumCover cover = ChecksumCover::none;
  uint32_t checksum = 0;              // the stored checksum
  bool crcRead = false;               // the file carries a CRC and it could be computed
  uint32_t crcStored = 0, crcComputed = 0;
  uint64_t crcEnd = 0;                // the CRC covers bytes 0 up to here
  int compressedFiles = 0, storedFiles = 0, lzmaFiles = 0;
  bool haveTable = false;             // built with the file table, and it reads
  TableEntries tableAt;
  TableListing table;
  std::vector<std::string> checked;   // what was checked, one line each
  std::vector<std::string> problems;  // empty: sound
  // Set, and the only problem, when the file is no installer to examine at all:
  // missing, unreadable, a folder, or a program without the setup's record.
  std::string unreadable;
  // Set when this machine, not the file, kept a check from being made (a read
  // that failed, an output that could not be opened): the file is not called
  // damaged for it.
  std::string environment;
};

// Checks the whole-file checksum and CRC, the directory (before the certificate table of a
// signed file), the bounds of every entry against the file before anything of it
// is read (an entry out of bounds is reported and not read further), the layout (MAIN first, the eight
// images, one entry per file), every compressed block and expanded size, the
// record, and that the images can be drawn.
Inspection inspectInstaller(const std::string& path);

// The name of file index in the record's list (index from 0), or empty.
std::string recordFileName(const ConfigRecord& record, int index);

}  // namespace mksetup
