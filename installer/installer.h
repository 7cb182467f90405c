// The installer mode of the program.
#pragma once

#include <windows.h>

// Runs the installer; the result is the process exit code (startup/exit_codes.h).
int runInstaller(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
