// State that the installer window, the uninstaller window, their dialogs and the
// artwork share: one top-level window per process and one installation folder.
#pragma once

#include <windows.h>

// Posted to the full-desktop window to take the next step of its run: a dialog opens
// from it once the one before has returned to the message loop, with no timer's
// wait in between (the shortest timer is 10 ms, a wait the user feels at each step).
const UINT msgNextState = WM_APP + 16;

extern HINSTANCE appInstance;  // for dialog templates and icons
extern HWND mainWindow;        // the full-desktop window, stored on WM_CREATE
extern char installDir[256];   // the installation folder, no trailing backslash

// The full-desktop window of either mode: registers its class (when previous is null),
// creates it over the whole desktop and runs the message loop until it ends. Returns
// the wParam of the last message, or 1 when no window could be made (no message
// would ever end the loop then).
struct DesktopWindow {
  const char* className;
  const char* title;
  DWORD style;
  WNDPROC procedure;
  HICON icon;
  HBRUSH background;
};
int runDesktopWindow(HINSTANCE instance, HINSTANCE previous, const DesktopWindow& desktop);

// One tick of the artwork timer (identifier 2): the next artwork, and the timer armed
// again while more follows. Returns 0 once the last artwork has been shown.
int artworkTimerTick(HWND window);

// Puts the shared state back to how the process starts.
void sharedStateReset(void);

// appendCutToFit, the bounded append of every path and text, and endsWithNoCase.
#include "shell/link_path.h"

// wsprintfA into a bounded buffer: formats into a scratch buffer of the 1024 bytes
// wsprintfA may write, then copies at most size - 1 bytes. Returns the length kept.
int formatText(char* dest, unsigned size, const char* format, ...);
