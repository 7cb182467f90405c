// The shown-text calls of platform/utf8_api.h.
#include <windows.h>

#include "platform/utf8_api.h"
#include "platform/utf8_wide.h"

BOOL SetWindowTextU(HWND window, const char* text) {
  // A null text stays null and counts as converted, so the system call gets null.
  WideText wide(text);
  return wide.ok() && SetWindowTextW(window, wide.get());
}

BOOL SetDlgItemTextU(HWND dialog, int id, const char* text) {
  WideText wide(text);
  return wide.ok() && SetDlgItemTextW(dialog, id, wide.get());
}

int GetWindowTextU(HWND window, char* text, int size) {
  // Emptied first, so every return of 0 leaves an empty text.
  if (size > 0) text[0] = 0;
  const int units = GetWindowTextLengthW(window);
  // Gives 0 for an empty text and for a failure alike.
  if (units <= 0) return 0;
  WideRoom wide(units + 1);
  if (wide.get() == nullptr) return 0;
  const int got = GetWindowTextW(window, wide.get(), units + 1);
  // got, not units: the text may have shrunk between the two calls.
  const int bytes = wideResult(wide.get(), got, text, size);
  return bytes < 0 ? 0 : bytes;
}

int MessageBoxU(HWND owner, const char* text, const char* caption, UINT type) {
  WideText wideText(text), wideCaption(caption);
  // A text that cannot be shown is still a question to answer: the system's own
  // "Error" box says that something went wrong.
  return MessageBoxW(owner, wideText.ok() ? wideText.get() : L"?", wideCaption.ok() ? wideCaption.get() : nullptr,
                     type);
}

int DrawTextU(HDC dc, const char* text, int length, RECT* area, UINT format) {
  const int bytes = length < 0 ? lstrlenA(text) : length;
  // Each byte makes at most one unit, so bytes + 1 units always hold the conversion.
  WideRoom wide(bytes + 1);
  if (wide.get() == nullptr) return 0;
  // The count goes to DrawTextW, so no terminator is needed.
  const int units = utf8ToWide(text, bytes, wide.get(), bytes + 1);
  if (units < 0) return 0;
  return DrawTextW(dc, wide.get(), units, area, format);
}

BOOL TextOutU(HDC dc, int x, int y, const char* text, int length) {
  WideRoom wide(length + 1);
  if (wide.get() == nullptr) return FALSE;
  const int units = utf8ToWide(text, length, wide.get(), length + 1);
  return units >= 0 && TextOutW(dc, x, y, wide.get(), units);
}

HWND FindWindowU(const char* className, const char* title) {
  WideText wideClass(className), wideTitle(title);
  if (!wideClass.ok() || !wideTitle.ok()) return nullptr;
  return FindWindowW(wideClass.get(), wideTitle.get());
}

DWORD systemErrorTextU(DWORD error, char* text, DWORD size) {
  wchar_t wide[512];
  // Inserts are ignored, so %1-style markers stay as text; language 0 lets the system pick the
  // language.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, wide,
                           512, nullptr);
  while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L' ')) --n;
  // No message, or one of only line breaks and spaces, gives an empty text.
  if (n == 0) {
    if (size > 0) text[0] = 0;
    return 0;
  }
  // A message too long for size bytes returns 0 with text emptied.
  const int bytes = wideResult(wide, (int)n, text, (int)size);
  return bytes < 0 ? 0 : (DWORD)bytes;
}
