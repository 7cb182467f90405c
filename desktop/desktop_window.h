// The full-desktop window that both modes run, and the process state both read.
//
// The installer and the uninstaller look the same from the outside: one window over
// the whole desktop, painted in three bands, with the artwork shown on it one
// picture at a time before the first dialog opens over it. This file is that window
// and the state of the process around it:
//
//   appInstance   the program's instance, for dialog templates and icons
//   mainWindow    the full-desktop window, stored by its procedure on WM_CREATE
//   installDir    (desktop/installation.h) the installation folder
//   runExitCode   what the process ends with (startup/exit_codes.h)
//
// Each mode supplies its own window procedure (installer/, uninstaller/) and runs it
// with runDesktopWindow; the procedure paints with paintSetupBackground, steps the
// artwork with artworkTimerTick and moves from one dialog to the next by posting
// msgNextState to itself.
//
// Reset: sharedStateReset puts every variable of this folder back to how the process
// starts (the modes, the artwork and the archive have resets of their own).
#pragma once

#include <windows.h>

// Posted to the full-desktop window to take the next step of its run: a dialog opens
// from it once the one before has returned to the message loop, with no timer's
// wait in between (the shortest timer is 10 ms, a wait the user feels at each step).
const UINT msgNextState = WM_APP + 16;

// The text control of every dialog of both modes (welcome, finish, closing).
const int controlText = 108;

extern HINSTANCE appInstance;  // for dialog templates and icons
extern HWND mainWindow;        // the full-desktop window, stored on WM_CREATE
// The process's exit code, from startup/exit_codes.h. It starts as exitFatal: a run
// ends with success or "cancelled" only where a mode says so, so that a path nobody
// thought of can never report an unfinished run as done.
extern int runExitCode;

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

// The white, blue and white bands of mainWindow's client area (the blue one the
// nearest colour the display has, on a palette display).
void paintSetupBackground(HDC dc);

// One tick of the artwork timer (identifier 2): the next artwork, and the timer armed
// again while more follows. Returns 0 once the last artwork has been shown.
int artworkTimerTick(HWND window);

// Puts the shared state back to how the process starts: the instance, the window,
// the installation folder, the exit code and the artwork's place in its sequence.
void sharedStateReset(void);
