// The subcommands of mksetup. Each lives in its own file and returns the process
// exit status: 0 ok, 1 bad input or a damaged file, 2 usage.
#pragma once

enum ExitStatus { exitOk = 0, exitBadInput = 1, exitUsage = 2 };

// --help prints each synopsis and, under it, the summary's lines; the manual page
// (tools/mksetup/mksetup.1) gives the same synopses, and a test holds them equal.
struct Command {
  const char* name;
  const char* synopsis;
  const char* summary;  // lines ended by '\n'
  int (*run)(int argc, char** argv);  // argv[0] is the subcommand's name
};

// The table of subcommands, ended by an entry with a null name.
extern const Command commands[];

// Prints "mksetup: " and the message to standard error; returns status.
int report(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));
