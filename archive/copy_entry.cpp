// Copying an entry of the input archive into the output archive, converting its
// storage on the way (unmasking, compressing, expanding, patching the
// configuration into it). The new record always describes the bytes written.
#include "archive/archive_internal.h"

namespace {

// Chooses the work and the mask handling for a source of kind `kind` whose data is
// XORed with `mask` (0 for compressed data, which is never masked).
TransferFlags planCopy(uint8_t kind, uint8_t mask, TransferFlags flags) {
  flags &= ~(XferToMemory | XferFromMemory);
  // Work that cannot apply is dropped: a stored entry has nothing to expand, a
  // compressed one is not compressed twice.
  if (kind == entryStored && (flags & XferExpand))
    flags &= ~XferExpand;
  else if (kind != entryStored && (flags & XferCompress))
    flags &= ~XferCompress;

  if (flags & (XferCompress | XferExpand)) {
    flags &= ~XferUnmask;
    // The compressor takes the plain bytes: it unmasks the source as it reads.
    if (flags & XferCompress) flags = (flags & XferClearMask) | mask;
    return flags;
  }
  if (kind != entryStored) return flags & XferClearMask;  // coded bytes go as they are
  if (mask != 0) {
    flags &= XferClearMask;
    if (flags & XferUnmask)
      flags |= mask;
    else if (flags & XferPatchConfig)
      flags |= mask | XferRemask;  // the patch sees plain bytes, the output stays masked
  }
  return flags;
}

// The flags of the new record, from what the transfer did to the source's bytes.
TransferFlags recordFlagsFor(const ArchiveEntry* source, TransferFlags flags) {
  if (flags & XferExpand) return flags & XferClearMask & ~(XferCompress | XferLzma);
  if (flags & XferCompress) return flags & XferClearMask;
  if (source->kind == entryLzma) return (flags & XferClearMask) | XferLzma;
  if (source->kind != entryStored) return (flags & XferClearMask) | source->maskByte | XferCompress;
  // A raw copy XORs the output with the mask byte once, unless it does so both
  // before and after the data hook (XferRemask without XferUnmask).
  const uint8_t mask = (uint8_t)(flags & XferMaskByte);
  const int twice = (flags & XferRemask) && !(flags & XferUnmask);
  const uint8_t applied = twice ? 0 : mask;
  return (flags & XferClearMask) | (uint8_t)(source->maskByte ^ applied);
}

int copyEntry(const ArchiveEntry* source, TransferFlags flags) {
  const uint8_t dataMask = source->kind == entryStored ? source->maskByte : 0;
  flags = planCopy(source->kind, dataMask, flags) & ~XferLzma;
  if (source->kind == entryLzma && (flags & XferExpand)) flags |= XferLzma;
  const uint32_t start = outputArchive.runningOffset;
  if (!seekTo(inputArchive.handle, source->dataOffset)) return 0;
  int32_t count = source->storedSize;
  const int result = transferData(inputArchive.handle, outputArchive.handle, &count, flags);
  outputArchive.runningOffset += (uint32_t)count;
  if (result)
    archiveAppendEntry(source->name, recordFlagsFor(source, flags), count,
                       source->extractedSize, start, source->configPosition);
  return result;
}

}  // namespace

int archiveCopyEntry(const char* name, TransferFlags flags) {
  if (errorLatch) return 0;
  int result = 0;
  if (inputArchive.handle != INVALID_HANDLE_VALUE &&
      outputArchive.handle != INVALID_HANDLE_VALUE && archiveNextSlot() != nullptr) {
    const ArchiveEntry* source = archiveFindEntry(name, findData);
    if (source != nullptr) result = copyEntry(source, flags);
  }
  configPatch.remaining = 0;
  setLatchFrom(result);
  return result;
}
