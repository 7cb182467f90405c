#include "desktop/run_log.h"

#include <string.h>

#include "desktop/format_text.h"
#include "startup/exit_codes.h"

namespace {

HANDLE logFile = INVALID_HANDLE_VALUE;
int sound = 1;

// Writes UTF-8 bytes; latches a failure.
void put(const char* bytes, DWORD length) {
  DWORD written = 0;
  if (!WriteFile(logFile, bytes, length, &written, nullptr) || written != length) sound = 0;
}

// Text of the system code page, as UTF-8 (cut, never past the buffer).
void putAnsi(const char* text) {
  static wchar_t wide[1100];
  static char utf8[3300];
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, (int)(sizeof wide / sizeof wide[0]));
  if (n <= 0) {
    wide[sizeof wide / sizeof wide[0] - 1] = 0;
    n = lstrlenW(wide) + 1;
  }
  int m = WideCharToMultiByte(CP_UTF8, 0, wide, n - 1, utf8, sizeof utf8, nullptr, nullptr);
  if (m > 0) put(utf8, (DWORD)m);
}

void begin(void) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char stamp[16];
  put(stamp, (DWORD)wsprintfA(stamp, "%02u:%02u:%02u ", now.wHour, now.wMinute, now.wSecond));
}

}  // namespace

int logOpen(const wchar_t* path) {
  if (path == nullptr || path[0] == 0) return 1;
  logFile = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (logFile == INVALID_HANDLE_VALUE) {
    sound = 0;
    return 0;
  }
  return 1;
}

void logLine(const char* text) {
  if (logFile == INVALID_HANDLE_VALUE) return;
  begin();
  putAnsi(text);
  put("\r\n", 2);
}

void logStep(const char* what, const char* name) {
  char text[1024];
  formatText(text, sizeof text, "%s %s", what, name);
  logLine(text);
}

void logFailure(const char* what, const char* name, DWORD error) {
  if (logFile == INVALID_HANDLE_VALUE) return;
  char text[1024];
  formatText(text, sizeof text, "FAILED: %s %s: ", what, name);
  begin();
  putAnsi(text);
  // The system's message in its own language, straight to UTF-8.
  wchar_t message[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                           message, sizeof message / sizeof message[0], nullptr);
  while (n > 0 && (message[n - 1] == L'\r' || message[n - 1] == L'\n' || message[n - 1] == L' ')) --n;
  char utf8[1600];
  int m = n > 0 ? WideCharToMultiByte(CP_UTF8, 0, message, (int)n, utf8, sizeof utf8, nullptr, nullptr) : 0;
  if (m > 0) put(utf8, (DWORD)m);
  formatText(text, sizeof text, " (error %lu)\r\n", (unsigned long)error);
  put(text, (DWORD)strlen(text));
}

int logSound(void) { return sound; }

int logFinish(int exitCode) {
  if (exitCode == exitSuccess && !sound) exitCode = exitFatal;
  char text[48];
  formatText(text, sizeof text, "Exit code %d", exitCode);
  logLine(text);
  // The last line must reach the disk too: a run whose record ends short is no success.
  if (logFile != INVALID_HANDLE_VALUE && (!FlushFileBuffers(logFile) || !sound) && exitCode == exitSuccess)
    exitCode = exitFatal;
  logReset();
  return exitCode;
}

void logReset(void) {
  if (logFile != INVALID_HANDLE_VALUE) CloseHandle(logFile);
  logFile = INVALID_HANDLE_VALUE;
  sound = 1;
}
