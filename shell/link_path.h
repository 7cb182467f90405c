// The paths of installed files and shortcuts, joined from the record's names and
// texts into the caller's bounded buffers. Plain text work without a Windows call,
// so that the host tests and fuzzers run the very code the program uses.
#pragma once

// Appends text to dest (capacity size, NUL-terminated), cutting it to fit. Returns 1
// when all of it fitted. Every path and text of the program is built with these so
// that an over-long name is cut and never written past its buffer.
int appendText(char* dest, unsigned size, const char* text);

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
