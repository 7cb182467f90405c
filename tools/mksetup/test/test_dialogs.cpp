/*
 * Reads and works a process's windows through the driver, one request and answer per call: the
 * windows of a process, a control's text, a button press, static texts, text that does not fit,
 * and the exit code. await() and waitExit() poll every 100 ms until a match, the end of the
 * process, or a deadline.
 */
#include "tools/mksetup/test/test_dialogs.h"

#include "tools/mksetup/test/test_process.h"
#include "tools/mksetup/test/test_report.h"

namespace mksetup {

namespace {

// #32770 is the window class that Windows gives to dialog boxes.
const char dialogClass[] = "#32770";

}  // namespace

// An "&" followed by another character is dropped and that character is kept, so "Save && E&xit"
// becomes "Save & Exit". An "&" at the very end stays.
std::string shownCaption(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

std::string Dialogs::windowsUp() {
  std::string out;
  for (const Window& w : windowsOf("0")) {
    std::string one = "\"" + w.caption + "\" (" + w.className + ")";
    if (w.className == dialogClass) {
      std::vector<std::string> a = wine_.ask({"statics", w.handle});
      std::string said;
      for (size_t i = 1; i < a.size(); ++i) said += (said.empty() ? "" : " / ") + oneLine(a[i]);
      if (!said.empty()) one += ": \"" + said + "\"";
    }
    out += (out.empty() ? "" : ", ") + one;
  }
  return out;
}

std::vector<Overflow> Dialogs::overflowing(const std::string& handle) {
  std::vector<std::string> a = wine_.ask({"fits", handle});
  std::vector<Overflow> out;
  // Fields come in groups of four after "ok"; an incomplete last group is dropped.
  for (size_t i = 1; a[0] == "ok" && i + 3 < a.size(); i += 4) out.push_back({a[i], a[i + 1], a[i + 2], a[i + 3]});
  return out;
}

std::vector<Window> Dialogs::windowsOf(const std::string& pid) {
  std::vector<std::string> a = wine_.ask({"windows", pid});
  std::vector<Window> out;
  // Fields come in triples of handle, class and caption; an incomplete triple is ignored.
  for (size_t i = 1; i + 2 < a.size(); i += 3) out.push_back({a[i], a[i + 1], a[i + 2]});
  return out;
}

bool Dialogs::hasControl(const std::string& handle, int id) {
  return wine_.ask({"text", handle, std::to_string(id)})[0] == "ok";
}

std::string Dialogs::text(const std::string& handle, int id) {
  std::vector<std::string> a = wine_.ask({"text", handle, std::to_string(id)});
  return a[0] == "ok" && a.size() > 1 ? a[1] : "";
}

void Dialogs::press(const std::string& handle, int id) { wine_.ask({"press", handle, std::to_string(id)}); }

std::string Dialogs::exitCode(const std::string& pid) {
  std::vector<std::string> a = wine_.ask({"exitcode", pid, "0"});
  if (a[0] == "ok" && a.size() > 1) return a[1];
  // An answer of "unknown" becomes "?". Any other answer that is not "ok" gives "", which callers
  // take as still running.
  return a.size() > 1 && a[1] == "unknown" ? "?" : "";
}

std::string Dialogs::waitExit(const std::string& pid, int milliseconds) {
  int64_t end = nowMilliseconds() + milliseconds;
  for (;;) {
    std::string code = exitCode(pid);
    if (!code.empty() || nowMilliseconds() >= end) return code;
    pause(100);
  }
}

Sighting Dialogs::await(const std::string& pid, const char* caption, int marker,
                        const std::function<bool(const std::vector<Window>&)>& progressed, const char* other) {
  int64_t end = nowMilliseconds() + timeout_;
  for (;;) {
    Sighting s;
    std::vector<Window> windows = windowsOf(pid);
    // Within each window the wanted dialog is tested first, then a message box, then the other
    // mode's dialog. The first window that matches any of them ends the wait.
    for (const Window& w : windows) {
      if (w.className != dialogClass) continue;
      if (w.caption == caption && hasControl(w.handle, marker)) {
        s.what = Seen::dialog;
        s.handle = w.handle;
        return s;
      }
      if (hasControl(w.handle, controlBoxText) && !hasControl(w.handle, controlText)) {
        s.what = Seen::box;
        s.handle = w.handle;
        s.caption = w.caption;
        s.text = text(w.handle, controlBoxText);
        return s;
      }
      if (other != nullptr && w.caption == other && hasControl(w.handle, controlText)) {
        s.what = Seen::other;
        s.handle = w.handle;
        s.caption = w.caption;
        s.text = text(w.handle, controlText);
        return s;
      }
    }
    s.exitCode = exitCode(pid);
    if (!s.exitCode.empty()) {
      s.what = Seen::ended;
      return s;
    }
    // Progress moves the deadline a full time-out ahead, so slow work that keeps moving never
    // times out.
    if (progressed && progressed(windows)) end = nowMilliseconds() + timeout_;
    // s still holds its default what, Seen::timeout.
    if (nowMilliseconds() >= end) return s;
    pause(100);
  }
}

}  // namespace mksetup
