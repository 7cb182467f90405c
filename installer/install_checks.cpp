#include "installer/install_checks.h"

#include "desktop/files_in_use.h"
#include "desktop/format_text.h"
#include "desktop/installation.h"
#include "desktop/run_log.h"
#include "desktop/run_options.h"
#include "installer/disk_space.h"
#include "installer/earlier_install.h"
#include "installer/install_failure.h"
#include "installer/installer_state.h"
#include "startup/config_record.h"
#include "startup/exit_codes.h"
#include "platform/utf8_api.h"

namespace {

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
  if (runningCopyLeft()) return 0;
  // The files there now are the earlier version's: its record's and its table's
  // programs, and the new record's names, which may be there too.
  if (!filesInUseStart()) return 1;
  filesInUseAddRecord(config);
  if (earlierRecord() != nullptr) filesInUseAddRecord(earlierRecord());
  filesInUseAddTable(earlierTable());
  return filesInUseClose();
}

int roomForProduct(void) { return roomFor(installDir, productBytes()); }

int elevated(void) { return !elevationMissing(); }

}  // namespace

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
