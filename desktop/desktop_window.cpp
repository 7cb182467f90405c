// The full-desktop window of both modes, its bands and its artwork timer.
#include "desktop/desktop_window.h"

#include "artwork/artwork_sequence.h"
#include "artwork/bitmap.h"
#include "desktop/installation.h"
#include "startup/exit_codes.h"

#include <string.h>

HINSTANCE appInstance = nullptr;
HWND mainWindow = nullptr;
// Stays exitFatal unless a mode sets another code, and sharedStateReset puts it back to exitFatal.
int runExitCode = exitFatal;

namespace {

// The next position in the artwork sequence. It goes up by one on each timer tick and goes back to
// 0 in sharedStateReset.
int artworkIndex = 0;
// Both brushes are made on the first paint and kept for the rest of the process.
HBRUSH blueBrush = nullptr;
HBRUSH whiteBrush = nullptr;
const COLORREF bandBlue = RGB(86, 128, 170);

}  // namespace

int runDesktopWindow(HINSTANCE instance, HINSTANCE previous, const DesktopWindow& desktop) {
  // The class is registered only when there is no previous instance.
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
  if (window == nullptr) return 1;
  MSG msg;
  // Set to 0 so the return value is defined even if GetMessageA fails before any message arrives;
  // on WM_QUIT it holds the code given to PostQuitMessage.
  msg.wParam = 0;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return (int)msg.wParam;
}

void paintSetupBackground(HDC dc) {
  if (blueBrush == nullptr) {
    blueBrush = CreateSolidBrush(bandBlue);
    whiteBrush = CreateSolidBrush(RGB(255, 255, 255));
  }
  HBRUSH blue = blueBrush;
  // On a palette display a brush of the nearest colour is made on each paint and deleted at the
  // end.
  if (paletteMode != 0) blue = CreateSolidBrush(GetNearestColor(dc, bandBlue));
  RECT client;
  GetClientRect(mainWindow, &client);
  const int w = client.right, h = client.bottom;
  RECT bottom = {0, h - 61, w, h};
  RECT middle = {0, 92, w, h - 61};
  RECT top = {0, 0, w, 96};
  // The order matters because the top band overlaps the middle one by four rows. For h = 768:
  // bottom 707..768, middle 92..707, then top 0..96 paints rows 92..95 white again.
  FillRect(dc, &bottom, whiteBrush);
  FillRect(dc, &middle, blue);
  FillRect(dc, &top, whiteBrush);
  if (paletteMode != 0) DeleteObject(blue);
}

int artworkTimerTick(HWND window) {
  const UINT artworkTimer = 2;
  // The timer is stopped while a picture is shown and armed again only if one was shown, so no
  // tick follows the last picture.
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
  runExitCode = exitFatal;
}
