#include "archive/uninstaller_image.h"

#include "archive/archive.h"
#include "archive/signed_file.h"

const char uninstallerEntryName[] = "UNINST";

int assembleUninstaller(const char* path, const char* const* pictures) {
  HANDLE uninstaller = archiveCreate(path);
  if (uninstaller == INVALID_HANDLE_VALUE) return 0;
  int ok = archiveCopyEntry("MAIN", 0);
  // A picture the installer does not carry is not missed; one it carries must copy.
  for (int a = 0; pictures[a] != nullptr && ok; ++a)
    if (archiveFindEntry(pictures[a], findData)) ok = archiveCopyEntry(pictures[a], 0);
  // What the uninstaller needs to know which files and texts are the product's.
  static const char* const productEntries[] = {"FTBL", "PRODUCT"};
  for (const char* name : productEntries)
    if (ok && archiveFindEntry(name, findData)) ok = archiveCopyEntry(name, 0);
  archiveClose(uninstaller);
  ok = ok && archiveOutputWritten();
  // A program image of its own: the installer's signature entry would name a table
  // this file does not have, and its checksum covers another file. Its header lies
  // in the copied image, or the sealing would write into the pictures or directory.
  return ok && sealProgramFile(path, (uint32_t)archiveEntryStoredSize("MAIN"));
}
