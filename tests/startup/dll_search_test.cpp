// The DLLs the program loads itself come from the system folder, whichever way the
// system lets the program say so; a name that reaches out of that folder is refused.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "startup/dll_search.h"

namespace {

std::string systemFolder() {
  char path[MAX_PATH];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(path) : std::string();
}

std::string modulePath(HMODULE module) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(path) : std::string();
}

// Both ways: by full path before the search is restricted (what a system without
// SetDefaultDllDirectories gets), and through the restricted search.
void forBothModes(void (*check)(void)) {
  dllSearchReset();
  {
    SCOPED_TRACE("full path");
    check();
  }
  int mode = restrictDllSearch();
  EXPECT_NE(dllSearchUnrestricted, mode);
  EXPECT_EQ(mode, dllSearchMode());
  {
    SCOPED_TRACE(mode == dllSearchSystemOnly ? "system folder only" : "preloaded");
    check();
  }
  dllSearchReset();
}

TEST(DllSearchTest, LoadsFromTheSystemFolder) {
  forBothModes([] {
    HMODULE library = loadSystemLibrary("COMCTL32.DLL");
    ASSERT_NE(nullptr, library);
    std::string folder = systemFolder() + "\\";
    std::string path = modulePath(library);
    EXPECT_EQ(0, lstrcmpiA(folder.c_str(), path.substr(0, folder.size()).c_str())) << path;
    EXPECT_NE(nullptr, GetProcAddress(library, "InitCommonControlsEx"));
  });
}

TEST(DllSearchTest, NamesWithAFolderAreRefused) {
  forBothModes([] {
    // Each of the first three names a real DLL, and would load if it were taken.
    std::string fullPath = systemFolder() + "\\COMCTL32.DLL";
    std::string slashes = systemFolder() + "/COMCTL32.DLL";
    std::string tooLong(MAX_PATH, 'x');
    const char* names[] = {"..\\system32\\COMCTL32.DLL", fullPath.c_str(), slashes.c_str(),
                           "C:COMCTL32.DLL", "", tooLong.c_str()};
    for (const char* name : names) {
      SCOPED_TRACE(name);
      EXPECT_EQ(nullptr, loadSystemLibrary(name));
    }
  });
}

}  // namespace
