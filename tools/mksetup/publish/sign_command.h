// The publisher's signing command, run on a file that mksetup made: the text of
// --sign-command split into words as a shell splits them (blanks; '...' and "..."
// quote; a backslash outside '...' takes the next character as it is), "{in}" and
// "{out}" inside any word replaced by the two paths, and the words run as one
// program with its arguments. No shell reads the paths, so no file name can
// become a command; a publisher who wants a shell writes one:
//
//   --sign-command 'sh -c "osslsigncode sign ... -in \"$1\" -out \"$2\"" sh {in} {out}'
#pragma once

#include <string>
#include <vector>

namespace mksetup {

// The words of command, or an empty list with *error set (an unclosed quote, no
// words, no {in} or no {out}).
std::vector<std::string> signCommandWords(const std::string& command, const std::string& in,
                                          const std::string& out, std::string* error);

// Runs the words (the first found on PATH) with standard output sent to standard
// error, so that a tool's chatter does not mix with mksetup's own output. Returns an
// empty string when it ran and exited 0, else what happened.
std::string runSignCommand(const std::vector<std::string>& words);

}  // namespace mksetup
