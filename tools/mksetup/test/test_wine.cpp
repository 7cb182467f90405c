/*
 * Sets up and tears down a private Wine environment for one test run. start() makes a temporary
 * folder, then starts Xvfb and reads back its display number, runs wineboot to make the prefix and
 * strips its host drives, and starts the driver under wine with one pipe for requests and one for
 * answers. Every child gets the same prefix, home, temp folder and display from
 * childEnvironment(), so the display must be known before the prefix and the driver start. ask()
 * is the only channel to the driver. stop() closes the pipes, kills the prefix's processes through
 * wineserver, then the driver and Xvfb, and removes the folder unless it is kept.
 */
#include "tools/mksetup/test/test_wine.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/mksetup/test/driver/protocol.h"
#include "tools/mksetup/test/test_process.h"

namespace mksetup {

// The apt command line quoted in every message about missing tools or a prefix that Wine cannot
// make.
const char installLine[] =
    "dpkg --add-architecture i386 && apt-get update && "
    "apt-get install -y wine wine32:i386 wine64 fonts-wine xvfb imagemagick";

// The Windows name of prefix/drive_c/setup-test, which makePrefix() creates and stage() copies
// into.
const char WineSession::workFolder[] = "C:\\setup-test";

namespace {

// How long ask() waits for an answer line, counted from the end of writing the request; data that
// arrives does not extend it.
const int answerMilliseconds = 30000;

bool exists(const std::string& path) {
  struct stat st;
  // lstat, so a symbolic link counts as existing even when its target does not.
  return lstat(path.c_str(), &st) == 0;
}

// Gives up to count of the file's last non-empty lines, joined by newlines, for error messages; a
// missing file gives "". With 5 lines and count 3, the loop starts at index 2.
std::string lastLines(const std::string& path, size_t count) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  std::string out;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    out += (out.empty() ? "" : "\n") + lines[i];
  return out;
}

// Removes a tree without following its symbolic links (Wine links the prefix's
// user folders to the home folder).
void removeTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // Adds the owner's read, write and search bits first, so that a folder without them can still
    // be listed and emptied.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) chmod(path.c_str(), st.st_mode | S_IRWXU);
    if (DIR* dir = opendir(path.c_str())) {
      while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") removeTree(path + "/" + name);
      }
      closedir(dir);
    }
    // Each entry has been removed above, so the folder can go; failures here are not reported.
    rmdir(path.c_str());
  } else {
    // A symbolic link is removed as a link, and its target is left alone.
    unlink(path.c_str());
  }
}

void makeFolder(const std::string& path) {
  // A folder that already exists is accepted.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw TestRunError("cannot make " + path + ": " + strerror(errno));
}

int openLog(const std::string& path) {
  // O_TRUNC empties a log left by an earlier start, and O_CLOEXEC keeps the descriptor from being
  // inherited by programs started later through exec.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw TestRunError("cannot write " + path + ": " + strerror(errno));
  return fd;
}

void copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  if (!in || !out.flush()) throw TestRunError("cannot copy " + from + " to " + to);
}

std::string lowerAscii(std::string text) {
  // Only the ASCII letters A to Z change; every other byte stays as it is.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

}  // namespace

std::string removeHostDrives(const std::string& dosdevices) {
  DIR* dir = opendir(dosdevices.c_str());
  if (!dir) return "cannot read " + dosdevices + ": " + strerror(errno);
  std::string failed;
  while (struct dirent* e = readdir(dir)) {
    // Lowercased, so that "Z:" and "z:" are treated alike.
    const std::string name = lowerAscii(e->d_name);
    // "z:" is the drive, "z::" the device under it.
    bool drive = (name.size() == 2 || (name.size() == 3 && name[2] == ':')) && name[0] >= 'a' && name[0] <= 'z' &&
                 name[1] == ':';
    // C: is kept because it maps to drive_c, which holds everything staged; names of another
    // shape, such as com1, are skipped too.
    if (!drive || name[0] == 'c') continue;
    // A failure does not stop the loop: every drive that cannot be removed is added to one
    // message.
    if (unlink((dosdevices + "/" + e->d_name).c_str()) != 0)
      failed += (failed.empty() ? "cannot remove " : ", ") + dosdevices + "/" + e->d_name + ": " + strerror(errno);
  }
  closedir(dir);
  return failed;
}

std::string missingTools(bool pictures) {
  std::vector<std::string> needed = {"wine", "wineboot", "wineserver", "Xvfb"};
  // import is needed only when pictures are taken. With wine and Xvfb missing, the message ends
  // "not found: wine, Xvfb".
  if (pictures) needed.push_back("import");
  std::string missing;
  for (const std::string& tool : needed)
    if (!onPath(tool)) missing += (missing.empty() ? "" : ", ") + tool;
  if (missing.empty()) return "";
  return "test runs the installer under Wine on a virtual display: it needs wine, wineboot, wineserver and "
         "Xvfb, and import (ImageMagick) for pictures; not found: " + missing +
         ". On Debian or Ubuntu, as root:\n  " + installLine;
}

WineSession::WineSession(const WineOptions& options) : options_(options) {}

WineSession::~WineSession() { stop(); }

std::vector<std::string> WineSession::childEnvironment() const {
  // HOME and TMPDIR point into the session folder, so Wine's files stay there. DISPLAY stays empty
  // until startDisplay() has read the display number.
  return environmentWith({
      {"WINEPREFIX", prefix_},
      {"WINEARCH", options_.win64 ? "win64" : "win32"},
      {"WINEDEBUG", "-all"},
      // No menu entries on this machine, no offer to install Mono or Gecko.
      {"WINEDLLOVERRIDES", "winemenubuilder.exe=d;mscoree=;mshtml="},
      {"HOME", folder_ + "/home"},
      {"TMPDIR", folder_ + "/tmp"},
      {"XDG_CONFIG_HOME", ""},
      {"XDG_DATA_HOME", ""},
      {"XDG_CACHE_HOME", ""},
      {"DISPLAY", display_ >= 0 ? ":" + std::to_string(display_) : ""},
  });
}

void WineSession::start() {
  const char* tmp = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp needs a writable array ending in XXXXXX,
  // hence the copy into a vector.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mksetup-test.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw TestRunError("cannot make a folder like " + pattern + ": " + strerror(errno));
  folder_ = name.data();
  prefix_ = folder_ + "/prefix";
  makeFolder(folder_ + "/home");
  makeFolder(folder_ + "/tmp");
  // The order matters: the prefix and the driver need the display set in the environment, and the
  // driver needs the prefix.
  startDisplay();
  makePrefix();
  startDriver();
}

void WineSession::startDisplay() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw TestRunError(std::string("pipe: ") + strerror(errno));
  int log = openLog(folder_ + "/display.log");
  ChildPlan plan;
  // The server picks a free display itself and names it once it accepts clients.
  plan.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
  plan.environment = childEnvironment();
  plan.errors = log;
  // The write end stays open in Xvfb so that it can write the display number; it is closed here
  // once the server has started.
  plan.keep = fds[1];
  plan.dieWithUs = true;
  try {
    xvfb_ = startChild(plan);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    close(log);
    throw;
  }
  // With the parent's copy of the write end closed, read() returns 0 if Xvfb exits without writing
  // a line.
  close(fds[1]);
  close(log);
  std::string text;
  int64_t end = nowMilliseconds() + 30000;
  // Waits up to 30 seconds for a whole line, polling 100 ms at a time so that checkInterrupted()
  // can end the wait.
  while (text.find('\n') == std::string::npos && nowMilliseconds() < end) {
    checkInterrupted();
    struct pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  close(fds[0]);
  if (text.find('\n') == std::string::npos)
    throw TestRunError("Xvfb did not start: " + lastLines(folder_ + "/display.log", 3));
  // atoi reads the digits before the newline: "1\n" gives display 1, and the children then see
  // DISPLAY=":1".
  display_ = atoi(text.c_str());
}

void WineSession::makePrefix() {
  int log = openLog(folder_ + "/wineboot.log");
  ChildPlan plan;
  plan.argv = {"wineboot", "-i"};
  plan.environment = childEnvironment();
  plan.output = log;
  plan.errors = log;
  // Set before wineboot runs, so that stop() kills the prefix's processes even if wineboot times
  // out or throws.
  wineStarted_ = true;
  int status;
  try {
    // Three times the step time-out, in milliseconds: 60 seconds gives 180000 ms. A status of -1
    // is reported below as a time-out.
    status = runCommand(plan, options_.timeoutSeconds * 3000);
  } catch (...) {
    close(log);
    throw;
  }
  close(log);
  const char* bits = options_.win64 ? "64" : "32";
  // The system32 folder shows that wineboot actually built the prefix, whatever its exit status.
  if (status != 0 || !exists(prefix_ + "/drive_c/windows/system32"))
    throw TestSetupError(std::string("Wine could not make a ") + bits + "-bit prefix" +
                         (status == -1 ? " in time" : "") + ": " + lastLines(folder_ + "/wineboot.log", 3) +
                         "\nOn Debian or Ubuntu, Wine for " + bits + "-bit programs comes with, as root:\n  " +
                         installLine);
  // Only a 64-bit prefix has syswow64, so its presence must match the bitness asked for.
  if (options_.win64 != exists(prefix_ + "/drive_c/windows/syswow64"))
    throw TestSetupError(std::string("Wine made no ") + bits + "-bit prefix" +
                         (options_.win64 ? " (is wine64 installed?)" : "") + "; on Debian or Ubuntu, as root:\n  " +
                         installLine);
  // Wine is no sandbox, but the installer under test need not find this machine's
  // files at Z:\ either: what a run needs is copied into drive C (stage()).
  std::string kept = removeHostDrives(prefix_ + "/dosdevices");
  if (!kept.empty()) throw TestRunError(kept);
  // The working folder that stage() copies into and that the driver runs in.
  makeFolder(prefix_ + "/drive_c/setup-test");
}

void WineSession::startDriver() {
  // The driver is staged into drive C and started by its host path.
  std::string copy = hostPath(stage(options_.driver));
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw TestRunError(std::string("pipe: ") + strerror(errno));
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw TestRunError(std::string("pipe: ") + strerror(errno));
  }
  int log = openLog(folder_ + "/driver.log");
  ChildPlan plan;
  plan.argv = {"wine", copy};
  plan.environment = childEnvironment();
  plan.folder = prefix_ + "/drive_c/setup-test";
  plan.input = in[0];
  plan.output = out[1];
  plan.errors = log;
  plan.dieWithUs = true;
  // The parent's pipe ends are stored before the child starts, so stop() closes them if startChild
  // throws; the catch below closes only the child's ends and the log.
  toDriver_ = in[1];
  fromDriver_ = out[0];
  try {
    driver_ = startChild(plan);
  } catch (...) {
    close(in[0]);
    close(out[1]);
    close(log);
    throw;
  }
  close(in[0]);
  close(out[1]);
  close(log);
  // The first request checks that the driver reports "1" for WOW64 in a 64-bit prefix and "0" in a
  // 32-bit one, as a two-field answer.
  std::vector<std::string> wow64 = ask({"wow64"});
  if (wow64.size() != 2 || wow64[1] != (options_.win64 ? "1" : "0"))
    throw TestRunError("the driver does not run as a 32-bit program on " +
                       std::string(options_.win64 ? "64" : "32") + "-bit Windows");
  // No window manager runs on the display: Wine draws the captions and frames
  // itself, as Windows would, and the pictures show them.
  for (const char* value : {"Managed", "Decorated"})
    if (ask({"setreg", "HKCU\\Software\\Wine\\X11 Driver", value, "N"})[0] != "ok")
      throw TestRunError("cannot set Wine's X11 driver settings");
}

std::vector<std::string> WineSession::ask(const std::vector<std::string>& request) {
  std::string line = driverproto::joinLine(request);
  // Loops until the whole line is written, because write() may take only part of it; toDriver_ is
  // -1 after stop() and counts as a stopped driver.
  for (size_t at = 0; at < line.size();) {
    ssize_t n = toDriver_ < 0 ? -1 : write(toDriver_, line.data() + at, line.size() - at);
    if (n <= 0)
      throw TestRunError("the driver has stopped: " + lastLines(folder_ + "/driver.log", 3));
    at += size_t(n);
  }
  int64_t end = nowMilliseconds() + answerMilliseconds;
  for (;;) {
    // Answers are read from pending_ first, so bytes that arrived past an earlier answer are used
    // before reading more.
    size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string answer = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      // A trailing carriage return from the Windows side is dropped before the line is split.
      if (!answer.empty() && answer.back() == '\r') answer.pop_back();
      std::vector<std::string> fields = driverproto::splitLine(answer);
      // Only "ok" and "no" are answers; any other first field throws with the whole line.
      if (fields[0] != "ok" && fields[0] != "no") throw TestRunError("the driver answered: " + answer);
      return fields;
    }
    checkInterrupted();
    if (nowMilliseconds() >= end) throw TestRunError("the driver did not answer '" + request[0] + "' in time");
    struct pollfd p = {fromDriver_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[8192];
    ssize_t n = read(fromDriver_, buffer, sizeof buffer);
    if (n <= 0) throw TestRunError("the driver has stopped: " + lastLines(folder_ + "/driver.log", 3));
    pending_.append(buffer, size_t(n));
  }
}

std::string WineSession::stage(const std::string& path) {
  // The name after the last '/', or the whole path when there is none, since npos + 1 is 0; a
  // staged file of the same name is overwritten.
  std::string name = path.substr(path.find_last_of('/') + 1);
  copyFile(path, prefix_ + "/drive_c/setup-test/" + name);
  return std::string(workFolder) + "\\" + name;
}

std::string WineSession::hostPath(const std::string& windowsPath) const {
  // Anything without a drive letter and colon gives "", as does a drive whose link realpath cannot
  // resolve.
  if (windowsPath.size() < 2 || windowsPath[1] != ':') return "";
  std::string drive = prefix_ + "/dosdevices/" + lowerAscii(windowsPath.substr(0, 1)) + ":";
  char* real = realpath(drive.c_str(), nullptr);
  if (!real) return "";
  std::string path = real;
  free(real);
  // A drive that resolves to "/" is cleared, so that joining parts does not give "//".
  if (path == "/") path.clear();
  std::stringstream parts(windowsPath.substr(2));
  for (std::string part; std::getline(parts, part, '\\');) {
    if (part.empty()) continue;
    std::string name = part;
    // A part missing as written is looked up without regard to case in its parent; the last match
    // wins, and with none it is kept as written. "C:\Setup-Test\a.exe" gives
    // prefix/drive_c/setup-test/a.exe.
    if (!exists(path + "/" + part)) {
      if (DIR* dir = opendir(path.empty() ? "/" : path.c_str())) {
        while (struct dirent* e = readdir(dir))
          if (lowerAscii(e->d_name) == lowerAscii(part)) name = e->d_name;
        closedir(dir);
      }
    }
    path += "/" + name;
  }
  return path.empty() ? "/" : path;
}

bool WineSession::screenshot(const std::string& path) {
  if (display_ < 0) return false;
  ChildPlan plan;
  plan.argv = {"import", "-display", ":" + std::to_string(display_), "-window", "root", path};
  plan.environment = childEnvironment();
  // The old picture is removed first, so exists() below proves this run wrote it.
  unlink(path.c_str());
  return runCommand(plan, 30000) == 0 && exists(path);
}

void WineSession::stop() {
  // Runs once; an empty folder_ means start() made nothing, so there is nothing to stop or remove.
  if (stopped_ || folder_.empty()) return;
  stopped_ = true;
  if (toDriver_ >= 0) close(toDriver_);
  if (fromDriver_ >= 0) close(fromDriver_);
  toDriver_ = fromDriver_ = -1;
  if (wineStarted_) {
    // Every process of this prefix, and its server: of this prefix only.
    ChildPlan plan;
    plan.environment = childEnvironment();
    try {
      // -k kills every process of this prefix, and -w then waits for its server to exit.
      plan.argv = {"wineserver", "-k"};
      runCommand(plan, 20000, false);
      plan.argv = {"wineserver", "-w"};
      runCommand(plan, 20000, false);
    } catch (const TestRunError&) {
      // Could not even start it: what is left dies with the driver below.
    }
  }
  // The driver is killed outright and Xvfb asked to end.
  stopChild(driver_, SIGKILL, 5000);
  stopChild(xvfb_, SIGTERM, 5000);
  // Removed last, after every process has been stopped.
  if (!keep_) removeTree(folder_);
}

}  // namespace mksetup
