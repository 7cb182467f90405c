// A user's eyes and hands on the Windows of a `mksetup test` run, through the
// driver: the visible windows of a process, a dialog's texts, its buttons, and the
// end of the process. await() is the one wait of every step: for a dialog of a
// given caption that has a given control, noting instead a message box (a dialog
// with the box's text control 0xFFFF and without the dialogs' text control 108),
// the end of the process, or the time-out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/mksetup/test/test_wine.h"

namespace mksetup {

struct Window {
  std::string handle, className, caption;
};

enum class Seen { dialog, box, ended, timeout };

struct Sighting {
  Seen what = Seen::timeout;
  std::string handle;         // the dialog or the box
  std::string caption, text;  // of a box
  std::string exitCode;       // of a process that ended
};

// Dialog items of the setup program's dialogs and of message boxes.
const int idOk = 1, idCancel = 2, idYes = 6;
const int controlText = 108, controlBoxText = 0xFFFF;

class Dialogs {
 public:
  Dialogs(WineSession& wine, int timeoutMilliseconds) : wine_(wine), timeout_(timeoutMilliseconds) {}

  // The visible top-level windows of the process ("0": of every process).
  std::vector<Window> windowsOf(const std::string& pid);
  bool hasControl(const std::string& handle, int id);
  // A control's text, or empty when there is no such control.
  std::string text(const std::string& handle, int id);
  // The dialog gets the button's command, as from a click.
  void press(const std::string& handle, int id);
  // The exit code once the process has ended ("?" when the driver does not know
  // it), else empty.
  std::string exitCode(const std::string& pid);
  // exitCode after waiting up to milliseconds for the end.
  std::string waitExit(const std::string& pid, int milliseconds);

  // Waits for the process's dialog of this caption that has the control marker.
  // progressed, when given, sees the windows at each look and returns true when
  // the work moved on, which starts the time-out again.
  Sighting await(const std::string& pid, const char* caption, int marker,
                 const std::function<bool(const std::vector<Window>&)>& progressed = nullptr);

 private:
  WineSession& wine_;
  const int timeout_;
};

}  // namespace mksetup
