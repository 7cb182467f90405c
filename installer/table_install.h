// Installing a product that carries a file table (archive/file_table.h): its FTBL
// entry lists every file and folder, its FDATA entry (stored, unmasked) holds the
// files' data back to back. Products without it install by the record's file list
// (install_worker.cpp) exactly as before.
//
//   tableInstallLoad    at the welcome: the whole table checked (a walk to its end)
//                       before anything is written; a damaged one is a damaged setup
//   tableInstallFiles   in the worker, after the uninstaller: folders and files in
//                       table order, each file expanded by its method (stored, the
//                       block stream, LZMA, or a solid LZMA group expanded once across
//                       its files) with its CRC-32 checked as it is written
//
// Every folder made and every file written goes into the journal
// (install_journal.h). A file, or a whole solid group, is one step: when it fails
// (a write, a damaged byte, a CRC that does not match) what the step wrote is
// undone, so no wrong file stays installed, and the user is asked to retry or
// cancel. Progress counts expanded bytes against the table's totalBytes; the dialog
// names the file being written (tableFileShown).
#pragma once

#include <windows.h>

#include "archive/file_table.h"

// 1 once tableInstallLoad has found a sound table: the product installs from it.
extern int tableProduct;
// Its header (totalBytes is the progress bar's range).
extern FileTableHeader tableHeader;

// With the payload archive open: 1 when it carries no table, or a sound table and
// the data entry it needs (tableProduct then 1); 0 for a damaged or incomplete one.
int tableInstallLoad(void);

// Installs every folder and file of the table under installDir. Returns 1 when all
// are in place, 0 when the run stopped (a confirmed abort sets abortInstall; else
// the user cancelled after a failure).
int tableInstallFiles(HWND dialog);

// The path of the file being written, for the dialog (msgWorkerFile with wParam
// tableFileMessage).
const char* tableFileShown(void);
const WPARAM tableFileMessage = (WPARAM)-1;

// The table being installed (desktop/table_file.h), for a reader that walks it from
// its start (installer/earlier_install.h): null without one.
struct TableFile;
TableFile* tableInstalling(void);

// Closes the table's private file and forgets it.
void tableInstallReset(void);
