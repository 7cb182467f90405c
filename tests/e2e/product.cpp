/*
 * Reads the product's configuration record out of the installer's "MAIN" archive entry and derives
 * its install paths from it. loadProduct fills the Product, and installedPath and
 * removeInstallation then read only its fields, so they need a loaded Product. sourceFile works on
 * its own, parsing the [Files] section of a manifest.
 */
#include "e2e/product.h"

#include <cstring>

#include "archive/archive.h"
#include "e2e/driver.h"

namespace e2e {

bool loadProduct(const std::string& installer, Product* p) {
  HANDLE archive = archiveOpen(installer.c_str());
  if (archive == INVALID_HANDLE_VALUE) return false;
  // archiveEntrySize and archiveReadToMemory take no handle, so they must run between archiveOpen
  // and archiveClose. A size of zero or less leaves the vector empty and read false.
  int32_t size = archiveEntrySize("MAIN");
  std::vector<unsigned char> image(size > 0 ? (size_t)size : 0);
  bool read = size > 0 && archiveReadToMemory("MAIN", image.data(), size);
  archiveClose(archive);
  if (!read) return false;
  // The patched block: "3U3G", then the record's length, then the record.
  for (size_t at = 0; at + 8 + sizeof(ConfigRecord) <= image.size(); ++at) {
    uint32_t magic, length;
    memcpy(&magic, &image[at], 4);
    memcpy(&length, &image[at + 4], 4);
    // Both the magic and the exact record length must match. The first match ends the search, even
    // if openConfigRecord then fails.
    if (magic != configMagic || length != sizeof(ConfigRecord)) continue;
    // Zeroing first clears any part of ConfigBlock beyond the 8 + sizeof(ConfigRecord) bytes
    // copied in.
    ConfigBlock block;
    memset(&block, 0, sizeof block);
    memcpy(&block, &image[at], 8 + sizeof(ConfigRecord));
    if (!openConfigRecord(&block)) return false;
    p->record = block.record;
    char text[600];
    configText(p->record.productName, sizeof p->record.productName, text, sizeof text);
    p->name = text;
    configText(p->record.productVersion, sizeof p->record.productVersion, text, sizeof text);
    p->version = text;
    p->files.clear();
    for (int i = 0; i < configFileCount(&p->record); ++i) {
      configFileName(&p->record, i, text, sizeof text);
      p->files.push_back(text);
    }
    configText(p->record.installFolder, sizeof p->record.installFolder, text, sizeof text);
    std::string folder = text;
    // An empty installFolder makes installDir Program Files itself.
    p->installDir = programFilesDir() + (folder.empty() ? "" : "\\" + folder);
    p->groupDir = commonFolder("Programs") + "\\" + folder;
    configText(p->record.menuSubfolder, sizeof p->record.menuSubfolder, text, sizeof text);
    if (text[0] != '\0') p->groupDir += std::string("\\") + text;
    p->startupDir = commonFolder("Startup");
    return true;
  }
  return false;
}

std::string installedPath(const Product& p, size_t i) {
  // Files at index 4 and above go under Samples, e.g. files[5] is installDir\Samples\<name>.
  return p.installDir + (i >= 4 ? "\\Samples\\" : "\\") + p.files[i];
}

void removeInstallation(const Product& p) {
  // A copy of the program left running by an earlier test would keep its file.
  char windowClass[33];
  configText(p.record.closeWindowClass, sizeof p.record.closeWindowClass, windowClass,
             sizeof windowClass);
  // An empty class name skips this. Otherwise up to 50 rounds of WM_CLOSE, about five seconds, run
  // until no window of that class is found.
  for (int i = 0; windowClass[0] && i < 50; ++i) {
    HWND running = FindWindowA(windowClass, nullptr);
    if (running == nullptr) break;
    PostMessageA(running, WM_CLOSE, 0, 0);
    Sleep(100);
  }
  removeTree(p.installDir);
  char folder[65];
  configText(p.record.installFolder, sizeof p.record.installFolder, folder, sizeof folder);
  // Removing the group's top folder also removes any menuSubfolder inside it.
  removeTree(commonFolder("Programs") + "\\" + folder);
  DeleteFileA((p.startupDir + "\\" + p.name + ".lnk").c_str());
  // Where earlier versions put them.
  removeTree(shellFolder("Programs") + "\\" + folder);
  DeleteFileA((shellFolder("Startup") + "\\" + p.name + ".lnk").c_str());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE,
                ("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + p.name).c_str());
}

std::string sourceFile(const std::string& manifest, const std::string& name) {
  std::vector<unsigned char> bytes = readAll(manifest);
  const std::string text(bytes.begin(), bytes.end());
  const std::string folder = manifest.substr(0, manifest.find_last_of('\\') + 1);
  auto trim = [](const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  bool inFiles = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Text after ';' is dropped before trimming. A '[' line only switches whether later keys
    // count.
    line = trim(line.substr(0, line.find(';')));
    if (!line.empty() && line[0] == '[') {
      inFiles = lstrcmpiA(line.c_str(), "[Files]") == 0;
      continue;
    }
    size_t equals = line.find('=');
    if (!inFiles || equals == std::string::npos || lstrcmpiA(trim(line.substr(0, equals)).c_str(), name.c_str()) != 0)
      continue;
    std::string path = trim(line.substr(equals + 1));
    // "app = bin/app.exe, stored" yields the manifest's folder + "bin\app.exe". A value starting
    // with '@' yields empty.
    path = trim(path.substr(0, path.find(',')));  // ", stored" and the like
    if (path.empty() || path[0] == '@') return "";
    for (char& c : path)
      if (c == '/') c = '\\';
    return folder + path;
  }
  return "";
}

}  // namespace e2e
