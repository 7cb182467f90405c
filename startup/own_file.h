// The running program's own file, opened once, at start.
//
// The program reads its pictures, its files and its checks from its own file. It
// finds it by the name the system holds for the running image (the wide API, so a
// path longer than MAX_PATH or outside the ANSI code page works too), opens it for
// reading and shares nothing but reading: while the program runs, nobody can write,
// rename or delete that file, so nobody can put another one in its place after an
// administrator approved this one. Before the handle is used it is confirmed to be
// the image that runs: its headers, which hold the whole-file CRC, match the module
// in memory (but for the base address the loader may write there).
//
// Every later look at the program's own bytes goes through this one handle (the
// archive module gets it: archiveSetOwnFile).
#pragma once

#include <windows.h>

// Opens and confirms the file, and hands it to the archive module. Returns 1, or 0
// (nothing kept open) when the name cannot be had whole, the file cannot be opened,
// or it is not the image that runs.
int ownFileOpen(void);

// The open handle, or INVALID_HANDLE_VALUE.
HANDLE ownFileHandle(void);

// Closes the handle (a running uninstaller lets go of its file before it arranges
// its own deletion), and takes it back from the archive module.
void ownFileClose(void);
