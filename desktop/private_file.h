// A scratch file only this process can reach: made new in the account's temporary
// folder, under a name no file had (a file or link another process put there first
// is passed over, never opened), open for reading and writing through one handle
// that shares nothing with any other opening (not even reading), and deleted by the
// system when that handle is closed. What is written through the handle is what is
// read back through it: no other process can change or replace the file between
// the two, as it could with a file closed and opened again by its name.
#pragma once

#include <windows.h>

// The new file's handle, or INVALID_HANDLE_VALUE when none could be made. prefix:
// the first three letters of its name ("tbl"), to tell its owner in the folder.
HANDLE createPrivateFile(const char* prefix);
