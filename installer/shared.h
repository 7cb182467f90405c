// State that the installer window, the uninstaller window, their dialogs and the
// artwork share: one top-level window per process and one installation folder.
#pragma once

#include <windows.h>

extern HINSTANCE appInstance;  // for dialog templates and icons
extern HWND mainWindow;        // the full-desktop window, stored on WM_CREATE
extern char installDir[256];   // the installation folder, no trailing backslash

// Puts the shared state back to how the process starts.
void sharedStateReset(void);

// appendText, the bounded append of every path and text.
#include "shell/link_path.h"

// wsprintfA into a bounded buffer: formats into a scratch buffer of the 1024 bytes
// wsprintfA may write, then copies at most size - 1 bytes. Returns the length kept.
int formatText(char* dest, unsigned size, const char* format, ...);
