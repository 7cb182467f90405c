#include "shell/shortcut.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <string.h>

#include "shell/com_api.h"
#include "shell/link_path.h"
#include "platform/utf8_api.h"
#include "platform/utf8_wide.h"
#include "startup/dll_search.h"
#include "startup/config_record.h"
#include "startup/product_text.h"

int useTargetIcon = 0;

namespace {

// The link's name: the old record's 31 bytes, and room for the whole of a longer
// product name.
const unsigned linkNameSize = 32 + productTextMaxBytes;

// The longest name a link is cut to: the old record's 31 bytes plus what the product's
// name has beyond the old field's 15.
unsigned linkNameRoom(const char* productName) {
  const unsigned length = (unsigned)strlen(productName);
  return 32 + (length > 15 ? length - 15 : 0);
}
// The shell saves and loads links by paths of at most MAX_PATH characters: a longer
// one is refused before any folder is made for it. In UTF-8 a character may take
// three bytes.
const unsigned linkPathSize = MAX_PATH * 3;

}  // namespace

// COM is loaded when the first link is made, from the system folder: the uninstaller
// makes none, and a program that imports ole32 pays for loading it at every start.
// Loading twice is harmless: the same module and addresses come back, so threads
// may race here.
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

namespace {

const CLSID clsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID iidShellLinkW = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID iidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The user's own Programs or Startup folder as the registry's Shell Folders key
// names it, into path (linkPathSize bytes). Returns 0 when it is not known, so that
// no path is built from an unset buffer.
int userShellFolder(int toStartup, char* path) {
  path[0] = '\0';
  HKEY key;
  if (RegOpenKeyExU(HKEY_CURRENT_USER,
                    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return 0;
  DWORD type = 0;
  DWORD size = linkPathSize;  // the value comes back terminated
  LONG status = RegQueryValueExU(key, toStartup ? "Startup" : "Programs", nullptr, &type,
                                 (BYTE*)path, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    path[0] = '\0';
    return 0;
  }
  if (type == REG_EXPAND_SZ) {
    char expanded[linkPathSize];
    DWORD n = ExpandEnvironmentStringsU(path, expanded, sizeof expanded);
    if (n == 0 || n > sizeof expanded) return 0;
    strcpy(path, expanded);
  }
  return path[0] != '\0';
}

typedef HRESULT(WINAPI* KnownFolderProc)(const GUID&, DWORD, HANDLE, PWSTR*);
typedef HRESULT(WINAPI* FolderPathProc)(HWND, int, HANDLE, DWORD, LPWSTR);
typedef void(WINAPI* TaskMemFreeProc)(LPVOID);

// FOLDERID_CommonPrograms and FOLDERID_CommonStartup.
const GUID commonProgramsId = {0x0139D44E, 0x6AFE, 0x49F2, {0x86, 0x90, 0x3D, 0xAF, 0xCA, 0xE6, 0xFF, 0xB8}};
const GUID commonStartupId = {0x82A5EA35, 0xD9CD, 0x47C5, {0x96, 0x29, 0xE1, 0x5D, 0x2F, 0x71, 0x4E, 0x6E}};

// The all-users Programs or Startup folder, which only administrators may change,
// into path (linkPathSize bytes). The shell's known folders where the system has them,
// else its older folder call; on the Windows 95 family, which has neither accounts
// nor common folders to protect, the user's own. Returns 0 when it is not known.
int commonShellFolder(int toStartup, char* path) {
  path[0] = '\0';
  HMODULE shell = loadSystemLibrary("SHELL32.DLL");
  KnownFolderProc known =
      shell ? (KnownFolderProc)(void*)GetProcAddress(shell, "SHGetKnownFolderPath") : nullptr;
  if (known != nullptr) {
    PWSTR wide = nullptr;
    if (FAILED(known(toStartup ? commonStartupId : commonProgramsId, 0, nullptr, &wide)) || !wide)
      return 0;
    // Whatever the code page: a folder in any script is taken as it is.
    const int n = wideToUtf8(wide, -1, path, (int)linkPathSize);
    HMODULE ole = loadSystemLibrary("OLE32.DLL");
    TaskMemFreeProc release = ole ? (TaskMemFreeProc)(void*)GetProcAddress(ole, "CoTaskMemFree") : nullptr;
    if (release != nullptr) release(wide);
    if (n <= 0) path[0] = '\0';
    return path[0] != '\0';
  }
  FolderPathProc folderPath =
      shell ? (FolderPathProc)(void*)GetProcAddress(shell, "SHGetFolderPathW") : nullptr;
  if (folderPath != nullptr) {
    WCHAR wide[MAX_PATH];
    if (FAILED(folderPath(nullptr, toStartup ? CSIDL_COMMON_STARTUP : CSIDL_COMMON_PROGRAMS,
                          nullptr, SHGFP_TYPE_CURRENT, wide)) ||
        wideToUtf8(wide, -1, path, (int)linkPathSize) <= 0)
      path[0] = '\0';
    return path[0] != '\0';
  }
  OSVERSIONINFOA version;
  memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
    return userShellFolder(toStartup, path);
  return 0;
}

}  // namespace

int shortcutPath(const char* productName, const char* nameFormat, int toStartup, char* path,
                 unsigned size, unsigned* groupEnd, unsigned* subEnd, int place,
                 unsigned* folderEnd) {
  char linkName[linkNameSize];
  formatOneString(linkName, linkNameRoom(productName), nameFormat, productName);
  char folder[linkPathSize];
  *groupEnd = *subEnd = 0;
  if (folderEnd != nullptr) *folderEnd = 0;
  if (!(place == linksOfUser ? userShellFolder(toStartup, folder) : commonShellFolder(toStartup, folder)))
    return 0;
  if (folderEnd != nullptr) *folderEnd = (unsigned)strlen(folder);
  const char* group = productText(productInstallFolder);
  const char* sub = productText(productMenuFolder);
  // A cut path would name another file; such a link is not made at all, nor one
  // longer than the shell takes (in UTF-16 units, whatever its length in UTF-8).
  wchar_t wide[MAX_PATH];
  return joinLinkPath(folder, group, sub, linkName, toStartup, path, size, groupEnd, subEnd) &&
         utf8ToWide(path, -1, wide, MAX_PATH) >= 0;
}

int createShortcut(const char* target, const char* productName, const char* nameFormat,
                   const char* arguments, int toStartup) {
  char linkName[linkNameSize];
  formatOneString(linkName, linkNameRoom(productName), nameFormat, productName);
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
      made[f] = CreateDirectoryU(path, nullptr) != 0;
      path[ends[f]] = keep;
    }
    HRESULT hr = saveShellLink(target, path, linkName, arguments);
    result = SUCCEEDED(hr) ? 1 : 0;
    for (int f = 1; f >= 0 && !result; --f) {
      if (!made[f]) continue;
      path[ends[f]] = '\0';
      RemoveDirectoryU(path);
    }
    if (!result) SetLastError(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : ERROR_CANNOT_MAKE);
  } else {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
  }
  useTargetIcon = 0;
  return result;
}

namespace {

// Deletes the link in one place and its group folders when they are left empty. In
// the user's own folders, which that user may have changed since (a junction or a
// symbolic link in place of the group, the sub-folder or the link), nothing is
// deleted when anything below the shell folder is a reparse point, and the deepest
// folder is held open without delete sharing while the link goes, so that neither it
// nor a folder above it can be swapped for one in the meantime.
void removeShortcutIn(const char* productName, const char* nameFormat, int toStartup, int place) {
  char path[linkPathSize];
  unsigned groupEnd, subEnd, folderEnd;
  if (!shortcutPath(productName, nameFormat, toStartup, path, sizeof path, &groupEnd, &subEnd, place,
                    &folderEnd))
    return;
  HANDLE held = INVALID_HANDLE_VALUE;
  if (place == linksOfUser) {
    if (!pathFreeOfReparsePoints(path, folderEnd, attributesOf)) return;
    const unsigned deepest = toStartup ? folderEnd : (subEnd != 0 ? subEnd : groupEnd);
    char keep = path[deepest];
    path[deepest] = '\0';
    held = CreateFileU(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    path[deepest] = keep;
    BY_HANDLE_FILE_INFORMATION info;
    if (held == INVALID_HANDLE_VALUE) return;
    if (!GetFileInformationByHandle(held, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
            FILE_ATTRIBUTE_DIRECTORY ||
        !pathFreeOfReparsePoints(path, folderEnd, attributesOf)) {
      CloseHandle(held);
      return;
    }
  }
  DeleteFileU(path);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  if (!toStartup) {
    // Inside out; only empty folders go, so the group stays while it holds links.
    if (subEnd != 0) {
      path[subEnd] = '\0';
      RemoveDirectoryU(path);
    }
    path[groupEnd] = '\0';
    RemoveDirectoryU(path);
  }
}

}  // namespace

unsigned long (*attributesOf)(const char* path) = attributesOfFile;

unsigned long attributesOfFile(const char* path) { return GetFileAttributesU(path); }

int removeShortcut(const char* productName, const char* nameFormat, int toStartup) {
  removeShortcutIn(productName, nameFormat, toStartup, linksOfAllUsers);
  // Where earlier versions of the program put them.
  removeShortcutIn(productName, nameFormat, toStartup, linksOfUser);
  return 1;
}

namespace {

DWORD WINAPI warmUp(LPVOID) {
  const ComApi* com = comApi();
  if (com == nullptr || FAILED(com->initialize(nullptr))) return 0;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(com->createInstance(clsidShellLink, nullptr, CLSCTX_INPROC_SERVER, iidShellLinkW,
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
  IShellLinkW* link = nullptr;
  // Each text whole or no link: a cut one would point elsewhere.
  WideText wideTarget(target), wideDescription(description), wideArguments(arguments), widePath(linkPath);
  if (!wideTarget.ok() || !wideDescription.ok() || !wideArguments.ok() || !widePath.ok())
    hr = HRESULT_FROM_WIN32(GetLastError());
  else
    hr = com->createInstance(clsidShellLink, nullptr, CLSCTX_INPROC_SERVER, iidShellLinkW, (void**)&link);
  if (SUCCEEDED(hr)) {
    link->SetPath(wideTarget.get());
    link->SetDescription(wideDescription.get());
    if (arguments != nullptr) link->SetArguments(wideArguments.get());
    if (useTargetIcon) link->SetIconLocation(wideTarget.get(), 1);
    IPersistFile* file = nullptr;
    hr = link->QueryInterface(iidPersistFile, (void**)&file);
    if (SUCCEEDED(hr)) {
      hr = file->Save(widePath.get(), TRUE);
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
  IShellLinkW* link = nullptr;
  WideText widePath(linkPath);
  HRESULT hr = widePath.ok() ? com->createInstance(clsidShellLink, nullptr, CLSCTX_INPROC_SERVER, iidShellLinkW,
                                                   (void**)&link)
                             : HRESULT_FROM_WIN32(GetLastError());
  if (SUCCEEDED(hr)) {
    IPersistFile* file = nullptr;
    hr = link->QueryInterface(iidPersistFile, (void**)&file);
    if (SUCCEEDED(hr)) {
      hr = file->Load(widePath.get(), 0);
      file->Release();
    }
    link->Release();
  }
  if (text != nullptr) text[0] = '\0';
  return hr;
}
