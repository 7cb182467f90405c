// State that the installer window, the uninstaller window, their dialogs and the
// artwork share: one top-level window per process and one installation folder.
#pragma once

#include <windows.h>

extern HINSTANCE appInstance;  // for dialog templates and icons
extern HWND mainWindow;        // the full-desktop window, stored on WM_CREATE
extern char installDir[256];   // the installation folder, no trailing backslash

// Puts the shared state back to how the process starts.
void sharedStateReset(void);

// Appends text to dest (capacity size, NUL-terminated), cutting it to fit. Returns 1
// when all of it fitted. Every path and text of the program is built with these so
// that an over-long name is cut and never written past its buffer.
int appendText(char* dest, unsigned size, const char* text);

// wsprintfA into a bounded buffer: formats into a scratch buffer of the 1024 bytes
// wsprintfA may write, then copies at most size - 1 bytes. Returns the length kept.
int formatText(char* dest, unsigned size, const char* format, ...);
