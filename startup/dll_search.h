// Where the program's DLLs come from. A setup program runs from a downloads folder,
// beside whatever else was downloaded, and soon with administrator rights. Windows
// looks for a DLL that is loaded by name in the program's own folder before the
// system's, so a file there named like one of them would run its code with those
// rights. The program therefore imports only DLLs that Windows always takes from
// the system folder (the KnownDLLs: kernel32, user32, gdi32, advapi32, ole32,
// msvcrt), and every other DLL comes from the system folder by way of this module.
//
//   restrictDllSearch   first thing in WinMain, before any window, dialog or COM
//                       object: these make the system load DLLs by name on the
//                       program's behalf (the visual-styles DLL for the first
//                       window, the shell for a link object)
//   loadSystemLibrary   for every DLL the program loads itself
//
// One piece of module state, what restrictDllSearch achieved; dllSearchReset
// forgets it for tests.
#pragma once

#include <windows.h>

// What restrictDllSearch achieved.
enum DllSearchMode {
  dllSearchUnrestricted = 0,  // not called yet
  dllSearchSystemOnly = 1,    // every later load by name searches the system folder only
  dllSearchPreloaded = 2,     // a system without SetDefaultDllDirectories: see below
};

// Restricts the DLL search of the whole process to the system folder with
// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32), looked up at run time
// (Windows 8 and later, and older ones with the update that added it). Where the
// system lacks it, takes the current folder out of the search with
// SetDllDirectoryA("") where that exists, and loads from the system folder the
// DLLs that the system is known to load by name for a program like this one, so
// that a later load by name finds them already loaded. Returns the mode reached:
// dllSearchSystemOnly or dllSearchPreloaded.
int restrictDllSearch(void);

// Loads the DLL of this plain file name (no folder) from the system folder, its
// own imports from the system folder too where the system can be told so.
// Returns the module, or null when the name holds a folder, the path would not
// fit, or the DLL cannot be loaded.
HMODULE loadSystemLibrary(const char* name);

// The mode restrictDllSearch reached (dllSearchUnrestricted before it ran).
int dllSearchMode(void);

// Forgets the mode, for tests; the process's search order is not undone.
void dllSearchReset(void);
