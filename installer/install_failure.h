// When a file, folder, shortcut or registry value cannot be written: the reason in
// words and the question whether to try again. A failure is never passed over: the
// user either has it tried again or cancels, and a cancel undoes the installation.
#pragma once

#include <windows.h>

// What could not be written; the first line of the question.
enum FailedItem { failedFile, failedFolder, failedShortcut, failedRegistry };

// The reason for a Win32 error code, as one or two sentences, into text (cut to
// size). Codes of our own making: ERROR_FILENAME_EXCED_RANGE (the path is too long),
// ERROR_FILE_EXISTS for a folder (a file of its name is in the way), ERROR_DIRECTORY
// (a folder is in the way of a file), ERROR_CRC for a file (its data in the setup
// program is damaged: it does not expand, or not to the bytes its check names).
void failureReason(DWORD error, FailedItem item, char* text, unsigned size);

// 1 when trying again can help (not for a path that is too long).
int failureRetryable(DWORD error);

// Asks, in a box owned by owner, naming the item (a path or registry key) and the
// reason: Retry and Cancel, or only OK when trying again cannot help. Returns 1 for
// Retry, 0 for Cancel or OK.
int askRetry(HWND owner, FailedItem item, const char* name, DWORD error);

// The whole text of that question (for tests and the box). Returns its length.
int failureText(FailedItem item, const char* name, DWORD error, char* text, unsigned size);
