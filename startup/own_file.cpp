#include "startup/own_file.h"

#include "archive/archive.h"

namespace {

// Room for the longest path the system knows (32767 characters) and a prefix.
const DWORD pathRoom = 32768 + 8;
wchar_t openedPath[pathRoom];  // what CreateFileW gets: \\?\ and the path
HANDLE own = INVALID_HANDLE_VALUE;

// The headers of a PE32 image and how far they go.
const IMAGE_NT_HEADERS32* ntHeaders(const unsigned char* image, DWORD size) {
  if (size < sizeof(IMAGE_DOS_HEADER)) return nullptr;
  const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)image;
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
      (DWORD)dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32) > size)
    return nullptr;
  const IMAGE_NT_HEADERS32* nt = (const IMAGE_NT_HEADERS32*)(image + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return nullptr;
  const DWORD sections = (DWORD)dos->e_lfanew + 4 + sizeof(IMAGE_FILE_HEADER) + nt->FileHeader.SizeOfOptionalHeader;
  if (sections + nt->FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER) > size) return nullptr;
  return nt;
}

int readAt(HANDLE file, DWORD offset, void* buffer, DWORD count) {
  DWORD got = 0;
  return SetFilePointer(file, (LONG)offset, nullptr, FILE_BEGIN) == offset &&
         ReadFile(file, buffer, count, &got, nullptr) && got == count;
}

// Adds delta to the 32-bit words at the relocations that fall into bytes, the file's
// copy of the image from rva on, as the loader did to the image in memory.
void relocate(unsigned char* bytes, DWORD rva, DWORD count, const unsigned char* image,
              const IMAGE_NT_HEADERS32* nt, DWORD delta) {
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
  if (delta == 0 || dir.VirtualAddress == 0 || dir.Size == 0 || dir.VirtualAddress + dir.Size > nt->OptionalHeader.SizeOfImage)
    return;
  const unsigned char* at = image + dir.VirtualAddress;
  const unsigned char* end = at + dir.Size;
  while (at + sizeof(IMAGE_BASE_RELOCATION) <= end) {
    const IMAGE_BASE_RELOCATION* block = (const IMAGE_BASE_RELOCATION*)at;
    if (block->SizeOfBlock < sizeof *block || at + block->SizeOfBlock > end) return;
    const WORD* entries = (const WORD*)(at + sizeof *block);
    const DWORD n = (block->SizeOfBlock - sizeof *block) / 2;
    for (DWORD i = 0; i < n; ++i) {
      if ((entries[i] >> 12) != IMAGE_REL_BASED_HIGHLOW) continue;
      const DWORD target = block->VirtualAddress + (entries[i] & 0x0FFF);
      // A whole section is compared at once, and no relocated word crosses from one
      // section into another.
      if (target < rva || target + 4 > rva + count) continue;
      unsigned char* word = bytes + (target - rva);
      const DWORD value = ((DWORD)word[0] | (DWORD)word[1] << 8 | (DWORD)word[2] << 16 | (DWORD)word[3] << 24) + delta;
      for (int k = 0; k < 4; ++k) word[k] = (unsigned char)(value >> (8 * k));
    }
    at += block->SizeOfBlock;
  }
}

// 1 when the open file holds the image that runs.
int isRunningImage(HANDLE file) {
  const unsigned char* image = (const unsigned char*)GetModuleHandleW(nullptr);
  const IMAGE_NT_HEADERS32* nt = ntHeaders(image, 4096);
  if (nt == nullptr) return 0;
  const DWORD headerBytes = nt->OptionalHeader.SizeOfHeaders;
  if (headerBytes == 0 || headerBytes > 4096) return 0;
  unsigned char* copy = (unsigned char*)HeapAlloc(GetProcessHeap(), 0, headerBytes);
  if (copy == nullptr) return 0;
  int same = readAt(file, 0, copy, headerBytes);
  const IMAGE_NT_HEADERS32* fileNt = same ? ntHeaders(copy, headerBytes) : nullptr;
  DWORD delta = 0;
  if (fileNt == nullptr || (const unsigned char*)fileNt - copy != (const unsigned char*)nt - image) {
    same = 0;
  } else {
    // The loader may write the base it chose into the header: compare as the file
    // has it.
    delta = (DWORD)(DWORD_PTR)image - fileNt->OptionalHeader.ImageBase;
    const DWORD baseField = (DWORD)((const unsigned char*)&nt->OptionalHeader.ImageBase - image);
    for (DWORD i = 0; i < headerBytes && same; ++i)
      if (copy[i] != image[i] && (i < baseField || i >= baseField + 4)) same = 0;
  }
  const IMAGE_SECTION_HEADER* section = same ? IMAGE_FIRST_SECTION(nt) : nullptr;
  const WORD count = same ? nt->FileHeader.NumberOfSections : 0;
  HeapFree(GetProcessHeap(), 0, copy);
  for (WORD s = 0; s < count && same; ++s, ++section) {
    if (section->Characteristics & IMAGE_SCN_MEM_WRITE) continue;
    DWORD n = section->SizeOfRawData < section->Misc.VirtualSize ? section->SizeOfRawData : section->Misc.VirtualSize;
    if (n == 0) continue;
    if (section->VirtualAddress + n > nt->OptionalHeader.SizeOfImage) return 0;
    unsigned char* bytes = (unsigned char*)HeapAlloc(GetProcessHeap(), 0, n);
    if (bytes == nullptr) return 0;
    same = readAt(file, section->PointerToRawData, bytes, n);
    if (same) {
      relocate(bytes, section->VirtualAddress, n, image, nt, delta);
      const unsigned char* mapped = image + section->VirtualAddress;
      for (DWORD i = 0; i < n && same; ++i) same = bytes[i] == mapped[i];
    }
    HeapFree(GetProcessHeap(), 0, bytes);
  }
  return same;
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
  // A drive path and a share path get the prefix that lifts the MAX_PATH limit.
  const wchar_t* open = path;
  const int prefixed =
      path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
  if (prefixed) {
    // Used as it is.
  } else if (path[0] == L'\\' && path[1] == L'\\') {
    // \\server\share\... becomes \\?\UNC\server\share\...: the UNC\ goes over the
    // first backslash.
    wchar_t* start = path - 6;
    start[0] = L'\\'; start[1] = L'\\'; start[2] = L'?'; start[3] = L'\\';
    start[4] = L'U'; start[5] = L'N'; start[6] = L'C';
    open = start;
  } else {
    wchar_t* start = path - 4;
    start[0] = L'\\'; start[1] = L'\\'; start[2] = L'?'; start[3] = L'\\';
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
