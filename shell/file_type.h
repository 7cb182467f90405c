// File-type association: ties a file extension to this program among the machine's
// classes (HKEY_LOCAL_MACHINE\Software\Classes, the keys below are relative to it),
// removes the open command again, or reads the one registered. The user's own
// classes, which the merged HKEY_CLASSES_ROOT view lays over the machine's, are
// neither read nor written: an elevated program must not take the class to write
// under from what the user may change.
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

// The longest class name (and extension) taken; see validFileTypeName.
const unsigned fileTypeClassLimit = 128;

// 1 when name is a plain key name: not empty, at most fileTypeClassLimit
// characters, no backslash (which would name a key below another) and no control
// character. A class name read from the registry that is not one is not used.
int validFileTypeName(const char* name);

// The running program's own file (GetModuleFileNameA) into path; 0 and an empty
// path when there is none or it does not fit size bytes (a cut path would name
// another file).
int ownProgramPath(char* path, unsigned size);

// Creates (ftCreate, which wins when both flags are set), removes (ftRemove) or
// queries (neither) the association of extension with this program's own file
// (ownProgramPath; without it nothing is created). output (fileTypePathSize bytes, may be null) receives the registered
// open command in query mode when it could be read, and an empty text otherwise.
// Registry failures end the work quietly where they happen.
void registerFileType(const char* extension, unsigned flags, char* output);

// The same for an explicitly given program path (null: none, so nothing is
// created).
void registerFileTypeFor(const char* extension, unsigned flags, char* output,
                         const char* programPath);

// When go is 0, returns 0 and does nothing. Otherwise appends suffix to keyPath (a
// buffer of fileTypePathSize bytes), deletes that key of the machine's classes when
// it has no sub-keys, and cuts the suffix off again. Returns 1 when the key was
// deleted, else 0 (also when the joined path would not fit the buffer).
int deleteLeafClassKey(char* keyPath, const char* suffix, int go);

// Copies the first argument of commandLine (quoted or not, as Windows splits the
// program name off) into out, NUL-terminated. Not the program's path: whoever
// starts a program chooses its first argument. Returns 1 on success, 0 when there is
// no argument or it does not fit outSize bytes (out is then empty).
int firstCommandLineArgument(const char* commandLine, char* out, unsigned outSize);
