#include "shell/shortcut.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <string.h>

#include "shell/link_path.h"
#include "startup/dll_search.h"
#include "startup/config_record.h"

int useTargetIcon = 0;

namespace {

const unsigned linkNameSize = 32;
// The shell saves and loads links by paths of at most MAX_PATH characters: a longer
// one is refused before any folder is made for it.
const unsigned linkPathSize = MAX_PATH;

// COM is loaded when the first link is made, from the system folder: the uninstaller
// makes none, and a program that imports ole32 pays for loading it at every start.
typedef HRESULT(WINAPI* CoInitializeProc)(LPVOID);
typedef HRESULT(WINAPI* CoCreateInstanceProc)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
typedef void(WINAPI* CoUninitializeProc)(void);
struct ComApi {
  CoInitializeProc initialize;
  CoCreateInstanceProc createInstance;
  CoUninitializeProc uninitialize;
};

// The three COM calls, or null when ole32 cannot be had. Loading twice is harmless:
// the same module and addresses come back, so threads may race here.
const ComApi* comApi(void) {
  static ComApi api;
  static volatile LONG ready = 0;
  if (ready) return &api;
  HMODULE ole = loadSystemLibrary("OLE32.DLL");
  if (ole == nullptr) return nullptr;
  ComApi found;
  found.initialize = (CoInitializeProc)(void*)GetProcAddress(ole, "CoInitialize");
  found.createInstance = (CoCreateInstanceProc)(void*)GetProcAddress(ole, "CoCreateInstance");
  found.uninitialize = (CoUninitializeProc)(void*)GetProcAddress(ole, "CoUninitialize");
  if (!found.initialize || !found.createInstance || !found.uninitialize) return nullptr;
  api = found;
  InterlockedExchange(&ready, 1);
  return &api;
}

const CLSID clsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID iidShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID iidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Reads the user's Programs or Startup folder into path (260 bytes at least).
// Returns 0 when it is not known, so that no path is built from an unset buffer.
int shellFolder(int toStartup, char* path) {
  path[0] = '\0';
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER,
                    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return 0;
  DWORD type = 0;
  DWORD size = 259;  // leaves room for a terminator the value may lack
  LONG status = RegQueryValueExA(key, toStartup ? "Startup" : "Programs", nullptr, &type,
                                 (BYTE*)path, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    path[0] = '\0';
    return 0;
  }
  path[size < 259 ? size : 259] = '\0';
  if (type == REG_EXPAND_SZ) {
    char expanded[256];
    DWORD n = ExpandEnvironmentStringsA(path, expanded, sizeof expanded);
    if (n == 0 || n > sizeof expanded) return 0;
    strcpy(path, expanded);
  }
  return path[0] != '\0';
}

}  // namespace

int shortcutPath(const char* productName, const char* nameFormat, int toStartup, char* path,
                 unsigned size, unsigned* groupEnd, unsigned* subEnd) {
  char linkName[linkNameSize];
  formatOneString(linkName, sizeof linkName, nameFormat, productName);
  char folder[260];
  *groupEnd = *subEnd = 0;
  if (!shellFolder(toStartup, folder)) return 0;
  char group[65], sub[65];
  fieldText(config->installFolder, group);
  fieldText(config->menuSubfolder, sub);
  // A cut path would name another file; such a link is not made at all.
  return joinLinkPath(folder, group, sub, linkName, toStartup, path, size, groupEnd, subEnd);
}

int createShortcut(const char* target, const char* productName, const char* nameFormat,
                   const char* arguments, int toStartup) {
  char linkName[linkNameSize];
  formatOneString(linkName, sizeof linkName, nameFormat, productName);
  char path[linkPathSize];
  unsigned groupEnd, subEnd;
  int result = 0;
  if (arguments != nullptr && arguments[0] == '\0') arguments = nullptr;
  if (shortcutPath(productName, nameFormat, toStartup, path, sizeof path, &groupEnd, &subEnd)) {
    // Outside in: the group, then its sub-folder. The programs folder itself is
    // never created. Folders made here go again when the link cannot be saved.
    unsigned ends[2] = {groupEnd, subEnd};
    int made[2] = {0, 0};
    for (int f = 0; f < 2 && !toStartup; ++f) {
      if (ends[f] == 0) continue;
      char keep = path[ends[f]];
      path[ends[f]] = '\0';
      made[f] = CreateDirectoryA(path, nullptr) != 0;
      path[ends[f]] = keep;
    }
    HRESULT hr = saveShellLink(target, path, linkName, arguments);
    result = SUCCEEDED(hr) ? 1 : 0;
    for (int f = 1; f >= 0 && !result; --f) {
      if (!made[f]) continue;
      path[ends[f]] = '\0';
      RemoveDirectoryA(path);
    }
    if (!result) SetLastError(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : ERROR_CANNOT_MAKE);
  } else {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
  }
  useTargetIcon = 0;
  return result;
}

int removeShortcut(const char* productName, const char* nameFormat, int toStartup) {
  char path[linkPathSize];
  unsigned groupEnd, subEnd;
  if (!shortcutPath(productName, nameFormat, toStartup, path, sizeof path, &groupEnd, &subEnd))
    return 1;
  DeleteFileA(path);
  if (!toStartup) {
    // Inside out; only empty folders go, so the group stays while it holds links.
    if (subEnd != 0) {
      path[subEnd] = '\0';
      RemoveDirectoryA(path);
    }
    path[groupEnd] = '\0';
    RemoveDirectoryA(path);
  }
  return 1;
}

namespace {

DWORD WINAPI warmUp(LPVOID) {
  const ComApi* com = comApi();
  if (com == nullptr || FAILED(com->initialize(nullptr))) return 0;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(com->createInstance(clsidShellLink, nullptr, CLSCTX_INPROC_SERVER, iidShellLinkA,
                                    (void**)&link)))
    link->Release();
  com->uninitialize();
  return 0;
}

}  // namespace

void warmUpShellLinks(void) {
  HANDLE thread = CreateThread(nullptr, 0, warmUp, nullptr, 0, nullptr);
  if (thread == nullptr) return;
  SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
  CloseHandle(thread);
}

HRESULT saveShellLink(const char* target, const char* linkPath, const char* description,
                      const char* arguments) {
  const ComApi* com = comApi();
  if (com == nullptr) return E_FAIL;
  HRESULT hr = com->initialize(nullptr);
  if (FAILED(hr)) return hr;
  IShellLinkA* link = nullptr;
  hr = com->createInstance(clsidShellLink, nullptr, CLSCTX_INPROC_SERVER, iidShellLinkA, (void**)&link);
  if (SUCCEEDED(hr)) {
    link->SetPath(target);
    link->SetDescription(description);
    if (arguments != nullptr) link->SetArguments(arguments);
    if (useTargetIcon) link->SetIconLocation(target, 1);
    IPersistFile* file = nullptr;
    hr = link->QueryInterface(iidPersistFile, (void**)&file);
    if (SUCCEEDED(hr)) {
      WCHAR wide[260];
      if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, 260) == 0) wide[0] = 0;
      hr = file->Save(wide, TRUE);
      file->Release();
    }
    link->Release();
  }
  com->uninitialize();
  return hr;
}

HRESULT loadShellLink(const char* linkPath, char* text) {
  const ComApi* com = comApi();
  if (com == nullptr) return E_FAIL;
  IShellLinkA* link = nullptr;
  HRESULT hr = com->createInstance(clsidShellLink, nullptr, CLSCTX_INPROC_SERVER, iidShellLinkA, (void**)&link);
  if (SUCCEEDED(hr)) {
    IPersistFile* file = nullptr;
    hr = link->QueryInterface(iidPersistFile, (void**)&file);
    if (SUCCEEDED(hr)) {
      WCHAR wide[260];
      if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, 260) == 0) wide[0] = 0;
      hr = file->Load(wide, 0);
      file->Release();
    }
    link->Release();
  }
  if (text != nullptr) text[0] = '\0';
  return hr;
}
