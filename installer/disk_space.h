// Enough room for the product before anything is written: an installation that
// runs out of space half-way must roll back, which is slow and can itself fail.
//
// The room needed is the product's whole size: every file's expanded size plus the
// uninstaller (the program image and the pictures it copies). Files that replace
// older ones need their full size too: the old copies stay beside them until the
// installation is complete (installer/install_journal.h).
#pragma once

#include <stdint.h>

// The product's size in bytes, from the open payload archive's directory.
uint64_t productBytes(void);

// The folder whose volume holds path: path itself or the nearest existing folder
// above it (the installation folder usually does not exist yet), into folder.
// Returns 0 when none exists (nothing to measure: the writes will say why).
int nearestExistingFolder(const char* path, char* folder, unsigned size);

// 1 when needed bytes fit in the free space of the volume of path, or when that
// space cannot be measured; 0 when they do not.
int roomFor(const char* path, uint64_t needed);
