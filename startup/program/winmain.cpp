// Program entry: decipher the configuration record, open the program's own file
// once, then run as the installer or, for the uninstaller of a real installation,
// as the uninstaller (startup/mode.h).
#include <windows.h>

#include "archive/archive.h"
#include "desktop/format_text.h"
#include "desktop/installation.h"
#include "installer/installer.h"
#include "platform/utf8_api.h"
#include "startup/config_record.h"
#include "startup/dll_search.h"
#include "startup/exit_codes.h"
#include "startup/mode.h"
#include "startup/own_file.h"
#include "uninstaller/uninstaller.h"

// The configuration block in its placeholder form. It must be writable data (the
// record is deciphered in place) and these eight header bytes must occur nowhere
// else in the image, since the host tool finds the block by them.
ConfigBlock configBlock = {configPlaceholderFirst, (int32_t)(configPlaceholderFirst + 1), {}};

namespace {

// The product's uninstall entry: found (*recorded) and naming this very file. The
// same file, not the same text: the entry's path and the one the program was started
// by may differ in letter case or short names.
int entryNamesThisFile(int* recorded) {
  *recorded = 0;
  char key[128];
  uninstallKeyName(key, sizeof key);
  HKEY handle;
  if (RegOpenKeyExU(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return 0;
  char command[1024];
  DWORD type = REG_NONE, size = sizeof command - 1;
  LONG status = RegQueryValueExU(handle, "UninstallString", nullptr, &type, (BYTE*)command, &size);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return 0;
  command[size < sizeof command ? size : sizeof command - 1] = '\0';
  *recorded = 1;
  char path[1024];
  if (!uninstallCommandPath(command, path, sizeof path)) return 0;
  HANDLE named = CreateFileU(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION a, b;
  const int same = GetFileInformationByHandle(named, &a) && GetFileInformationByHandle(ownFileHandle(), &b) &&
                   a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                   a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

// Why an uninstaller removes nothing.
int refuseUninstall(ProgramMode mode) {
  char product[17], text[512];
  fieldText(config->productName, product);
  // Each names the product once or twice; the second argument is left over for the first.
  formatText(text, sizeof text,
             mode == modeNotInstalled
                 ? "The %s software is not installed on this computer, so there is nothing to remove."
                 : "This uninstall program does not belong to the installed %s software, so it removes "
                   "nothing. To remove %s, use Add/Remove Programs in the Control Panel.",
             product, product);
  MessageBoxU(nullptr, text, "Uninstall", MB_ICONINFORMATION);
  return mode == modeNotInstalled ? exitNotInstalled : exitFatal;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  // Before anything can load a DLL by name: see startup/dll_search.h.
  restrictDllSearch();
  openConfigRecord(&configBlock);
  config = &configBlock.record;

  // A file that cannot be opened or is not the image that runs installs nothing: the
  // installer then finds no archive and says the setup is damaged.
  int carriesProductFiles = 1;
  if (ownFileOpen() && archiveOpen(nullptr) != INVALID_HANDLE_VALUE) {
    // A product with a file table carries its files' data instead of File1.
    carriesProductFiles = archiveFindEntry("File1", findAny) != nullptr || archiveFindEntry("FDATA", findData) != nullptr;
    archiveClose(ownFileHandle());
  }
  ProgramMode mode = modeInstall;
  if (!carriesProductFiles) {
    int recorded = 0;
    const int namesThisFile = entryNamesThisFile(&recorded);
    mode = chooseMode(carriesProductFiles, recorded, namesThisFile);
  }
  if (mode == modeUninstall) return runUninstaller(instance, previous, commandLine, showCommand);
  if (mode != modeInstall) return refuseUninstall(mode);
  return runInstaller(instance, previous, commandLine, showCommand);
}
