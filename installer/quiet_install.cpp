// The installer without its dialogs, for a run with no one at the keyboard: /S and
// /VERYSILENT make no window at all (not even the full-desktop one), /SILENT shows
// the progress dialog alone. The same worker installs as with the dialogs, and a
// run that did not finish is rolled back here, as the roll-back dialog would.
#include <windows.h>

#include <string.h>

#include "archive/archive.h"
#include "desktop/desktop_window.h"
#include "desktop/installation.h"
#include "desktop/run_log.h"
#include "desktop/run_options.h"
#include "installer/install_checks.h"
#include "installer/install_journal.h"
#include "installer/installer_state.h"
#include "shell/shortcut.h"
#include "startup/exit_codes.h"
#include "platform/utf8_api.h"

namespace {

void logRolledBack(const char* path) { logStep("Rolled back", path); }

}  // namespace

int installDirFromOptions(void) {
  if (runOptions.folder[0] == 0) return 0;
  // No trailing backslash, as installDir never has one ("C:\" keeps its own).
  installDirFits = wideToUtf8(runOptions.folder, -1, installDir, sizeof installDir) >= 0;
  if (!installDirFits) {
    installDir[0] = '\0';
    return 1;
  }
  size_t n = strlen(installDir);
  while (n > 3 && installDir[n - 1] == '\\') installDir[--n] = '\0';
  // The folders above it; the installation folder itself is the worker's, which
  // removes it again on a roll-back.
  for (size_t i = 3; i < n; ++i) {
    if (installDir[i] != '\\') continue;
    installDir[i] = '\0';
    CreateDirectoryU(installDir, nullptr);
    installDir[i] = '\\';
  }
  return 1;
}

int runQuietInstall(void) {
  computeInstallDir();
  logStep("Installing into", installDir);
  if (!openCheckedPayload()) return exitFatal;
  int result;
  warmUpShellLinks();
  if (runOptions.display == displayProgress) {
    const int common = initProgressBarClass();
    result = (int)DialogBoxParamA(appInstance, MAKEINTRESOURCEA(common ? dialogProgress : dialogProgressPlain),
                                  nullptr, installProgressProc, 0);
  } else {
    result = installFiles(nullptr);
  }
  archiveClose(payloadArchive);
  payloadArchive = INVALID_HANDLE_VALUE;
  if (result != workerInstalled) journalRollBack(logRolledBack);
  return workerExitCode(result);
}
