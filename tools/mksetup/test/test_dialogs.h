// A user's eyes and hands on the Windows of a `mksetup test` run, through the
// driver: the visible windows of a process, a dialog's texts, its buttons, and the
// end of the process. await() is the one wait of every step: for a dialog of a
// given caption that has a given control, noting instead a message box (a dialog
// with the box's text control 0xFFFF and without the dialogs' text control 108),
// the end of the process, a dialog of the setup program's other mode, or the
// time-out. windowsUp() says what is on the screen when a step fails.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/mksetup/test/test_wine.h"

namespace mksetup {

struct Window {
  std::string handle, className, caption;
};

enum class Seen { dialog, box, other, ended, timeout };

struct Sighting {
  Seen what = Seen::timeout;
  std::string handle;         // the dialog, the box or the other dialog
  std::string caption, text;  // of a box or of the other dialog
  std::string exitCode;       // of a process that ended
};

// A text control or button whose text does not fit it, as the driver measured it.
struct Overflow {
  std::string id, text, need, has;  // need and has: "W x H" in pixels
};

// What a button shows of its caption: "&&" is an "&", a single "&" only underlines
// the letter after it.
std::string shownCaption(const std::string& caption);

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
  // the work moved on, which starts the time-out again. other, when given, is the
  // caption of the dialog of the other mode (the uninstaller's welcome instead of
  // the installer's): a dialog of that caption with the dialogs' text control ends
  // the wait at once.
  Sighting await(const std::string& pid, const char* caption, int marker,
                 const std::function<bool(const std::vector<Window>&)>& progressed = nullptr,
                 const char* other = nullptr);

  // Every visible top-level window of every process, one after the other:
  // "CAPTION" (CLASS), with what a dialog's static texts say. Empty when none.
  std::string windowsUp();
  // The texts and buttons of a dialog whose text does not fit them.
  std::vector<Overflow> overflowing(const std::string& handle);

 private:
  WineSession& wine_;
  const int timeout_;
};

}  // namespace mksetup
