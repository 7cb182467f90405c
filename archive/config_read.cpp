// The configuration record of an archive's program image, read through the archive
// itself: MAIN's record says where the block was patched (configPosition), so the
// record of a program from any build is found without that build's layout.
#include <cstring>

#include "archive/archive_internal.h"
#include "startup/cipher.h"
#include "startup/config_record.h"

int archiveReadConfigRecord(ConfigRecord* record) {
  const ArchiveEntry* main =
      inputArchive.handle != INVALID_HANDLE_VALUE ? archiveFindEntry("MAIN", findData) : nullptr;
  unsigned char block[8 + sizeof(ConfigRecord)];
  // Only a stored, unmasked image holds the block as it was patched.
  if (main == nullptr || main->kind != entryStored || main->maskByte != 0 || main->configPosition < 0 ||
      main->storedSize < (int32_t)sizeof block ||
      (uint32_t)main->configPosition > (uint32_t)main->storedSize - sizeof block ||
      (uint64_t)main->dataOffset + (uint32_t)main->configPosition > 0xFFFFFFFFu - sizeof block)
    return 0;
  DWORD done = 0;
  if (!seekTo(inputArchive.handle, main->dataOffset + (uint32_t)main->configPosition) ||
      !ReadFile(inputArchive.handle, block, sizeof block, &done, nullptr) || done != sizeof block)
    return 0;
  uint32_t header[2];
  memcpy(header, block, sizeof header);
  if (header[0] != configMagic || header[1] != sizeof(ConfigRecord)) return 0;
  cipherSetKey(nullptr);
  cipherApply(block + 8, sizeof(ConfigRecord), 0);
  memcpy(record, block + 8, sizeof *record);
  // A record deciphered from the wrong bytes does not name the place it came from.
  return record->configOffset == (uint32_t)main->configPosition + 8;
}
