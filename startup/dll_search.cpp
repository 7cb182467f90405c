#include "startup/dll_search.h"

namespace {

int mode = dllSearchUnrestricted;

typedef BOOL(WINAPI* SetDefaultDllDirectoriesProc)(DWORD);
typedef BOOL(WINAPI* SetDllDirectoryAProc)(LPCSTR);

// Without SetDefaultDllDirectories nothing keeps the system itself from loading
// DLLs by name, from the program's folder first, once the program makes windows or
// asks the shell for a link object: the visual styles, and on Windows Vista and 7
// the window manager's, the property system's, the crypto base's and the version
// DLL, the names that planted-DLL reports against installers commonly give.
// Loaded from the system folder now, they are found already loaded then. A name
// that an older system lacks simply fails to load.
const char* const loadedOnOurBehalf[] = {"UXTHEME.DLL", "DWMAPI.DLL", "PROPSYS.DLL",
                                         "CRYPTBASE.DLL", "VERSION.DLL"};

FARPROC kernelProc(const char* name) {
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  return kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
}

}  // namespace

int restrictDllSearch(void) {
  // Looked up, not imported: the program must still start on systems without them.
  SetDefaultDllDirectoriesProc setDefault =
      (SetDefaultDllDirectoriesProc)(void*)kernelProc("SetDefaultDllDirectories");
  if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    mode = dllSearchSystemOnly;
    return mode;
  }
  SetDllDirectoryAProc setDirectory = (SetDllDirectoryAProc)(void*)kernelProc("SetDllDirectoryA");
  if (setDirectory != nullptr) setDirectory("");
  mode = dllSearchPreloaded;
  for (const char* name : loadedOnOurBehalf) loadSystemLibrary(name);
  return mode;
}

HMODULE loadSystemLibrary(const char* name) {
  for (const char* p = name; *p != '\0'; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') return nullptr;
  if (mode == dllSearchSystemOnly) {
    // By name, so that a side-by-side version that a manifest asks for can still
    // apply; the search itself never leaves the system folder.
    return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  char path[MAX_PATH];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  UINT nameLength = (UINT)lstrlenA(name);
  if (length == 0 || length >= MAX_PATH || nameLength == 0 || length + 1 + nameLength >= MAX_PATH)
    return nullptr;
  path[length] = '\\';
  lstrcpyA(path + length + 1, name);
  // The DLL's own folder, the system's, stands in for the program's when its
  // imports are looked for.
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

int dllSearchMode(void) { return mode; }

void dllSearchReset(void) { mode = dllSearchUnrestricted; }
