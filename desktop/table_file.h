// The file table (archive/file_table.h) of the open input archive, read in fixed
// memory whatever its length. Its FTBL entry (stored or compressed) is first
// copied, expanded, into a private temporary file, so that reading the table never
// moves the input archive's position while a file's data is being expanded, and a
// compressed table is read as a stream of its own. The file is made new under a
// name no file had, shared with no other opening (not even for reading) and deleted
// when closed; it is written and read through that one handle, so no other process
// can change or replace the table between its copying and its reading.
//
//   tableFileLoad   FTBL -> private file; the whole table walked once (sound or not)
//   tableFileRewind the reader back at the first record
//   tableFileNext   the next record
//
// A TableFile may be copied (a snapshot) and copied back to read again from where
// the snapshot was taken: the reader's source reads at an offset of its own. Both
// modes use it: the installer to install and to find an earlier installation's
// files, the uninstaller to remove exactly what was installed.
#pragma once

#include <windows.h>

#include "archive/file_table.h"

struct TableFile {
  HANDLE file;  // the private copy, deleted when closed
  DWORD offset; // where the reader's next bytes come from
  FileTableReader reader;
};

// 1 when the open input archive carries a file table (an FTBL entry).
int tableCarried(void);

// Copies FTBL of the open input archive into a new private file and walks it to its end.
// Returns 1 when the table is whole and sound (*header, may be null, gets its
// header); 0 otherwise (the file is closed again).
int tableFileLoad(TableFile* table, FileTableHeader* header);

// Back at the first record. Returns 1.
int tableFileRewind(TableFile* table);

// The next record; 0 at the end (or for a table that went bad since it was checked).
int tableFileNext(TableFile* table, FileTableRecord* record);

// Closes and deletes the private file. Safe on a closed or zeroed TableFile.
void tableFileClose(TableFile* table);
