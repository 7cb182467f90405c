// The installer's dialogs: welcome, progress (inside which the worker runs), finish
// and roll-back.
#include <windows.h>

#include <commctrl.h>
#include <string.h>

#include "artwork/bitmap.h"
#include "desktop/desktop_window.h"
#include "desktop/dialog_fit.h"
#include "desktop/format_text.h"
#include "desktop/installation.h"
#include "installer/install_journal.h"
#include "installer/installer_state.h"
#include "installer/table_install.h"
#include "platform/utf8_api.h"
#include "startup/config_record.h"
#include "startup/product_start.h"
#include "startup/product_text.h"

int progressTicks = 0;
int runAfterInstall = 0;

namespace {

const UINT dialogTimer = 1;

HWND rollBackDialog = nullptr;

void showRolledBack(const char* path) { fitSetText(rollBackDialog, controlProgressFile, path); }

// Makes the path line of the progress dialog tall enough for the longest path the
// run will show, before it starts: the dialog does not jump while files are written.
void fitInstalledPaths(HWND dialog) {
  HWND line = GetDlgItem(dialog, controlProgressFile);
  int height = 0;
  char path[fullPathBytes];
  for (int i = 0; i < config->fileCount; ++i) {
    if (!installedFilePath(i, 0, path, sizeof path)) continue;
    int need = fitTextHeight(line, path);
    if (need > height) height = need;
  }
  fitGrowControl(dialog, controlProgressFile, height);
}

}  // namespace

void startMenuGroup(char* text, unsigned size) {
  const char* group = productText(productInstallFolder);
  const char* sub = productText(productMenuFolder);
  text[0] = '\0';
  appendCutToFit(text, size, group);
  if (sub[0] != '\0') {
    appendCutToFit(text, size, "\\");
    appendCutToFit(text, size, sub);
  }
}

INT_PTR CALLBACK installWelcomeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      char text[2048];
      const char* product = productText(productName);
      const char* version = productText(productVersion);
      formatText(text, sizeof text,
                 "Welcome to the %s setup program.\n\nThis setup will install %s V%s on your "
                 "computer.\n\nWhen you are ready to start installing the program, click Finish.",
                 product, product, version);
      fitSetText(dialog, controlText, text);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDYES: EndDialog(dialog, IDYES); break;
        case IDCANCEL:
        case IDNO:
          if (confirmAbort(dialog)) EndDialog(dialog, IDCANCEL);
          break;
        default: break;
      }
      return TRUE;
    case WM_ACTIVATE:
    case WM_QUERYNEWPALETTE:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
      handlePaletteMessage(dialog, message, wParam, lParam);
      return FALSE;
    default:
      return FALSE;
  }
}

namespace {

// Ends the progress dialog once the worker has finished; the interface thread gets
// its priority back for the dialogs that follow.
void endWhenDone(HWND dialog) {
  const int outcome = installWorkerOutcome();
  if (outcome < 0) return;
  KillTimer(dialog, dialogTimer);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  EndDialog(dialog, outcome);
}

}  // namespace

INT_PTR CALLBACK installProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      char format[100], caption[1200];
      const char* product = productText(productName);
      recordFieldText(config->progressCaptionFormat, sizeof config->progressCaptionFormat, format, sizeof format);
      formatOneString(caption, sizeof caption, format, product);
      fitSetText(dialog, controlProgressCaption, caption);
      fitInstalledPaths(dialog);
      progressBar = GetDlgItem(dialog, controlProgressBar);
      SendMessageA(progressBar, PBM_SETRANGE32, 0, (LPARAM)progressRange());
      cancelRequested = 0;
      abortInstall = 0;
      progressTicks = 0;
      // The worker starts as soon as the dialog is up; the timer is only a check
      // that nothing is missed.
      PostMessageA(dialog, msgWorkerStart, 0, 0);
      SetTimer(dialog, dialogTimer, 100, nullptr);
      return TRUE;
    }
    case WM_TIMER:
    case msgWorkerStart:
      if (progressTicks++ == 0) {
        startInstallWorker(dialog);
        return FALSE;
      }
      if (message == WM_TIMER) endWhenDone(dialog);
      return FALSE;
    case msgWorkerFile: {
      char path[fullPathBytes];
      if (wParam == tableFileMessage)
        fitSetText(dialog, controlProgressFile, tableFileShown());
      else if (installedFilePath((int)wParam, 0, path, sizeof path))
        fitSetText(dialog, controlProgressFile, path);
      return TRUE;
    }
    case msgWorkerProgress:
      progressPosted = 0;
      SendMessageA(progressBar, PBM_SETPOS, bytesDone, 0);
      return TRUE;
    case msgWorkerFilesDone:
      EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
      return TRUE;
    case msgWorkerDone:
      endWhenDone(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL && abortInstall == 0) cancelRequested = 1;
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK installFinishProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      char noun[124], samples[fullPathBytes + 160], text[2048], caption[1200], shown[productTextMaxBytes * 2 + 1];
      const char* product = productText(productName);
      const char* version = productText(productVersion);
      samples[0] = '\0';
      recordFieldText(config->samplesText, sizeof config->samplesText, noun, sizeof noun);
      if (noun[0] != '\0')
        formatText(samples, sizeof samples, "Some %s can be found in %s\\Samples\n\n", noun,
                   installDir);
      char group[productTextMaxBytes * 2 + 2];
      startMenuGroup(group, sizeof group);
      // The group the shortcuts are really in; without one they are in the Start
      // Menu's programs folder itself.
      if (group[0] != '\0')
        formatText(text, sizeof text,
                   "Setup is complete and %s V%s is now installed on your computer!\n\n%s is "
                   "accessible through the Start Menu, under %s.\n\n%sClick Finish.",
                   product, version, product, group, samples);
      else
        formatText(text, sizeof text,
                   "Setup is complete and %s V%s is now installed on your computer!\n\n%s is "
                   "accessible through the Start Menu.\n\n%sClick Finish.",
                   product, version, product, samples);
      fitSetText(dialog, controlText, text);
      runAfterInstall = 1;
      // A button takes "&" for the underline of the next letter: doubled, the name
      // reads as written.
      doubleAmpersands(product, shown, sizeof shown);
      formatText(caption, sizeof caption, "Run %s", shown);
      SetDlgItemTextU(dialog, controlRunCheck, caption);
      fitCheckBox(dialog, controlRunCheck, controlText);
      // A product with the file table that names no main program has nothing to
      // run: no box that would start nothing.
      if (tableProduct && productText(productProgram)[0] == '\0') {
        runAfterInstall = 0;
        ShowWindow(GetDlgItem(dialog, controlRunCheck), SW_HIDE);
      }
      SendDlgItemMessageA(dialog, controlRunCheck, BM_SETCHECK, (WPARAM)runAfterInstall, 0);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case controlRunCheck:
          runAfterInstall =
              SendDlgItemMessageA(dialog, controlRunCheck, BM_GETCHECK, 0, 0) == BST_CHECKED;
          break;
        case IDOK:
        case IDCANCEL:
        case IDYES: EndDialog(dialog, runAfterInstall); break;
        default: break;
      }
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK rollBackProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      progressBar = GetDlgItem(dialog, controlProgressBar);
      SetDlgItemTextU(dialog, controlProgressCaption, "Removing installed files:");
      fitInstalledPaths(dialog);
      EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
      SendMessageA(progressBar, PBM_SETRANGE32, 0, 10);
      SendMessageA(progressBar, PBM_SETPOS, 10, 0);
      SetTimer(dialog, dialogTimer, 100, nullptr);
      return TRUE;
    case WM_TIMER:
      KillTimer(dialog, dialogTimer);
      // Newest first: files written are deleted and what they replaced is put back,
      // then the folders this run made go when empty, and the uninstall entry and
      // shortcuts of an earlier installation are as they were.
      rollBackDialog = dialog;
      journalRollBack(showRolledBack);
      rollBackDialog = nullptr;
      EndDialog(dialog, 1);
      return FALSE;
    default:
      return FALSE;
  }
}
