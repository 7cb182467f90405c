// The install worker: closes running copies, writes every file of the list (the
// first assembled as the uninstaller), then makes the shortcuts and the uninstall
// entry. Runs on a thread of its own while the progress dialog shows it.
#include <windows.h>

#include <commctrl.h>
#include <string.h>

#include "archive/archive.h"
#include "archive/signed_file.h"
#include "artwork/artwork_sequence.h"
#include "codec/codec.h"
#include "installer/installer_state.h"
#include "installer/shared.h"
#include "shell/shortcut.h"
#include "startup/config_record.h"

HWND progressBar = nullptr;
volatile LONG cancelRequested = 0;
volatile LONG abortInstall = 0;
volatile LONG filesInstalled = 0;
DWORD bytesDone = 0;
int pumpCallCount = 0;
HANDLE workerThread = nullptr;
int workerResult = 0;

namespace {

// 1 when name ends in ext (".exe", ".hlp"), letters compared without case.
int hasExtension(const char* name, const char* ext) {
  size_t n = strlen(name), m = strlen(ext);
  return n >= m && lstrcmpiA(name + n - m, ext) == 0;
}

void makeShortcuts(void) {
  char product[17], linkFormat[17], args[17], name[256], target[256];
  fieldText(config->productName, product);
  fieldText(config->uninstallLinkFormat, linkFormat);
  int count = configFileCount(config);
  for (int i = 0; i < count; ++i) {
    // Shortcuts always point into the installation folder itself, never "\Samples".
    if (!installedFilePath(i, 1, target, sizeof target)) continue;
    configFileName(config, i, name, sizeof name);
    if (hasExtension(name, ".exe")) {
      if (i == 0) {
        useTargetIcon = 1;
        createShortcut(target, product, linkFormat, nullptr, 0);
      } else {
        createShortcut(target, product, "%s", nullptr, 0);
      }
    } else if (hasExtension(name, ".hlp")) {
      createShortcut(target, product, "%s Help", nullptr, 0);
    }
  }
  writeUninstallEntry();
  fieldText(config->startupArgs, args);
  if (args[0] != '|' && installedFilePath(1, 1, target, sizeof target))
    createShortcut(target, product, "%s", args, 1);
}

}  // namespace

int installedFilePath(int index, int flat, char* path, unsigned size) {
  char name[256];
  path[0] = '\0';
  if (!configFileName(config, index, name, sizeof name)) return 0;
  return joinInstalledPath(installDir, index >= 4 && !flat, name, path, size);
}

int startInstallWorker(HWND dialog) {
  DWORD id;
  workerThread = CreateThread(nullptr, 0, installThreadProc, dialog, CREATE_SUSPENDED, &id);
  workerResult = 1;
  if (workerThread != nullptr) {
    SetThreadPriority(workerThread, THREAD_PRIORITY_HIGHEST);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    ResumeThread(workerThread);
  } else {
    workerResult = installFiles(dialog);
  }
  return 1;
}

DWORD WINAPI installThreadProc(LPVOID parameter) { return (DWORD)installFiles((HWND)parameter); }

int installFiles(HWND dialog) {
  closeRunningCopies();
  int count = configFileCount(config);
  for (int i = 0; i < count && abortInstall == 0; ++i) {
    char path[256];
    path[0] = '\0';
    appendText(path, sizeof path, installDir);
    if (i >= 4) appendText(path, sizeof path, "\\Samples");
    if (i == 0 || i == 4) CreateDirectoryA(path, nullptr);
    // A path that does not fit is not written anywhere (a cut one would name another
    // file), but the file still counts so that the roll-back stays in step.
    int fits = installedFilePath(i, 0, path, sizeof path);
    SetWindowTextA(GetDlgItem(dialog, controlProgressFile), path);
    char entry[16];
    wsprintfA(entry, "File%d", i);
    writeHook = reportProgress;
    tickHook = pumpMessages;
    if (fits) {
      if (i == 0) {
        HANDLE uninstaller = archiveCreate(path);
        archiveCopyEntry("MAIN", 0);
        for (int a = 0; a < artworkCount; ++a) archiveCopyEntry(artworkNames[a], 0);
        archiveClose(uninstaller);
        // A program image of its own: the installer's signature entry would name a
        // table this file does not have, and its checksum covers another file.
        sealProgramFile(path);
      } else {
        archiveExtract(entry, path);
      }
    }
    filesInstalled = filesInstalled + 1;
  }
  if (abortInstall) return 2;
  abortInstall = 1;
  EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
  makeShortcuts();
  return 1;
}

void closeRunningCopies(void) {
  char className[33];
  fieldText(config->closeWindowClass, className);
  if (className[0] == '\0') return;
  HWND last = nullptr;
  int repeats = 0;
  for (int n = 0; n < 8;) {
    HWND h = FindWindowA(className, nullptr);
    if (h == nullptr) return;
    if (h == last) {
      if (++repeats == 4) return;
    } else {
      repeats = 0;
      last = h;
    }
    PostMessageA(h, WM_QUIT, 0, 0);
    Sleep(200);
    if (repeats == 0) ++n;
  }
}

int writeMachineString(const char* subKey, const char* valueName, const char* text) {
  HKEY key;
  DWORD disposition;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
    return 0;
  LONG status =
      RegSetValueExA(key, valueName, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

int writeUninstallEntry(void) {
  char product[17], key[128], path[256], command[260];
  fieldText(config->productName, product);
  formatText(key, sizeof key, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\%s",
             product);
  writeMachineString(key, "DisplayName", product);
  // Quoted, so that a folder with blanks cannot start some other program.
  if (!installedFilePath(0, 1, path, sizeof path)) return 0;
  command[0] = '\0';
  appendText(command, sizeof command, "\"");
  appendText(command, sizeof command, path);
  if (!appendText(command, sizeof command, "\"")) return 0;
  return writeMachineString(key, "UninstallString", command);
}

int confirmAbort(HWND owner) {
  return MessageBoxA(owner, "The setup is not finished! Do you really want to abort?", "Confirm",
                     MB_ICONQUESTION | MB_YESNO) == IDYES;
}

void reportProgress(DWORD count) {
  if (cancelRequested) {
    if (confirmAbort(GetParent(progressBar))) {
      AbortStream();
      abortInstall = 1;
    }
    cancelRequested = 0;
  }
  bytesDone += count;
  SendMessageA(progressBar, PBM_SETPOS, bytesDone, 0);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

void pumpMessages(void) {
  if (++pumpCallCount % 128 != 0) return;
  int paints = 0;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_PAINT) {
      if (++paints == 3) return;
    } else {
      if (paints > 0) pumpCallCount = 127;
      paints = 0;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void installerReset(void) {
  installState = 0;
  payloadArchive = INVALID_HANDLE_VALUE;
  progressTicks = 0;
  runAfterInstall = 0;
  progressBar = nullptr;
  cancelRequested = abortInstall = filesInstalled = 0;
  bytesDone = 0;
  pumpCallCount = 0;
  workerThread = nullptr;
  workerResult = 0;
}
