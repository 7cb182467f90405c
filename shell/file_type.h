// File-type association: ties a file extension to this program under
// HKEY_CLASSES_ROOT, removes the open command again, or reads the one registered.
//
//   ".ext"                        default value: the class name (new classes: "extfile")
//   class\DefaultIcon             "%1", written only together with a new class
//   class\shell\open\command      "\"<program path>\" \"%1\""
#pragma once

#include <windows.h>

const unsigned ftCreate = 1;  // create what is missing and write the open command
const unsigned ftRemove = 2;  // remove shell\open\command, shell\open and shell

// Extensions are given without their dot and hold at most this many characters;
// longer ones are refused without touching the registry.
const unsigned fileTypeExtensionLimit = 6;

// Size of the class-name and key-path buffers, and of the caller's output buffer.
const unsigned fileTypePathSize = 256;

// Creates (ftCreate, which wins when both flags are set), removes (ftRemove) or
// queries (neither) the association of extension with the program this process was
// started as. output (fileTypePathSize bytes, may be null) receives the registered
// open command in query mode when it could be read, and an empty text otherwise.
// Registry failures end the work quietly where they happen.
void registerFileType(const char* extension, unsigned flags, char* output);

// The same for an explicitly given program path; registerFileType passes the first
// argument of its own command line.
void registerFileTypeFor(const char* extension, unsigned flags, char* output,
                         const char* programPath);

// When go is 0, returns 0 and does nothing. Otherwise appends suffix to keyPath (a
// buffer of fileTypePathSize bytes), deletes that key of HKEY_CLASSES_ROOT when it
// has no sub-keys, and cuts the suffix off again. Returns 1 when the key was
// deleted, else 0 (also when the joined path would not fit the buffer).
int deleteLeafClassKey(char* keyPath, const char* suffix, int go);

// Copies the first argument of commandLine (quoted or not, as Windows splits the
// program name off) into out, NUL-terminated. Returns 1 on success, 0 when there is
// no argument or it does not fit outSize bytes (out is then empty).
int firstCommandLineArgument(const char* commandLine, char* out, unsigned outSize);
