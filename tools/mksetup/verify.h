// The soundness check of a built installer, shared by `verify`, `extract` and the
// tests.
#pragma once

#include <string>
#include <vector>

#include "startup/config_record.h"
#include "tools/mksetup/installer_file.h"

namespace mksetup {

struct Inspection {
  InstallerDirectory directory;
  ConfigRecord record;
  bool haveDirectory = false, haveRecord = false;
  std::vector<std::string> problems;  // empty: sound
};

// Checks the directory, the bounds of every entry, the layout (MAIN first, the
// eight images, one entry per file), every compressed block and expanded size, the
// program image's checksum, the record, and that the images can be drawn. Stored
// files carry no checksum in the format; of them only the bounds are checked.
Inspection inspectInstaller(const std::string& path);

// The name of file index in the record's list (index from 0), or empty.
std::string recordFileName(const ConfigRecord& record, int index);

}  // namespace mksetup
