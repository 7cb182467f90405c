// Drives the real installer and uninstaller the way a user does: finds their dialogs
// by caption, reads control texts, presses buttons, and asks the host for screenshots.
//
// Settings come from the environment (set by tests/e2e/run-e2e):
//   E2E_WORK   a folder inside the prefix's drive C where the programs under test run
//   E2E_SHOTS  the folder shared with the host's screenshot watcher
//   E2E_DATA   the folder holding the installers and, in "sample", the sample
//              product's manifest and files
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

std::string env(const char* name, const char* fallback = "");

// Starts a program with its working folder; returns the process handle or null.
HANDLE start(const std::string& program, const std::string& args, const std::string& folder);

// Waits for a process to end; returns its exit code, or -1 on timeout.
long waitExit(HANDLE process, DWORD milliseconds);

// A program started in the work folder (E2E_WORK), ended if it still runs when the
// test is done with it, so that a failed test leaves no process behind.
struct Running {
  HANDLE process = nullptr;
  DWORD id = 0;
  explicit Running(const std::string& path, const std::string& args = "") {
    process = start(path, args, env("E2E_WORK"));
    if (process) id = GetProcessId(process);
  }
  ~Running() {
    if (process) {
      if (waitExit(process, 0) < 0) TerminateProcess(process, 99);
      CloseHandle(process);
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

// A visible top-level window of the process (0: any) with this caption and class
// (null: any), or null when none appears within the time.
HWND waitWindow(DWORD processId, const char* caption, const char* className,
                DWORD milliseconds);
bool windowGone(HWND window, DWORD milliseconds);
// A message box of the process with this caption: a dialog with the box's text
// control, so that it is not taken for the welcome dialog of the same caption.
HWND waitBox(DWORD processId, const char* caption, DWORD milliseconds);

std::string controlText(HWND dialog, int id);
bool isChecked(HWND dialog, int id);
bool isEnabled(HWND dialog, int id);

// Presses a dialog button the way a click does: the dialog gets WM_COMMAND.
void press(HWND dialog, int id);

// Clears the finish dialog's "Run" check box the way a click does, then presses
// Finish: the installer ends without starting the program.
void finishWithoutRunning(HWND finish);

// Runs an installed uninstaller the way a user does: OK on its welcome dialog, OK on
// "Finished" (waited for up to finishMs), then it must end with 0. Returns "" or what
// went wrong.
std::string uninstallByDialogs(const std::string& uninstaller, DWORD finishMs);

// Asks the host to take a screenshot named name.png; waits until it exists.
bool screenshot(const std::string& name);

// Files and folders.
bool exists(const std::string& path);
std::vector<unsigned char> readAll(const std::string& path);
void removeTree(const std::string& path);

// Registry.
std::string regString(HKEY root, const std::string& key, const char* value);
// view: 0 for the program's own view, or KEY_WOW64_64KEY / KEY_WOW64_32KEY.
bool regKeyExists(HKEY root, const std::string& key, REGSAM view = 0);

// Runs a console program from the folder and returns what it wrote to its standard
// output (empty when it could not be started or did not end within a minute).
std::string consoleOutput(const std::string& commandLine, const std::string& folder);

// What a shortcut (.lnk) holds; all empty when it cannot be read.
struct Link {
  std::string target, arguments, description;
};
Link readLink(const std::string& path);
// Gives the shortcut other arguments, as a user does in its properties; false when
// it cannot be read or saved.
bool setLinkArguments(const std::string& path, const std::string& arguments);

// Shell folders of the current user ("Programs", "Startup"), where earlier versions
// of the installer put the links.
std::string shellFolder(const char* name);
// The all-users folders ("Programs", "Startup"), where the links go.
std::string commonFolder(const char* name);

// The uninstaller's self-deleting batch files still there: in the account's
// temporary folder (DelUS*.bat), or at the drive root where earlier versions wrote
// it (a file C:\DelUS.bat; a folder of that name is not one).
std::vector<std::string> batchesLeft();

// The program file name of the process that started processId ("explorer.exe"), or
// empty when either is unknown.
std::string parentProcessName(DWORD processId);
std::string programFilesDir();

// Read through the wide API, for texts and paths outside the system's code page
// (UTF-8 in and out): a value of HKEY_LOCAL_MACHINE ("" when there is none), a link's
// target as the shell reads it, and the .lnk files in a folder.
std::string machineString(const char* key, const char* name);
std::string linkTarget(const std::string& path);
std::vector<std::string> linksIn(const std::string& folder);

}  // namespace e2e
