// The paths of installed files and shortcuts, joined from the record's names and
// texts into the caller's bounded buffers. Plain text work without a Windows call,
// so that the host tests and fuzzers run the very code the program uses.
#pragma once

// Appends text to dest (capacity size, NUL-terminated), as much of it as fits: what
// does not fit is cut off. Returns 1 when all of it fitted, else 0. Every path and
// text of the program is built with it, so that an over-long name is never written
// past its buffer; a caller to whom a cut path would name another file tests the
// result.
int appendCutToFit(char* dest, unsigned size, const char* text);
// The longest start of the length bytes of UTF-8 text, at most length, that ends at
// a whole character (a sequence cut at length is left out).
unsigned utf8Boundary(const char* text, unsigned length);

// 1 when name ends in ending (".exe", ".hlp"), the letters A to Z compared without
// regard to case and every other byte as it is, as the program compares every name;
// else 0. Not the locale's comparison, which takes accented letters and some
// punctuation for others and may differ between the system that installs and the
// one that removes.
int endsWithNoCase(const char* name, const char* ending);

// Formats one text with a format of the record (a shortcut name, the progress
// caption): "%s" takes text, "%%" is a percent sign, any other character, a stray '%'
// included, is copied as it is. The host tool allows nothing else in these formats,
// but a damaged record could bring in conversions that wsprintfA would apply to
// arguments that are not there. The result is cut to size - 1 bytes; returns its
// length.
unsigned formatOneString(char* dest, unsigned size, const char* format, const char* text);

// The link file of a shortcut in folder (the user's Programs or Startup folder):
//   toStartup non-zero:  folder\linkName.lnk
//   toStartup 0:         folder\group\linkName.lnk, or folder\group\subfolder\linkName.lnk
//                        when subfolder is not empty
// *groupEnd and *subEnd get the length of the path up to the end of the group folder
// and of the sub-folder (0 when there is none). Returns 0 when the path does not fit
// in size bytes: a cut path would name another file.
int joinLinkPath(const char* folder, const char* group, const char* subfolder,
                 const char* linkName, int toStartup, char* path, unsigned size,
                 unsigned* groupEnd, unsigned* subEnd);

// dir\name, or dir\Samples\name when inSamples is non-zero. Returns 0 when the path
// does not fit in size bytes.
int joinInstalledPath(const char* dir, int inSamples, const char* name, char* path,
                      unsigned size);

// 1 when no part of path after its first `from` characters (each folder below that
// point, and the last name) is a reparse point, a junction or a symbolic link, as
// attributes tells (GetFileAttributesA's value: 0xFFFFFFFF for a missing part, bit
// 0x400 for a reparse point). A missing part ends the walk: nothing lies below it.
// 0 also for a path of 1024 bytes or more, or a `from` past its end.
int pathFreeOfReparsePoints(const char* path, unsigned from, unsigned long (*attributes)(const char*));
