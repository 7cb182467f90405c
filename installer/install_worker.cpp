// The install worker: closes running copies, writes every file of the list (the
// first assembled as the uninstaller), then makes the shortcuts and the uninstall
// entry. Runs on a thread of its own while the progress dialog shows it.
#include <windows.h>

#include <commctrl.h>
#include <string.h>

#include "archive/archive.h"
#include "archive/uninstaller_image.h"
#include "artwork/artwork_sequence.h"
#include "codec/codec.h"
#include "desktop/format_text.h"
#include "desktop/installation.h"
#include "desktop/run_log.h"
#include "desktop/run_options.h"
#include "installer/earlier_install.h"
#include "installer/install_checks.h"
#include "installer/install_failure.h"
#include "installer/install_journal.h"
#include "installer/installer_state.h"
#include "installer/table_install.h"
#include "installer/uninstall_entry.h"
#include "platform/utf8_api.h"
#include "shell/shortcut.h"
#include "startup/config_record.h"
#include "startup/product_start.h"
#include "startup/product_text.h"

HWND progressBar = nullptr;
volatile LONG cancelRequested = 0;
volatile LONG abortInstall = 0;
volatile LONG filesInstalled = 0;
volatile DWORD bytesDone = 0;
volatile LONG progressPosted = 0;
int pumpCallCount = 0;
HANDLE workerThread = nullptr;
int workerResult = 0;
volatile LONG workerDone = 0;

namespace {

// The progress dialog the worker reports to.
HWND workerDialog = nullptr;

// Bytes per pixel of the progress bar: the bar is told only when its drawing changes.
DWORD progressStep = 1;
DWORD progressShown = 0;  // bytesDone / progressStep when the dialog was last told

// How many bytes move the progress bar by one pixel.
DWORD bytesPerPixel(HWND bar) {
  RECT area;
  if (bar == nullptr || !GetClientRect(bar, &area) || area.right <= 0) return 1;
  const DWORD total = progressRange();
  const DWORD step = total / (DWORD)area.right;
  return step > 0 ? step : 1;
}

void tellProgress(void) {
  progressShown = bytesDone / progressStep;
  // One notice on its way is enough: the dialog draws the count as it stands when
  // the notice gets there.
  if (InterlockedExchange(&progressPosted, 1) == 0) PostMessageA(workerDialog, msgWorkerProgress, 0, 0);
}

// The reason of the call that just failed; a failure that left none (a short write
// the system did not explain) still needs one.
DWORD lastError(void) {
  DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
}

// Writes file i to path, keeping what was there so that a roll-back can restore it.
// Returns 1, or 0 with the reason in *error (0 after a confirmed abort).
int writeInstalledFile(int i, const char* path, DWORD* error) {
  if (!journalPrepareFile(path, error)) return 0;
  writeHook = reportProgress;
  tickHook = pumpMessages;
  SetLastError(ERROR_SUCCESS);
  int ok;
  if (i == 0) {
    // One the publisher signed at build time is written as it is: assembling it
    // here would make an unsigned one.
    if (archiveFindEntry(uninstallerEntryName, findData)) ok = archiveExtract(uninstallerEntryName, path);
    else ok = assembleUninstaller(path, artworkNames);
  } else {
    char entry[16];
    wsprintfA(entry, "File%d", i);
    ok = archiveExtract(entry, path);
  }
  if (ok) logStep("Written", path);
  if (ok) return 1;
  *error = abortInstall ? ERROR_SUCCESS : lastError();
  // Nothing half-written stays; what was there before is back.
  journalUndoLast();
  return 0;
}

// Installs file i, asking to try again while it fails. Returns 1 when it was
// written, 0 when the user cancelled or aborted.
int installOneFile(HWND dialog, int i) {
  char path[fullPathBytes];
  char wanted[sizeof installDir + 66];
  for (;;) {
    DWORD error = ERROR_SUCCESS;
    FailedItem item = failedFile;
    const char* name = path;
    path[0] = '\0';
    appendCutToFit(path, sizeof path, installDir);
    if (!installDirFits) {
      // installDir is Program Files alone: the folder is named whole, as it would be.
      const char* folder = productText(productInstallFolder);
      formatText(wanted, sizeof wanted, "%s\\%s", installDir, folder);
      name = wanted;
      error = ERROR_FILENAME_EXCED_RANGE;
      item = failedFolder;
    } else if ((i == 0 || i == 4) && (i == 0 || appendCutToFit(path, sizeof path, "\\Samples")) &&
               !journalMakeFolder(path, &error)) {
      item = failedFolder;
    } else if (!installedFilePath(i, 0, path, sizeof path)) {
      // Never a cut path: it would name another file.
      error = ERROR_FILENAME_EXCED_RANGE;
    } else {
      PostMessageA(dialog, msgWorkerFile, (WPARAM)i, 0);
      if (writeInstalledFile(i, path, &error)) return 1;
    }
    if (abortInstall) return 0;
    if (!askRetry(dialog, item, name, error)) return 0;
  }
}

// Makes one shortcut into the journal: its folders, a link of the same name kept
// aside. Asks to try again while it fails; returns 0 when the user cancelled.
int makeShortcut(HWND dialog, const char* target, const char* product, const char* format,
                 const char* arguments, int toStartup, int targetIcon) {
  for (;;) {
    char link[fullPathBytes];
    unsigned groupEnd = 0, subEnd = 0;
    DWORD error = ERROR_SUCCESS;
    if (!shortcutPath(product, format, toStartup, link, sizeof link, &groupEnd, &subEnd)) {
      formatOneString(link, sizeof link, format, product);
      error = ERROR_FILENAME_EXCED_RANGE;
    } else {
      int ok = 1;
      const unsigned ends[2] = {groupEnd, subEnd};
      for (int f = 0; f < 2 && ok && !toStartup; ++f) {
        if (ends[f] == 0) continue;
        char keep = link[ends[f]];
        link[ends[f]] = '\0';
        ok = journalMakeFolder(link, &error);
        link[ends[f]] = keep;
      }
      if (ok && journalPrepareFile(link, &error)) {
        useTargetIcon = targetIcon;
        if (createShortcut(target, product, format, arguments, toStartup)) {
          logStep("Shortcut made", link);
          return 1;
        }
        error = lastError();
        journalUndoLast();
      }
    }
    if (!askRetry(dialog, failedShortcut, link, error)) return 0;
  }
}

// The shortcuts, the uninstall entry and the Startup shortcut. Returns 0 when the
// user cancelled after a failure.
int makeShortcuts(HWND dialog) {
  char linkFormat[52], args[17], name[256], target[fullPathBytes];
  const char* product = productText(productName);
  recordFieldText(config->uninstallLinkFormat, sizeof config->uninstallLinkFormat, linkFormat, sizeof linkFormat);
  int count = configFileCount(config);
  for (int i = 0; i < count; ++i) {
    // Where the file really is: from the fifth on, in "\Samples".
    if (!installedFilePath(i, 0, target, sizeof target)) continue;
    configFileName(config, i, name, sizeof name);
    int ok = 1;
    if (endsWithNoCase(name, ".exe"))
      ok = makeShortcut(dialog, target, product, i == 0 ? linkFormat : "%s", nullptr, 0, i == 0);
    else if (endsWithNoCase(name, ".hlp"))
      ok = makeShortcut(dialog, target, product, "%s Help", nullptr, 0, 0);
    if (!ok) return 0;
  }
  // With the file table the record lists the uninstaller alone: the product texts
  // name the main program, linked as the record's second file would be.
  if (productText(productProgram)[0] != '\0' && mainProgramPath(target, sizeof target) &&
      !makeShortcut(dialog, target, product, "%s", nullptr, 0, 0))
    return 0;
  for (;;) {
    char key[productTextMaxBytes + 64];
    uninstallKeyName(key, sizeof key);
    if (!journalNoteRegistry(key)) return 0;
    if (writeUninstallEntry()) break;
    DWORD error = lastError();
    journalUndoLast();
    char shown[160];
    formatText(shown, sizeof shown, "HKEY_LOCAL_MACHINE\\%s", key);
    if (!askRetry(dialog, failedRegistry, shown, error)) return 0;
  }
  fieldText(config->startupArgs, args);
  if (args[0] != '|' && mainProgramPath(target, sizeof target))
    return makeShortcut(dialog, target, product, "%s", args, 1, 0);
  return 1;
}

// The end of a run, whatever its outcome: the codec's hooks belong to this run only.
int finishRun(int result) {
  writeHook = nullptr;
  tickHook = nullptr;
  // The outcome is the run's own, published before the notice: the dialog need not
  // wait for the thread to end, which may take until its next check.
  workerResult = result;
  InterlockedExchange(&workerDone, 1);
  PostMessageA(workerDialog, msgWorkerDone, 0, 0);
  return result;
}

}  // namespace

int startInstallWorker(HWND dialog) {
  DWORD id;
  workerDone = 0;
  workerThread = CreateThread(nullptr, 0, installThreadProc, dialog, CREATE_SUSPENDED, &id);
  workerResult = workerInstalled;
  if (workerThread != nullptr) {
    SetThreadPriority(workerThread, THREAD_PRIORITY_HIGHEST);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    ResumeThread(workerThread);
  } else {
    workerResult = installFiles(dialog);
  }
  return 1;
}

int installWorkerOutcome(void) {
  // Without a thread the work runs inside the progress dialog's first tick, whose
  // message pump brings the later ticks: the outcome is known only once it is done.
  return workerDone ? workerResult : -1;
}

DWORD WINAPI installThreadProc(LPVOID parameter) { return (DWORD)installFiles((HWND)parameter); }

int installFiles(HWND dialog) {
  workerDialog = dialog;
  progressStep = bytesPerPixel(progressBar);
  progressShown = 0;
  journalReset();
  // Before the checks, which ask the earlier version's programs to close, and before
  // its uninstaller is replaced: what an earlier installation installed.
  earlierLoad();
  const int refused = checkBeforeInstall(dialog);
  if (refused != 0) return finishRun(refused);
  int count = configFileCount(config);
  int failed = 0;
  for (int i = 0; i < count && abortInstall == 0; ++i) {
    const int written = installOneFile(dialog, i);
    filesInstalled = filesInstalled + 1;
    // A cancel after a failure ends the run like a confirmed abort, but it is the
    // failure that ended it.
    if (!written && abortInstall == 0) failed = 1;
    if (!written) abortInstall = 1;
  }
  // A product with a file table: its files after the uninstaller, which the record lists.
  if (!abortInstall && ((tableProduct && !tableInstallFiles(dialog)) || !earlierRemoveObsolete(dialog))) {
    if (abortInstall == 0) failed = 1;
    abortInstall = 1;
  }
  if (abortInstall) return finishRun(failed ? workerFailed : workerAborted);
  abortInstall = 1;
  tellProgress();  // the bar ends where the count ends
  PostMessageA(dialog, msgWorkerFilesDone, 0, 0);
  // Past the files Cancel is disabled: only a failure ends the run here.
  if (!makeShortcuts(dialog)) return finishRun(workerFailed);
  journalCommit();
  earlierRemoveObsoleteFolders();
  return finishRun(workerInstalled);
}

DWORD progressRange(void) {
  if (tableProduct) return (DWORD)tableHeader.totalBytes;
  return config->progressTotal > 0 ? (DWORD)config->progressTotal : 0;
}

int confirmAbort(HWND owner) {
  // Only the /SILENT window has a Cancel to press without a question: it was meant.
  if (questionsAnswered()) return 1;
  return MessageBoxU(owner, "The setup is not finished! Do you really want to abort?", "Confirm",
                     MB_ICONQUESTION | MB_YESNO) == IDYES;
}

void reportProgress(DWORD count) {
  if (cancelRequested) {
    if (confirmAbort(workerDialog)) {
      AbortStream();
      abortInstall = 1;
    }
    cancelRequested = 0;
  }
  bytesDone += count;
  // Told, never asked (the interface thread may be slow to answer), and only when
  // the bar would be drawn otherwise. Nothing is sent to this thread, so there is
  // no message to let through here; pumpMessages looks at its queue.
  if (bytesDone / progressStep != progressShown) tellProgress();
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
  progressPosted = 0;
  workerDialog = nullptr;
  progressStep = 1;
  progressShown = 0;
  pumpCallCount = 0;
  workerThread = nullptr;
  workerResult = 0;
  workerDone = 0;
  journalReset();
  tableInstallReset();
  earlierReset();
}
