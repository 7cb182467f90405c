// drop_entry IN OUT NAME: writes OUT as a copy of the installer IN without its
// entry NAME, as a faulty build tool would write it: the record still lists the
// file, the checksum is right for the new bytes. For the tests of `mksetup test`,
// which must name the file the installer cannot write.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "archive/signed_file.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: drop_entry IN OUT NAME\n");
    return 2;
  }
  HANDLE in = archiveOpen(argv[1]);
  if (in == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "drop_entry: %s is no installer\n", argv[1]);
    return 1;
  }
  HANDLE out = archiveCreate(argv[2]);
  int ok = out != INVALID_HANDLE_VALUE;
  const char* fixed[] = {"MAIN", "BLUE", "DIZOZEZER", "LOGO", "MARROWICK", "TOPSHADOW", "ORANGE", "BLUEWHITE",
                         "WHITEBLUE"};
  for (const char* name : fixed)
    if (ok && lstrcmpiA(name, argv[3]) != 0) ok = archiveCopyEntry(name, 0);
  char entry[16];
  for (int i = 1; ok && archiveFindEntry((wsprintfA(entry, "File%d", i), entry), findData); ++i)
    if (lstrcmpiA(entry, argv[3]) != 0) ok = archiveCopyEntry(entry, 0);
  if (out != INVALID_HANDLE_VALUE) archiveClose(out);
  archiveClose(in);
  if (!ok || !sealProgramFile(argv[2])) {
    fprintf(stderr, "drop_entry: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
