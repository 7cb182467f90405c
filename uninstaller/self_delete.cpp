// A running program cannot delete its own file: a small batch retries until the
// uninstaller has exited, then removes the folder and itself. The batch runs with
// the uninstaller's rights, so it is written where no other account can change it:
// a file made new (never one that was there) in the running account's own
// temporary folder; and every program it starts is named by its full path in the
// system's folders, from the system folder as its current folder.
#include <windows.h>

#include <string.h>

#include "desktop/format_text.h"
#include "platform/utf8_api.h"
#include "uninstaller/uninstaller_state.h"

namespace {

// Room for the longest batch: thirty written-out tries of two paths each.
char batchText[40000];

// The batch's first thread, started suspended and let go at the very end.
HANDLE batchThread = nullptr;

const int windows95Tries = 30;

// The folder of modulePath, cut at its last backslash (in UTF-8 no byte of another
// character equals '\').
void folderOf(const char* modulePath, char* folder, unsigned size) {
  lstrcpynA(folder, modulePath, (int)size);
  char* last = strrchr(folder, '\\');
  if (last != nullptr) *last = '\0';
}

int allAscii(const char* text) {
  for (; *text != '\0'; ++text)
    if ((unsigned char)*text >= 0x80) return 0;
  return 1;
}

// Appends to the batch text: %s takes the next path, written with every '%'
// doubled, since the command interpreter would otherwise expand what lies between
// two of them and so name another file; raw, it is written as it is (a variable's
// name). Returns 0 when it does not fit.
int appendBatch(char* text, unsigned size, unsigned* used, const char* format, const char* a = "",
                const char* b = "", int raw = 0) {
  const char* next[2] = {a, b};
  int arg = 0;
  for (const char* f = format; *f != '\0'; ++f) {
    char one[3] = {*f, '\0', '\0'};
    if (f[0] == '%' && f[1] == 's') {
      ++f;
      for (const char* piece = next[arg++ & 1]; *piece != '\0'; ++piece) {
        one[0] = *piece;
        one[1] = *piece == '%' && !raw ? '%' : '\0';
        if (!appendCutToFit(text + *used, size - *used, one)) return 0;
        *used += (unsigned)strlen(text + *used);
      }
      continue;
    }
    if (!appendCutToFit(text + *used, size - *used, one)) return 0;
    *used += 1;
  }
  return 1;
}

}  // namespace

int formatSelfDeleteBatch(const char* modulePath, int platformId, const char* ping,
                          const char* batch, char* text, unsigned size) {
  char folder[fullPathBytes];
  folderOf(modulePath, folder, sizeof folder);
  if (size == 0) return 0;
  text[0] = '\0';
  unsigned used = 0;
  int ok = appendBatch(text, size, &used, "@echo off\r\n");
  // The interpreter reads a batch in the console's code page, which cannot spell
  // every path: paths outside ASCII reach it through its environment instead
  // (launchSelfDelete sets these variables), which it keeps in UTF-16.
  const int byName = platformId != VER_PLATFORM_WIN32_WINDOWS && !(allAscii(modulePath) && allAscii(batch));
  if (byName) {
    modulePath = "%" selfDeleteProgramVariable "%";
    batch = "%" selfDeleteBatchVariable "%";
    folder[0] = '\0';
    appendCutToFit(folder, sizeof folder, "%" selfDeleteFolderVariable "%");
  }
  if (platformId == VER_PLATFORM_WIN32_WINDOWS) {
    // The Windows 95 family's interpreter cannot count: the tries are written out.
    for (int i = 0; i < windows95Tries && ok; ++i)
      ok = appendBatch(text, size, &used, "del \"%s\"\r\nif not exist \"%s\" goto Gone\r\n", modulePath,
                       modulePath) &&
           appendBatch(text, size, &used, "\"%s\" -n 2 127.0.0.1 >nul\r\n", ping);
  } else {
    // About a minute of tries a second apart: the uninstaller has long ended by then,
    // and a file that cannot be deleted does not keep the batch running for ever.
    ok = ok &&
         appendBatch(text, size, &used, "set tries=0\r\n:Repeat\r\ndel \"%s\"\r\nif not exist \"%s\" goto Gone\r\n",
                     modulePath, modulePath, byName) &&
         appendBatch(text, size, &used, "set /a tries=tries+1\r\nif %tries% geq 60 goto Gone\r\n") &&
         appendBatch(text, size, &used, "\"%s\" -n 2 127.0.0.1 >nul\r\ngoto Repeat\r\n", ping);
  }
  ok = ok && appendBatch(text, size, &used, ":Gone\r\nrmdir \"%s\"\r\ndel \"%s\"\r\n", folder, batch, byName);
  // A cut batch could delete the wrong thing; it is not written at all.
  if (!ok) {
    text[0] = '\0';
    return 0;
  }
  return (int)used;
}

void selfDeleteCommand(int platformId, const char* comspec, const char* batch, char* command,
                       unsigned size) {
  command[0] = '\0';
  if (platformId == VER_PLATFORM_WIN32_WINDOWS) {
    appendCutToFit(command, size, comspec);
    appendCutToFit(command, size, " /C ");
    appendCutToFit(command, size, batch);
  } else {
    // No AutoRun commands of the registry (/D): the batch alone.
    appendCutToFit(command, size, "cmd.exe /D /C \"");
    appendCutToFit(command, size, batch);
    appendCutToFit(command, size, "\"");
  }
}

HANDLE createSelfDeleteBatch(const char* folder, DWORD seed, char* batch, unsigned size) {
  for (DWORD i = 0; i < 64; ++i) {
    char name[24];
    wsprintfA(name, "DelUS%08lX.bat", (unsigned long)(seed + i * 0x9E3779B1ul));
    batch[0] = '\0';
    if (!appendCutToFit(batch, size, folder) || !appendCutToFit(batch, size, name)) return INVALID_HANDLE_VALUE;
    // CREATE_NEW: never a file, or a link, that was there before.
    HANDLE file = CreateFileU(batch, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  batch[0] = '\0';
  return INVALID_HANDLE_VALUE;
}

void launchSelfDelete(void) {
  char modulePath[fullPathBytes];
  DWORD n = GetModuleFileNameU(nullptr, modulePath, sizeof modulePath);
  if (n == 0 || n >= sizeof modulePath) return;
  modulePath[n] = '\0';

  OSVERSIONINFOA version;
  memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  const int platform = GetVersionExA(&version) ? (int)version.dwPlatformId : 0;
  const int windows95 = platform == VER_PLATFORM_WIN32_WINDOWS;
  // The system's own folders, which only administrators may change; ping lives in
  // the Windows folder itself on the Windows 95 family.
  char system[MAX_PATH], ping[MAX_PATH + 16], interpreter[MAX_PATH + 16], temp[fullPathBytes];
  n = windows95 ? GetWindowsDirectoryA(system, sizeof system) : GetSystemDirectoryA(system, sizeof system);
  if (n == 0 || n >= sizeof system) return;
  formatText(ping, sizeof ping, "%s\\ping.exe", system);
  if (!windows95) GetSystemDirectoryA(system, sizeof system);
  formatText(interpreter, sizeof interpreter, "%s\\cmd.exe", system);
  n = GetTempPathU(sizeof temp, temp);
  if (n == 0 || n >= sizeof temp) return;

  char batch[fullPathBytes];
  HANDLE file = createSelfDeleteBatch(temp, GetTickCount() ^ (GetCurrentProcessId() << 12), batch,
                                      sizeof batch);
  if (file == INVALID_HANDLE_VALUE) return;
  int length = formatSelfDeleteBatch(modulePath, platform, ping, batch, batchText, sizeof batchText);
  DWORD written = 0;
  if (length > 0) WriteFile(file, batchText, (DWORD)length, &written, nullptr);
  CloseHandle(file);
  if (length == 0 || written != (DWORD)length) {
    DeleteFileU(batch);
    return;
  }
  // "del" leaves a read-only file alone; the batch would try in vain.
  DWORD attributes = GetFileAttributesU(modulePath);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesU(modulePath, attributes & ~FILE_ATTRIBUTE_READONLY);

  char comspec[MAX_PATH];
  comspec[0] = '\0';
  if (windows95 && (GetEnvironmentVariableA("COMSPEC", comspec, sizeof comspec) >= sizeof comspec))
    comspec[0] = '\0';
  // Without its interpreter the Windows 95 family cannot run the batch.
  if (windows95 && comspec[0] == '\0') {
    DeleteFileU(batch);
    return;
  }
  char command[fullPathBytes + 48];
  selfDeleteCommand(platform, comspec, batch, command, sizeof command);

  // The batch's paths by name, for a batch that cannot spell them (formatSelfDeleteBatch).
  char folder[fullPathBytes];
  folderOf(modulePath, folder, sizeof folder);
  SetEnvironmentVariableU(selfDeleteProgramVariable, modulePath);
  SetEnvironmentVariableU(selfDeleteFolderVariable, folder);
  SetEnvironmentVariableU(selfDeleteBatchVariable, batch);
  PROCESS_INFORMATION process;
  if (!CreateProcessU(windows95 ? nullptr : interpreter, command, CREATE_SUSPENDED | IDLE_PRIORITY_CLASS, system,
                      SW_HIDE, &process)) {
    DeleteFileU(batch);
    return;
  }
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
