// The Linux processes of `mksetup test` (the display server, Wine, the screenshot
// tool) and the signals that end a run early. Every child runs in a process group
// of its own, so that a Ctrl-C at the terminal reaches only mksetup, which then
// stops its children in order; each wait checks for such a signal.
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace mksetup {

// Thrown from any wait once SIGINT, SIGTERM or SIGHUP has come: the run stops,
// cleans up, and then ends by that signal.
struct Interrupted {
  int signalNumber;
};

// The run could not be carried on (a tool failed, the driver stopped answering).
class TestRunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Notes SIGINT, SIGTERM and SIGHUP instead of dying at once, and ignores SIGPIPE
// (a child that dies is noticed by the write that fails).
void watchSignals();
// Throws Interrupted when one of those signals has come.
void checkInterrupted();
// Sleeps, checking for signals every 50 ms.
void pause(int milliseconds);
// Milliseconds of a monotonic clock.
int64_t nowMilliseconds();

// The current environment with these NAME=VALUE entries set (an empty value
// removes the name).
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& changes);

struct ChildPlan {
  std::vector<std::string> argv;  // argv[0] is looked up on the PATH
  std::vector<std::string> environment;
  std::string folder;             // working folder; empty: ours
  int input = -1, output = -1, errors = -1;  // descriptors for 0, 1 and 2; -1: /dev/null
  int keep = -1;                  // one more descriptor passed on under its own number
  bool dieWithUs = false;         // SIGKILL when mksetup itself dies
};

// Starts a child; throws TestRunError when it cannot be started.
pid_t startChild(const ChildPlan& plan);
// Waits up to milliseconds (negative: without limit) for the child; returns its
// status as waitpid gives it, or -1 when it is still running. Interruptible: a
// signal that has come ends the wait with Interrupted (the cleanup's own waits are
// not).
int waitChild(pid_t pid, int milliseconds, bool interruptible = true);
// Sends signal, waits up to milliseconds, then kills it. Safe on a child already
// reaped (pid 0 is ignored).
void stopChild(pid_t pid, int signalNumber, int milliseconds);

// Runs a command to its end, killing it after milliseconds. Returns its exit
// status, or -1 when it had to be killed. (Output goes where the plan says: a
// command such as wineboot leaves a server behind that would hold a pipe open.)
int runCommand(const ChildPlan& plan, int milliseconds, bool interruptible = true);

// True when a program of this name is on the PATH.
bool onPath(const std::string& program);

}  // namespace mksetup
