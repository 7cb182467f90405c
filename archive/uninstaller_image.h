// The uninstaller that an installation writes as file 0: the installer's program
// image and pictures (and, for a product with a file table, the table and the
// product's texts) as a fresh archive of its own, sealed as a program file of its
// own (archive/signed_file.h). The installer assembles it while installing; mksetup
// assembles the same bytes at build time when the publisher signs the uninstaller
// (the installer then carries the signed copy as the entry UNINST and writes that
// instead). One function for both, so that the two can never differ.
//
//   MAIN                    the input's program image, as it is stored
//   pictures[0], ...        each the input carries, in the order given (a picture
//                           the input lacks is not missed)
//   FTBL, PRODUCT           when the input carries them
//
// Reads from the open input archive, writes path through the output archive (which
// it creates and closes). Returns 1 when all of it was written and sealed, else 0
// (a partial file may remain; the caller removes or restores it).
#pragma once

// The entry of an installer that holds the signed uninstaller, written as it is.
extern const char uninstallerEntryName[];

// pictures: entry names, ended by a null pointer.
int assembleUninstaller(const char* path, const char* const* pictures);
