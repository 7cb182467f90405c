// Reading entries of the input archive: to a file of their own, to the shared
// extraction target, or into memory.
#include "archive/archive_internal.h"
#include "codec/codec.h"

namespace {

HANDLE sharedTarget = INVALID_HANDLE_VALUE;

void closeSharedTarget(void) {
  if (sharedTarget != INVALID_HANDLE_VALUE) CloseHandle(sharedTarget);
  sharedTarget = INVALID_HANDLE_VALUE;
}

// Positions the input archive at an entry's data and picks how its bytes come out.
int prepareRead(const ArchiveEntry* entry, TransferFlags* flags) {
  *flags = entry->kind == entryLzma     ? XferExpand | XferLzma
           : entry->kind != entryStored ? XferExpand
                                        : entry->maskByte;
  return seekTo(inputArchive.handle, entry->dataOffset);
}

int extractTo(const ArchiveEntry* entry, HANDLE target) {
  if (entry->kind == entryInline) {
    const int length = inlineLength(entry);
    DWORD written = 0;
    WriteFile(target, reinterpret_cast<const unsigned char*>(entry) + inlineDataOffset,
              (DWORD)length, &written, nullptr);
    return written == (DWORD)length;
  }
  TransferFlags flags;
  if (!prepareRead(entry, &flags)) return 0;
  int32_t count = entry->storedSize;
  if (onFileOpened) onFileOpened(target, count);
  return transferData(inputArchive.handle, target, &count, flags);
}

}  // namespace

int archiveExtract(const char* name, const char* path) {
  return archiveExtractTo(name, path, INVALID_HANDLE_VALUE);
}

int archiveExtractTo(const char* name, const char* path, HANDLE file) {
  int result = 0;
  const int latched = errorLatch != 0;
  if (!latched) {
    const ArchiveEntry* entry = inputArchive.handle != INVALID_HANDLE_VALUE
                                    ? archiveFindEntry(name, findAny)
                                    : nullptr;
    if (entry != nullptr && file != INVALID_HANDLE_VALUE) {
      // The caller's own open file: written at its position and left open.
      result = extractTo(entry, file);
    } else if (entry != nullptr) {
      const int own = sharedTarget == INVALID_HANDLE_VALUE;
      HANDLE target = own ? openOutputFile(path) : sharedTarget;
      if (target != INVALID_HANDLE_VALUE) {
        result = extractTo(entry, target);
        if (own) {
          if (result && onFileDone) onFileDone(target);
          CloseHandle(target);
        }
      }
    }
  }
  configPatch.remaining = 0;
  if (!latched) setLatchFrom(result);
  onFileOpened = nullptr;
  onFileDone = nullptr;
  onOverwrite = nullptr;
  return result;
}

int archiveSetExtractTarget(const char* path) {
  int result = 1;
  if (path == nullptr) {
    closeSharedTarget();
  } else if (!errorLatch) {
    // A target still open would leak its handle; the new one replaces it.
    closeSharedTarget();
    sharedTarget = openOutputFile(path);
    if (sharedTarget == INVALID_HANDLE_VALUE) {
      errorLatch = stopValue;
      result = 0;
    }
  }
  onOverwrite = nullptr;
  return result;
}

int archiveReadToMemory(const char* name, void* buffer, int32_t maxBytes) {
  if (errorLatch) return 0;
  int result = 0;
  const ArchiveEntry* entry = inputArchive.handle != INVALID_HANDLE_VALUE
                                  ? archiveFindEntry(name, findData)
                                  : nullptr;
  TransferFlags flags;
  if (entry != nullptr && buffer != nullptr && maxBytes >= 0 && prepareRead(entry, &flags)) {
    int32_t count = entry->storedSize < maxBytes ? entry->storedSize : maxBytes;
    // The expanded size is bounded by the caller's buffer too, not only the
    // stored bytes: a stream that says it holds more fails instead of overrunning.
    memoryOutput = static_cast<unsigned char*>(buffer);
    memoryOutputCapacity = (DWORD)maxBytes;
    result = transferData(inputArchive.handle, buffer, &count, flags | XferToMemory);
    memoryOutput = nullptr;
    memoryOutputCapacity = 0;
  }
  configPatch.remaining = 0;
  setLatchFrom(result);
  return result;
}

void extractReset(void) { closeSharedTarget(); }
