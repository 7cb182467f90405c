// Starting the installed program at the end of an installation as the signed-in
// user, not with the rights the setup was given. An elevated setup may run under
// another account (the administrator who approved it) or with the user's full
// token; a program it started itself would inherit that: its settings in that
// account's profile, and rights it should not have. The desktop's shell runs as the
// signed-in user, unelevated, and starts programs on request:
//
//   ShellWindows → FindWindowSW(SWC_DESKTOP) → IServiceProvider → IShellBrowser →
//   IShellView → its background's IDispatch → IShellFolderViewDual → Application →
//   IShellDispatch2::ShellExecute
//
// Where that fails (no shell, or one that does not answer, as in a Wine prefix
// without a desktop window), the program is started by this process as before,
// unless the desktop's shell is seen to run under another account than this
// process: then an administrator approved the setup for another user, and the
// program is left for that user to start from the Start Menu.
#pragma once

// Asks the desktop's shell to start program (a full path). Returns 1 when the shell
// took the request, 0 when any step of the way failed.
int startThroughDesktop(const char* program);

// 1 when the desktop's shell window (GetShellWindow) belongs to a process of
// another account than this one; 0 when it is the same account or cannot be told
// (no shell window, no access to its process).
int shellRunsAsAnotherAccount(void);

// What runMainProgram does: the desktop started it, this process starts it, or it
// is left to the user.
enum StartWay { startedByDesktop = 1, startDirectly = 2, startLeftToUser = 3 };
int chooseStartWay(int desktopStarted, int shellOfAnotherAccount);
