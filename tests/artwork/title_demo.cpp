// Opens one window painted by the title painter from a sample configuration record,
// so that it can be looked at or photographed. With a number of seconds as its
// argument the window closes itself after that time.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "artwork/title_painter.h"
#include "startup/config_record.h"

namespace {

ConfigRecord sample;

void putText(char* field, size_t size, const char* text) {
  memset(field, 0, size);
  strncpy(field, text, size - 1);
}

LRESULT CALLBACK demoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      paintTitleBackground(window, (HDC)wParam);
      return 1;
    case WM_SIZE:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_TIMER:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
  putText(sample.productName, sizeof sample.productName, "Sample");
  putText(sample.titleLine1, sizeof sample.titleLine1, "Sample Product 2.0");
  putText(sample.titleLine2, sizeof sample.titleLine2, "Setup");
  putText(sample.titleLine3, sizeof sample.titleLine3, "Copyright (c) Sample Company");
  sample.backgroundColor = RGB(0, 0, 128);
  sample.gradientColor = RGB(0, 128, 192);
  config = &sample;

  WNDCLASSA wc;
  memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = demoWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  wc.lpszClassName = "TitleDemo";
  if (!RegisterClassA(&wc)) return 1;

  // Borderless at the screen's top left, so that a picture of the screen's first
  // 640 x 400 pixels is exactly the painted client area.
  HWND window = CreateWindowExA(0, "TitleDemo", "Sample Setup", WS_POPUP, 0, 0, 640, 400,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  int seconds = atoi(commandLine);
  if (seconds > 0) SetTimer(window, 1, seconds * 1000u, nullptr);
  ShowWindow(window, show);
  UpdateWindow(window);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
