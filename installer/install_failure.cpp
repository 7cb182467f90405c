/*
 * Turns a Win32 error and the kind of item that failed into a message for the user. failureReason
 * picks a fixed sentence for known codes, some only for certain items, and otherwise falls back to
 * the system's message with the code's number. failureText joins a heading, the name, that reason
 * and an instruction. askRetry shows the text with Retry and Cancel, or only OK when
 * failureRetryable says trying again cannot help.
 */
#include "installer/install_failure.h"

#include <string.h>

#include "desktop/format_text.h"
#include "platform/utf8_api.h"

namespace {

// Indexed by FailedItem, so the order must follow the enum.
const char* const headings[] = {
    "Setup could not write the file",
    "Setup could not make the folder",
    "Setup could not make the shortcut",
    "Setup could not write the uninstall entry",
};

}  // namespace

void failureReason(DWORD error, FailedItem item, char* text, unsigned size) {
  const char* reason = nullptr;
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      reason = "The file is in use by another program. Close that program, then click Retry.";
      break;
    case ERROR_ACCESS_DENIED:
      reason = "Access is denied: the file or its folder may be read-only, or in use, or "
               "setup may lack the rights to write there.";
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      reason = "There is not enough space on the disk. Make room, then click Retry.";
      break;
    case ERROR_WRITE_PROTECT:
      reason = "The disk is write-protected.";
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      reason = "The path is too long.";
      break;
    case ERROR_FILE_EXISTS:
      // For other items reason stays null, so the system's own text is used.
      if (item == failedFolder) reason = "A file of this name is in the way of the folder.";
      break;
    case ERROR_DIRECTORY:
      if (item == failedFile) reason = "A folder of this name is in the way of the file.";
      break;
    case ERROR_CRC:
      if (item == failedFile) reason = "The setup program's data for this file is damaged. Please get a new copy.";
      break;
    default:
      break;
  }
  if (reason != nullptr) {
    text[0] = '\0';
    appendCutToFit(text, size, reason);
    return;
  }
  // Anything else in the system's own words, with its number for a search.
  char system[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                           system, sizeof system, nullptr);
  while (n > 0 && (system[n - 1] == '\r' || system[n - 1] == '\n' || system[n - 1] == ' ')) system[--n] = '\0';
  if (n == 0) system[0] = '\0';
  // With no system text, %s is empty and the result reads like "Windows error 87."; otherwise it
  // reads like "The parameter is incorrect. (error 87)".
  formatText(text, size, n > 0 ? "%s (error %lu)" : "%sWindows error %lu.", system, (unsigned long)error);
}

// Only a path that is too long is taken as a failure that trying again cannot help.
int failureRetryable(DWORD error) { return error != ERROR_FILENAME_EXCED_RANGE; }

int failureText(FailedItem item, const char* name, DWORD error, char* text, unsigned size) {
  char reason[300];
  failureReason(error, item, reason, sizeof reason);
  return formatText(text, size, "%s\n\n%s\n\n%s\n\n%s", headings[item], name, reason,
                    failureRetryable(error) ? "Click Retry to try again, or Cancel to undo the installation."
                                            : "Click OK to undo the installation.");
}

int askRetry(HWND owner, FailedItem item, const char* name, DWORD error) {
  char text[1024];
  failureText(item, name, error, text, sizeof text);
  // The box has OK only, and the 0 returned means the same as Cancel.
  if (!failureRetryable(error)) {
    MessageBoxU(owner, text, "Install", MB_OK | MB_ICONERROR);
    return 0;
  }
  return MessageBoxU(owner, text, "Install", MB_RETRYCANCEL | MB_ICONERROR) == IDRETRY;
}
