// The uninstaller's own state and operations: its window's state machine, its two
// dialogs, the removal and the batch that deletes the uninstaller afterwards.
//
//   uninstaller_window.cpp  the full-desktop window, welcome and closing dialogs
//   removal.cpp             the installation folder from the program's own path,
//                           then the files, shortcuts and uninstall entry removed
//   self_delete.cpp         the batch that deletes the running uninstaller
//
// The run: artwork → welcome (Cancel ends it) → removal → closing dialog, naming
// what could not be removed → the batch released as the process ends. What the
// installer uses as well (the desktop window, the installation's places, bounded
// text) is in desktop/, never in installer/.
#pragma once

#include <windows.h>

enum UninstallState { uninstallExit = 1, uninstallRemove = 2, uninstallWelcome = 3 };

enum {
  dialogUninstallWelcome = 301,
  dialogUninstallDone = 302,
  iconUninstaller = 301,
};

extern int uninstallState;

LRESULT CALLBACK uninstallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void setUninstallState(int state);
INT_PTR CALLBACK welcomeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK doneDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Rewrites the first title line for the uninstaller: "Setup" and whatever follows it
// becomes "Uninstall", within the line's 64-byte field.
void rewriteTitleForUninstall(char* line, unsigned size);

// Removal (removal.cpp).
void setInstallDirFromModule(void);

// What the removal could not remove: the first few names as the closing dialog
// shows them (a file by its name within the installation folder, a shortcut by its
// path), and how many there were in all.
const int removalShown = 3;
struct RemovalReport {
  int count;
  char items[removalShown][MAX_PATH];
};
extern RemovalReport removalReport;

// Tells the windows of the record's closeWindowClass to quit, then asks the
// programs that use an installed file (the record's, and a table's programs) to
// close through the Restart Manager (desktop/files_in_use.h), never forcing them.
// Returns 1 when none is left running, 0 when one is.
int closePrograms(void);

// Removes the installed files (read-only ones too), the shortcuts, the uninstall
// entry and the Startup shortcut; report gets whatever is still there afterwards.
// The running uninstaller itself is left to its batch, and a folder that holds the
// user's own files stays without counting as left behind.
void removeInstallation(RemovalReport* report);

// Deletes an installed file, a read-only one too (the product installed it; its
// attribute is no reason to keep it). Returns 1 when the file is gone.
int removeInstalledFile(const char* path);
// Notes a file (a full path) that is still there.
void notLeftFile(RemovalReport* report, const char* path);
// A product installed from a file table: removes the table's files and then its
// emptied folders (table_removal.cpp). Does nothing for a product without one.
void removeTableFiles(RemovalReport* report);

// The closing dialog's text: the success text when nothing was left, else the
// names of what was. Returns its length.
int formatRemovalDone(const RemovalReport& report, char* text, unsigned size);

// The self-deleting batch (self_delete.cpp): launchSelfDelete writes it and starts
// it suspended; releaseSelfDelete lets it run, as the program ends.
void launchSelfDelete(void);
void releaseSelfDelete(void);

// The variables of the batch's environment that name the uninstaller, its folder and
// the batch itself, for paths that the batch's code page cannot spell.
#define selfDeleteProgramVariable "SetupUninstaller"
#define selfDeleteFolderVariable "SetupFolder"
#define selfDeleteBatchVariable "SetupBatch"

// The text of the batch at path batch that deletes the uninstaller at modulePath,
// its folder and then the batch itself: it tries about once a second (ping, by its
// full path, pausing) for about a minute (on the Windows 95 family, platformId
// VER_PLATFORM_WIN32_WINDOWS, thirty written-out tries). Every '%' of a path is
// doubled; elsewhere than on that family, when the uninstaller's or the batch's path
// is not all ASCII, the three paths are written as the variables above instead, for
// the interpreter to take from its environment. Returns the length, or 0 (and an empty text) when it does not fit in
// size bytes.
int formatSelfDeleteBatch(const char* modulePath, int platformId, const char* ping,
                          const char* batch, char* text, unsigned size);

// The command line that starts the batch: comspec with " /C " and the batch on the
// Windows 95 family; elsewhere the system's cmd.exe (given apart, by its full path)
// with /D, so that no AutoRun command of the registry runs first, and /C and the
// quoted batch.
void selfDeleteCommand(int platformId, const char* comspec, const char* batch, char* command,
                       unsigned size);

// Creates the batch file in folder (a path ending in a backslash) under a name made
// new, "DelUS" and eight hexadecimal digits from seed, then ".bat": CREATE_NEW, so
// never a file or link that was there; the next name when one is taken, 64 names
// at most. Returns the open file, its path in batch, or INVALID_HANDLE_VALUE.
HANDLE createSelfDeleteBatch(const char* folder, DWORD seed, char* batch, unsigned size);
