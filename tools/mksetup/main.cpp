// mksetup: builds self-extracting installers and lists, verifies and extracts them.
// This file only parses the first argument and hands over to a subcommand.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/mksetup/commands.h"

#ifndef SETUP_VERSION
// Used when the build does not define a version; both `--version` and the winget generator string
// print it.
#define SETUP_VERSION "0.0.0"
#endif

// Writes "mksetup: ", the formatted message and a newline to stderr, and returns status unchanged
// so that a caller can report and exit in one `return report(...)`.
int report(int status, const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("mksetup: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  return status;
}

namespace {

void usage(FILE* out) {
  fputs("usage: mksetup COMMAND [ARGS]\n\ncommands:\n", out);
  for (const Command* c = commands; c->name; ++c) {
    fprintf(out, "  %s\n", c->synopsis);
    // A summary may hold several lines split by '\n', each printed under the synopsis with a
    // six-space indent; with "a\nb\n" it prints "a" and "b", and the loop stops at the final nul,
    // so a trailing newline adds no blank line.
    for (const char* line = c->summary; *line;) {
      const char* end = strchr(line, '\n');
      if (!end) end = line + strlen(line);
      fprintf(out, "      %.*s\n", int(end - line), line);
      line = *end ? end + 1 : end;
    }
  }
  fputs("\noptions:\n  --help      this text\n  --version   the version\n\n"
        "Exit status: 0 ok, 1 bad input or damaged file, 2 usage. See mksetup(1).\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return exitUsage;
  }
  const char* name = argv[1];
  // The help spellings are recognised only as the first argument; a subcommand sees its own
  // arguments.
  if (!strcmp(name, "--help") || !strcmp(name, "-h") || !strcmp(name, "help")) {
    usage(stdout);
    return exitOk;
  }
  if (!strcmp(name, "--version")) {
    printf("mksetup %s\n", SETUP_VERSION);
    return exitOk;
  }
  // The table ends at an entry with a null name; the chosen command gets argv shifted by one, so
  // its argv[0] is the command name itself.
  for (const Command* c = commands; c->name; ++c)
    if (!strcmp(name, c->name)) return c->run(argc - 1, argv + 1);
  // The status passed here is discarded; main returns exitUsage after printing the usage to
  // stderr.
  report(exitUsage, "unknown command '%s'", name);
  usage(stderr);
  return exitUsage;
}
