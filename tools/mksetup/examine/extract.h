// Extracting an installer's files as the installer itself would write them, safely
// on this machine whoever made the installer.
//
// Where the files go: a folder given by the caller, or by default a new folder in
// the current one named after the product (defaultExtractFolder). Nothing that is
// there is replaced unless asked (force), and nothing is written through a symbolic
// link: every file is first written complete into a private folder made new inside
// the output folder (mode 0700, each file created exclusively there), and only when
// all of them are written are they moved into place, each by a rename that refuses
// an existing name. The Samples and entries sub-folders may be there already as
// folders, never as links. A failure anywhere (a damaged installer, a full disk)
// leaves the output folder as it was, or, when it was made for this run, gone.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "startup/config_record.h"

namespace mksetup {

// usage: the request cannot be carried out as given (a target that is there, a
// link in the way); otherwise the installer or this machine failed.
class ExtractError : public std::runtime_error {
 public:
  explicit ExtractError(const std::string& what, bool isUsage = false) : std::runtime_error(what), usage(isUsage) {}
  bool usage;
};

struct ExtractOptions {
  bool allEntries = false;  // also every entry expanded into FOLDER/entries/ by its name
  bool force = false;       // replace files (and links) of the same names, use an existing default folder
};

// One file written: where it is, and the name the installer gives it when the two
// differ (localName).
struct ExtractedFile {
  std::string path;
  std::string installerName;  // empty when the file kept it
};

// The default output folder: the product's name and version as the record gives
// them, "NAME-VERSION", with every character but ASCII letters, digits, '.', '_',
// '+' and '-' made '_' and no leading '.' or '-' (so that it is neither hidden nor
// taken for an option); "installer" when nothing is left.
std::string defaultExtractFolder(const ConfigRecord& record);

// The name a file of the installer gets here: as it is, but that a name starting
// with '.' (hidden on this system, and able to stand in for a dot file of the
// user's own) gets a '_' in front. Names that are no plain file name (empty, "." or
// "..", a '/' or '\', a control character) are refused with ExtractError; the
// soundness check refuses them before, this is the last guard.
std::string localName(const std::string& installerName);

// Writes the installed files into folder (empty: defaultExtractFolder in the
// current folder): files 0 to 3 in it, the rest in its "Samples" folder, the
// uninstaller assembled from MAIN and the images exactly as the installer does.
// A damaged installer is refused before anything is written. Returns what was
// written.
std::vector<ExtractedFile> extractInstaller(const std::string& path, const std::string& folder,
                                            const ExtractOptions& options);
// The same with default options but allEntries.
std::vector<std::string> extractInstaller(const std::string& path, const std::string& folder, bool allEntries);

}  // namespace mksetup
