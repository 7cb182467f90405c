// Removal of what the installer made: files (and the help files' companions),
// folders, shortcuts, the uninstall entry and the Startup shortcut, in that order.
#include <windows.h>

#include <string.h>

#include "installer/installer_state.h"
#include "installer/shared.h"
#include "shell/shortcut.h"
#include "startup/config_record.h"
#include "uninstaller/uninstaller_state.h"

namespace {

int endsWithNoCase(const char* text, const char* ext) {
  size_t n = strlen(text), m = strlen(ext);
  return n >= m && lstrcmpiA(text + n - m, ext) == 0;
}

}  // namespace

void setInstallDirFromModule(void) {
  DWORD n = GetModuleFileNameA(nullptr, installDir, sizeof installDir);
  if (n >= sizeof installDir) n = sizeof installDir - 1;
  installDir[n] = '\0';
  char* last = strrchr(installDir, '\\');
  if (last != nullptr) *last = '\0';
}

void removeInstallation(void) {
  setInstallDirFromModule();
  closeRunningCopies();
  int count = configFileCount(config);
  char path[256];
  for (int i = 0; i < count; ++i) {
    if (!installedFilePath(i, 0, path, sizeof path)) continue;
    DeleteFileA(path);
    if (endsWithNoCase(path, ".hlp")) {
      size_t n = strlen(path);
      memcpy(path + n - 4, ".gid", 4);
      DeleteFileA(path);
      memcpy(path + n - 4, ".fts", 4);
      DeleteFileA(path);
    }
  }
  path[0] = '\0';
  appendText(path, sizeof path, installDir);
  if (appendText(path, sizeof path, "\\Samples")) RemoveDirectoryA(path);
  RemoveDirectoryA(installDir);

  char product[17], linkFormat[17], args[17], name[256];
  fieldText(config->productName, product);
  fieldText(config->uninstallLinkFormat, linkFormat);
  for (int i = 0; i < count; ++i) {
    configFileName(config, i, name, sizeof name);
    if (endsWithNoCase(name, ".exe"))
      removeShortcut(product, i == 0 ? linkFormat : "%s", 0);
    else if (endsWithNoCase(name, ".hlp"))
      removeShortcut(product, "%s Help", 0);
  }
  char key[128];
  formatText(key, sizeof key, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\%s",
             product);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
  fieldText(config->startupArgs, args);
  if (args[0] != '|') removeShortcut(product, "%s", 1);
}
