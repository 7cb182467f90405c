// The uninstaller mode of the program.
#pragma once

#include <windows.h>

// Runs the uninstaller; the result is the process exit code (startup/exit_codes.h).
int runUninstaller(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
