// Runs an installer the way a user does and tells what happened, in words: for
// tables of damaged installers.
#pragma once

#include <string>

namespace e2e {

extern const char truncatedText[];

// Starts the installer at path, answers whatever it shows (OK to a message box,
// Finish through to the end without starting the program) and returns what was
// seen: "the truncated message", "another box", "installs and finishes", "installs
// but never finishes", "ends without a window", "Windows refuses to start the
// program", with ", then hangs" or ", exit code N" appended when it did not end
// with 0.
std::string runAsUser(const std::string& path);

// Installs with the installer at path, started in folder (empty: E2E_WORK): welcome,
// Finish, the finish dialog left without starting the program, the process ended
// with 0. Returns an empty string, or the step that did not come.
std::string installThrough(const std::string& path, const std::string& folder = "");

}  // namespace e2e
