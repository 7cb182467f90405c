#include "startup/own_file.h"

#include "archive/archive.h"

namespace {

// Room for the longest path the system knows (32767 characters) and a prefix.
const DWORD pathRoom = 32768 + 8;
wchar_t openedPath[pathRoom];  // what CreateFileW gets: \\?\ and the path
HANDLE own = INVALID_HANDLE_VALUE;
unsigned char headers[4096];  // the file's copy of the headers

int readAt(HANDLE file, DWORD offset, void* buffer, DWORD count) {
  DWORD got = 0;
  return SetFilePointer(file, (LONG)offset, nullptr, FILE_BEGIN) == offset &&
         ReadFile(file, buffer, count, &got, nullptr) && got == count;
}

// 1 when the open file holds the image that runs: its headers are the ones in memory.
// They hold the whole-file CRC (archive/signed_file.h), which differs between any two
// installers, so another file at the name shows even when it carries the same
// program; the loader may have written the base it chose into the header, which is
// compared as the file has it.
int isRunningImage(HANDLE file) {
  // The running image's headers: the loader has checked them.
  const unsigned char* image = (const unsigned char*)GetModuleHandleA(nullptr);
  const IMAGE_NT_HEADERS32* nt = (const IMAGE_NT_HEADERS32*)(image + ((const IMAGE_DOS_HEADER*)image)->e_lfanew);
  const DWORD headerBytes = nt->OptionalHeader.SizeOfHeaders;
  if (headerBytes == 0 || headerBytes > sizeof headers || !readAt(file, 0, headers, headerBytes)) return 0;
  const DWORD baseField = (DWORD)((const unsigned char*)&nt->OptionalHeader.ImageBase - image);
  for (DWORD i = 0; i < headerBytes; ++i)
    if (headers[i] != image[i] && (i < baseField || i >= baseField + 4)) return 0;
  return 1;
}

}  // namespace

int ownFileOpen(void) {
  ownFileClose();
  wchar_t* path = openedPath + 8;
  const DWORD room = pathRoom - 8;
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetModuleFileNameW(nullptr, path, room);
  // A cut name names another file; so does none at all.
  if (n == 0 || n >= room - 1 || GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    return 0;
  }
  path[n] = 0;
  // A drive path and a share path get the prefix that lifts the MAX_PATH limit:
  // \\?\C:\..., and \\?\UNC\server\share\... over the first of the two backslashes.
  const wchar_t* open = path;
  if (!(path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\')) {
    const int share = path[0] == L'\\' && path[1] == L'\\';
    const wchar_t* prefix = share ? L"\\\\?\\UNC" : L"\\\\?\\";
    const int length = share ? 7 : 4;
    wchar_t* start = path + share - length;
    for (int i = 0; i < length; ++i) start[i] = prefix[i];
    open = start;
  }
  HANDLE file = CreateFileW(open, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  if (!isRunningImage(file)) {
    CloseHandle(file);
    return 0;
  }
  own = file;
  archiveSetOwnFile(own);
  return 1;
}

HANDLE ownFileHandle(void) { return own; }

void ownFileClose(void) {
  if (own == INVALID_HANDLE_VALUE) return;
  archiveSetOwnFile(INVALID_HANDLE_VALUE);
  CloseHandle(own);
  own = INVALID_HANDLE_VALUE;
}
