#include "installer/install_checks.h"

#include <restartmanager.h>

#include "desktop/format_text.h"
#include "desktop/installation.h"
#include "desktop/run_log.h"
#include "desktop/run_options.h"
#include "installer/disk_space.h"
#include "installer/install_failure.h"
#include "installer/installer_state.h"
#include "startup/config_record.h"
#include "startup/dll_search.h"
#include "startup/exit_codes.h"
#include "platform/utf8_api.h"

namespace {

typedef DWORD(WINAPI* RmStartSessionProc)(DWORD*, DWORD, WCHAR*);
typedef DWORD(WINAPI* RmRegisterResourcesProc)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT,
                                               LPCWSTR*);
typedef DWORD(WINAPI* RmGetListProc)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
typedef DWORD(WINAPI* RmShutdownProc)(DWORD, ULONG, RM_WRITE_STATUS_CALLBACK);
typedef DWORD(WINAPI* RmEndSessionProc)(DWORD);

// The number of processes that use the session's files, or -1 when it is unknown.
int processesUsing(RmGetListProc getList, DWORD session) {
  UINT needed = 0, count = 0;
  DWORD reasons = 0;
  const DWORD status = getList(session, &needed, &count, nullptr, &reasons);
  if (status == ERROR_SUCCESS) return 0;
  return status == ERROR_MORE_DATA ? (int)needed : -1;
}

int elevationMissing(void) {
  HKEY key;
  const LONG status = RegOpenKeyExU(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall",
                                    0, KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &key);
  if (status == ERROR_SUCCESS) RegCloseKey(key);
  return status == ERROR_ACCESS_DENIED;
}

// Asks again while check fails and the answer is Retry; 1 once it passes.
int passes(HWND dialog, int (*check)(void), FailedItem item, const char* name, DWORD error) {
  while (!check()) {
    if (!askRetry(dialog, item, name, error)) return 0;
  }
  return 1;
}

int programClosed(void) {
  closeRunningCopies();
  return !runningCopyLeft() && installedFilesFree();
}

int roomForProduct(void) { return roomFor(installDir, productBytes()); }

int elevated(void) { return !elevationMissing(); }

}  // namespace

int installedFilesFree(void) {
  HMODULE library = loadSystemLibrary("RSTRTMGR.DLL");
  if (library == nullptr) return 1;
  RmStartSessionProc start = (RmStartSessionProc)(void*)GetProcAddress(library, "RmStartSession");
  RmRegisterResourcesProc add = (RmRegisterResourcesProc)(void*)GetProcAddress(library, "RmRegisterResources");
  RmGetListProc getList = (RmGetListProc)(void*)GetProcAddress(library, "RmGetList");
  RmShutdownProc shutdown = (RmShutdownProc)(void*)GetProcAddress(library, "RmShutdown");
  RmEndSessionProc end = (RmEndSessionProc)(void*)GetProcAddress(library, "RmEndSession");
  DWORD session;
  WCHAR sessionKey[CCH_RM_SESSION_KEY + 1];
  if (start == nullptr || add == nullptr || getList == nullptr || shutdown == nullptr || end == nullptr ||
      start(&session, 0, sessionKey) != ERROR_SUCCESS)
    return 1;
  // The installed files that are there, as the wide paths the manager takes.
  static WCHAR paths[16][MAX_PATH];
  LPCWSTR names[16];
  UINT n = 0;
  const int count = configFileCount(config);
  for (int i = 0; i < count && n < 16; ++i) {
    char path[256];
    if (!installedFilePath(i, 0, path, sizeof path) || GetFileAttributesU(path) == INVALID_FILE_ATTRIBUTES)
      continue;
    if (utf8ToWide(path, -1, paths[n], MAX_PATH) >= 0) names[n] = paths[n], ++n;
  }
  int free = 1;
  if (n > 0 && add(session, n, names, 0, nullptr, 0, nullptr) == ERROR_SUCCESS &&
      processesUsing(getList, session) > 0) {
    // Asked, never forced: a program that will not close keeps its data.
    logLine("Asking the programs that use installed files to close");
    shutdown(session, 0, nullptr);
    free = processesUsing(getList, session) == 0;
  }
  end(session);
  return free;
}

int checkBeforeInstall(HWND dialog) {
  char key[300], path[256];
  uninstallKeyName(key, sizeof key);
  char shown[320];
  formatText(shown, sizeof shown, "HKEY_LOCAL_MACHINE\\%s", key);
  // Retrying cannot bring rights that the process lacks: with no one to ask, no Retry.
  if (questionsAnswered() ? elevationMissing() : !passes(dialog, elevated, failedRegistry, shown, ERROR_ACCESS_DENIED)) {
    logFailure("Setup needs the rights of an administrator to write", shown, ERROR_ACCESS_DENIED);
    return workerNeedsElevation;
  }
  if (!installedFilePath(1, 1, path, sizeof path)) path[0] = '\0';
  if (!passes(dialog, programClosed, failedFile, path, ERROR_SHARING_VIOLATION)) return workerInUse;
  if (!passes(dialog, roomForProduct, failedFolder, installDir, ERROR_DISK_FULL)) return workerDiskFull;
  return 0;
}

int workerExitCode(int result) {
  switch (result) {
    case workerInstalled: return exitSuccess;
    case workerAborted: return exitCancelled;
    case workerInUse: return exitProgramInUse;
    case workerDiskFull: return exitDiskFull;
    case workerNeedsElevation: return exitNeedsElevation;
    default: return exitFatal;
  }
}
