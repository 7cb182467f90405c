// The uninstaller's full-desktop window, its state machine and its two dialogs.
#include <windows.h>

#include <string.h>

#include "artwork/artwork_sequence.h"
#include "artwork/bitmap.h"
#include "desktop/desktop_window.h"
#include "desktop/dialog_fit.h"
#include "desktop/format_text.h"
#include "desktop/installation.h"
#include "desktop/run_log.h"
#include "desktop/run_options.h"
#include "startup/config_record.h"
#include "startup/exit_codes.h"
#include "startup/own_file.h"
#include "startup/product_text.h"
#include "uninstaller/uninstaller.h"
#include "uninstaller/uninstaller_state.h"

int uninstallState = 0;
RemovalReport removalReport;

namespace {

const UINT artworkTimer = 2;

}  // namespace

void rewriteTitleForUninstall(char* line, unsigned size) {
  static const char word[] = "Uninstall";
  char* found = nullptr;
  for (unsigned i = 0; i + 5 <= size && line[i] != '\0'; ++i)
    if (strncmp(line + i, "Setup", 5) == 0) {
      found = line + i;
      break;
    }
  if (found == nullptr) return;
  // Near the end of the field the word is cut so that the line keeps its terminator.
  unsigned room = size - (unsigned)(found - line) - 1;
  unsigned n = room < sizeof word - 1 ? room : (unsigned)sizeof word - 1;
  memcpy(found, word, n);
  found[n] = '\0';
}

void setUninstallState(int state) {
  uninstallState = state;
  PostMessageA(mainWindow, msgNextState, 0, 0);
}

INT_PTR CALLBACK welcomeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      char text[2048];
      const char* product = productText(productName);
      formatText(text, sizeof text,
                 "Welcome to the %s uninstall program.\n\nThis program will remove all of the "
                 "files, components and shortcuts that were installed on your computer by the %s "
                 "setup program.\n\nIf you do not want to remove the software, then click on "
                 "Cancel.",
                 product, product);
      fitSetText(dialog, controlText, text);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: EndDialog(dialog, 1); break;
        case IDCANCEL:
        case IDNO: EndDialog(dialog, 2); break;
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

int formatRemovalDone(const RemovalReport& report, char* text, unsigned size) {
  const char* product = productText(productName);
  const char* version = productText(productVersion);
  if (report.count == 0)
    return formatText(text, size,
                      "The uninstall program has successfully removed the %s %s software from your "
                      "computer.\n\nIf you would like to use this software again, you will need to "
                      "run the setup program and re-install it.\n\nPress the OK button.",
                      product, version);
  char list[removalShown * MAX_PATH + 32];
  list[0] = '\0';
  for (int i = 0; i < report.count && i < removalShown; ++i) {
    if (i > 0) appendCutToFit(list, sizeof list, "\n");
    appendCutToFit(list, sizeof list, report.items[i]);
  }
  if (report.count > removalShown) {
    char more[32];
    wsprintfA(more, "\nand %d more", report.count - removalShown);
    appendCutToFit(list, sizeof list, more);
  }
  return formatText(text, size,
                    "The uninstall program could not remove all of the %s %s software. Still "
                    "there:\n\n%s\n\nClose the programs that use them, then delete them by "
                    "hand.\n\nPress the OK button.",
                    product, version, list);
}

INT_PTR CALLBACK doneDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      char text[1024];
      formatRemovalDone(removalReport, text, sizeof text);
      fitSetText(dialog, controlText, text);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 2);
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK uninstallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      mainWindow = window;
      detectPaletteDisplay(window);
      SetTimer(window, artworkTimer, 10, nullptr);
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 1;
    case WM_ACTIVATE:
    case WM_QUERYNEWPALETTE:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
      handlePaletteMessage(window, message, wParam, lParam);
      break;
    case WM_PAINT:
      paintArtwork(window);
      return 1;
    case WM_ERASEBKGND:
      paintSetupBackground((HDC)wParam);
      return 1;
    case msgNextState:
      if (uninstallState == uninstallExit)
        DestroyWindow(mainWindow);
      else if (uninstallState == uninstallRemove || uninstallState == uninstallWelcome)
        PostMessageA(window, WM_USER + uninstallState, 0, 0);
      break;
    case WM_TIMER:
      if (wParam == artworkTimer && !artworkTimerTick(window)) setUninstallState(uninstallWelcome);
      break;
    case WM_USER + uninstallRemove:
      // Asked, not waited for: what a program still holds is named in the closing
      // dialog, as before.
      closePrograms();
      removeInstallation(&removalReport);
      // Done only when nothing is left: a caller that reads the code alone must not
      // take a half-removed installation for a removed one.
      runExitCode = removalReport.count == 0 ? exitSuccess : exitFatal;
      DialogBoxParamW(appInstance, MAKEINTRESOURCEW(dialogUninstallDone), window, doneDialogProc,
                      0);
      // Its pictures are drawn from memory now; the file held since the start must
      // be let go, or it could not be deleted.
      ownFileClose();
      launchSelfDelete();
      setUninstallState(uninstallExit);
      break;
    case WM_USER + uninstallWelcome: {
      INT_PTR r = DialogBoxParamW(appInstance, MAKEINTRESOURCEW(dialogUninstallWelcome), window,
                                  welcomeDialogProc, 0);
      if (r != 1) runExitCode = exitCancelled;
      setUninstallState(r == 1 ? uninstallRemove : uninstallExit);
      break;
    }
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int runUninstaller(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
  appInstance = instance;
  if (runOptions.display != displayFull) {
    // No window: removed at once, and the process ends only once every file but
    // this one is gone, so a caller that waits for it finds the product removed.
    // A program that will not quit keeps everything: half a product helps no one.
    if (!closePrograms()) {
      logLine("The program is still running and did not close: nothing removed");
      return exitProgramInUse;
    }
    removeInstallation(&removalReport);
    ownFileClose();
    launchSelfDelete();
    releaseSelfDelete();
    return removalReport.count == 0 ? exitSuccess : exitFatal;
  }
  {
    char title[productTextMaxBytes + 1];
    lstrcpynA(title, productText(productTitle1), sizeof title);
    rewriteTitleForUninstall(title, sizeof title);
    productTextSet(productTitle1, title, (uint32_t)lstrlenA(title));
  }
  DesktopWindow desktop = {"UnInstallProg", "Uninstall", WS_POPUP | WS_VISIBLE,
                           uninstallWindowProc,
                           LoadIconA(instance, MAKEINTRESOURCEA(iconUninstaller)),
                           (HBRUSH)(COLOR_WINDOW + 1)};
  // The loop's own result says only whether a window could be made; what the run
  // achieved is runExitCode, set along the way.
  runDesktopWindow(instance, previous, desktop);
  releaseSelfDelete();
  return runExitCode;
}
