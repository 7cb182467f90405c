/* A stand-in for a DLL that a download drops beside the setup program. The
 * planted-DLL test copies this one file to every name it plants; when any process
 * loads a copy, DllMain leaves a marker file saying which copy and which program,
 * in the folder named by PLANTED_MARKERS (beside the copy when that is unset).
 * It exports nothing, so a program that does load it cannot use it and goes on
 * as if the real DLL were missing. Only kernel32 is used: the copy must load in
 * any process without pulling in another DLL. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char dll[MAX_PATH], program[MAX_PATH], marker[3 * MAX_PATH], number[12];
  DWORD n = GetModuleFileNameA(self, dll, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) lstrcpyA(dll, "unknown.dll");
  n = GetModuleFileNameA(NULL, program, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) lstrcpyA(program, "unknown program");

  /* <folder>\<dll name>.<process id>.loaded: one marker per copy and process. */
  n = GetEnvironmentVariableA("PLANTED_MARKERS", marker, MAX_PATH);
  const char* name = dll;
  for (const char* p = dll; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  if (n == 0 || n >= MAX_PATH) {
    lstrcpyA(marker, dll);
  } else {
    lstrcatA(marker, "\\");
    lstrcatA(marker, name);
  }
  DWORD id = GetCurrentProcessId();
  int at = sizeof number - 1;
  number[at] = '\0';
  do {
    number[--at] = (char)('0' + id % 10);
    id /= 10;
  } while (id != 0 && at > 0);
  lstrcatA(marker, ".");
  lstrcatA(marker, number + at);
  lstrcatA(marker, ".loaded");

  HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(file, dll, (DWORD)lstrlenA(dll), &written, NULL);
    WriteFile(file, " loaded by ", 11, &written, NULL);
    WriteFile(file, program, (DWORD)lstrlenA(program), &written, NULL);
    CloseHandle(file);
  }
  return TRUE;
}
