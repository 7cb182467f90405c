// The options this run was started with (startup/command_line.h), as both modes act
// on them: whether anything shows, whether questions are asked, and the usage text.
//
//   runOptions           the parsed line; all zero (the dialogs as without options)
//                        until readRunOptions has run
//   questionsAnswered()  1 when no question may wait for a person: /S, /VERYSILENT,
//                        /SILENT or /SUPPRESSMSGBOXES. Every question then takes the
//                        answer below, the one a careful administrator gives:
//
//   question                              answer
//   ------------------------------------  --------------------------------------------
//   welcome: install / remove?            yes (the caller asked for it)
//   a file, folder, shortcut or value     Retry while the cause may pass (in use,
//   could not be written (Retry/Cancel)   locked, access denied), up to automaticRetries
//                                         times in a run, a second apart; then Cancel:
//                                         the installation is undone (exitFatal)
//   the program to replace still runs     the same (exitProgramInUse after the last)
//   Cancel pressed: abort?                yes (only the /SILENT window has a Cancel)
//   "setup is truncated" (OK)             OK: nothing is installed (exitFatal)
//   finish: start the program now?        no: a deployment starts nothing
//   "not installed" / "not this entry"    OK (exitNotInstalled / exitFatal)
//
// Reset: runOptionsReset.
#pragma once

#include "startup/command_line.h"

extern CommandLine runOptions;

// How many failed writes a run retries without asking before it answers Cancel.
const int automaticRetries = 5;

// Reads the program's own command line (GetCommandLineW) into runOptions. Returns
// 1 when it is sound.
int readRunOptions(void);
// The same for the arguments text. A refused line still gives the quietest display
// and the log that any later word asks for (each refused word skipped), so that a
// silent run can say in its log why it was refused.
int readRunOptionsFrom(const wchar_t* arguments);

// 1 when no question may wait for a person (see the table).
int questionsAnswered(void);

// 1 when nothing may show at all (/S, /VERYSILENT).
int showsNothing(void);

// The answer to a Retry/Cancel question when questionsAnswered: 1 (Retry, after a
// second's wait) while the error may pass and retries are left, else 0.
int answerRetry(unsigned long error);

// The usage text (ASCII lines), for the box and the log.
extern const char usageText[];

// The usage: in a box titled title unless nothing may show, and in the log.
void showUsage(const char* title);

// The start of a run, before either mode: the options read, the usage shown when
// asked for (or after a bad option), the log opened, this product's single-run
// mutex taken (desktop/single_run.h). Returns -1 to go on, else the exit code to
// end with at once: exitBadOption, exitSuccess after the usage, exitFatal when the
// log cannot be written, exitAlreadyRunning.
int startRun(void);

void runOptionsReset(void);
