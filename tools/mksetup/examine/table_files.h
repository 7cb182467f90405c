// The files of an installer built with the file table (archive/file_table.h), read
// from the outside: the FTBL, PRODUCT and FDATA entries found, the table walked
// with the archive's own reader, and every file's data expanded and checked against
// its size and CRC-32, a solid group's entry also against the sum of its files'
// sizes. The same walk writes the files out for `extract`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/file_table.h"
#include "tools/mksetup/examine/installer_file.h"

namespace mksetup {

// The entries of the extension, by index into the directory (-1: absent).
struct TableEntries {
  int table = -1, data = -1, product = -1;
  bool present() const { return table >= 0 || data >= 0 || product >= 0; }
};
TableEntries findTableEntries(const InstallerDirectory& directory);

struct TableListing {
  FileTableHeader header = {};
  std::vector<FileTableRecord> records;  // in table order
  std::vector<std::pair<std::string, std::string>> texts;  // PRODUCT's Key=Value lines
  int groups = 0;
};

// Reads FTBL (expanded when compressed) and PRODUCT and walks the table. Returns ""
// or what is wrong.
std::string readTable(const std::string& path, const InstallerDirectory& directory, const TableEntries& at,
                      TableListing& out);

// Expands every file's data and checks it against its record (size, CRC-32, a solid
// group's expanded size). With outFolder, each file is also written there under its
// path ('\' made '/'), folders made as needed (each created new, none through a
// link): a file that is there already is an error. Returns "" or what is wrong;
// *environment tells whether this machine failed (a write, a scratch file).
std::string checkTableFiles(const std::string& path, const InstallerDirectory& directory, const TableEntries& at,
                            const TableListing& listing, const std::string& outFolder, bool* environment = nullptr);

// The name of a table method: stored, lzhuf, lzma, solid (3), solid+ (4).
const char* tableMethodName(uint8_t method);

}  // namespace mksetup
