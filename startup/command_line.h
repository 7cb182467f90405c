// The setup program's command line, for both modes: what it asks for, read once at
// the start. Pure: no system call, no allocation; every value is copied whole into a
// fixed buffer or the line is refused (a cut folder would name another folder).
//
// Grammar (the arguments after the program's own name):
//
//   line    := { blank } { option { blank } }
//   option  := ("/" | "-") name [ "=" value ]      name: ASCII letters or "?",
//                                                  compared without regard to case
//   value   := characters up to the next blank outside quotes; each '"' starts or
//              ends a quoted run and is dropped, so /DIR="C:\My Apps" and
//              "/DIR=C:\My Apps" both give C:\My Apps; a backslash is an ordinary
//              character (C:\My Apps\ keeps its last backslash)
//   /D=     the exception, for scripts written for other installers: its value is
//           the whole rest of the line, blanks included, trailing blanks dropped,
//           so it must come last. Quotes are not part of a folder's name: a value
//           wholly in quotes loses them, any other quote is an error.
//
//   option              value     meaning
//   /S, /VERYSILENT     none      nothing on screen            (display = displayNone)
//   /SILENT             none      the progress window only     (displayProgress)
//   /SUPPRESSMSGBOXES   none      questions answered without asking
//   /NORESTART          none      never restart the computer
//   /? , /HELP          none      the usage text
//   /DIR=, /D=          required  the installation folder
//   /LOG=               required  the log file
//
// When two display options are given the quieter one holds. An option named twice
// is harmless, except that the folder (by /DIR or /D) and the log may be given once
// only: which of two was meant cannot be known.
#pragma once

#include <wchar.h>

// Room for a folder or log path, terminator included: the longest path the wide
// file calls accept with the "\\?\" prefix is far longer, but no installation
// folder of ours is; a longer value is refused, never cut.
const unsigned commandPathSize = 1024;

enum CommandDisplay {
  displayFull = 0,      // the dialogs as without options
  displayProgress = 1,  // /SILENT
  displayNone = 2,      // /S, /VERYSILENT
};

// Why a line was refused; commandOk when it was not.
enum CommandError {
  commandOk = 0,
  commandUnknownOption,     // a name not in the table, or a word without "/" or "-"
  commandMissingValue,      // /DIR, /D or /LOG without "=" or with an empty value
  commandUnexpectedValue,   // "=" after an option that takes none
  commandValueTooLong,      // a value that does not fit in commandPathSize
  commandRepeatedValue,     // the folder or the log given twice
  commandUnclosedQuote,     // a quoted run that the line ends inside
  commandQuoteInFolder,     // a quote inside the value of /D= that is not around all of it
};

struct CommandLine {
  int display;               // a CommandDisplay
  int suppressMessageBoxes;  // 1 with /SUPPRESSMSGBOXES
  int noRestart;             // 1 with /NORESTART
  int help;                  // 1 with /? or /HELP
  wchar_t folder[commandPathSize];  // empty unless /DIR= or /D= was given
  wchar_t log[commandPathSize];     // empty unless /LOG= was given
  int error;                 // a CommandError
  unsigned errorAt;          // where the refused option starts, an index into the text
};

// Reads the arguments text into *line, which is filled from scratch. Returns 1 when
// the line is sound, else 0 with line->error and line->errorAt set (the other fields
// then hold what was read before the error and must not be acted on).
int parseCommandLine(const wchar_t* text, CommandLine* line);

// The arguments after the program's own name in a full command line (as the system
// gives it): a quoted name ends at its closing quote, an unquoted one at the first
// blank; the blanks after it are skipped.
const wchar_t* commandArguments(const wchar_t* fullLine);
