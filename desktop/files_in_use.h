// The programs that use the installation's files, asked to close through the
// system's Restart Manager (RSTRTMGR.DLL, Windows Vista on) before a mode touches
// those files: the installer before it replaces them, the uninstaller before it
// removes them. A program that shows no window of the record's closeWindowClass
// (a second program of the product, a tool that opened one of its files) is found
// this way only.
//
//   filesInUseStart      a session of the manager; 0 where the system has none
//   filesInUseAddRecord  the record's installed files (desktop/installation.h) that
//                        are there, the uninstaller excepted
//   filesInUseAddTable   a file table's programs (.exe, .dll) under installDir that
//                        are there
//   filesInUseClose      whoever uses them is asked to close (never forced: a program
//                        that will not close keeps its data), then asked again who
//                        still does; the session ends
//
// The paths go to the manager in batches from a fixed buffer (it takes any number
// of registrations in one session), so a table of 20,000 files costs no more
// memory than a record of six. A manager that cannot answer (a failed call, a stub
// that knows no process) passes the check: the close-window class and the file
// operations' own errors still stop a run.
//
// Module state: one session at a time, used by one thread.
#pragma once

struct ConfigRecord;
struct TableFile;

// Starts a session. Returns 1, or 0 when the system has no Restart Manager or it
// cannot start one (the other calls then do nothing and filesInUseClose passes).
int filesInUseStart(void);

// Registers the record's installed files that exist, but for the uninstaller (file
// 0): while it runs, the process that asks is the one that uses it.
void filesInUseAddRecord(const ConfigRecord* record);

// Registers the table's files whose names end in ".exe" or ".dll" and that exist.
// The table is read from its first record; null does nothing.
void filesInUseAddTable(TableFile* table);

// Asks the processes that use a registered file to close and ends the session.
// Returns 1 when none still uses one (or the manager could not tell), 0 when one does.
int filesInUseClose(void);
