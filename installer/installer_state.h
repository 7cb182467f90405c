// State shared by the installer window, its dialogs and the install worker.
#pragma once

#include <windows.h>

enum InstallState {
  stateExit = 1,
  stateInstall = 2,
  stateFinish = 3,
  stateWelcome = 4,
  stateRollBack = 5,
};

// Each state from stateInstall on is entered through a message of its own.
const UINT msgInstall = WM_USER + stateInstall;
const UINT msgFinish = WM_USER + stateFinish;
const UINT msgWelcome = WM_USER + stateWelcome;
const UINT msgRollBack = WM_USER + stateRollBack;

// What the worker tells the progress dialog, always posted: the worker never waits
// for the interface thread, which runs at idle priority while files are written.
const UINT msgWorkerStart = WM_APP + 1;      // the dialog to itself: start the worker
const UINT msgWorkerFile = WM_APP + 2;       // wParam: the index of the file being written
const UINT msgWorkerProgress = WM_APP + 3;   // bytesDone has moved; at most one is pending
const UINT msgWorkerFilesDone = WM_APP + 4;  // every file is written: Cancel no longer applies
const UINT msgWorkerDone = WM_APP + 5;       // the worker has finished

// Dialog templates and controls.
enum {
  dialogWelcome = 101,
  dialogFinish = 102,
  dialogProgress = 103,
  dialogProgressPlain = 109,  // without the progress bar
  iconInstaller = 104,
  controlText = 108,
  controlProgressCaption = 105,
  controlProgressFile = 106,
  controlProgressBar = 1002,
  controlRunCheck = 1001,
};

extern int installState;
extern HANDLE payloadArchive;

// Dialogs (installer_dialogs.cpp).
// The Start Menu group that the finish text names: the installation folder's name,
// and its sub-folder after a backslash when there is one.
void startMenuGroup(char* text, unsigned size);
extern int progressTicks;
extern int runAfterInstall;
INT_PTR CALLBACK installWelcomeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK installProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK installFinishProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK rollBackProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Window (installer_window.cpp).
LRESULT CALLBACK installWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void setInstallState(int state);
void computeInstallDir(void);
// The installation folder from the ProgramFilesDir value (of registry type type;
// REG_EXPAND_SZ is expanded; null, an empty or an unusable value gives
// "C:\Program Files") and the installation folder's name (empty: Program Files
// itself) into dir. Returns 0 when it does not fit in size bytes: dir then holds a
// cut path that must not be used.
int joinInstallDir(const char* programFiles, DWORD type, const char* folder, char* dir, unsigned size);
// 0 when Program Files and the installation folder do not fit in installDir: then
// nothing may be installed (a cut path would name another folder).
extern int installDirFits;
void paintSetupBackground(HDC dc);
void runMainProgram(void);

// Worker (install_worker.cpp).
extern HWND progressBar;
extern volatile LONG cancelRequested;
extern volatile LONG abortInstall;
extern volatile LONG filesInstalled;
extern volatile DWORD bytesDone;
// Set while a msgWorkerProgress is on its way; the dialog clears it as it draws.
extern volatile LONG progressPosted;
extern int pumpCallCount;
extern HANDLE workerThread;
extern int workerResult;
// Set when the worker has finished, whichever thread ran it: the progress dialog
// ends only then, even when the work runs inside its own timer message.
extern volatile LONG workerDone;

int startInstallWorker(HWND dialog);
// The worker's result once it has finished (1 installed, 2 aborted or cancelled),
// -1 while it runs.
int installWorkerOutcome(void);
DWORD WINAPI installThreadProc(LPVOID parameter);
int installFiles(HWND dialog);
void closeRunningCopies(void);
// The uninstall entry's key under HKEY_LOCAL_MACHINE, for the product.
void uninstallKeyName(char* key, unsigned size);
// Writes "DisplayName" and "UninstallString"; returns 1 when both were set, else 0
// with the reason in GetLastError.
int writeUninstallEntry(void);
int writeMachineString(const char* subKey, const char* valueName, const char* text);
int confirmAbort(HWND owner);
void reportProgress(DWORD count);
void pumpMessages(void);

// The i-th installed file's full path: installDir, "\Samples" from index 4 on unless
// flat is set, then the name. Returns 0 when there is no such name or it does not fit.
int installedFilePath(int index, int flat, char* path, unsigned size);

void installerReset(void);
