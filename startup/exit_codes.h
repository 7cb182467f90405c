// What the setup program's exit code tells whoever started it: the one table of codes
// for both modes. Deployment tools (software distribution, package managers) run
// setup with no one watching and judge the run by this number alone, so a run ends
// with exitSuccess only when every file, shortcut and value is in place (installer)
// or every installed file, shortcut and value is gone (uninstaller). The codes are
// those of the Windows Installer family, which such tools already understand.
//
//   code  name               when
//   ----  -----------------  ---------------------------------------------------------
//      0  exitSuccess        installed: every file, shortcut and the uninstall entry
//                            written; uninstalled: nothing left behind
//   1602  exitCancelled      the user said so: the welcome's Cancel (installer: after
//                            Yes to the abort question), or Cancel during the copy
//                            answered Yes and the installation rolled back
//   1603  exitFatal          anything else that ends the run unfinished: a damaged or
//                            truncated setup file (its message box), a failure whose
//                            question was answered Cancel or OK (rolled back: the user
//                            chose only not to retry, the cause is the failure), an
//                            installation folder too long, no window to run in, an
//                            uninstall that left files, shortcuts or its entry behind
//   1605  exitNotInstalled   uninstaller: the product is not installed (no uninstall
//                            entry), so nothing was removed; an uninstaller that the
//                            entry does not name is exitFatal, as it removes nothing
//     87  exitBadOption      an option the program does not know, or a malformed one
//    112  exitDiskFull       not enough disk space for the product, checked before
//                            anything is written
//    740  exitNeedsElevation elevation needed and not given (the uninstall entry's key
//                            cannot be written)
//   1618  exitAlreadyRunning another run of this product's setup is under way (by its
//                            AppId)
//     32  exitProgramInUse   the installed program is in use and could not be closed
//                            (the system's own "used by another process" code)
//
// Never returned: 3010 and 1641 (restart needed, restart started): nothing setup
// writes waits for a restart.
#pragma once

enum ExitCode {
  exitSuccess = 0,
  exitProgramInUse = 32,
  exitBadOption = 87,
  exitDiskFull = 112,
  exitNeedsElevation = 740,
  exitCancelled = 1602,
  exitFatal = 1603,
  exitNotInstalled = 1605,
  exitAlreadyRunning = 1618,
};
