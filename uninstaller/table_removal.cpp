// Removal of a product installed from a file table (desktop/table_file.h): exactly
// the table's files, then each of its folders, named or implied by a path, that is
// empty by then, deepest first. A folder is tried once the walk has left it for
// good, so one pass in fixed memory removes every emptied folder; a user's own
// file keeps its folder and the folders above it.
#include <windows.h>

#include <string.h>

#include "archive/archive.h"
#include "platform/utf8_api.h"
#include "desktop/installation.h"
#include "desktop/table_file.h"
#include "startup/own_file.h"
#include "uninstaller/uninstaller_state.h"

namespace {

char fullPath[sizeof installDir + 1 + pathMaxBytes + 1];
FileTableRecord record;
char leftFolder[pathMaxBytes + 1];  // the folder of the record before (relative)

// fullPath is sized for every table path under installDir.
const char* joined(const char* relative, unsigned length) {
  installedTablePath(relative, length, fullPath, sizeof fullPath);
  return fullPath;
}

// Removes the folders of leftFolder that next (length bytes) is not inside, deepest
// first; leftFolder becomes next.
void leaveFolders(const char* next, unsigned length) {
  unsigned n = (unsigned)strlen(leftFolder);
  while (n > 0) {
    if (n <= length && strncmp(leftFolder, next, n) == 0 && (n == length || next[n] == '\\')) break;
    RemoveDirectoryU(joined(leftFolder, n));
    while (n > 0 && leftFolder[n - 1] != '\\') --n;
    if (n > 0) --n;  // the backslash before the component
  }
  memcpy(leftFolder, next, length);
  leftFolder[length] = '\0';
}

}  // namespace

void removeTableFiles(RemovalReport* report) {
  if (!ownFileOpen() || archiveOpen(nullptr) == INVALID_HANDLE_VALUE) return;
  TableFile table = {INVALID_HANDLE_VALUE, 0, FileTableReader()};
  const int loaded = tableCarried() && tableFileLoad(&table, nullptr);
  archiveClose(ownFileHandle());
  if (!loaded) return;
  leftFolder[0] = '\0';
  tableFileRewind(&table);
  while (tableFileNext(&table, &record)) {
    if (record.kind == fileKindFolder) {
      leaveFolders(record.path, record.pathBytes);
      continue;
    }
    const char* last = strrchr(record.path, '\\');
    leaveFolders(record.path, last ? (unsigned)(last - record.path) : 0);
    if (!removeInstalledFile(joined(record.path, record.pathBytes))) notLeftFile(report, fullPath);
  }
  leaveFolders("", 0);
  tableFileClose(&table);
}
