// Extracting an installer's files as the installer itself would write them.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace mksetup {

class ExtractError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the installed files into folder: files 0 to 3 in it, the rest in its
// "Samples" folder, the uninstaller assembled from MAIN and the images exactly as
// the installer does. With allEntries, also every entry expanded into
// folder/entries/ under its entry name. A damaged installer is refused before
// anything is written. Returns the paths written.
std::vector<std::string> extractInstaller(const std::string& path, const std::string& folder, bool allEntries);

}  // namespace mksetup
