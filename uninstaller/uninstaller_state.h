// State and operations of the uninstaller mode.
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
void removeInstallation(void);

// The self-deleting batch (self_delete.cpp).
void launchSelfDelete(void);

// The text of the batch that deletes the uninstaller at modulePath, its folder and
// then the batch itself. Returns the length, or 0 when it does not fit in size bytes.
int formatSelfDeleteBatch(const char* modulePath, char* text, unsigned size);

// The command line that starts the batch: the command interpreter with " /C
// \delus.bat" on the Windows 95 family when COMSPEC is known, else the batch itself.
void selfDeleteCommand(int platformId, const char* comspec, char* command, unsigned size);
