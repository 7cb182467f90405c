// The user's way through the installer and the uninstaller, step by step, in a
// started WineSession; each step waits for what must come next, with a time-out,
// and says what came instead:
//
//   installer:    welcome (Finish) -> progress -> finish dialog ("Run NAME" cleared,
//                 unless --run) -> the installer ends
//   (--run)       the program it started has a window of the CloseWindowClass
//   uninstaller:  started by the uninstall entry's command -> welcome (Uninstall) ->
//                 closing dialog (OK) -> it ends -> its batch deletes it, its folder
//                 and itself
//
// A message box in place of a dialog (a damaged installer, a file that cannot be
// written) fails the step with its text and is answered with Cancel, so that the
// installer undoes what it wrote; so is the uninstaller's welcome in place of the
// installer's. Every failing step names the windows that are up (an error box of
// the system included) and takes a picture, and a dialog whose text does not fit
// its control fails its step. After the installation its result is checked
// (test_checks.h); after the uninstall, or a failed installation, what is left.
#pragma once

#include <string>

#include "tools/mksetup/examine/verify.h"
#include "tools/mksetup/test/test_report.h"
#include "tools/mksetup/test/test_wine.h"

namespace mksetup {

struct TestOptions {
  std::string installer;     // on this machine
  std::string manifest;      // empty: compare with the installer's own archive
  std::string pictures;      // folder for the screenshots; empty: none
  bool run = false;          // leave "Run NAME" ticked and uninstall while it runs
  bool silent = false;       // install with /S and uninstall with the entry's quiet command
  int timeoutSeconds = 60;   // for each step
};

// Runs the steps and the checks, adding them to report. in is the inspection of the
// installer (its record tells what to expect; without one only the steps run).
void walkInstaller(WineSession& wine, const TestOptions& options, const Inspection& in, TestReport& report);

}  // namespace mksetup
