// The installer's own state and operations: its window's state machine, its
// dialogs and the install worker, and the messages and variables between them.
//
//   installer_window.cpp   the full-desktop window and the state machine
//   installer_dialogs.cpp  welcome, progress, finish and roll-back dialogs
//   install_worker.cpp     the worker that writes the files, shortcuts and entry
//   install_journal.h      what the worker did, for the roll-back (own contract)
//   install_failure.h      the questions a failed step asks (own contract)
//
// What the uninstaller uses as well (the desktop window, the installation folder,
// installed file paths, bounded text) is in desktop/, never here.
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

// How an installation run ended: the worker's result, the progress dialog's and the
// exit code's source. A failure whose question the user answered Cancel (or OK)
// is workerFailed, not workerAborted: the user only declined to retry.
enum WorkerResult {
  workerInstalled = 1,  // every file, shortcut and the uninstall entry in place
  workerAborted = 2,    // Cancel during the copy, and Yes to the abort question
  workerFailed = 3,     // a step failed and was not retried
};

// Dialog templates and controls.
enum {
  dialogWelcome = 101,
  dialogFinish = 102,
  dialogProgress = 103,
  dialogProgressPlain = 109,  // without the progress bar
  iconInstaller = 104,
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
// Ticks and worker messages the progress dialog has seen; the first starts the worker.
extern int progressTicks;
// 1 while the finish dialog's "Run" box is checked: the main program is started
// once the window has gone.
extern int runAfterInstall;
// The welcome dialog (template 101, 201 on a palette display): the welcome text;
// Finish ends it with IDYES; Cancel or Escape ask the abort question, and only Yes
// ends it, with IDCANCEL. Passes the palette messages on to the artwork.
INT_PTR CALLBACK installWelcomeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The progress dialog (template 103, or 109 without a bar), inside which the worker
// runs: it shows the caption, starts the worker as soon as it is up, then shows what
// the worker posts (the file being written, the bar), and disables Cancel once
// every file is written. Cancel before that only asks the worker to ask the abort
// question. Ends, once the worker has finished, with its WorkerResult.
INT_PTR CALLBACK installProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The finish dialog (template 102, 202 on a palette display): the finish text and
// the "Run" box, checked at first. Finish, Enter or Escape end it with
// runAfterInstall.
INT_PTR CALLBACK installFinishProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The roll-back dialog (the progress dialog's template, 103 or 109): "Removing
// installed files:", Cancel disabled and the bar, when there is one, full from the
// start. At its first tick it undoes the journal, showing
// each path as it goes, and ends with 1.
INT_PTR CALLBACK rollBackProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Window (installer_window.cpp).
// The full-desktop window: its bands and artwork, and the state machine that runs
// the dialogs above one after another.
LRESULT CALLBACK installWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The state to enter next; it is entered from a posted msgNextState, once the dialog
// that called this has returned to the message loop.
void setInstallState(int state);
// installDir from the registry's ProgramFilesDir and the record's installation
// folder (joinInstallDir), and installDirFits; makes the Program Files folder.
void computeInstallDir(void);
// The installation folder from the ProgramFilesDir value (of registry type type;
// REG_EXPAND_SZ is expanded; null, an empty or an unusable value gives
// "C:\Program Files") and the installation folder's name (empty: Program Files
// itself) into dir. Returns 0 when it does not fit in size bytes: dir then holds
// Program Files alone, for the message that names the folder, and must not be used
// as the installation folder.
int joinInstallDir(const char* programFiles, DWORD type, const char* folder, char* dir, unsigned size);
// 0 when Program Files and the installation folder do not fit in installDir: then
// nothing may be installed (a cut path would name another folder).
extern int installDirFits;
// Starts the installed main program when runAfterInstall is set.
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
// The run's result, set by the run itself before workerDone.
extern int workerResult;
// Set when the worker has finished, whichever thread ran it: the progress dialog
// ends only then, even when the work runs inside its own timer message.
extern volatile LONG workerDone;

// Starts installFiles for the progress dialog on a thread of its own (on this one
// when no thread can be made). Returns 1.
int startInstallWorker(HWND dialog);
// The worker's WorkerResult once it has finished, -1 while it runs.
int installWorkerOutcome(void);
DWORD WINAPI installThreadProc(LPVOID parameter);
// The whole installation, reported to dialog by posted messages: running copies
// closed, every file written (file 0 as the uninstaller), then the shortcuts and the
// uninstall entry. Returns a WorkerResult: workerInstalled when all is in place, else
// the journal holds what the roll-back undoes.
int installFiles(HWND dialog);
// The bytes the progress bar counts to: the file table's totalBytes, or the record's
// progressTotal.
DWORD progressRange(void);
// Writes "DisplayName" and "UninstallString"; returns 1 when both were set, else 0
// with the reason in GetLastError.
int writeUninstallEntry(void);
// Sets a REG_SZ value under HKEY_LOCAL_MACHINE, making the key. Returns 1, or 0 with
// the reason in GetLastError.
int writeMachineString(const char* subKey, const char* valueName, const char* text);
// The abort question, in a box owned by owner. Returns 1 for Yes.
int confirmAbort(HWND owner);
// The codec's write hook: counts the bytes written and tells the dialog when the bar
// would move; asks the abort question when Cancel was pressed, and on Yes stops the
// running transfer.
void reportProgress(DWORD count);
// The codec's tick hook: every 128th call, dispatches the messages waiting for the
// calling thread (the dialog's, when the work runs on the interface thread).
void pumpMessages(void);

// Puts the installer's own state back to how the process starts: the state machine,
// the dialogs' and the worker's variables and the journal (the shared state, the
// artwork and the archive have resets of their own).
void installerReset(void);
