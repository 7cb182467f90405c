/*
 * Each poll enumerates the visible top-level windows into a fresh list, stamps it with
 * milliseconds since restart(), optionally traces what appeared or vanished against the previous
 * list, then swaps it in as seen_. find() and findStarting() search only that latest list, so
 * after restart() they return null until the next poll. Their pointers point into seen_ and go
 * stale at the next poll or restart.
 */
#include "screen_watch.h"

#include <cstdio>

namespace bench {

namespace {

// EnumWindows callback: param is the vector being filled, and returning TRUE keeps the enumeration
// going.
BOOL CALLBACK collect(HWND window, LPARAM param) {
  if (!IsWindowVisible(window)) return TRUE;
  Seen s;
  s.window = window;
  s.process = 0;
  GetWindowThreadProcessId(window, &s.process);
  char text[256] = "";
  // GetWindowTextA reads another process's texts without a message: a program that is
  // busy or stalled does not hold the poll up.
  GetWindowTextA(window, text, sizeof text);
  s.caption = text;
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  s.className = name;
  // Id 1 is IDOK. A disabled button gets " (disabled)" appended, so an exact match on its text
  // such as "&Install" fails until it is enabled.
  HWND button = GetDlgItem(window, 1);
  if (button != nullptr && IsWindowVisible(button)) {
    // text still holds the caption, so it is cleared first and the caption cannot carry over to
    // the button.
    text[0] = '\0';
    GetWindowTextA(button, text, sizeof text);
    s.button = text;
    if (!IsWindowEnabled(button)) s.button += " (disabled)";
  }
  ((std::vector<Seen>*)param)->push_back(s);
  return TRUE;
}

// Process and class are ignored here. A changed caption or button text shows in the trace as one
// window gone and another come.
bool same(const Seen& a, const Seen& b) {
  return a.window == b.window && a.caption == b.caption && a.button == b.button;
}

bool contains(const std::vector<Seen>& list, const Seen& s) {
  for (const Seen& x : list)
    if (same(x, s)) return true;
  return false;
}

}  // namespace

Watch::Watch(const char* label, bool trace) : label_(label), trace_(trace) {
  QueryPerformanceFrequency(&frequency_);
  restart();
}

void Watch::restart() {
  QueryPerformanceCounter(&origin_);
  seen_.clear();
}

double Watch::now() const {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  // With a frequency of 10,000,000 ticks, 4,123,000 ticks since the origin give 412.3 ms.
  return (double)(t.QuadPart - origin_.QuadPart) * 1000.0 / (double)frequency_.QuadPart;
}

double Watch::poll() {
  std::vector<Seen> next;
  EnumWindows(collect, (LPARAM)&next);
  double t = now();
  if (trace_) {
    for (const Seen& s : seen_)
      if (!contains(next, s))
        fprintf(stderr, "# %s %8.1f ms  - [%s] %s pid %lu %s\n", label_.c_str(), t,
                s.caption.c_str(), s.className.c_str(), s.process, s.button.c_str());
    for (const Seen& s : next)
      if (!contains(seen_, s))
        fprintf(stderr, "# %s %8.1f ms  + [%s] %s pid %lu %s\n", label_.c_str(), t,
                s.caption.c_str(), s.className.c_str(), s.process, s.button.c_str());
  }
  seen_.swap(next);
  return t;
}

void Watch::pause() { Sleep(5); }

const Seen* Watch::find(const char* caption, const char* className, DWORD process) const {
  for (const Seen& s : seen_) {
    if (process != 0 && s.process != process) continue;
    if (caption != nullptr && s.caption != caption) continue;
    if (className != nullptr && s.className != className) continue;
    return &s;
  }
  return nullptr;
}

const Seen* Watch::findStarting(const std::string& caption, const char* className,
                                DWORD process) const {
  for (const Seen& s : seen_) {
    if (process != 0 && s.process != process) continue;
    // Matches when caption is a prefix of the window's caption; an empty caption matches every
    // window.
    if (s.caption.compare(0, caption.size(), caption) != 0) continue;
    if (className != nullptr && s.className != className) continue;
    return &s;
  }
  return nullptr;
}

void Watch::note(const std::string& text) const {
  if (trace_) fprintf(stderr, "# %s %8.1f ms  %s\n", label_.c_str(), now(), text.c_str());
}

}  // namespace bench
