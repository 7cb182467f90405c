/*
 * Module state is one log handle and a latched flag, sound. logOpen creates the file. Each line
 * writer stamps the local time and appends UTF-8 through put, and any failed or short write clears
 * sound. logFinish writes the exit-code line, flushes, and turns a success into exitFatal when the
 * log went bad. Then logReset closes the handle and sets sound back to 1. While the handle is
 * invalid, as without /LOG, every writer returns at once.
 */
#include "desktop/run_log.h"

#include <string.h>

#include "desktop/format_text.h"
#include "startup/exit_codes.h"
#include "platform/utf8_api.h"

namespace {

HANDLE logFile = INVALID_HANDLE_VALUE;
// Starts at 1 so that a run with no log counts as sound. Once cleared it stays 0 until logReset.
int sound = 1;

// Writes UTF-8 bytes; latches a failure.
void put(const char* bytes, DWORD length) {
  DWORD written = 0;
  // A partial write counts as a failure just like a refused one.
  if (!WriteFile(logFile, bytes, length, &written, nullptr) || written != length) sound = 0;
}

void putText(const char* text) { put(text, (DWORD)strlen(text)); }

void begin(void) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char stamp[16];
  // "HH:MM:SS " is 9 bytes, e.g. "09:05:07 ", and fits in 16 with its NUL. wsprintfA returns that
  // length without the NUL, so exactly 9 bytes go to the file.
  put(stamp, (DWORD)wsprintfA(stamp, "%02u:%02u:%02u ", now.wHour, now.wMinute, now.wSecond));
}

}  // namespace

int logOpen(const wchar_t* path) {
  // A null or empty path asks for no log: success, with sound left at 1.
  if (path == nullptr || path[0] == 0) return 1;
  logFile = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  // Clearing sound here makes logSound report the missing log as well. GetLastError still holds
  // CreateFileW's reason.
  if (logFile == INVALID_HANDLE_VALUE) {
    sound = 0;
    return 0;
  }
  return 1;
}

void logLine(const char* text) {
  if (logFile == INVALID_HANDLE_VALUE) return;
  begin();
  putText(text);
  put("\r\n", 2);
}

void logStep(const char* what, const char* name) {
  char text[1024];
  formatText(text, sizeof text, "%s %s", what, name);
  logLine(text);
}

void logFailure(const char* what, const char* name, DWORD error) {
  // The parts are written directly rather than through logLine, so that the message and the error
  // number share one stamped line.
  if (logFile == INVALID_HANDLE_VALUE) return;
  char text[1024];
  formatText(text, sizeof text, "FAILED: %s %s: ", what, name);
  begin();
  putText(text);
  // The system's message in its own language.
  char message[1024];
  if (systemErrorTextU(error, message, sizeof message) > 0) putText(message);
  formatText(text, sizeof text, " (error %lu)\r\n", (unsigned long)error);
  put(text, (DWORD)strlen(text));
}

int logSound(void) { return sound; }

int logFinish(int exitCode) {
  // A write that failed earlier already turns a success into exitFatal. Any other exit code is
  // kept as it is.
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
