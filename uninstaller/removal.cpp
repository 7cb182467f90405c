// Removal of what the installer made: files (and the help files' companions),
// folders, shortcuts, the uninstall entry and the Startup shortcut, in that order.
#include <windows.h>

#include <string.h>

#include "archive/archive.h"
#include "desktop/files_in_use.h"
#include "desktop/format_text.h"
#include "desktop/installation.h"
#include "desktop/run_log.h"
#include "desktop/table_file.h"
#include "platform/utf8_api.h"
#include "shell/shortcut.h"
#include "startup/config_record.h"
#include "startup/own_file.h"
#include "startup/product_start.h"
#include "startup/product_text.h"
#include "uninstaller/uninstaller_state.h"

namespace {

int present(const char* path) { return GetFileAttributesU(path) != INVALID_FILE_ATTRIBUTES; }

// Notes something the installation made that is still there after its removal.
void notLeft(RemovalReport* report, const char* shown) {
  logStep("FAILED: could not remove", shown);
  if (report->count < removalShown) lstrcpynA(report->items[report->count], shown, sizeof report->items[0]);
  ++report->count;
}

// A shortcut by its file name and where it is.
void notLeftLink(RemovalReport* report, const char* path, const char* where) {
  const char* name = strrchr(path, '\\');
  char shown[fullPathBytes];
  shown[0] = '\0';
  appendCutToFit(shown, sizeof shown, name ? name + 1 : path);
  appendCutToFit(shown, sizeof shown, where);
  notLeft(report, shown);
}

// The link of these names that is still there, in the all-users folders or in the
// user's own, where earlier versions put it.
void notLeftLinks(RemovalReport* report, const char* product, const char* format, int toStartup,
                  const char* where) {
  for (int place = linksOfAllUsers; place <= linksOfUser; ++place) {
    char path[fullPathBytes];
    unsigned groupEnd, subEnd;
    if (shortcutPath(product, format, toStartup, path, sizeof path, &groupEnd, &subEnd, place) &&
        present(path))
      notLeftLink(report, path, where);
  }
}

// Deletes a file, a read-only one too (the product installed it; its attribute is
// no reason to keep it). Returns 1 when the file is gone.
}  // namespace

int removeInstalledFile(const char* path) {
  if (!present(path)) return 1;
  if (DeleteFileU(path)) logStep("Removed", path);
  if (!present(path)) return 1;
  DWORD attributes = GetFileAttributesU(path);
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetFileAttributesU(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    DeleteFileU(path);
  }
  return !present(path);
}

namespace {

// The part of path after installDir and its backslash, as the closing dialog names it.
const char* shownName(const char* path) {
  size_t n = strlen(installDir);
  return (strncmp(path, installDir, n) == 0 && path[n] == '\\') ? path + n + 1 : path;
}

}  // namespace

void notLeftFile(RemovalReport* report, const char* path) { notLeft(report, shownName(path)); }

void setInstallDirFromModule(void) {
  DWORD n = GetModuleFileNameU(nullptr, installDir, sizeof installDir);
  if (n >= sizeof installDir) n = sizeof installDir - 1;
  installDir[n] = '\0';
  char* last = strrchr(installDir, '\\');
  if (last != nullptr) *last = '\0';
}

int closePrograms(void) {
  setInstallDirFromModule();
  closeRunningCopies();
  if (runningCopyLeft()) return 0;
  if (!filesInUseStart()) return 1;
  filesInUseAddRecord(config);
  if (ownFileOpen() && archiveOpen(nullptr) != INVALID_HANDLE_VALUE) {
    TableFile table = {INVALID_HANDLE_VALUE, 0, FileTableReader()};
    const int loaded = tableCarried() && tableFileLoad(&table, nullptr);
    archiveClose(ownFileHandle());
    if (loaded) filesInUseAddTable(&table);
    tableFileClose(&table);
  }
  return filesInUseClose();
}

void removeInstallation(RemovalReport* report) {
  report->count = 0;
  setInstallDirFromModule();
  char self[fullPathBytes];
  DWORD selfLength = GetModuleFileNameU(nullptr, self, sizeof self);
  if (selfLength >= sizeof self) selfLength = 0;
  self[selfLength] = '\0';
  int count = configFileCount(config);
  char path[fullPathBytes];
  for (int i = 0; i < count; ++i) {
    if (!installedFilePath(i, 0, path, sizeof path)) continue;
    // The running uninstaller goes later, with its batch.
    if (lstrcmpiA(path, self) == 0) continue;
    if (!removeInstalledFile(path)) notLeft(report, shownName(path));
    if (endsWithNoCase(path, ".hlp")) {
      size_t n = strlen(path);
      memcpy(path + n - 4, ".gid", 4);
      if (!removeInstalledFile(path)) notLeft(report, shownName(path));
      memcpy(path + n - 4, ".fts", 4);
      if (!removeInstalledFile(path)) notLeft(report, shownName(path));
    }
  }
  removeTableFiles(report);
  path[0] = '\0';
  appendCutToFit(path, sizeof path, installDir);
  if (appendCutToFit(path, sizeof path, "\\Samples")) RemoveDirectoryU(path);
  RemoveDirectoryU(installDir);

  char linkFormat[52], args[17], name[256];
  const char* product = productText(productName);
  recordFieldText(config->uninstallLinkFormat, sizeof config->uninstallLinkFormat, linkFormat, sizeof linkFormat);
  for (int i = 0; i < count; ++i) {
    configFileName(config, i, name, sizeof name);
    const char* format = nullptr;
    if (endsWithNoCase(name, ".exe"))
      format = i == 0 ? linkFormat : "%s";
    else if (endsWithNoCase(name, ".hlp"))
      format = "%s Help";
    if (format == nullptr) continue;
    removeShortcut(product, format, 0);
    notLeftLinks(report, product, format, 0, " (Start Menu)");
  }
  // The main program of a product with the file table, which the record does not list.
  if (productText(productProgram)[0] != '\0') {
    removeShortcut(product, "%s", 0);
    notLeftLinks(report, product, "%s", 0, " (Start Menu)");
  }
  char key[productTextMaxBytes + 64];
  uninstallKeyName(key, sizeof key);
  LONG status = RegDeleteKeyU(HKEY_LOCAL_MACHINE, key);
  if (status == ERROR_SUCCESS) logStep("Removed HKEY_LOCAL_MACHINE", key);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) notLeft(report, "the uninstall entry in the registry");
  fieldText(config->startupArgs, args);
  if (args[0] != '|') {
    removeShortcut(product, "%s", 1);
    notLeftLinks(report, product, "%s", 1, " (Startup)");
  }
}
