// An installation over an earlier one of the same product: what that one installed
// and this one does not is removed, so that an upgrade leaves no file of the old
// version behind (the user's own files excepted: only what the earlier version's
// uninstaller names goes).
//
// The earlier installation is known by the uninstaller it left in the installation
// folder, whatever build of the program made it: its configuration record, found
// through its archive (archiveReadConfigRecord), names the record's files, and a
// product with a file table also carries that table. A file that is no uninstaller
// of this program, or one of another product (its AppId differs), makes the run
// remove nothing extra; the log says so and the run goes on.
//
//   earlierLoad                before the uninstaller is replaced (before the
//                              checks, which ask the earlier version's programs to
//                              close): the earlier record and table
//   earlierRemoveObsolete      once every new file is in place: each earlier file
//                              that the new record and table do not install (paths
//                              compared as Windows compares them), with a help
//                              file's ".gid" and ".fts", moved aside into the
//                              journal (install_journal.h), so that a roll-back
//                              restores them and the commit deletes them
//   earlierRemoveObsoleteFolders  after the commit: the earlier table's folders and
//                              the record's "Samples" folder that the new version
//                              has not, each removed once empty, deepest first
//
// Memory: the new version's paths as sorted 32-bit hashes (one for each file and
// folder); the earlier table is read from a private file (desktop/table_file.h).
// Module state, used by the install worker's thread; earlierReset forgets it.
#pragma once

#include <windows.h>

struct ConfigRecord;
struct TableFile;

// Reads the uninstaller in the installation folder, if there is one, then opens the
// payload archive again as payloadArchive.
void earlierLoad(void);

// The earlier record and table once earlierLoad has read them; null otherwise.
const ConfigRecord* earlierRecord(void);
TableFile* earlierTable(void);

// Returns 1, or 0 when the user cancelled after a failure to move a file aside.
int earlierRemoveObsolete(HWND dialog);

void earlierRemoveObsoleteFolders(void);

// Closes the earlier table's private file and forgets everything.
void earlierReset(void);
