// The file calls of platform/utf8_api.h on Windows.
#include <windows.h>

#include "platform/utf8_api.h"
#include "platform/utf8_wide.h"

HANDLE CreateFileU(const char* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  WideText wide(path, 1);
  // A failed conversion returns what CreateFileW returns on failure, with the last error the
  // conversion set.
  if (!wide.ok()) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide.get(), access, share, security, disposition, flagsAndAttributes, templateFile);
}

BOOL DeleteFileU(const char* path) {
  WideText wide(path, 1);
  // The && stops before the system call when the conversion failed, so the result is FALSE.
  return wide.ok() && DeleteFileW(wide.get());
}

BOOL CreateDirectoryU(const char* path, LPSECURITY_ATTRIBUTES security) {
  WideText wide(path, 1);
  return wide.ok() && CreateDirectoryW(wide.get(), security);
}

BOOL RemoveDirectoryU(const char* path) {
  WideText wide(path, 1);
  return wide.ok() && RemoveDirectoryW(wide.get());
}

DWORD GetFileAttributesU(const char* path) {
  WideText wide(path, 1);
  return wide.ok() ? GetFileAttributesW(wide.get()) : INVALID_FILE_ATTRIBUTES;
}

BOOL SetFileAttributesU(const char* path, DWORD attributes) {
  WideText wide(path, 1);
  return wide.ok() && SetFileAttributesW(wide.get(), attributes);
}

BOOL MoveFileExU(const char* from, const char* to, DWORD flags) {
  WideText wideFrom(from, 1), wideTo(to, 1);
  // If either path fails to convert, the result is FALSE and nothing is moved.
  return wideFrom.ok() && wideTo.ok() && MoveFileExW(wideFrom.get(), wideTo.get(), flags);
}

DWORD GetModuleFileNameU(HMODULE module, char* path, DWORD size) {
  // Room for wideMaxUnits + 1 units: a name that fills wideMaxUnits or more is rejected below as
  // cut.
  WideRoom wide(wideMaxUnits + 1);
  if (wide.get() == nullptr) return 0;
  // Cleared so that the ERROR_INSUFFICIENT_BUFFER check below sees only what GetModuleFileNameW
  // sets, not an older error.
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetModuleFileNameW(module, wide.get(), wideMaxUnits + 1);
  // A cut name names another file; so does none at all.
  if (n == 0 || n >= wideMaxUnits || GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    // A cut name reports ERROR_FILENAME_EXCED_RANGE; an n of 0 keeps the system's own error.
    if (n != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
    if (size > 0) path[0] = 0;
    return 0;
  }
  // n excludes the terminator; a result that does not fit in size bytes returns 0 with path
  // emptied.
  const int bytes = wideResult(wide.get(), (int)n, path, (int)size);
  return bytes < 0 ? 0 : (DWORD)bytes;
}

DWORD GetTempPathU(DWORD size, char* path) {
  WideRoom wide(MAX_PATH + 2);
  if (wide.get() == nullptr) return 0;
  // GetTempPathW returns its length when it fits in MAX_PATH + 2 units, else the room it needs,
  // which is at least MAX_PATH + 3; so n above MAX_PATH + 1 means no result.
  const DWORD n = GetTempPathW(MAX_PATH + 2, wide.get());
  if (n == 0 || n > MAX_PATH + 1) {
    if (size > 0) path[0] = 0;
    return 0;
  }
  const int bytes = wideResult(wide.get(), (int)n, path, (int)size);
  return bytes < 0 ? 0 : (DWORD)bytes;
}

UINT GetTempFileNameU(const char* folder, const char* prefix, UINT unique, char* out, DWORD size) {
  WideText wideFolder(folder), widePrefix(prefix);
  WideRoom wide(MAX_PATH + 1);
  if (!wideFolder.ok() || !widePrefix.ok() || wide.get() == nullptr) return 0;
  const UINT n = GetTempFileNameW(wideFolder.get(), widePrefix.get(), unique, wide.get());
  if (n == 0) return 0;
  // GetTempFileNameW writes at most MAX_PATH units; a terminator in the last slot keeps the -1
  // length scan inside the room.
  wide.get()[MAX_PATH] = 0;
  if (wideResult(wide.get(), -1, out, (int)size) < 0) {
    // The name was made (and, unique 0, the file too): it goes with the failure.
    if (unique == 0) DeleteFileW(wide.get());
    return 0;
  }
  return n;
}

DWORD ExpandEnvironmentStringsU(const char* text, char* out, DWORD size) {
  WideText wide(text);
  WideRoom expanded(wideMaxUnits + 1);
  if (!wide.ok() || expanded.get() == nullptr) return 0;
  const DWORD n = ExpandEnvironmentStringsW(wide.get(), expanded.get(), wideMaxUnits + 1);
  // ExpandEnvironmentStringsW counts the terminator; a value above the room is the size needed,
  // and nothing was expanded.
  if (n == 0 || n > wideMaxUnits + 1) {
    if (n != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
    if (size > 0) out[0] = 0;
    return 0;
  }
  const int bytes = wideResult(expanded.get(), -1, out, (int)size);
  // Plus one for the terminator, as the system counts it: an expansion of 4 bytes returns 5.
  return bytes < 0 ? 0 : (DWORD)bytes + 1;
}

BOOL CreateProcessU(const char* application, const char* commandLine, DWORD creationFlags,
                    const char* currentFolder, int show, PROCESS_INFORMATION* process) {
  // A copy of its own: CreateProcessW may write into the command line.
  WideText wideApplication(application, 1), wideLine(commandLine), wideFolder(currentFolder, 1);
  if (!wideApplication.ok() || !wideLine.ok() || !wideFolder.ok()) return FALSE;
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  // With show -1 no show flag is set, and the system's default applies.
  if (show != -1) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = (WORD)show;
  }
  // Handles are not inherited, and the null environment gives the child this process's own.
  return CreateProcessW(wideApplication.get(), wideLine.get(), nullptr, nullptr, FALSE, creationFlags, nullptr,
                        wideFolder.get(), &startup, process);
}

BOOL SetEnvironmentVariableU(const char* name, const char* value) {
  WideText wideName(name), wideValue(value);
  return wideName.ok() && wideValue.ok() && SetEnvironmentVariableW(wideName.get(), wideValue.get());
}
