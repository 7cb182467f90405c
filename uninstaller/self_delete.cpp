// A running program cannot delete its own file: a small batch at the root of the
// current drive retries until the uninstaller has exited, then removes the folder
// and itself.
#include <windows.h>

#include <string.h>

#include "desktop/format_text.h"
#include "uninstaller/uninstaller_state.h"

namespace {

const char batchPath[] = "\\DelUS.bat";
// Room for the longest batch: thirty written-out tries of two paths each.
char batchText[20000];

// The batch's first thread, started suspended and let go at the very end.
HANDLE batchThread = nullptr;

// One try on the Windows 95 family, whose command interpreter cannot count: the
// tries are written out one after another.
const char* const triesOnWindows95 =
    "del \"%s\"\r\nif not exist \"%s\" goto Gone\r\nping -n 2 127.0.0.1 >nul\r\n";
const int windows95Tries = 30;

// The folder of modulePath, cut at its last backslash (double-byte aware, so that a
// trail byte equal to '\' is not taken for a separator).
void folderOf(const char* modulePath, char* folder, unsigned size) {
  lstrcpynA(folder, modulePath, (int)size);
  char* last = nullptr;
  for (char* p = folder; *p != '\0'; p = CharNextA(p))
    if (*p == '\\') last = p;
  if (last != nullptr) *last = '\0';
}

}  // namespace

int formatSelfDeleteBatch(const char* modulePath, int platformId, char* text, unsigned size) {
  char folder[260];
  folderOf(modulePath, folder, sizeof folder);
  char scratch[1025];
  const char quiet[] = "@echo off\r\n";
  if (size <= sizeof quiet) return 0;
  memcpy(text, quiet, sizeof quiet - 1);
  unsigned used = sizeof quiet - 1;
  int n;
  if (platformId == VER_PLATFORM_WIN32_WINDOWS) {
    for (int i = 0; i < windows95Tries; ++i) {
      n = wsprintfA(scratch, triesOnWindows95, modulePath, modulePath);
      // A cut batch could delete the wrong thing; it is not written at all.
      if (n <= 0 || used + (unsigned)n >= size) return 0;
      memcpy(text + used, scratch, (size_t)n);
      used += (unsigned)n;
    }
  } else {
    // About a minute of tries a second apart: the uninstaller has long ended by then,
    // and a file that cannot be deleted does not keep the batch running for ever.
    n = wsprintfA(scratch,
                  "set tries=0\r\n:Repeat\r\ndel \"%s\"\r\nif not exist \"%s\" goto Gone\r\n"
                  "set /a tries=tries+1\r\nif %%tries%% geq 60 goto Gone\r\n"
                  "ping -n 2 127.0.0.1 >nul\r\ngoto Repeat\r\n",
                  modulePath, modulePath);
    if (n <= 0 || used + (unsigned)n >= size) return 0;
    memcpy(text + used, scratch, (size_t)n);
    used += (unsigned)n;
  }
  n = wsprintfA(scratch, ":Gone\r\nrmdir \"%s\"\r\ndel \"%s\"\r\n", folder, batchPath);
  if (n <= 0 || used + (unsigned)n >= size) return 0;
  memcpy(text + used, scratch, (size_t)n + 1);
  return (int)(used + (unsigned)n);
}

void selfDeleteCommand(int platformId, const char* comspec, char* command, unsigned size) {
  command[0] = '\0';
  if (platformId == VER_PLATFORM_WIN32_WINDOWS && comspec != nullptr && comspec[0] != '\0') {
    appendCutToFit(command, size, comspec);
    appendCutToFit(command, size, " /C \\delus.bat");
  } else {
    appendCutToFit(command, size, batchPath);
  }
}

void launchSelfDelete(void) {
  char modulePath[260];
  DWORD n = GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
  if (n == 0 || n >= sizeof modulePath) return;
  modulePath[n] = '\0';

  OSVERSIONINFOA version;
  memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  int platform = GetVersionExA(&version) ? (int)version.dwPlatformId : 0;
  int length = formatSelfDeleteBatch(modulePath, platform, batchText, sizeof batchText);
  if (length == 0) return;
  // "del" leaves a read-only file alone; the batch would try in vain.
  DWORD attributes = GetFileAttributesA(modulePath);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesA(modulePath, attributes & ~FILE_ATTRIBUTE_READONLY);

  HANDLE file = CreateFileA(batchPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(file, batchText, (DWORD)length, &written, nullptr);
  CloseHandle(file);

  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;

  char comspec[256];
  comspec[0] = '\0';
  if (platform == VER_PLATFORM_WIN32_WINDOWS &&
      GetEnvironmentVariableA("COMSPEC", comspec, sizeof comspec) >= sizeof comspec)
    comspec[0] = '\0';
  char command[300];
  selfDeleteCommand(platform, comspec, command, sizeof command);

  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | IDLE_PRIORITY_CLASS, nullptr, "\\", &startup, &process))
    return;
  SetThreadPriority(process.hThread, THREAD_PRIORITY_IDLE);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  CloseHandle(process.hProcess);
  batchThread = process.hThread;
}

void releaseSelfDelete(void) {
  if (batchThread == nullptr) return;
  // Let go only now, as the program ends: a batch that found the program still
  // running would wait a second before its next try.
  ResumeThread(batchThread);
  CloseHandle(batchThread);
  batchThread = nullptr;
}
