// Small helpers of the installer subcommands: finding the setup program and the
// test driver, the progress bar, and the argument parsing they share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mksetup {

// Where the setup program is looked for, in order, when --stub is not given: next
// to an installed mksetup (PREFIX/share/setupkit/setupstub.exe for PREFIX/bin/mksetup)
// and in the build tree that this mksetup was configured with.
std::vector<std::string> stubCandidates();
// The first candidate that exists, or an empty string.
std::string findStub();

// The same for setupdriver.exe, the Windows half of `mksetup test`, which is
// installed beside the setup program.
std::vector<std::string> driverCandidates();
std::string findDriver();

// A one-line progress bar on standard error, drawn only when that is a terminal.
class ProgressBar {
 public:
  ProgressBar();
  ~ProgressBar();
  void update(uint64_t done, uint64_t total, const std::string& label);
  void finish();
  bool active() const { return terminal_; }

 private:
  bool terminal_;
  int lastPermille_ = -1;
  std::string lastLabel_;
  bool drawn_ = false;
};

// Arguments after the subcommand name: options with a value (-o X), flags, and the
// rest. Returns false with a message for an unknown option or a missing value.
struct Arguments {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // name, value
  std::vector<std::string> flags;
  bool has(const std::string& flag) const;
  std::string value(const std::string& name) const;  // last given, or empty
};
bool parseArguments(int argc, char** argv, const std::vector<std::string>& valueOptions,
                    const std::vector<std::string>& flagOptions, Arguments& out, std::string& error);

std::string humanBytes(uint64_t bytes);

}  // namespace mksetup
