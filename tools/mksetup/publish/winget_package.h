// What a winget manifest says about an installer, read from the installer itself:
// its record and PRODUCT entry (the product's texts as the setup program takes
// them, startup/product_text.h), the uninstall key's name, and the file's SHA-256.
// The installer must be sound as `mksetup verify` checks it: a manifest for a
// damaged file would only fail later, at the user's.
#pragma once

#include <string>
#include <vector>

#include "tools/mksetup/publish/winget_manifest.h"

namespace mksetup {

// What the publisher adds on the command line.
struct WingetRequest {
  std::string installer;    // the path of the installer
  std::string identifier;   // --id
  std::string installerUrl; // --url
  std::string license;      // --license
  std::string publisher;    // --publisher: used when the installer names none
  std::string description;  // --description: default the product's name
};

struct WingetReading {
  WingetPackage package;
  std::vector<std::string> problems;  // empty: the package is complete
  std::vector<std::string> warnings;  // what was left out, and why
  bool badRequest = false;            // the problems are the command line's, not the file's
};

WingetReading readWingetPackage(const WingetRequest& request);

// The record's texts are in the system's code page of the Windows that runs the
// setup; with no PRODUCT entry to say otherwise they are read as Windows-1252 (the
// code page of the en-US locale the manifest is written for).
std::string windows1252ToUtf8(const std::string& text);

}  // namespace mksetup
