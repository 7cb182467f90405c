#include "installer/earlier_install.h"

#include <stdlib.h>
#include <string.h>

#include "archive/archive.h"
#include "archive/path_text.h"
#include "codec/crc32.h"
#include "desktop/format_text.h"
#include "desktop/installation.h"
#include "desktop/run_log.h"
#include "desktop/table_file.h"
#include "installer/install_failure.h"
#include "installer/install_journal.h"
#include "installer/installer_state.h"
#include "installer/table_install.h"
#include "platform/utf8_api.h"
#include "startup/config_record.h"
#include "startup/product_start.h"
#include "startup/product_text.h"

namespace {

ConfigRecord record;
int recordRead = 0;
TableFile table = {INVALID_HANDLE_VALUE, 0, FileTableReader()};
DWORD* newPaths = nullptr;
DWORD newPathCount = 0;

FileTableRecord entry;
char fullPath[sizeof installDir + 1 + pathMaxBytes + 1];
// The PRODUCT entry of the earlier uninstaller, for its AppId.
char texts[productKeyCount * (productTextMaxBytes + 16) + 1];

// fullPath is sized for every table path under installDir.
void joinPath(const char* relative, unsigned length) { installedTablePath(relative, length, fullPath, sizeof fullPath); }

// The part of a full path under installDir.
const char* relativePart(const char* path) { return path + strlen(installDir) + 1; }

// A path (length bytes of UTF-8) as Windows compares names: its UTF-16 upper-cased,
// hashed. Two paths Windows takes for one always hash alike; two others may too,
// which keeps a file that could have gone, never removes one that should stay.
DWORD pathHash(const char* path, unsigned length) {
  // Room for a table's paths and the record's, which may take up to MAX_PATH.
  static_assert(pathMaxUnits <= MAX_PATH, "a table's path fits");
  WCHAR wide[MAX_PATH + 1];
  int units = MultiByteToWideChar(CP_UTF8, 0, path, (int)length, wide, MAX_PATH);
  if (units <= 0) return Crc32Update(0, (const unsigned char*)path, length);
  CharUpperBuffW(wide, (DWORD)units);
  return Crc32Update(0, (const unsigned char*)wide, (DWORD)units * 2);
}

int compareHashes(const void* a, const void* b) {
  const DWORD x = *(const DWORD*)a, y = *(const DWORD*)b;
  return x < y ? -1 : x > y;
}

int newHas(const char* path, unsigned length) {
  const DWORD hash = pathHash(path, length);
  return bsearch(&hash, newPaths, newPathCount, sizeof *newPaths, compareHashes) != nullptr;
}

DWORD newPathRoom = 0;

// Each path and each folder above it: counted (count set), or hashed into newPaths
// within the room counted before.
void takePath(const char* path, unsigned length, int count) {
  for (unsigned i = 0; i <= length; ++i) {
    if (i != length && path[i] != '\\') continue;
    if (count) ++newPathRoom;
    else if (newPathCount < newPathRoom) newPaths[newPathCount++] = pathHash(path, i);
  }
}

// The new version's paths: the record's files and, with a table, its every path.
void takeNewPaths(int count) {
  char path[fullPathBytes];
  const int files = configFileCount(config);
  for (int i = 0; i < files; ++i)
    if (installedFilePath(i, 0, path, sizeof path)) takePath(relativePart(path), (unsigned)strlen(relativePart(path)), count);
  TableFile* installing = tableInstalling();
  if (installing == nullptr || !tableFileRewind(installing)) return;
  while (tableFileNext(installing, &entry)) takePath(entry.path, entry.pathBytes, count);
}

int hashNewPaths(void) {
  if (newPaths != nullptr) return 1;
  newPathRoom = newPathCount = 0;
  takeNewPaths(1);
  newPaths = (DWORD*)HeapAlloc(GetProcessHeap(), 0, (newPathRoom + 1) * sizeof *newPaths);
  if (newPaths == nullptr) return 0;
  takeNewPaths(0);
  qsort(newPaths, newPathCount, sizeof *newPaths, compareHashes);
  return 1;
}

// Moves fullPath aside into the journal, asking while it fails. 0: cancelled.
int removeFullPath(HWND dialog) {
  const int there = GetFileAttributesU(fullPath) != INVALID_FILE_ATTRIBUTES;
  for (;;) {
    DWORD error = ERROR_SUCCESS;
    if (journalRemoveFile(fullPath, &error)) {
      if (there) logStep("Removed (not part of this version)", fullPath);
      return 1;
    }
    if (!askRetry(dialog, failedFile, fullPath, error)) return 0;
  }
}

// The earlier uninstaller's AppId: its PRODUCT entry's, else its record's name, as
// the program takes its own.
int sameProduct(void) {
  char earlier[productTextMaxBytes + 1], current[productTextMaxBytes + 1];
  recordFieldText(record.productName, sizeof record.productName, earlier, sizeof earlier);
  const int32_t size = archiveEntrySize("PRODUCT");
  if (size > 0 && size < (int32_t)sizeof texts && archiveReadToMemory("PRODUCT", texts, size)) {
    texts[size] = '\0';
    for (const char* line = texts; *line != '\0';) {
      const char* end = strchr(line, '\n');
      const unsigned length = end ? (unsigned)(end - line) : (unsigned)strlen(line);
      if (length > 6 && length - 6 <= productTextMaxBytes && strncmp(line, "AppId=", 6) == 0) {
        memcpy(earlier, line + 6, length - 6);
        earlier[length - 6] = '\0';
      }
      line += length + (end != nullptr);
    }
  }
  appIdText(current, sizeof current);
  return strcmp(earlier, current) == 0;
}

}  // namespace

void earlierLoad(void) {
  earlierReset();
  char path[fullPathBytes];
  if (!installedFilePath(0, 0, path, sizeof path) || GetFileAttributesU(path) == INVALID_FILE_ATTRIBUTES) return;
  if (archiveOpen(path) == INVALID_HANDLE_VALUE || !archiveReadConfigRecord(&record) || !sameProduct()) {
    logStep("Not an uninstaller of this product, so no earlier file is removed:", path);
  } else {
    recordRead = 1;
    // A table that cannot be read leaves its files: only the record's go.
    if (tableCarried()) tableFileLoad(&table, nullptr);
  }
  payloadArchive = archiveOpen(nullptr);
}

const ConfigRecord* earlierRecord(void) { return recordRead ? &record : nullptr; }

TableFile* earlierTable(void) { return table.file != INVALID_HANDLE_VALUE ? &table : nullptr; }

int earlierRemoveObsolete(HWND dialog) {
  if (!recordRead) return 1;
  if (!hashNewPaths()) return 1;  // without the new paths nothing can be told obsolete
  char path[fullPathBytes];
  const int count = configFileCount(&record);
  for (int i = 1; i < count; ++i) {
    if (!recordFilePath(&record, i, 0, path, sizeof path)) continue;
    const char* relative = relativePart(path);
    // The earlier uninstaller sits in a folder its user may have chosen and be able
    // to write: a name of its record that leads out of the folder ("..\") is no
    // file this product installed, and nothing is removed on its say.
    if (pathCheck(relative, (uint32_t)strlen(relative)) != pathOk) continue;
    if (newHas(relative, (unsigned)strlen(relative))) continue;
    joinPath(relative, (unsigned)strlen(relative));
    if (!removeFullPath(dialog)) return 0;
    // A help file's companions, which the help program made beside it.
    const size_t n = strlen(fullPath);
    if (!endsWithNoCase(fullPath, ".hlp")) continue;
    static const char companions[][5] = {".gid", ".fts"};
    for (const char* companion : companions) {
      memcpy(fullPath + n - 4, companion, 4);
      if (!newHas(relativePart(fullPath), (unsigned)strlen(relativePart(fullPath))) && !removeFullPath(dialog)) return 0;
    }
  }
  if (table.file == INVALID_HANDLE_VALUE || !tableFileRewind(&table)) return 1;
  while (tableFileNext(&table, &entry)) {
    if (entry.kind != fileKindFile || newHas(entry.path, entry.pathBytes)) continue;
    joinPath(entry.path, entry.pathBytes);
    if (!removeFullPath(dialog)) return 0;
  }
  return 1;
}

void earlierRemoveObsoleteFolders(void) {
  if (!recordRead || newPaths == nullptr) return;
  if (configFileCount(&record) > 4 && !newHas("Samples", 7)) {
    joinPath("Samples", 7);
    RemoveDirectoryU(fullPath);
  }
  if (table.file == INVALID_HANDLE_VALUE || !tableFileRewind(&table)) return;
  // Each obsolete folder once every record below it was seen: the folders of a
  // record, deepest first, that no later record of the earlier table is inside,
  // are tried when the walk leaves them.
  char left[pathMaxBytes + 1];
  left[0] = '\0';
  unsigned leftLength = 0;
  for (;;) {
    const int more = tableFileNext(&table, &entry);
    const char* last = more ? strrchr(entry.path, '\\') : nullptr;
    const unsigned length =
        !more ? 0 : entry.kind == fileKindFolder ? entry.pathBytes : last ? (unsigned)(last - entry.path) : 0;
    while (leftLength > 0 && !(leftLength <= length && strncmp(left, entry.path, leftLength) == 0 &&
                               (leftLength == length || entry.path[leftLength] == '\\'))) {
      if (!newHas(left, leftLength)) {
        joinPath(left, leftLength);
        RemoveDirectoryU(fullPath);
      }
      while (leftLength > 0 && left[leftLength - 1] != '\\') --leftLength;
      if (leftLength > 0) --leftLength;
    }
    if (!more) break;
    memcpy(left, entry.path, length);
    left[length] = '\0';
    leftLength = length;
  }
}

void earlierReset(void) {
  tableFileClose(&table);
  if (newPaths != nullptr) HeapFree(GetProcessHeap(), 0, newPaths);
  newPaths = nullptr;
  newPathCount = newPathRoom = 0;
  recordRead = 0;
  memset(&record, 0, sizeof record);
}
