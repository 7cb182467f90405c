// The installation as both modes see it: the folder it lives in, the path of each
// of its files, the key of its uninstall entry and the running copies of its main
// program. The installer computes the folder and writes there; the uninstaller takes
// the folder from its own path and removes from there; both name each file and the
// entry by the rules below, so that what one writes the other finds.
#pragma once

#include "platform/utf8_api.h"

// The installation folder, no trailing backslash; empty until a mode has set it
// (sharedStateReset, desktop/desktop_window.h, empties it again).
extern char installDir[fullPathBytes];

// The i-th installed file's full path: installDir, "\Samples" from index 4 on unless
// flat is set, then the name. Returns 0 when there is no such name or it does not fit
// (in size bytes, or in MAX_PATH characters).
int installedFilePath(int index, int flat, char* path, unsigned size);

// installedFilePath for the names of another record: an earlier version's, read
// from the uninstaller it installed.
struct ConfigRecord;
int recordFilePath(const ConfigRecord* record, int index, int flat, char* path, unsigned size);

// installDir, "\" and the first length bytes of relative (a path of the file table)
// into path. Returns 0, path empty, when that does not fit in size bytes.
int installedTablePath(const char* relative, unsigned length, char* path, unsigned size);

// The main program's full path: the product texts' Program (a product with the file
// table names it there, or has none), else the record's second file. Returns 0 when
// the product has none, or its path is not a valid relative path or does not fit.
int mainProgramPath(char* path, unsigned size);

// The product's AppId: what stays the same from version to version of the product
// (the uninstall key's name, the single-run mutex's); today the product's name.
void appIdText(char* appId, unsigned size);

// The uninstall entry's key under HKEY_LOCAL_MACHINE, for the product's AppId.
void uninstallKeyName(char* key, unsigned size);

// Tells the top-level windows of the record's closeWindowClass to quit, 200 ms apart;
// gives up on one that is still there after four tries. Both modes do it before they
// touch the installed files.
void closeRunningCopies(void);

// 1 when a top-level window of the record's closeWindowClass is still there (after
// closeRunningCopies: the program would not quit), else 0.
int runningCopyLeft(void);
