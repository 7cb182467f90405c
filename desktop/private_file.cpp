#include "desktop/private_file.h"

#include "platform/utf8_api.h"

HANDLE createPrivateFile(const char* prefix) {
  char folder[1024], name[1024];
  const DWORD n = GetTempPathU(sizeof folder, folder);
  if (n == 0 || n >= sizeof folder) return INVALID_HANDLE_VALUE;
  const DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 8);
  // A name taken (or being deleted) is passed over for the next.
  for (DWORD attempt = 0; attempt < 64; ++attempt) {
    // With a number of its own, GetTempFileName only forms the name.
    const UINT unique = (UINT)((seed + attempt * 40503u) & 0xFFFF) | 1;
    if (!GetTempFileNameU(folder, prefix, unique, name, sizeof name)) return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileU(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
  }
  return INVALID_HANDLE_VALUE;
}
