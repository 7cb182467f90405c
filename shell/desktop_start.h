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
// Where that fails (no shell, or none that answers), the program is started
// directly only when that gives it no rights the user's own programs lack.
#pragma once

// Asks the desktop's shell to start program (a full path). Returns 1 when the shell
// took the request, 0 when any step of the way failed.
int startThroughDesktop(const char* program);

// 1 when this process runs with a token that was elevated from a limited one by a
// consent prompt (TokenElevationTypeFull): rights beyond those of the signed-in
// user's own programs. 0 otherwise, also where the system has no such tokens.
int runsElevatedByConsent(void);

// What runMainProgram does when the shell did not start the program.
enum StartWay { startedByDesktop = 1, startDirectly = 2, startLeftToUser = 3 };
int chooseStartWay(int desktopStarted, int elevatedByConsent);
