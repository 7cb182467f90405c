// What the driver knows of the product under test: its configuration record, read
// from the installer's own "MAIN" entry, and the paths that follow from it.
#pragma once

#include <string>
#include <vector>

#include "startup/config_record.h"

namespace e2e {

struct Product {
  ConfigRecord record;
  std::string name;     // productName
  std::string version;  // productVersion
  std::vector<std::string> files;
  std::string installDir;  // Program Files + installFolder
  std::string groupDir;    // all users' Programs + installFolder (+ menuSubfolder)
  std::string startupDir;  // all users' Startup
};

// Reads the record of the installer at path; false when it cannot be read.
bool loadProduct(const std::string& installer, Product* product);

// Where file i is installed.
std::string installedPath(const Product& p, size_t i);

// Removes every trace of an installation, so that each test starts clean.
void removeInstallation(const Product& p);

// The product's own file that its manifest (a mksetup .ini, given by path) names for
// the installed file name, as a path beside the manifest; empty when the manifest
// names none (the uninstaller's "@uninstaller" included). Read here, not by the
// tool: what an installation writes must equal it, and the tool's reading of it is
// part of what is under test.
std::string sourceFile(const std::string& manifest, const std::string& name);

}  // namespace e2e
