#include "tools/mksetup/builder/build_output.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace mksetup {

namespace {

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The noted paths. A slot's path is complete before its kind says it is in use,
// and the handler reads only slots in use.
const int slotCount = 64;
const size_t pathRoom = 4096;
enum SlotKind { slotFree = 0, slotFile = 1, slotFolder = 2 };
char slotPaths[slotCount][pathRoom];
volatile sig_atomic_t slotKinds[slotCount];

const int handledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

// Newest first, so that a folder's files go before the folder.
void removeNoted() {
  for (int i = slotCount - 1; i >= 0; --i) {
    sig_atomic_t kind = slotKinds[i];
    if (kind == slotFile) unlink(slotPaths[i]);
    else if (kind == slotFolder) rmdir(slotPaths[i]);
  }
}

void onSignal(int signalNumber) {
  removeNoted();
  if (signalNumber == SIGXFSZ) {
    static const char message[] =
        "mksetup: the file size limit (ulimit -f) was reached while writing; nothing was written\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(1);
  }
  // End the way the signal would have ended the process: the shell sees it.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

bool samePath(const std::string& a, const std::string& b) {
  if (sameFile(a, b)) return true;
  namespace fs = std::filesystem;
  std::error_code e1, e2, e3, e4;
  const fs::path na = fs::weakly_canonical(fs::absolute(a, e1), e2);
  const fs::path nb = fs::weakly_canonical(fs::absolute(b, e3), e4);
  return !e1 && !e2 && !e3 && !e4 && na == nb;
}

std::string checkOutputPath(const std::string& out, const std::vector<BuildInput>& inputs,
                            const std::string& role) {
  struct stat st;
  if (out.empty()) return role + " is an empty name; give a file name";
  if (stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return role + " " + out + " is a folder; give a file name";
  // Named here rather than by the first scratch file that cannot be made in it.
  const size_t slash = out.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
  if (stat(folder.c_str(), &st) != 0)
    return "the folder " + folder + " of " + role + " " + out + " cannot be used: " + strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "the folder " + folder + " of " + role + " " + out + " is no folder";
  const std::string part = out + ".part";
  for (const BuildInput& input : inputs) {
    if (sameFile(out, input.path))
      return role + " " + out + " is " + input.what + " (" + input.path +
             "); the build would overwrite it, so give another name";
    if (sameFile(part, input.path))
      return "the build writes " + part + " on its way to " + out + ", and that is " + input.what +
             " (" + input.path + "); give another output name";
  }
  return "";
}

int notePartial(const std::string& path, bool folder) {
  if (path.empty() || path.size() >= pathRoom) return -1;
  for (int i = 0; i < slotCount; ++i) {
    if (slotKinds[i] != slotFree) continue;
    memcpy(slotPaths[i], path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slotKinds[i] = folder ? slotFolder : slotFile;
    return i;
  }
  return -1;
}

std::string makePartialFolder(const std::string& pattern, int* token) {
  sigset_t handled, previous;
  sigemptyset(&handled);
  for (int signalNumber : handledSignals) sigaddset(&handled, signalNumber);
  sigprocmask(SIG_BLOCK, &handled, &previous);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  std::string path;
  if (mkdtemp(name.data())) {
    path = name.data();
    *token = notePartial(path, true);
  }
  int error = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return path;
}

void forgetPartial(int token) {
  if (token >= 0 && token < slotCount) slotKinds[token] = slotFree;
}

void removePartialsOnSignals() {
  for (int signalNumber : handledSignals) {
    struct sigaction action;
    // A signal the process was started to ignore (as a background job ignores
    // SIGINT) stays ignored.
    if (sigaction(signalNumber, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigfillset(&action.sa_mask);  // one handler at a time
    sigaction(signalNumber, &action, nullptr);
  }
}

void resetPartials() {
  for (int signalNumber : handledSignals) signal(signalNumber, SIG_DFL);
  for (int i = 0; i < slotCount; ++i) slotKinds[i] = slotFree;
}

}  // namespace mksetup
