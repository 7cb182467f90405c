#include <windows.h>

#include <string.h>

#include "archive/path_text.h"
#include "platform/utf8_api.h"
#include "platform/utf8_wide.h"

namespace {

void* heapGet(size_t bytes) {
  void* p = HeapAlloc(GetProcessHeap(), 0, bytes);
  if (p == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

// A drive path "X:\" or a share path "\\server\", but not one that already has a
// "\\?\" or "\\.\" prefix.
int isFullPath(const char* path) {
  if (path[0] != 0 && path[1] == ':' && path[2] == '\\') return 1;
  return path[0] == '\\' && path[1] == '\\' && path[2] != '?' && path[2] != '.' && path[2] != 0;
}

}  // namespace

int utf8ToWide(const char* text, int length, wchar_t* out, int outUnits) {
  const uint32_t bytes = length < 0 ? (uint32_t)strlen(text) : (uint32_t)length;
  uint32_t units = 0;
  if (outUnits <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }
  if (!utf8ToUtf16(text, bytes, (uint16_t*)out, (uint32_t)outUnits, &units)) {
    // Each byte makes at most one unit: with room for them all, the text was bad.
    SetLastError(bytes < (uint32_t)outUnits ? ERROR_NO_UNICODE_TRANSLATION : ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }
  return (int)units;
}

int wideToUtf8(const wchar_t* text, int units, char* out, int outBytes) {
  const uint32_t count = units < 0 ? (uint32_t)lstrlenW(text) : (uint32_t)units;
  uint32_t bytes = 0;
  if (outBytes <= 0 || !utf16ToUtf8((const uint16_t*)text, count, out, (uint32_t)outBytes, &bytes)) {
    // Each unit makes at most three bytes: with room for them all, the text was bad.
    SetLastError(outBytes > 0 && count * 3 < (uint32_t)outBytes ? ERROR_NO_UNICODE_TRANSLATION
                                                                 : ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }
  return (int)bytes;
}

int ansiToUtf8(const char* text, char* out, int outBytes) {
  const int length = lstrlenA(text);
  WideRoom wide(length + 1);
  if (wide.get() == nullptr) return -1;
  const int units = length == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, text, length, wide.get(), length + 1);
  if (length != 0 && units == 0) return -1;
  return wideToUtf8(wide.get(), units, out, outBytes);
}

WideText::WideText(const char* text, int asPath) : text_(nullptr), ok_(1) {
  if (text == nullptr) return;
  const size_t bytes = strlen(text);
  // A byte makes at most one unit; a prefix takes up to 8 ("\\?\UNC\").
  const int prefixed = asPath && isFullPath(text) && bytes >= MAX_PATH - 12;
  const size_t room = bytes + 1 + (prefixed ? 8 : 0);
  wchar_t* buffer = room <= sizeof local_ / sizeof local_[0] ? local_ : (wchar_t*)heapGet(room * sizeof(wchar_t));
  ok_ = 0;
  if (buffer == nullptr) return;
  text_ = buffer;
  int start = 0;
  if (prefixed) {
    // \\?\C:\... and, over the first of a share path's two backslashes, \\?\UNC\server\...
    const int share = text[0] == '\\';
    const wchar_t* prefix = share ? L"\\\\?\\UNC" : L"\\\\?\\";
    start = share ? 7 : 4;
    memcpy(buffer, prefix, (size_t)start * sizeof(wchar_t));
    text += share;
  }
  const int units = utf8ToWide(text, -1, buffer + start, (int)(room - (size_t)start));
  if (units < 0) return;
  if (asPath && start + units > wideMaxUnits) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return;
  }
  ok_ = 1;
}

WideText::~WideText() {
  if (text_ != nullptr && text_ != local_) HeapFree(GetProcessHeap(), 0, text_);
}

WideRoom::WideRoom(int units) : room_((wchar_t*)heapGet((size_t)units * sizeof(wchar_t))) {}

WideRoom::~WideRoom() {
  if (room_ != nullptr) HeapFree(GetProcessHeap(), 0, room_);
}

int wideResult(const wchar_t* text, int units, char* out, int outBytes) {
  const int n = wideToUtf8(text, units, out, outBytes);
  if (n < 0 && outBytes > 0) out[0] = 0;
  return n;
}
