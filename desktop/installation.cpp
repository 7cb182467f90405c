// Where the installation lives, by the rules both modes name it with.
#include "desktop/installation.h"

#include <windows.h>

#include <string.h>

#include "archive/path_text.h"
#include "desktop/format_text.h"
#include "platform/utf8_api.h"
#include "startup/config_record.h"
#include "startup/product_text.h"

char installDir[fullPathBytes];

int installedFilePath(int index, int flat, char* path, unsigned size) {
  return recordFilePath(config, index, flat, path, size);
}

int recordFilePath(const ConfigRecord* record, int index, int flat, char* path, unsigned size) {
  char ansi[256], name[768];
  path[0] = '\0';
  // The record's names are in the ANSI code page; paths are UTF-8.
  if (!configFileName(record, index, ansi, sizeof ansi) || ansiToUtf8(ansi, name, (int)sizeof name) < 0) return 0;
  // Within MAX_PATH characters, as the record's files always were: the uninstaller
  // and the links name them by such paths.
  wchar_t units[MAX_PATH];
  return joinInstalledPath(installDir, index >= 4 && !flat, name, path, size) && utf8ToWide(path, -1, units, MAX_PATH) >= 0;
}

int mainProgramPath(char* path, unsigned size) {
  const char* program = productText(productProgram);
  if (program[0] == '\0') return installedFilePath(1, 1, path, size);
  // Checked as the table's paths are: never a link or a start outside the folder.
  path[0] = '\0';
  return pathCheck(program, (uint32_t)strlen(program)) == pathOk && appendCutToFit(path, size, installDir) &&
         appendCutToFit(path, size, "\\") && appendCutToFit(path, size, program);
}

int installedTablePath(const char* relative, unsigned length, char* path, unsigned size) {
  const size_t n = strlen(installDir);
  if (size == 0) return 0;
  path[0] = '\0';
  if (n + 1 + length + 1 > size) return 0;
  memcpy(path, installDir, n);
  path[n] = '\\';
  memcpy(path + n + 1, relative, length);
  path[n + 1 + length] = '\0';
  return 1;
}

void appIdText(char* appId, unsigned size) {
  // The manifest's AppId when the product has one; else the name, the key's name
  // of every earlier version.
  const char* given = productText(productAppId);
  formatText(appId, size, "%s", given[0] != '\0' ? given : productText(productName));
}

void uninstallKeyName(char* key, unsigned size) {
  char appId[productTextMaxBytes + 1];
  appIdText(appId, sizeof appId);
  formatText(key, size, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\%s", appId);
}

void closeRunningCopies(void) {
  char className[33];
  fieldText(config->closeWindowClass, className);
  if (className[0] == '\0') return;
  HWND last = nullptr;
  int repeats = 0;
  for (int n = 0; n < 8;) {
    HWND h = FindWindowU(className, nullptr);
    if (h == nullptr) return;
    if (h == last) {
      if (++repeats == 4) return;
    } else {
      repeats = 0;
      last = h;
    }
    PostMessageA(h, WM_QUIT, 0, 0);
    Sleep(200);
    if (repeats == 0) ++n;
  }
}

int runningCopyLeft(void) {
  char className[33];
  fieldText(config->closeWindowClass, className);
  return className[0] != '\0' && FindWindowU(className, nullptr) != nullptr;
}
