/*
 * Runs the child processes of a test and turns SIGINT, SIGTERM and SIGHUP into a flag that the
 * waits poll. watchSignals installs the handler; pause, waitChild and runCommand call
 * checkInterrupted, so a signal becomes an Interrupted exception at a point where cleanup can
 * still run. startChild forks a child into its own process group, with chosen standard
 * descriptors, working folder and environment. waitChild polls that child with WNOHANG, and
 * stopChild escalates from a given signal to SIGKILL. runCommand ties them together and stops the
 * child when the wait times out or is interrupted.
 */
#include "tools/mksetup/test/test_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace mksetup {

namespace {

// Stays 0 until a watched signal arrives. It is written from the handler, hence volatile
// sig_atomic_t.
volatile sig_atomic_t caughtSignal = 0;

void onSignal(int signalNumber) {
  // Only the first signal is kept, so Interrupted names the signal that came first even when more
  // follow.
  if (caughtSignal == 0) caughtSignal = signalNumber;
}

const int watchedSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void watchSignals() {
  for (int signalNumber : watchedSignals) {
    struct sigaction action;
    // A signal the process was started to ignore stays ignored.
    if (sigaction(signalNumber, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    // The struct still holds what the query returned; it is cleared so no old flags or handler
    // carry over.
    memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
  // Ignored for the whole process; the child sets it back to the default before exec.
  signal(SIGPIPE, SIG_IGN);
}

void checkInterrupted() {
  if (caughtSignal != 0) throw Interrupted{caughtSignal};
}

int64_t nowMilliseconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  // For example, tv_sec 3 and tv_nsec 250000000 give 3250.
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void pause(int milliseconds) {
  int64_t end = nowMilliseconds() + milliseconds;
  for (;;) {
    checkInterrupted();
    int64_t left = end - nowMilliseconds();
    if (left <= 0) return;
    // Sleeps at most 50 ms per round, so a signal is noticed within that. With 120 ms left it
    // sleeps 50, 50, then 20.
    struct timespec step = {0, long(left < 50 ? left : 50) * 1000000L};
    nanosleep(&step, nullptr);
  }
}

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> out;
  // An entry whose name appears in changes is dropped even when the new value is empty; that is
  // how an empty value removes a name. An entry without '=' is taken whole as its name.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& c : changes) replaced = replaced || c.first == name;
    if (!replaced) out.push_back(entry);
  }
  // Set entries go at the end, in the order of changes.
  for (const auto& c : changes)
    if (!c.second.empty()) out.push_back(c.first + "=" + c.second);
  return out;
}

pid_t startChild(const ChildPlan& plan) {
  // The pointer arrays are built before fork, so the child only reads memory that is already
  // there.
  std::vector<char*> argv, envp;
  for (const std::string& a : plan.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : plan.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Opened with O_CLOEXEC, so only the dup2 copies (which do not inherit that flag) outlive exec.
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  // Taken before fork, so the child can tell whether its parent died before prctl took effect.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    if (null >= 0) close(null);
    throw TestRunError("cannot start " + plan.argv[0] + ": " + strerror(errno));
  }
  if (pid == 0) {
    // Only calls that are safe after fork from here on.
    setpgid(0, 0);
    if (plan.dieWithUs) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // A parent that died before prctl would never send the death signal. A changed parent id
      // means it is gone, so the child quits.
      if (getppid() != parent) _exit(127);
    }
    // The ignored SIGPIPE and the blocked signals would be inherited across exec, so both are
    // reset here.
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int from[3] = {plan.input, plan.output, plan.errors};
    // A descriptor given as -1 becomes /dev/null.
    for (int fd = 0; fd < 3; ++fd) dup2(from[fd] >= 0 ? from[fd] : null, fd);
    // Clearing FD_CLOEXEC lets this one descriptor survive exec under its own number.
    if (plan.keep >= 0) fcntl(plan.keep, F_SETFD, 0);
    if (!plan.folder.empty() && chdir(plan.folder.c_str()) != 0) _exit(127);
    environ = envp.data();
    execvp(argv[0], argv.data());
    // Reached only when exec fails; 127 is the shell's code for a command that could not be run.
    _exit(127);
  }
  if (null >= 0) close(null);
  return pid;
}

int waitChild(pid_t pid, int milliseconds, bool interruptible) {
  int64_t end = nowMilliseconds() + milliseconds;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    // A failing waitpid (the child is no longer ours to wait for) is reported as status 0, not as
    // a timeout.
    if (done < 0) return 0;  // not ours any more: reaped already
    // With a negative limit this never fires, so the wait ends only on exit or signal.
    if (milliseconds >= 0 && nowMilliseconds() >= end) return -1;
    if (interruptible) checkInterrupted();
    struct timespec step = {0, 20 * 1000000L};
    nanosleep(&step, nullptr);
  }
}

void stopChild(pid_t pid, int signalNumber, int milliseconds) {
  if (pid <= 0) return;
  int status = 0;
  // Nonzero means the child was already reaped, or waitpid failed; in both cases there is nothing
  // to stop.
  if (waitpid(pid, &status, WNOHANG) != 0) return;
  kill(pid, signalNumber);
  int64_t end = nowMilliseconds() + milliseconds;
  while (nowMilliseconds() < end) {
    if (waitpid(pid, &status, WNOHANG) != 0) return;
    struct timespec step = {0, 20 * 1000000L};
    nanosleep(&step, nullptr);
  }
  kill(pid, SIGKILL);
  // A blocking wait reaps the killed child so that no zombie stays behind.
  waitpid(pid, &status, 0);
}

int runCommand(const ChildPlan& plan, int milliseconds, bool interruptible) {
  pid_t pid = startChild(plan);
  int status;
  try {
    status = waitChild(pid, milliseconds, interruptible);
  } catch (const Interrupted&) {
    // The child is stopped first, then the exception goes on up to the caller.
    stopChild(pid, SIGTERM, 2000);
    throw;
  }
  if (status == -1) {
    stopChild(pid, SIGTERM, 2000);
    return -1;
  }
  // Death by a signal also gives -1, the same as a timeout.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool onPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::string list = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = list.find(':', start);
    std::string folder = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty PATH entry stands for the current folder: "/bin::/usr/bin" tries "." second.
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + program;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return true;
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

}  // namespace mksetup
