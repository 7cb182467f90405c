#include "installer/uninstall_entry.h"

#include <string.h>

#include "desktop/format_text.h"
#include "desktop/installation.h"
#include "desktop/run_log.h"
#include "installer/disk_space.h"
#include "startup/config_record.h"
#include "startup/product_text.h"
#include "platform/utf8_api.h"

const char* const uninstallValueNames[uninstallValueCount] = {
    "DisplayName",  "DisplayVersion", "Publisher", "DisplayIcon",     "EstimatedSize",
    "InstallLocation", "InstallDate", "URLInfoAbout", "HelpLink",     "NoModify",
    "NoRepair",     "UninstallString", "QuietUninstallString"};

namespace {

// A quoted path, with what follows the closing quote.
int quoted(const char* path, const char* after, char* text, unsigned size) {
  text[0] = '\0';
  appendCutToFit(text, size, "\"");
  appendCutToFit(text, size, path);
  appendCutToFit(text, size, "\"");
  return appendCutToFit(text, size, after);
}

// The same of an installed file of the record.
int quotedPath(int index, const char* after, char* text, unsigned size) {
  char path[256];
  return installedFilePath(index, 1, path, sizeof path) && quoted(path, after, text, size);
}

// The icon the list of programs shows: the main program's, else the uninstaller's.
int iconText(char* text, unsigned size) {
  char path[fullPathBytes];
  // A product with the file table names its program in the product texts; the
  // record's second file is the program of every other, when it is one.
  if (productText(productProgram)[0] != '\0') return mainProgramPath(path, sizeof path) && quoted(path, ",0", text, size);
  char main[256];
  configFileName(config, 1, main, sizeof main);
  return quotedPath(endsWithNoCase(main, ".exe") ? 1 : 0, ",0", text, size);
}

}  // namespace

const char* productExtraText(int key) {
  // The record carries no maker or web pages: only a PRODUCT entry gives them.
  return productText(key);
}

int writeMachineValue(const char* subKey, const char* valueName, const char* text, DWORD number) {
  HKEY key;
  DWORD disposition;
  LONG status = RegCreateKeyExU(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &key, &disposition);
  if (status == ERROR_SUCCESS) {
    if (text == nullptr)
      status = RegSetValueExU(key, valueName, 0, REG_DWORD, (const BYTE*)&number, sizeof number);
    else if (text[0] == '\0' && strcmp(valueName, "DisplayName") != 0)
      RegDeleteValueU(key, valueName);  // absent already is as good
    else
      status = RegSetValueExU(key, valueName, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
    RegCloseKey(key);
  }
  // The registry calls return their reason instead of setting it.
  SetLastError((DWORD)status);
  return status == ERROR_SUCCESS;
}

int writeUninstallEntry(void) {
  char product[17], version[9], key[300], uninstaller[300], quiet[300], icon[fullPathBytes + 4], date[16];
  fieldText(config->productName, product);
  fieldText(config->productVersion, version);
  uninstallKeyName(key, sizeof key);
  if (!quotedPath(0, "", uninstaller, sizeof uninstaller) || !quotedPath(0, " /S", quiet, sizeof quiet) ||
      !iconText(icon, sizeof icon)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  SYSTEMTIME today;
  GetLocalTime(&today);
  wsprintfA(date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  const DWORD kib = (DWORD)((productBytes() + 1023) / 1024);
  struct Value {
    const char* text;
    DWORD number;
  };
  // In the order of uninstallValueNames; an empty text removes the value.
  // The whole texts of a PRODUCT entry win over the record's short fields.
  const char* name = productText(productName)[0] != '\0' ? productText(productName) : product;
  const char* shownVersion = productText(productVersion)[0] != '\0' ? productText(productVersion) : version;
  const Value values[uninstallValueCount] = {
      {name, 0},  {shownVersion, 0},     {productExtraText(productPublisher), 0}, {icon, 0},
      {nullptr, kib}, {installDir, 0}, {date, 0}, {productExtraText(productUrl), 0},
      {productExtraText(productHelpUrl), 0}, {nullptr, 1}, {nullptr, 1}, {uninstaller, 0},
      {quiet, 0}};
  for (int i = 0; i < uninstallValueCount; ++i)
    if (!writeMachineValue(key, uninstallValueNames[i], values[i].text, values[i].number)) return 0;
  logStep("Uninstall entry written: HKEY_LOCAL_MACHINE", key);
  return 1;
}
