// table_product IN OUT SOURCE [options]: a test-only writer of products with a file
// table. OUT is the installer IN (built by mksetup; its files other than the
// uninstaller are dropped and its record lists the uninstaller alone) with FTBL and
// FDATA added for the tree under SOURCE (every folder a folder record, so
// empty ones are kept), the files packed by the methods --methods cycles through:
//   s stored, h the block stream, l LZMA, g begins a solid LZMA group, n continues it
// (an n after anything but g or n begins a group). A file whose name holds
// "readonly" is marked read-only, one whose name holds "hidden" hidden. Options:
//   --methods SEQ       default "shlgnn"
//   --compress-table    FTBL as a compressed entry instead of a stored one
//   --damage-data N     flips the bits of FDATA's byte N (the setup stays sealed, so
//                       only the file's own CRC can find it)
// The product's name and the rest of the record are IN's. Host only.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/file_table.h"
#include "archive/signed_file.h"
#include "codec/codec.h"
#include "codec/crc32.h"
#include "startup/config_record.h"
#include "tools/mksetup/builder/lzma_pack.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<uint8_t> Bytes;

void put(Bytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back((uint8_t)(value >> (8 * i)));
}

struct Record {
  uint8_t kind, method;
  uint16_t attributes;
  std::string path;
  uint64_t size, offset, stored;
  uint32_t crc;
};

Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The block stream of data, through the codec on temporary files.
Bytes blockStream(const Bytes& data, const std::string& scratch) {
  { std::ofstream(scratch + ".in", std::ios::binary).write((const char*)data.data(), (std::streamsize)data.size()); }
  HANDLE in = CreateFileA((scratch + ".in").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileA((scratch + ".out").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  int ok = CompressStream(in, out, (DWORD)data.size());
  CloseHandle(in);
  CloseHandle(out);
  Bytes packed = readAll(scratch + ".out");
  fs::remove(scratch + ".in");
  fs::remove(scratch + ".out");
  if (!ok) throw std::runtime_error("the codec failed");
  return packed;
}

// The tree under root, folders before their contents, names in byte order.
void walk(const fs::path& root, const fs::path& folder, std::vector<fs::path>* out) {
  std::vector<fs::path> items;
  for (const auto& item : fs::directory_iterator(folder)) items.push_back(item.path());
  std::sort(items.begin(), items.end());
  for (const auto& item : items) {
    out->push_back(fs::relative(item, root));
    if (fs::is_directory(item)) walk(root, item, out);
  }
}

std::string tablePath(const fs::path& relative) {
  std::string text = relative.generic_string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// IN's program image with its record listing the uninstaller alone, put back to the
// unpatched placeholder so that the archive writer patches it as mksetup does.
Bytes mainImage(ConfigRecord* record) {
  int32_t size = archiveEntrySize("MAIN");
  Bytes image(size > 0 ? (size_t)size : 0);
  if (size <= 0 || !archiveReadToMemory("MAIN", image.data(), size)) throw std::runtime_error("IN has no MAIN");
  for (size_t at = 0; at + 8 + sizeof(ConfigRecord) <= image.size(); ++at) {
    uint32_t magic, length;
    memcpy(&magic, &image[at], 4);
    memcpy(&length, &image[at + 4], 4);
    if (magic != configMagic || length != sizeof(ConfigRecord)) continue;
    ConfigBlock block;
    memset(&block, 0, sizeof block);
    memcpy(&block, &image[at], 8 + sizeof(ConfigRecord));
    if (!openConfigRecord(&block)) break;
    *record = block.record;
    char first[64];
    configFileName(record, 0, first, sizeof first);
    memset(record->fileNames, 0, sizeof record->fileNames);
    memcpy(record->fileNames, first, strlen(first));
    record->fileCount = 1;
    const uint32_t placeholder[2] = {configPlaceholderFirst, configPlaceholderFirst + 1};
    memcpy(&image[at], placeholder, 8);
    return image;
  }
  throw std::runtime_error("IN's MAIN has no record");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: table_product IN OUT SOURCE [--methods SEQ] [--compress-table] [--damage-data N]\n");
    return 2;
  }
  std::string methods = "shlgnn";
  bool compressTable = false;
  long long damage = -1;
  for (int i = 4; i < argc; ++i) {
    if (!strcmp(argv[i], "--methods") && i + 1 < argc) methods = argv[++i];
    else if (!strcmp(argv[i], "--compress-table")) compressTable = true;
    else if (!strcmp(argv[i], "--damage-data") && i + 1 < argc) damage = atoll(argv[++i]);
    else {
      fprintf(stderr, "table_product: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  const std::string out = argv[2], dataPath = out + ".fdata";
  try {
    std::vector<fs::path> items;
    walk(argv[3], argv[3], &items);
    std::vector<Record> records;
    std::ofstream data(dataPath, std::ios::binary);
    uint64_t dataBytes = 0, totalBytes = 0;
    size_t fileIndex = 0;
    Bytes group;            // the running solid group's files, back to back
    size_t groupStart = 0;  // its first record
    bool groupRunning = false;
    auto flushGroup = [&]() {
      if (!groupRunning) return;
      groupRunning = false;
      Bytes packed = mksetup::packLzma(group, false);
      data.write((const char*)packed.data(), (std::streamsize)packed.size());
      records[groupStart].stored = packed.size();
      dataBytes += packed.size();
      for (size_t r = groupStart + 1; r < records.size(); ++r) records[r].offset = dataBytes;
      group.clear();
    };
    for (const fs::path& item : items) {
      Record r = {};
      r.path = tablePath(item);
      if (fs::is_directory(fs::path(argv[3]) / item)) {
        flushGroup();
        r.kind = fileKindFolder;
        records.push_back(r);
        continue;
      }
      Bytes bytes = readAll(fs::path(argv[3]) / item);
      char method = methods[fileIndex++ % methods.size()];
      if (method != 'n' || !groupRunning) flushGroup();
      if (method == 'n' && !groupRunning) method = 'g';
      r.kind = fileKindFile;
      const std::string name = item.filename().string();
      if (name.find("readonly") != std::string::npos) r.attributes |= fileAttributeReadOnly;
      if (name.find("hidden") != std::string::npos) r.attributes |= fileAttributeHidden;
      r.size = bytes.size();
      r.crc = Crc32Update(0, bytes.data(), (DWORD)bytes.size());
      r.offset = dataBytes;
      totalBytes += bytes.size();
      if (method == 'g' || method == 'n') {
        r.method = method == 'g' ? fileMethodSolidStart : fileMethodSolidNext;
        if (method == 'g') {
          groupStart = records.size();
          groupRunning = true;
        }
        group.insert(group.end(), bytes.begin(), bytes.end());
        records.push_back(r);
        continue;
      }
      Bytes packed = method == 'h' ? blockStream(bytes, out + ".scratch")
                     : method == 'l' ? mksetup::packLzma(bytes, false)
                                     : bytes;
      r.method = method == 'h' ? fileMethodLzhuf : method == 'l' ? fileMethodLzma : fileMethodStored;
      r.stored = packed.size();
      data.write((const char*)packed.data(), (std::streamsize)packed.size());
      dataBytes += packed.size();
      records.push_back(r);
    }
    flushGroup();
    data.close();
    uint32_t files = 0, folders = 0;
    Bytes body;
    for (const Record& r : records) {
      (r.kind == fileKindFile ? files : folders) += 1;
      put(body, fileTableRecordBytes + r.path.size(), 2);
      body.push_back(r.kind);
      body.push_back(r.method);
      put(body, r.attributes, 2);
      put(body, r.path.size(), 2);
      put(body, r.size, 8);
      put(body, r.offset, 8);
      put(body, r.stored, 8);
      put(body, r.crc, 4);
      body.insert(body.end(), r.path.begin(), r.path.end());
    }
    Bytes table;
    put(table, fileTableMagic, 4);
    put(table, fileTableVersion, 2);
    put(table, fileTableHeaderBytes, 2);
    put(table, files, 4);
    put(table, folders, 4);
    put(table, totalBytes, 8);
    put(table, fileTableHeaderBytes + body.size(), 4);
    put(table, dataBytes, 4);
    table.insert(table.end(), body.begin(), body.end());
    int error = 0;
    if (!fileTableCheck(table.data(), (uint32_t)table.size(), &error, nullptr))
      throw std::runtime_error(std::string("the table is not sound: ") + fileTableErrorText(error));
    if (damage >= 0) {
      std::fstream f(dataPath, std::ios::binary | std::ios::in | std::ios::out);
      f.seekg(damage);
      char c = 0;
      f.read(&c, 1);
      c = (char)~c;
      f.seekp(damage);
      f.write(&c, 1);
    }

    if (archiveOpen(argv[1]) == INVALID_HANDLE_VALUE) throw std::runtime_error("IN is no installer");
    ConfigRecord record;
    Bytes image = mainImage(&record);
    record.progressTotal = (int32_t)totalBytes;
    HANDLE created = archiveCreate(out.c_str());
    int ok = created != INVALID_HANDLE_VALUE;
    archiveSetConfigPatch(reinterpret_cast<unsigned char*>(&record), (int32_t)sizeof record, 1, patchWriteOffset);
    // The archive writer compresses and patches files only.
    const std::string imagePath = out + ".main", tablePathName = out + ".ftbl";
    std::ofstream(imagePath, std::ios::binary).write((const char*)image.data(), (std::streamsize)image.size());
    std::ofstream(tablePathName, std::ios::binary).write((const char*)table.data(), (std::streamsize)table.size());
    ok = ok && archiveAddFile(imagePath.c_str(), "MAIN", XferPatchConfig);
    const char* fixed[] = {"BLUE", "DIZOZEZER", "LOGO", "MARROWICK", "TOPSHADOW", "ORANGE", "BLUEWHITE",
                           "WHITEBLUE"};
    for (const char* name : fixed)
      if (ok && archiveFindEntry(name, findData)) ok = archiveCopyEntry(name, 0);
    ok = ok && archiveAddFile(tablePathName.c_str(), "FTBL", compressTable ? XferCompress : 0);
    ok = ok && archiveAddFile(dataPath.c_str(), "FDATA", 0);
    if (created != INVALID_HANDLE_VALUE) archiveClose(created);
    archiveReset();
    fs::remove(dataPath);
    fs::remove(imagePath);
    fs::remove(tablePathName);
    if (!ok || !sealProgramFile(out.c_str())) throw std::runtime_error("cannot write " + out);
    printf("%u files, %u folders, %llu bytes, data %llu bytes\n", files, folders, (unsigned long long)totalBytes,
           (unsigned long long)dataBytes);
  } catch (const std::exception& e) {
    fprintf(stderr, "table_product: %s\n", e.what());
    return 1;
  }
  return 0;
}
