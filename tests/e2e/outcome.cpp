/*
 * Drives an installer through its dialogs like a user and reports the outcome in words. runAsUser
 * sorts any outcome into a phrase; installThrough expects the normal path and names the first step
 * that failed. Both find the process's windows by its id, press buttons, then wait for exit and
 * terminate a process that hangs.
 */
#include "e2e/outcome.h"

#include <windows.h>

#include "e2e/driver.h"

namespace e2e {

const char truncatedText[] =
    "This setup program is truncated.  It's most likely that the download wasn't fully "
    "completed.  Please get a new copy.";

std::string runAsUser(const std::string& path) {
  const DWORD appear = 30000;
  const char dialogClass[] = "#32770";
  HANDLE process = start(path, "", env("E2E_WORK"));
  if (process == nullptr) return "Windows refuses to start the program";
  std::string seen;
  DWORD id = GetProcessId(process);
  HWND box = nullptr, welcome = nullptr;
  // Up to 600 waits of 50 ms, about 30 seconds. A window with control 108 is the welcome; any
  // other is taken as a message box. The loop also stops once the process has exited.
  for (int i = 0; i < 600 && !box && !welcome; ++i) {
    HWND w = waitWindow(id, "Install", dialogClass, 50);
    if (w && GetDlgItem(w, 108))
      welcome = w;
    else if (w)
      box = w;
    if (waitExit(process, 0) >= 0) break;
  }
  if (box) {
    // The box's whole text must equal truncatedText exactly; any other text reads as "another
    // box".
    seen = controlText(box, 0xFFFF) == truncatedText ? "the truncated message" : "another box";
    press(box, IDOK);
  } else if (welcome) {
    press(welcome, IDYES);
    HWND finish = waitWindow(id, "Finished", dialogClass, 120000);
    seen = finish ? "installs and finishes" : "installs but never finishes";
    if (finish) finishWithoutRunning(finish);
  } else {
    seen = "ends without a window";
  }
  // A negative code means the process did not end within the wait, so it is killed.
  long code = waitExit(process, appear);
  if (code < 0) {
    TerminateProcess(process, 99);
    seen += ", then hangs";
  } else if (code != 0) {
    seen += ", exit code " + std::to_string(code);
  }
  CloseHandle(process);
  return seen;
}

std::string installThrough(const std::string& path, const std::string& folder) {
  const DWORD appear = 30000;
  const char dialogClass[] = "#32770";
  HANDLE process = start(path, "", folder.empty() ? env("E2E_WORK") : folder);
  if (process == nullptr) return "the installer did not start";
  const DWORD id = GetProcessId(process);
  std::string missing;
  HWND welcome = waitWindow(id, "Install", dialogClass, appear);
  HWND finish = nullptr;
  if (welcome == nullptr) {
    missing = "the welcome dialog did not come";
  } else {
    press(welcome, IDYES);
    finish = waitWindow(id, "Finished", dialogClass, 120000);
    if (finish == nullptr) missing = "the finish dialog did not come";
  }
  if (finish) finishWithoutRunning(finish);
  const long code = waitExit(process, appear);
  // A missing dialog is reported ahead of the exit code, so only the first failure is named.
  if (missing.empty() && code != 0) missing = code < 0 ? "the installer did not end" : "the installer ended with " + std::to_string(code);
  if (code < 0) TerminateProcess(process, 99);
  CloseHandle(process);
  return missing;
}

}  // namespace e2e
