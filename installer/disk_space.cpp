/*
 * Sums the payload's expanded size from its archive directory and compares it with the free space
 * on the target's volume. roomFor measures the nearest folder that exists, because the
 * installation folder itself may not exist yet.
 */
#include "installer/disk_space.h"

#include <windows.h>

#include <string.h>

#include "archive/archive.h"
#include "artwork/artwork_sequence.h"
#include "startup/config_record.h"
#include "platform/utf8_api.h"

namespace {

// A folder's path: the installation folder with room to spare.
const unsigned pathRoom = 1024;

uint64_t sizeOf(const char* entry) {
  const int32_t n = archiveEntrySize(entry);
  // An entry whose size is 0 or below adds nothing.
  return n > 0 ? (uint64_t)n : 0;
}

}  // namespace

uint64_t productBytes(void) {
  uint64_t total = sizeOf("MAIN");
  for (int a = 0; a < artworkCount; ++a) total += sizeOf(artworkNames[a]);
  const int count = configFileCount(config);
  for (int i = 1; i < count; ++i) {
    char entry[16];
    wsprintfA(entry, "File%d", i);
    total += sizeOf(entry);
  }
  return total;
}

int nearestExistingFolder(const char* path, char* folder, unsigned size) {
  // A path that would not fit with its terminator gives 0 rather than being cut short.
  if (size == 0 || lstrlenA(path) >= (int)size) return 0;
  lstrcpynA(folder, path, (int)size);
  for (;;) {
    const DWORD attributes = GetFileAttributesU(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 1;
    char* last = strrchr(folder, '\\');
    if (last == nullptr) return 0;
    // "C:\" is a folder, "C:" alone is the current folder of the drive.
    if (last > folder && last[-1] == ':') {
      if (last[1] == '\0') return 0;
      last[1] = '\0';
    } else {
      *last = '\0';
    }
  }
}

int roomFor(const char* path, uint64_t needed) {
  static char folder[pathRoom];
  static wchar_t wide[pathRoom];
  ULARGE_INTEGER available, total, free;
  if (!nearestExistingFolder(path, folder, sizeof folder) ||
      utf8ToWide(folder, -1, wide, (int)(sizeof wide / sizeof wide[0])) < 0 ||
      !GetDiskFreeSpaceExW(wide, &available, &total, &free))
    return 1;
  // available is the space open to the calling user, which can be less than the volume's total
  // free space.
  return needed <= available.QuadPart;
}
