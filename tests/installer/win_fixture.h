// Helpers for the Windows-side tests: a window of a given client size, a 32-bit
// memory surface to paint on, and a configuration record to point `config` at.
#pragma once

#include <windows.h>

#include <cstring>

#include "startup/config_record.h"

namespace testutil {

// A hidden popup window whose client area is exactly w by h.
inline HWND makeWindow(int w, int h) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA c;
    memset(&c, 0, sizeof c);
    c.lpfnWndProc = DefWindowProcA;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "SetupTestWindow";
    RegisterClassA(&c);
    registered = true;
  }
  return CreateWindowExA(0, "SetupTestWindow", "", WS_POPUP, 0, 0, w, h, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

// A memory DC over a top-down 32-bit DIB section; pixel(x, y) reads it back.
struct Surface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  unsigned* bits = nullptr;
  int w = 0, h = 0;

  Surface(int width, int height, unsigned fill = 0x00123456) : w(width), h(height) {
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, (void**)&bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
    for (int i = 0; i < w * h; ++i) bits[i] = fill;
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // As a COLORREF (0x00BBGGRR).
  COLORREF pixel(int x, int y) const {
    GdiFlush();
    unsigned v = bits[y * w + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
};

inline void putText(char* field, size_t size, const char* text) {
  memset(field, 0, size);
  strncpy(field, text, size - 1);
}

}  // namespace testutil
