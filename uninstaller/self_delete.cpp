// A running program cannot delete its own file: a small batch at the root of the
// current drive retries until the uninstaller has exited, then removes the folder
// and itself.
#include <windows.h>

#include <string.h>

#include "installer/shared.h"
#include "uninstaller/uninstaller_state.h"

namespace {

const char batchPath[] = "\\DelUS.bat";

}  // namespace

int formatSelfDeleteBatch(const char* modulePath, char* text, unsigned size) {
  char folder[260];
  lstrcpynA(folder, modulePath, sizeof folder);
  // Double-byte aware, so that a trail byte equal to '\' is not taken for a separator.
  char* last = nullptr;
  for (char* p = folder; *p != '\0'; p = CharNextA(p))
    if (*p == '\\') last = p;
  if (last != nullptr) *last = '\0';
  char scratch[1025];
  int n = wsprintfA(scratch, ":Repeat\r\ndel \"%s\"\r\nif exist \"%s\" goto Repeat\r\nrmdir "
                             "\"%s\"\r\ndel \"%s\"\r\n",
                    modulePath, modulePath, folder, batchPath);
  // A cut batch could delete the wrong thing; it is not written at all.
  if (n <= 0 || (unsigned)n >= size) return 0;
  memcpy(text, scratch, (size_t)n + 1);
  return n;
}

void selfDeleteCommand(int platformId, const char* comspec, char* command, unsigned size) {
  command[0] = '\0';
  if (platformId == VER_PLATFORM_WIN32_WINDOWS && comspec != nullptr && comspec[0] != '\0') {
    appendText(command, size, comspec);
    appendText(command, size, " /C \\delus.bat");
  } else {
    appendText(command, size, batchPath);
  }
}

void launchSelfDelete(void) {
  char modulePath[260];
  DWORD n = GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
  if (n == 0 || n >= sizeof modulePath) return;
  modulePath[n] = '\0';
  char text[1000];
  int length = formatSelfDeleteBatch(modulePath, text, sizeof text);
  if (length == 0) return;

  HANDLE file = CreateFileA(batchPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(file, text, (DWORD)lstrlenA(text), &written, nullptr);
  CloseHandle(file);

  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;

  OSVERSIONINFOA version;
  memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  int platform = GetVersionExA(&version) ? (int)version.dwPlatformId : 0;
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
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
}
