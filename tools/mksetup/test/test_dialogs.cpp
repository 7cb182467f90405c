#include "tools/mksetup/test/test_dialogs.h"

#include "tools/mksetup/test/test_process.h"

namespace mksetup {

namespace {

const char dialogClass[] = "#32770";

}  // namespace

std::vector<Window> Dialogs::windowsOf(const std::string& pid) {
  std::vector<std::string> a = wine_.ask({"windows", pid});
  std::vector<Window> out;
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
                        const std::function<bool(const std::vector<Window>&)>& progressed) {
  int64_t end = nowMilliseconds() + timeout_;
  for (;;) {
    Sighting s;
    std::vector<Window> windows = windowsOf(pid);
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
    }
    s.exitCode = exitCode(pid);
    if (!s.exitCode.empty()) {
      s.what = Seen::ended;
      return s;
    }
    if (progressed && progressed(windows)) end = nowMilliseconds() + timeout_;
    if (nowMilliseconds() >= end) return s;
    pause(100);
  }
}

}  // namespace mksetup
