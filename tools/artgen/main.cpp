// artgen: writes the default artwork into a folder: the eight window images under
// their entry names (BLUE.bmp ...), the side pictures side103.bmp and side107.bmp
// and the icons install.ico and uninstall.ico. The build runs it; each file is
// written to a temporary name and renamed, so an interrupted run leaves no torn file.
#include <cstdio>
#include <string>

#include "tools/artgen/artwork.h"

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temp = path + ".tmp";
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "artgen: cannot create %s\n", temp.c_str());
    return false;
  }
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = fclose(f) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    remove(temp.c_str());
    fprintf(stderr, "artgen: cannot write %s\n", path.c_str());
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: artgen OUTPUT-FOLDER\n");
    return 2;
  }
  std::string dir = std::string(argv[1]) + "/";
  bool ok = true;
  for (const art::ArtworkInfo& info : art::artworkInfo)
    ok = writeFile(dir + info.name + ".bmp", art::artworkImage(info.name)) && ok;
  ok = writeFile(dir + "side103.bmp", art::sidePicture(true)) && ok;
  ok = writeFile(dir + "side107.bmp", art::sidePicture(false)) && ok;
  ok = writeFile(dir + "install.ico", art::icon(false)) && ok;
  ok = writeFile(dir + "uninstall.ico", art::icon(true)) && ok;
  return ok ? 0 : 1;
}
