// Program entry: decipher the configuration record, then run as the installer or,
// when the program's own file name contains "uninst" or is the product's
// uninstaller name, as the uninstaller.
#include <windows.h>

#include "installer/installer.h"
#include "startup/config_record.h"
#include "startup/dll_search.h"
#include "startup/mode.h"
#include "uninstaller/uninstaller.h"

// The configuration block in its placeholder form. It must be writable data (the
// record is deciphered in place) and these eight header bytes must occur nowhere
// else in the image, since the host tool finds the block by them.
ConfigBlock configBlock = {configPlaceholderFirst, (int32_t)(configPlaceholderFirst + 1), {}};

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  // Before anything can load a DLL by name: see startup/dll_search.h.
  restrictDllSearch();
  openConfigRecord(&configBlock);
  config = &configBlock.record;

  char path[256];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length >= sizeof path) length = sizeof path - 1;
  path[length] = '\0';

  char uninstaller[256];
  if (!configFileName(config, 0, uninstaller, sizeof uninstaller)) uninstaller[0] = '\0';
  if (isUninstallerPath(path, uninstaller))
    return runUninstaller(instance, previous, commandLine, showCommand);
  return runInstaller(instance, previous, commandLine, showCommand);
}
