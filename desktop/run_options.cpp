#include "desktop/run_options.h"

#include "desktop/run_log.h"
#include "desktop/single_run.h"
#include "startup/exit_codes.h"
#include "platform/utf8_api.h"

CommandLine runOptions;

namespace {

int retriesUsed = 0;

}  // namespace

const char usageText[] =
    "Options (with / or -, in any letter case):\r\n"
    "/S, /VERYSILENT  nothing on screen\r\n"
    "/SILENT  the progress window only, no question\r\n"
    "/SUPPRESSMSGBOXES  every question answered without asking\r\n"
    "/DIR=\"folder\"  the installation folder\r\n"
    "/D=folder  the same, last on the line, without quotes\r\n"
    "/LOG=\"file\"  a log of the run (UTF-8)\r\n"
    "/NORESTART  never restart the computer\r\n"
    "/?, /HELP  this text\r\n"
    "Exit codes: 0 done, 1602 cancelled, 1603 failed (see the log), 87 bad option, "
    "112 disk full, 740 needs elevation, 1618 another setup of this product runs, "
    "32 the program is in use and could not be closed, 1605 not installed.";

int readRunOptions(void) { return readRunOptionsFrom(commandArguments(GetCommandLineW())); }

int readRunOptionsFrom(const wchar_t* text) {
  if (parseCommandLine(text, &runOptions)) return 1;
  // The words after a bad one may still ask for silence or a log, which is then
  // the only place that can say what was wrong: read them too, skipping each word
  // that is refused.
  static CommandLine rest;
  unsigned at = runOptions.errorAt;
  for (;;) {
    while (text[at] != 0 && text[at] != L' ' && text[at] != L'\t') ++at;
    const int sound = parseCommandLine(text + at, &rest);
    if (rest.display > runOptions.display) runOptions.display = rest.display;
    if (runOptions.log[0] == 0) lstrcpynW(runOptions.log, rest.log, commandPathSize);
    if (sound) return 0;
    at += rest.errorAt;
  }
}

int questionsAnswered(void) { return runOptions.display != displayFull || runOptions.suppressMessageBoxes; }

int showsNothing(void) { return runOptions.display == displayNone; }

int answerRetry(unsigned long error) {
  // Causes that pass by themselves: another program holding the file a moment, a
  // scanner reading it. Anything else will fail again the same way.
  const int passing = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                      error == ERROR_ACCESS_DENIED || error == ERROR_USER_MAPPED_FILE;
  if (!passing || retriesUsed >= automaticRetries) return 0;
  ++retriesUsed;
  logLine("Trying again in a second");
  Sleep(1000);
  return 1;
}

void showUsage(const char* title) {
  logLine(usageText);
  if (!showsNothing()) MessageBoxU(nullptr, usageText, title, MB_ICONINFORMATION);
}

int startRun(void) {
  const int sound = readRunOptions();
  // A log named before the bad option still gets the reason: in silent mode it is
  // the only place that can say it.
  if (!logOpen(runOptions.log)) return exitFatal;
  if (!sound || runOptions.help) {
    if (!sound) logLine("Unknown or malformed option");
    showUsage("Setup");
    return logFinish(sound ? exitSuccess : exitBadOption);
  }
  if (!claimSingleRun()) {
    logLine("Another setup of this product is running");
    return logFinish(exitAlreadyRunning);
  }
  return -1;
}

void runOptionsReset(void) {
  parseCommandLine(nullptr, &runOptions);
  retriesUsed = 0;
}
