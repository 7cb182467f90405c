// The Win32 file calls that the portable core (archive, codec) is written against.
//
// On Windows this is <windows.h> and nothing else. On the Linux host the same names
// are provided over POSIX by posix_win32file.cpp, so that the host tool and the
// native tests run the very code that the Windows program runs. Only what the core
// uses is provided, with the Win32 meaning of every argument and result:
//
//   CreateFileA      GENERIC_READ / GENERIC_WRITE; CREATE_NEW, CREATE_ALWAYS,
//                    OPEN_EXISTING, OPEN_ALWAYS; sets GetLastError on failure
//                    (ERROR_FILE_EXISTS when CREATE_NEW meets a file)
//   ReadFile         counted read, 0 bytes at end of file; never overlapped
//   WriteFile        counted write; a full disk fails with ERROR_DISK_FULL
//   SetFilePointer   FILE_BEGIN / FILE_CURRENT / FILE_END, 32-bit distance
//   GetFileSize      low 32 bits; the high half through the optional pointer
//   CloseHandle, DeleteFileA, CreateDirectoryA, RemoveDirectoryA, GetLastError
//   GetModuleFileNameA  the running executable (module handle must be null)
//
// Handles are small integers in disguise; INVALID_HANDLE_VALUE means none, as on
// Windows.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else

#include <cstdint>

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef void* HANDLE;
typedef void* HMODULE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define MAX_PATH 260

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NEGATIVE_SEEK 131
#define ERROR_FILE_EXISTS 80
#define ERROR_ALREADY_EXISTS 183
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_INVALID_PARAMETER 87
#define ERROR_DISK_FULL 112

// Unused in the core; present so that call sites read as they do on Windows.
typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD attributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL CloseHandle(HANDLE handle);
BOOL DeleteFileA(LPCSTR path);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR path);
DWORD GetLastError(void);
void SetLastError(DWORD error);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

#endif
