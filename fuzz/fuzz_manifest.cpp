// Reads arbitrary bytes as a product manifest, the way `mksetup build` does: from a
// file, in a folder that holds a few small files for the manifest to name. A manifest
// may be refused with any number of problems; it must never crash, hang or leak, and
// one that is accepted must give a record and artwork the program can use as they are.
//
// The folder beside the manifest:
//   app.exe, readme.txt, help.hlp     small data files
//   samples/first.txt                 one in a sub-folder
//   logo.bmp                          a 24-bit image the program draws
//   bad.bmp                           not an image at all
//   empty.txt                         no bytes
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/path_text.h"
#include "artwork/bitmap_check.h"
#include "startup/product_text.h"
#include "tools/mksetup/builder/manifest.h"
#include "tools/mksetup/checks.h"

namespace {

void require(bool condition) {
  if (!condition) abort();
}

void writeFile(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, f) != size) abort();
  if (fclose(f) != 0) abort();
}

void writeText(const std::string& path, const char* text) { writeFile(path, text, strlen(text)); }

// A 2 by 2 image of 24 bits: no colour table, so it agrees with any built-in palette.
std::vector<uint8_t> smallBitmap() {
  std::vector<uint8_t> b(14 + 40 + 2 * 8, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, (uint32_t)b.size());
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  put32(22, 2);
  b[26] = 1;   // planes
  b[28] = 24;  // bits per pixel
  for (size_t i = 54; i < b.size(); ++i) b[i] = (uint8_t)(i * 37);
  return b;
}

const std::string& folder() {
  static std::string dir;
  if (dir.empty()) {
    char pattern[] = "/tmp/fuzz-manifest-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    dir = pattern;
    atexit([] { std::filesystem::remove_all(folder()); });
    writeText(dir + "/app.exe", "MZ not really a program");
    writeText(dir + "/readme.txt", "Read me.\r\n");
    writeText(dir + "/help.hlp", "?_\x03");
    writeText(dir + "/empty.txt", "");
    writeText(dir + "/bad.bmp", "BM but nothing more");
    if (mkdir((dir + "/samples").c_str(), 0700) != 0) abort();
    writeText(dir + "/samples/first.txt", "first sample");
    std::vector<uint8_t> logo = smallBitmap();
    writeFile(dir + "/logo.bmp", logo.data(), logo.size());
  }
  return dir;
}

bool terminated(const char* field, size_t size) { return memchr(field, '\0', size) != nullptr; }

// What the program relies on in a record and artwork that the tool accepted.
void checkAccepted(const mksetup::Manifest& m) {
  const ConfigRecord& r = m.record;
  if (m.extension) {
    // The record names the uninstaller alone; every product file is a valid table path
    // and every whole text one the program can hold.
    require(m.files.size() == 1 && !m.tableFiles.empty());
    for (const mksetup::TableFile& f : m.tableFiles)
      require(pathCheck(f.path.data(), (uint32_t)f.path.size()) == pathOk);
    for (const auto& text : m.texts) {
      require(productKeyFind(text.first.data(), (uint32_t)text.first.size()) >= 0);
      require(productTextValid(text.second.data(), (uint32_t)text.second.size()));
    }
  } else {
    require(m.files.size() >= 2);
  }
  require(m.files.size() <= (size_t)mksetup::maxFiles);
  require(m.files[0].source.empty());
  require(r.fileCount == (int32_t)m.files.size());
  require(configFileCount(&r) == r.fileCount);
  for (int i = 0; i < r.fileCount; ++i) {
    char name[513];
    require(configFileName(&r, i, name, sizeof name) == 1);
    require(m.files[(size_t)i].name == name);
    require(mksetup::checkPlainName(name).empty());
  }
  require(terminated(r.productName, sizeof r.productName) && r.productName[0] != '\0');
  require(terminated(r.productVersion, sizeof r.productVersion));
  require(terminated(r.titleLine1, sizeof r.titleLine1));
  require(terminated(r.titleLine2, sizeof r.titleLine2));
  require(terminated(r.titleLine3, sizeof r.titleLine3));
  require(terminated(r.installFolder, sizeof r.installFolder) && r.installFolder[0] != '\0');
  require(terminated(r.menuSubfolder, sizeof r.menuSubfolder));
  require(terminated(r.closeWindowClass, sizeof r.closeWindowClass));
  require(terminated(r.samplesText, sizeof r.samplesText));
  require(terminated(r.startupArgs, sizeof r.startupArgs));
  require(terminated(r.uninstallLinkFormat, sizeof r.uninstallLinkFormat));
  require(terminated(r.progressCaptionFormat, sizeof r.progressCaptionFormat));
  // The program hands both formats to wsprintfA with one string argument.
  require(mksetup::checkOneStringFormat(r.uninstallLinkFormat).empty());
  require(mksetup::checkOneStringFormat(r.progressCaptionFormat).empty());
  require(r.progressTotal >= 0);

  require(m.artwork.size() == 8);
  for (const mksetup::ManifestArtwork& a : m.artwork) {
    // The tool's test and the program's test must agree on every image let through.
    std::vector<uint8_t> image(a.bytes);
    uint32_t bitsOffset = 0;
    require(!image.empty());
    require(checkBitmapImage(image.data(), (uint32_t)image.size(), &bitsOffset) == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string path = folder() + "/setup.ini";
  writeFile(path, data, size);
  try {
    mksetup::Manifest m = mksetup::loadManifest(path);
    checkAccepted(m);
  } catch (const mksetup::ManifestError& e) {
    // Refused: every problem is a sentence that names the manifest.
    require(!e.problems.empty());
    for (const std::string& p : e.problems) require(p.compare(0, path.size(), path) == 0);
  }
  return 0;
}
