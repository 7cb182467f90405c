// What the installer makes sure of before it writes anything, so that a run that
// cannot finish changes nothing and says why in its exit code:
//
//   check                                    failure (after the question, if any)
//   ---------------------------------------  -----------------------------------------
//   the uninstall entry's key can be made    workerNeedsElevation (exitNeedsElevation):
//   (rights of an administrator)             asked as a registry failure, "Access is
//                                            denied"; with questionsAnswered not asked
//   the installed program is not running:    workerInUse (exitProgramInUse): asked as a
//   its windows of closeWindowClass told     file failure, "The file is in use by
//   to quit, then the Restart Manager (where  another program"
//   the system has it) asked to close every
//   process that uses an installed file (desktop/files_in_use.h): the
//   record's, the earlier version's record's
//   and its table's programs
//   the product fits on the installation     workerDiskFull (exitDiskFull): asked as a
//   folder's volume (installer/disk_space.h)  folder failure, "not enough space"
//
// The questions are the install worker's own (installer/install_failure.h), so a run
// with its dialogs shows no new text; Retry checks again.
#pragma once

#include <windows.h>

// The checks in the order above, asking in a box owned by dialog. Returns 0 when all
// passed, else the WorkerResult that ends the run.
int checkBeforeInstall(HWND dialog);

// The process exit code for a WorkerResult (installer/installer_state.h).
int workerExitCode(int result);
