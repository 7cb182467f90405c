// The run's log (/LOG=file): what an administrator reads when a deployment failed.
// One UTF-8 text file (no byte-order mark, "\r\n" lines, each stamped with the
// time): each step of the run, each file, folder, shortcut and value written or
// removed, and each failure with the system's own message and number.
//
// A log that was asked for but cannot be written is a failure of the run itself:
// logOpen fails before anything is installed, and a later write that fails latches
// logSound at 0, which turns the run's success into exitFatal (the caller judged by
// the code must not believe a run whose record is missing).
//
// Without /LOG every call does nothing and logSound stays 1. The texts given are
// the program's own UTF-8 and go to the file as they are. One thread writes at a
// time (the worker or the interface thread, never both at once). Reset: logReset (closes).
#pragma once

#include <windows.h>

// Creates (or empties) the log at path; an empty path means no log. Returns 1, or 0
// with the reason in GetLastError.
int logOpen(const wchar_t* path);

// One line: text as given.
void logLine(const char* text);

// One line: what, a blank and name (a path, a key), e.g. "Written: C:\...".
void logStep(const char* what, const char* name);

// One line: what failed, name, and the system's message for error with its number.
void logFailure(const char* what, const char* name, DWORD error);

// 0 once a line could not be written, or the log could not be opened.
int logSound(void);

// exitCode, or exitFatal when it was exitSuccess and the log is not sound; the last
// line names the code. Closes the log.
int logFinish(int exitCode);

void logReset(void);
