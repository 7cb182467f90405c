/*
 * Finds setupstub.exe and setupdriver.exe, draws a progress bar on standard error, splits a
 * subcommand's arguments, and formats byte counts for messages. Each program is looked for in a
 * short, ordered list of paths, and the first regular file on it wins. The first path comes from
 * the running program's own location, read from /proc/self/exe; the second is a build-tree path
 * fixed when this file is compiled. ProgressBar redraws only when what it shows changes, and its
 * destructor wipes a line it has drawn.
 */
#include "tools/mksetup/support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#ifndef MKSETUP_BUILD_STUB
// Left empty, this path is not a candidate at all, since candidates() skips an empty build-tree
// path.
#define MKSETUP_BUILD_STUB ""
#endif
#ifndef MKSETUP_BUILD_DRIVER
#define MKSETUP_BUILD_DRIVER ""
#endif

namespace mksetup {

namespace {

std::string ownFolder() {
  char buffer[4096];
  // readlink does not end the text with a zero, so n gives the length. On failure, or for a path
  // with no slash, the folder is empty and only the build-tree candidate remains.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string path(buffer, size_t(n));
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool isFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Beside an installed mksetup, then where the build tree keeps it.
std::vector<std::string> candidates(const char* name, const char* inBuildTree) {
  std::vector<std::string> list;
  std::string own = ownFolder();
  // For /usr/bin/mksetup this gives /usr/bin/../share/setupkit/setupstub.exe.
  if (!own.empty()) list.push_back(own + "/../share/setupkit/" + name);
  if (*inBuildTree) list.push_back(inBuildTree);
  return list;
}

std::string firstFile(const std::vector<std::string>& list) {
  for (const std::string& candidate : list)
    if (isFile(candidate)) return candidate;
  return "";
}

}  // namespace

std::vector<std::string> stubCandidates() { return candidates("setupstub.exe", MKSETUP_BUILD_STUB); }
std::string findStub() { return firstFile(stubCandidates()); }

std::vector<std::string> driverCandidates() { return candidates("setupdriver.exe", MKSETUP_BUILD_DRIVER); }
std::string findDriver() { return firstFile(driverCandidates()); }

ProgressBar::ProgressBar() : terminal_(isatty(STDERR_FILENO) != 0) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(uint64_t done, uint64_t total, const std::string& label) {
  if (!terminal_) return;
  // A total of 0 counts as done. Example: 250 of 1000 gives 250 permille, 7 of 30 marks (250 * 30
  // / 1000), shown as 25%.
  int permille = total ? int(done * 1000 / total) : 1000;
  // Skipping a repeat keeps a fast loop from flooding the terminal with redraws that look the
  // same.
  if (permille == lastPermille_ && label == lastLabel_) return;
  lastPermille_ = permille;
  lastLabel_ = label;
  const int width = 30;
  int filled = permille * width / 1000;
  std::string bar(size_t(filled), '#');
  bar += std::string(size_t(width - filled), '.');
  // The carriage return brings the cursor back to the line's start, so each draw covers the last.
  // The label is padded or cut to 16 characters, which keeps the line's width fixed.
  fprintf(stderr, "\r  [%s] %3d%%  %-16.16s", bar.c_str(), permille / 10, label.c_str());
  fflush(stderr);
  drawn_ = true;
}

void ProgressBar::finish() {
  if (!drawn_) return;
  // A drawn line is 57 characters wide, so 60 spaces cover it before the cursor goes back.
  fprintf(stderr, "\r%*s\r", 60, "");
  fflush(stderr);
  drawn_ = false;
}

bool Arguments::has(const std::string& flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::string Arguments::value(const std::string& name) const {
  std::string v;
  // Each match overwrites the one before it, so the value given last wins.
  for (const auto& o : options)
    if (o.first == name) v = o.second;
  return v;
}

bool parseArguments(int argc, char** argv, const std::vector<std::string>& valueOptions,
                    const std::vector<std::string>& flagOptions, Arguments& out, std::string& error) {
  bool onlyPositional = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A lone "-", any word without a leading dash, and every word after "--" are positional.
    if (onlyPositional || a.size() < 2 || a[0] != '-') {
      out.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyPositional = true;
      continue;
    }
    std::string name = a, value;
    size_t eq = a.find('=');
    // Only long options take name=value. "-o=x" stays whole and is refused unless it is listed as
    // it stands.
    bool inlineValue = a.compare(0, 2, "--") == 0 && eq != std::string::npos;
    if (inlineValue) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    if (std::find(valueOptions.begin(), valueOptions.end(), name) != valueOptions.end()) {
      if (!inlineValue) {
        if (i + 1 >= argc) {
          error = "option " + name + " needs a value";
          return false;
        }
        value = argv[++i];
      }
      out.options.emplace_back(name, value);
    } else if (!inlineValue && std::find(flagOptions.begin(), flagOptions.end(), name) != flagOptions.end()) {
      out.flags.push_back(name);
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

std::string humanBytes(uint64_t bytes) {
  char text[32];
  // Example: 5000 gives "5000 bytes", 20480 gives "20.0 KiB", and from 10 MiB on the count is
  // shown in MiB.
  if (bytes < 10 * 1024) snprintf(text, sizeof text, "%llu bytes", (unsigned long long)bytes);
  else if (bytes < 10ull * 1024 * 1024) snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  else snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

}  // namespace mksetup
