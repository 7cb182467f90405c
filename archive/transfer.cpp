// The transfer engine: moves a run of bytes between files and memory, raw in
// 16384-byte chunks (optionally XOR-masked) or through the codec, and lets the
// configuration patch see every buffer on the way.
#include <cstring>

#include "archive/archive_internal.h"
#include "codec/codec.h"
#include "codec/lzma_entry.h"
#include "startup/cipher.h"

OverwriteHook onOverwrite = nullptr;
FileOpenedHook onFileOpened = nullptr;
FileDoneHook onFileDone = nullptr;

namespace {

const DWORD chunkSize = 16384;

// The one buffer of raw copies; masking and the placeholder scan work in place.
unsigned char chunk[chunkSize];

int runCodec(void* source, void* destination, int32_t* count, TransferFlags flags) {
  // The codec reads only from files, and writes to memory only through
  // memoryOutput, which bounds what it may write there.
  if (flags & XferFromMemory) return 0;
  if ((flags & XferToMemory) && memoryOutput == nullptr) return 0;
  int result;
  if ((flags & (XferExpand | XferLzma)) == (XferExpand | XferLzma)) {
    if (*count < 0) return 0;
    result = LzmaExpandEntry((HANDLE)source, (HANDLE)destination, (DWORD)*count);
  } else if (flags & XferExpand) {
    result = DecompressStream((HANDLE)source, (HANDLE)destination);
  } else if (flags & XferLzma) {
    return 0;  // LZMA entries are made by the host tool, not here
  } else {
    if (*count < 0) return 0;
    inputMask = (unsigned char)(flags & XferMaskByte);
    result = CompressStream((HANDLE)source, (HANDLE)destination, (DWORD)*count);
  }
  *count = (int32_t)totalWritten;
  return result;
}

}  // namespace

int transferData(void* source, void* destination, int32_t* count, TransferFlags flags) {
  const int patch = (flags & XferPatchConfig) != 0;
  dataHookOnRead = patch;
  dataHookOnWrite = patch;
  configPatch.pending = patch;
  configPatch.done = !patch;
  configPatch.spill = 0;
  configPatch.headerWritten = 0;
  if (patch) dataHook = configPatchHook;

  int result;
  if (flags & (XferExpand | XferCompress))
    result = runCodec(source, destination, count, flags);
  else
    result = copyRaw(source, destination, count, flags);
  if (!configPatch.done) result = 0;

  dataHook = nullptr;
  // Whatever branch ran (or refused to), the codec's per-run options end off.
  dataHookOnRead = 0;
  dataHookOnWrite = 0;
  inputMask = 0;
  return result;
}

int copyRaw(void* source, void* destination, int32_t* count, TransferFlags flags) {
  int32_t remaining = *count;
  *count = 0;
  configPatch.done = !configPatch.pending;
  // A negative size comes only from a damaged record; moving nothing and calling
  // that success would hide it.
  int moved = remaining >= 0;
  const unsigned char mask = (unsigned char)(flags & XferMaskByte);
  const unsigned char* from = static_cast<const unsigned char*>(source);
  unsigned char* to = static_cast<unsigned char*>(destination);

  while (moved && remaining > 0) {
    const DWORD length = (DWORD)remaining < chunkSize ? (DWORD)remaining : chunkSize;
    remaining -= (int32_t)length;
    if (flags & XferFromMemory) {
      memcpy(chunk, from, length);
      from += length;
    } else {
      DWORD got = 0;
      ReadFile((HANDLE)source, chunk, length, &got, nullptr);
      if (got < length) {
        moved = 0;
        break;
      }
    }
    if (flags & (XferUnmask | XferRemask)) maskBytes(chunk, length, mask);
    if (dataHook && !dataHook(chunk, length)) configPatch.pending = 0;
    if (mask && !(flags & XferUnmask)) maskBytes(chunk, length, mask);
    if (flags & XferToMemory) {
      memcpy(to, chunk, length);
      to += length;
      *count += (int32_t)length;
    } else {
      DWORD written = 0;
      WriteFile((HANDLE)destination, chunk, length, &written, nullptr);
      *count += (int32_t)written;
      if (written < length) {
        moved = 0;
        break;
      }
    }
  }
  configPatch.remaining = 0;
  return moved && configPatch.done;
}

HANDLE openOutputFile(const char* path, DWORD access) {
  if (path == nullptr) return INVALID_HANDLE_VALUE;
  if (onOverwrite) {
    HANDLE file = CreateFileU(path, access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    if (GetLastError() != ERROR_FILE_EXISTS || !onOverwrite(path)) return INVALID_HANDLE_VALUE;
  }
  return CreateFileU(path, access, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void transferReset(void) {
  onOverwrite = nullptr;
  onFileOpened = nullptr;
  onFileDone = nullptr;
  memset(&configPatch, 0, sizeof configPatch);
}
