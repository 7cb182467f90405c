// Watches the screen of a Wine session the way a quick user would: a poll every few
// milliseconds of the visible top-level windows, their captions, classes, owners and
// the text of their first push button, with the time of every change.
//
//   clock ──► Watch::poll() ──► seen: [window, process, caption, class, button 1]
//                    │
//                    └──► trace (stderr): "+ 412.3 ms  Install #32770 ..." / "- ..."
//
// The times are QueryPerformanceCounter milliseconds since Watch::restart(), so the
// figures of one run share one origin: the moment just before the program started.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace bench {

// One visible top-level window as the last poll saw it.
struct Seen {
  HWND window;
  DWORD process;
  std::string caption;
  std::string className;
  std::string button;  // text of the child with id 1 (an installer's Next/Finish), or ""
};

class Watch {
 public:
  // trace: write every appearance and disappearance to stderr with its time.
  Watch(const char* label, bool trace);

  // Sets the origin of the times to now and forgets what was seen.
  void restart();

  // Milliseconds since restart().
  double now() const;

  // Takes a new look at the screen; returns the time of the look.
  double poll();

  // Sleeps for the poll interval (5 ms).
  static void pause();

  // The first visible top-level window of the last poll with this caption and class
  // (null: any) owned by the process (0: any), or null.
  const Seen* find(const char* caption, const char* className, DWORD process = 0) const;

  // The same, for a caption that begins with the given text (some installers append to
  // their caption from page to page).
  const Seen* findStarting(const std::string& caption, const char* className,
                           DWORD process = 0) const;

  // Writes a note with the current time to the trace.
  void note(const std::string& text) const;

  const std::vector<Seen>& seen() const { return seen_; }

 private:
  std::string label_;
  bool trace_;
  LARGE_INTEGER frequency_;
  LARGE_INTEGER origin_;
  std::vector<Seen> seen_;
};

}  // namespace bench
