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
  std::string groupDir;    // Programs + installFolder (+ menuSubfolder)
  std::string startupDir;
};

// Reads the record of the installer at path; false when it cannot be read.
bool loadProduct(const std::string& installer, Product* product);

// Where file i is installed.
std::string installedPath(const Product& p, size_t i);

// Removes every trace of an installation, so that each test starts clean.
void removeInstallation(const Product& p);

}  // namespace e2e
