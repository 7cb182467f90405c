// The throwaway Windows of one `mksetup test` run: a folder of its own, a virtual
// display, a fresh Wine prefix and the driver program inside it.
//
//   $TMPDIR/mksetup-test.XXXXXX/     removed at the end (kept with --keep)
//     prefix/                        WINEPREFIX, with drive C only (no Z: for this
//                                    machine's root folder); drive C holds setup-test/, the
//       drive_c/setup-test/          working folder: the installer and the driver
//     home/  tmp/                    HOME and TMPDIR of every child: Wine's server
//                                    socket and whatever a tool writes stay in here
//     driver.log  wineboot.log       what the Windows side wrote to its error output,
//     display.log                    and the display server
//     expected/                      the files as the installer's archive holds them
//                                    (test_walk.cpp)
//     pictures/                      the screenshots when --keep is given without
//                                    --shots
//
// Everything it starts it stops again: the driver and every Windows program through
// the prefix's own wineserver (`wineserver -k`, never by name), then the display
// server. stop() runs from the destructor too, so an exception or a signal that
// ends the run leaves nothing running and, unless kept, nothing on disk.
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace mksetup {

// What the machine lacks to run a test (exit status 2): the message says what to
// install.
class TestSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The programs a run needs, and the line that installs them on Debian or Ubuntu.
// Returns an empty string when everything is there, else the message.
std::string missingTools(bool pictures);
extern const char installLine[];

// Removes every drive but C: from a Wine prefix's dosdevices folder (Z: maps this
// machine's root folder), so that the programs under test see no file of this
// machine through a drive letter. Other devices (COM1) stay. Returns an empty
// string, or what could not be removed.
std::string removeHostDrives(const std::string& dosdevices);

struct WineOptions {
  bool win64 = false;
  std::string driver;        // setupdriver.exe on this machine
  int timeoutSeconds = 60;
};

class WineSession {
 public:
  explicit WineSession(const WineOptions& options);
  ~WineSession();
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  // Makes the folder, starts the display, makes the prefix and starts the driver.
  // Throws TestSetupError when Wine cannot make the prefix asked for, TestRunError
  // when something else fails.
  void start();
  // Stops every process it started and removes its folder unless keep() was called.
  void stop();
  // Keeps the folder (the prefix, the logs) after stop().
  void keep() { keep_ = true; }
  const std::string& folder() const { return folder_; }

  // One request to the driver; the answer's fields, the first being "ok" or "no".
  // Throws TestRunError when the driver has stopped or does not answer in time.
  std::vector<std::string> ask(const std::vector<std::string>& request);

  // The working folder inside the prefix, as Windows names it.
  static const char workFolder[];
  // Copies a file of this machine into the working folder; returns its Windows path.
  std::string stage(const std::string& path);
  // The file of this machine that a Windows path of drive C names, letters of each
  // part matched without regard to case as Windows does; parts that do not exist
  // are taken as written.
  std::string hostPath(const std::string& windowsPath) const;
  // Saves a picture of the whole display as PNG. False when that failed.
  bool screenshot(const std::string& path);

 private:
  void startDisplay();
  void makePrefix();
  void startDriver();
  std::vector<std::string> childEnvironment() const;

  WineOptions options_;
  std::string folder_, prefix_;
  int display_ = -1;
  pid_t xvfb_ = 0, driver_ = 0;
  int toDriver_ = -1, fromDriver_ = -1;
  std::string pending_;  // what the driver wrote past the last answer
  bool wineStarted_ = false, keep_ = false, stopped_ = false;
};

}  // namespace mksetup
