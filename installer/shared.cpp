/*
 * Holds the process-wide instance, window and installation folder, and gives either mode its
 * full-desktop window, artwork ticks, a reset and bounded formatting. runDesktopWindow registers
 * the class when no previous instance is given, covers the desktop and dispatches until
 * GetMessageA returns 0 or less; artworkTimerTick advances artworkIndex, which sharedStateReset
 * zeroes.
 */
#include "installer/shared.h"

#include "artwork/artwork_sequence.h"

#include <stdarg.h>
#include <string.h>

HINSTANCE appInstance = nullptr;
HWND mainWindow = nullptr;
char installDir[256];

namespace {

// The artwork the next tick shows; it advances even when the show fails.
int artworkIndex = 0;

}  // namespace

int runDesktopWindow(HINSTANCE instance, HINSTANCE previous, const DesktopWindow& desktop) {
  if (previous == nullptr) {
    WNDCLASSEXA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = desktop.procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = desktop.icon;
    windowClass.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = desktop.background;
    windowClass.lpszClassName = desktop.className;
    RegisterClassExA(&windowClass);
  }
  RECT area;
  GetWindowRect(GetDesktopWindow(), &area);
  HWND window = CreateWindowExA(0, desktop.className, desktop.title, desktop.style, area.left,
                                area.top, area.right - area.left, area.bottom - area.top, nullptr,
                                nullptr, instance, nullptr);
  // Without a window no WM_QUIT would ever end the loop, so it returns at once.
  if (window == nullptr) return 1;
  MSG msg;
  msg.wParam = 0;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return (int)msg.wParam;
}

int artworkTimerTick(HWND window) {
  const UINT artworkTimer = 2;
  // Killed first and re-armed only after a successful show, so the last artwork ends the ticks.
  KillTimer(window, artworkTimer);
  if (!showNextArtwork(artworkIndex++)) return 0;
  SetTimer(window, artworkTimer, 10, nullptr);
  return 1;
}

void sharedStateReset(void) {
  artworkIndex = 0;
  appInstance = nullptr;
  mainWindow = nullptr;
  installDir[0] = '\0';
}

int formatText(char* dest, unsigned size, const char* format, ...) {
  // wsprintfA never writes more than 1024 bytes; each %s argument of ours is a
  // bounded field, but the sum can still exceed a small destination.
  char scratch[1025];
  va_list args;
  va_start(args, format);
  int n = wvsprintfA(scratch, format, args);
  va_end(args);
  if (size == 0) return 0;
  if (n < 0) n = 0;
  // Size 8 with 12 formatted bytes keeps 7 and the terminator; size 0 writes nothing.
  if ((unsigned)n >= size) n = (int)size - 1;
  memcpy(dest, scratch, (size_t)n);
  dest[n] = '\0';
  return n;
}
