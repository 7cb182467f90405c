// The installer's full-desktop window and the state machine that leads from the
// artwork to the welcome, progress, finish or roll-back dialogs and to the exit.
#include <windows.h>

#include <commctrl.h>
#include <string.h>

#include "archive/archive.h"
#include "archive/signed_file.h"
#include "artwork/artwork_sequence.h"
#include "artwork/bitmap.h"
#include "desktop/desktop_window.h"
#include "desktop/format_text.h"
#include "desktop/installation.h"
#include "desktop/run_log.h"
#include "desktop/run_options.h"
#include "installer/install_checks.h"
#include "installer/installer.h"
#include "installer/installer_state.h"
#include "installer/table_install.h"
#include "platform/utf8_api.h"
#include "shell/desktop_start.h"
#include "shell/shortcut.h"
#include "startup/config_record.h"
#include "startup/product_text.h"
#include "startup/dll_search.h"
#include "startup/exit_codes.h"

int installState = 0;
HANDLE payloadArchive = INVALID_HANDLE_VALUE;
int installDirFits = 1;

namespace {

const UINT artworkTimer = 2;

const char truncatedText[] =
    "This setup program is truncated.  It's most likely that the download wasn't fully "
    "completed.  Please get a new copy.";

typedef BOOL(WINAPI* InitCommonControlsExProc)(const INITCOMMONCONTROLSEX*);

}  // namespace

int initProgressBarClass(void) {
  HMODULE library = loadSystemLibrary("COMCTL32.DLL");
  if (library == nullptr) return 0;
  InitCommonControlsExProc init =
      (InitCommonControlsExProc)(void*)GetProcAddress(library, "InitCommonControlsEx");
  if (init == nullptr) return 0;
  INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS};
  init(&classes);
  return 1;
}

namespace {

// 1 when the archive holds what the record's list needs: the program image that the
// uninstaller is made of, and an entry for every file after it.
int everyFileCarried(void) {
  if (!archiveFindEntry("MAIN", findData)) return 0;
  const int count = configFileCount(config);
  for (int i = 1; i < count; ++i) {
    char entry[16];
    wsprintfA(entry, "File%d", i);
    if (!archiveFindEntry(entry, findAny)) return 0;
  }
  return 1;
}

}  // namespace

int openCheckedPayload(void) {
  // The file the program runs from, through the handle opened at start: nobody can
  // change or replace it while that handle is open (startup/own_file.h).
  payloadArchive = archiveOpen(nullptr);
  // A damaged download must not get as far as "Setup is complete": every entry is
  // looked at now, every byte summed (the checksum covers the whole file, a
  // signature included) and its CRC taken (which also sees the exchanged bytes and
  // opposite flips that a sum misses), before anything is written; a damaged one
  // counts as a missing directory. So does an installer whose list names a file it
  // does not carry.
  if (payloadArchive != INVALID_HANDLE_VALUE &&
      (!archiveCheckEntries() || !fileChecksumSound(payloadArchive) || !archiveCrcSound() ||
       !everyFileCarried() || !tableInstallLoad())) {
    archiveClose(payloadArchive);
    payloadArchive = INVALID_HANDLE_VALUE;
  }
  if (payloadArchive != INVALID_HANDLE_VALUE) return 1;
  logLine(truncatedText);
  return 0;
}

namespace {

void onWelcome(HWND window) {
  if (!openCheckedPayload()) {
    if (!questionsAnswered()) MessageBoxU(window, truncatedText, "Install", MB_ICONERROR);
    runExitCode = exitFatal;
    setInstallState(stateExit);
    return;
  }
  INT_PTR r = DialogBoxParamW(appInstance, MAKEINTRESOURCEW(dialogWelcome + paletteMode), window,
                              installWelcomeProc, 0);
  // The welcome ends with IDCANCEL only after Yes to the abort question.
  if (r != IDYES) runExitCode = exitCancelled;
  setInstallState(r == IDYES ? stateInstall : stateExit);
}

void onInstall(HWND window) {
  int common = initProgressBarClass();
  INT_PTR r = DialogBoxParamW(appInstance,
                              MAKEINTRESOURCEW(common ? dialogProgress : dialogProgressPlain),
                              window, installProgressProc, 0);
  archiveClose(payloadArchive);
  payloadArchive = INVALID_HANDLE_VALUE;
  runExitCode = workerExitCode((int)r);
  setInstallState(r == workerInstalled ? stateFinish : stateRollBack);
}

}  // namespace

void setInstallState(int state) {
  installState = state;
  PostMessageA(mainWindow, msgNextState, 0, 0);
}

int joinInstallDir(const char* programFiles, DWORD type, const char* folder, char* dir, unsigned size) {
  dir[0] = '\0';
  if (programFiles != nullptr && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    if (type == REG_EXPAND_SZ) {
      DWORD n = ExpandEnvironmentStringsU(programFiles, dir, size);
      if (n == 0 || n > size) dir[0] = '\0';
    } else {
      appendCutToFit(dir, size, programFiles);
    }
  }
  if (dir[0] == '\0') lstrcpynA(dir, "C:\\Program Files", (int)size);
  if (folder[0] == '\0') return 1;
  const size_t programFilesEnd = strlen(dir);
  // At most 255 characters, as the folder always was: the links, the uninstall entry
  // and the paths of the files below it are built on it.
  wchar_t units[256];
  if (appendCutToFit(dir, size, "\\") && appendCutToFit(dir, size, folder) && utf8ToWide(dir, -1, units, 256) >= 0)
    return 1;
  // Never a cut folder, which would name another one: Program Files alone, so that
  // the message can name the folder in full.
  dir[programFilesEnd] = '\0';
  return 0;
}

void computeInstallDir(void) {
  if (installDirFromOptions()) return;
  char value[fullPathBytes];
  value[0] = '\0';
  DWORD type = REG_NONE;
  HKEY key;
  if (RegOpenKeyExU(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    DWORD size = sizeof value - 1;  // room for a terminator the value may lack
    if (RegQueryValueExU(key, "ProgramFilesDir", nullptr, &type, (BYTE*)value, &size) == ERROR_SUCCESS)
      value[size < sizeof value ? size : sizeof value - 1] = '\0';
    else
      type = REG_NONE;
    RegCloseKey(key);
  }
  const char* folder = productText(productInstallFolder);
  installDirFits = joinInstallDir(value, type, folder, installDir, sizeof installDir);
  if (!installDirFits) return;
  // Program Files itself; the installation folder is made by the worker.
  char* last = folder[0] != '\0' ? strrchr(installDir, '\\') : nullptr;
  if (last != nullptr) *last = '\0';
  CreateDirectoryU(installDir, nullptr);
  if (last != nullptr) *last = '\\';
}

void runMainProgram(void) {
  if (!runAfterInstall) return;
  char path[fullPathBytes];
  // Quoted, so that a folder with blanks cannot start some other program.
  char command[fullPathBytes + 2] = "\"";
  if (!mainProgramPath(path, sizeof path)) return;
  appendCutToFit(command, sizeof command, path);
  if (!appendCutToFit(command, sizeof command, "\"")) return;
  // As the signed-in user, through the desktop's shell; else directly, unless the
  // desktop is another account's (docs/security.md).
  const int desktop = startThroughDesktop(path);
  PROCESS_INFORMATION process;
  if (chooseStartWay(desktop, desktop ? 0 : shellRunsAsAnotherAccount()) == startDirectly &&
      CreateProcessU(nullptr, command, 0, nullptr, SW_SHOW, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

LRESULT CALLBACK installWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      mainWindow = window;
      detectPaletteDisplay(window);
      computeInstallDir();
      SetTimer(window, artworkTimer, 10, nullptr);
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 1;
    case WM_ACTIVATE:
      handlePaletteMessage(window, message, wParam, lParam);
      break;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
      handlePaletteMessage(window, message, wParam, lParam);
      return 0;
    case WM_PAINT:
      return paintArtwork(window) ? 1 : 0;
    case WM_ERASEBKGND:
      paintSetupBackground((HDC)wParam);
      return 1;
    case msgNextState:
      if (installState == stateExit) {
        if (payloadArchive != INVALID_HANDLE_VALUE) {
          archiveClose(payloadArchive);
          payloadArchive = INVALID_HANDLE_VALUE;
        }
        DestroyWindow(mainWindow);
      } else if (installState >= stateInstall && installState <= stateRollBack) {
        PostMessageA(window, WM_USER + installState, 0, 0);
      }
      break;
    case WM_TIMER:
      if (wParam == artworkTimer && !artworkTimerTick(window)) setInstallState(stateWelcome);
      break;
    case msgWelcome:
      onWelcome(window);
      break;
    case msgInstall:
      onInstall(window);
      break;
    case msgFinish:
      DialogBoxParamW(appInstance, MAKEINTRESOURCEW(dialogFinish + paletteMode), window,
                      installFinishProc, 0);
      setInstallState(stateExit);
      break;
    case msgRollBack:
      // The template the progress dialog had: without the bar's class one with a bar
      // cannot be made, and the roll-back would never run.
      DialogBoxParamW(appInstance,
                      MAKEINTRESOURCEW(initProgressBarClass() ? dialogProgress : dialogProgressPlain),
                      window, rollBackProc, 0);
      setInstallState(stateExit);
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int runInstaller(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
  appInstance = instance;
  if (runOptions.display != displayFull) return runQuietInstall();
  // While the artwork shows and the user reads the welcome text.
  warmUpShellLinks();
  DesktopWindow desktop = {"MarrowickSetupClass", "Install",
                           WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           installWindowProc, LoadIconA(instance, MAKEINTRESOURCEA(iconInstaller)),
                           CreateSolidBrush(config->backgroundColor)};
  // The loop's own result says only whether a window could be made; what the run
  // achieved is runExitCode, set along the way.
  runDesktopWindow(instance, previous, desktop);
  runMainProgram();
  return runExitCode;
}
