// What an installation has changed so far, so that a cancelled or failed one can be
// undone exactly and a reinstallation over an earlier one leaves that one as it
// was: its files byte for byte, its shortcuts and its uninstall entry.
//
// The journal, in the order things were done (undone last to first):
//
//   kind             path                       kept                undo             commit
//   ---------------  -------------------------  ------------------  ---------------  ------------
//   journalFolder    a folder this run made      -                  remove if empty  -
//   journalNewFile   a file that was not there   -                  delete           -
//   journalReplaced  a file that was there       its old copy,      delete, rename   delete the
//                    (files and shortcuts)       renamed beside it  the copy back    old copy
//   journalRegistry  the uninstall key           (the old values    restore them or  -
//                                                 kept below)        delete the key
//
// An old file is kept under a fresh name in its own folder (GetTempFileNameA,
// "old" + 4 hex digits + ".tmp"), so the rename never crosses a volume. A file
// removed because the new installation no longer has it (journalRemoveFile) is
// such a replaced file that nothing replaces.
//
// The journal has no fixed capacity: a product of any number of files is
// journalled in fixed memory. Its entries are appended to a private file (in the
// user's temporary folder, deleted when closed), one after another:
//
//   +------+------------+------------+-----------+------+-------+
//   | kind | pathBytes  | keptBytes  | extraBytes| path | kept  | extra | total |
//   +------+------------+------------+-----------+------+-------+-------+-------+
//     u32     u32          u32          u32                               u32
//
// total (the entry's bytes) ends it, so the newest entry is found from the file's
// end and removed by cutting the file there. Used by the install worker while it
// runs, then by the roll-back dialog; one thread at a time.
#pragma once

#include <windows.h>

enum JournalKind { journalFolder = 1, journalNewFile, journalReplaced, journalRegistry };

// A folder made by this run: CreateDirectoryA, noted on success. A folder that is
// already there is fine. Returns 1, or 0 with the reason in *error (a Win32 error
// code; ERROR_FILE_EXISTS when a file of that name is in the way).
int journalMakeFolder(const char* path, DWORD* error);

// Prepares path to be written: when a file is there it is renamed aside and noted
// as replaced; otherwise the new file is noted. Returns 1, or 0 with the reason in
// *error (ERROR_DIRECTORY when a folder of that name is in the way).
int journalPrepareFile(const char* path, DWORD* error);

// Moves an existing file aside as replaced, so that a roll-back restores it and a
// commit deletes it: a file of an earlier installation that this one no longer
// has. A missing file is fine (1, nothing noted). Returns 0 with *error otherwise.
int journalRemoveFile(const char* path, DWORD* error);

// Undoes the newest entry only (the file whose writing just failed): deletes what
// was written and puts the old copy back. Returns 1 when it was undone.
int journalUndoLast(void);

// Notes the uninstall key's state before it is written: whether it existed and its
// "DisplayName" and "UninstallString" values. Returns 1, or 0 when the journal
// cannot be written (nothing may then be written).
int journalNoteRegistry(const char* subKey);

// Undoes everything, newest first. shown, when set, is called with each path as it
// is undone (the roll-back dialog shows them).
typedef void (*JournalShow)(const char* path);
void journalRollBack(JournalShow shown);

// The installation is complete: the old copies are deleted (one that is still in
// use is left for the next restart), and the journal is emptied.
void journalCommit(void);

// The number of entries (for tests).
int journalCount(void);

// Empties the journal without undoing anything, and closes its file.
void journalReset(void);
