// The Win32 calls of the program with UTF-8 in place of the ANSI code page.
//
// Paths and texts stay char* UTF-8 throughout the program, so that the portable core
// (archive, codec), the journal and the host tool keep one shape; only here do they
// meet the system, as UTF-16 through the wide (W) API. A path or text that holds a
// character outside the system's ANSI code page (a user folder in Cyrillic, a file
// name in Chinese) so reaches the system whole: the ANSI calls would have turned it
// into '?' and named another file, or none.
//
// Every wrapper has the name, arguments and result of the Win32 call it stands for,
// with a U in place of the A (where one differs, its comment says so), and these
// rules on top:
//   - Text in (paths, names, values, shown texts) is UTF-8 and must be well-formed:
//     a cut or overlong sequence, an encoded surrogate or a value above U+10FFFF
//     fails the call with ERROR_NO_UNICODE_TRANSLATION before the system sees it.
//     A null pointer stays null where the Win32 call allows one.
//   - A full path (drive "X:\..." or share "\\server\...") that is too long for the
//     plain wide API gets the "\\?\" prefix that lifts the MAX_PATH limit; shorter
//     paths reach the system unchanged. Longer than the 32767 units the system
//     knows: ERROR_FILENAME_EXCED_RANGE.
//   - Text out is written as UTF-8 with its terminator into the caller's room of
//     size bytes, never past it, and never cut: a result that does not fit fails
//     (0, or ERROR_MORE_DATA from the registry calls) with ERROR_INSUFFICIENT_BUFFER
//     as the last error and an empty text (when size > 0). Lengths returned count
//     bytes without the terminator unless the call says otherwise.
//   - Memory beyond a small stack buffer comes from the process heap and is given
//     back before the call returns; none is kept, so the wrappers are safe on any
//     thread. Out of memory: ERROR_NOT_ENOUGH_MEMORY.
//
// The file calls below also exist on the Linux host (platform/posix_win32file.cpp),
// where paths are UTF-8 already and go to POSIX as they are, so that archive/ runs
// the same calls in the host tool and the native tests.
#pragma once

#include "platform/win32file.h"

#ifndef _WIN32
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFF)
#define FILE_ATTRIBUTE_READONLY 0x01u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define MOVEFILE_REPLACE_EXISTING 0x1u
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_NO_UNICODE_TRANSLATION 1113
#endif

// Room in bytes for a full path that the program builds in UTF-8: a folder of up to
// MAX_PATH units and a relative path of the file table's longest (pathMaxBytes,
// archive/path_text.h), at three bytes a unit.
const unsigned fullPathBytes = 1536;

// ---- Files and folders (Windows and the Linux host) ----------------------------

HANDLE CreateFileU(const char* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL DeleteFileU(const char* path);
BOOL CreateDirectoryU(const char* path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryU(const char* path);
// INVALID_FILE_ATTRIBUTES when there is nothing at path (or it cannot be looked at).
// On the host: FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_READONLY (no write bit) or
// FILE_ATTRIBUTE_NORMAL.
DWORD GetFileAttributesU(const char* path);
// On the host only FILE_ATTRIBUTE_READONLY has a meaning (the write bits).
BOOL SetFileAttributesU(const char* path, DWORD attributes);
// to may be null with MOVEFILE_DELAY_UNTIL_REBOOT (Windows): delete at the next start.
// On the host: rename(2); without MOVEFILE_REPLACE_EXISTING an existing target fails
// with ERROR_ALREADY_EXISTS.
BOOL MoveFileExU(const char* from, const char* to, DWORD flags);
// The running program's full path (module must be null on the host). Returns its
// length; 0 when it does not fit (never a cut path, which would name another file).
DWORD GetModuleFileNameU(HMODULE module, char* path, DWORD size);

#ifdef _WIN32

// ---- Conversions ----------------------------------------------------------------

// UTF-8 (length bytes, or up to its terminator when length is -1) to UTF-16 in out
// (room for outUnits units, terminator included). Returns the units without the
// terminator, or -1 (bad UTF-8, or it does not fit), with the last error set.
int utf8ToWide(const char* text, int length, wchar_t* out, int outUnits);
// UTF-16 (units, or up to its terminator when units is -1) to UTF-8 in out; an
// unpaired surrogate fails. Returns the bytes without the terminator, or -1.
int wideToUtf8(const wchar_t* text, int units, char* out, int outBytes);
// A text in the system's ANSI code page (the old record's fields) to UTF-8: what it
// meant to the system the installer was built for is what it means here.
int ansiToUtf8(const char* text, char* out, int outBytes);

// ---- Folders of the system and the user -----------------------------------------

// As GetTempPathW: the folder with a trailing backslash. Returns its length, 0 on failure.
DWORD GetTempPathU(DWORD size, char* path);
// As GetTempFileNameA, with the room of out (size bytes) as a fifth argument, since a
// UTF-8 path may take more than MAX_PATH bytes. The folder must leave room for the
// name within MAX_PATH units, as for GetTempFileNameW.
UINT GetTempFileNameU(const char* folder, const char* prefix, UINT unique, char* out, DWORD size);
// Returns the length with the terminator, as ExpandEnvironmentStringsA does; 0 on
// failure and when it does not fit.
DWORD ExpandEnvironmentStringsU(const char* text, char* out, DWORD size);

// For this process and the ones it starts from now on.
BOOL SetEnvironmentVariableU(const char* name, const char* value);

// ---- Registry -------------------------------------------------------------------

// The class is not converted: it must be null.
LONG RegCreateKeyExU(HKEY root, const char* subKey, DWORD reserved, char* keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, HKEY* key, DWORD* disposition);
LONG RegOpenKeyExU(HKEY root, const char* subKey, DWORD options, REGSAM access, HKEY* key);
// REG_SZ and REG_EXPAND_SZ: data is UTF-8 text (size is ignored) and is stored as
// UTF-16 with its terminator. Any other type is stored as the bytes given.
LONG RegSetValueExU(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// A string value (REG_SZ, REG_EXPAND_SZ) comes back as UTF-8 with a terminator, even
// when the stored one lacks it; *size gets its length with the terminator. Other
// types come back as stored. ERROR_MORE_DATA when it does not fit (*size is then
// room the UTF-8 form may take, as it is when data is null). type may be null.
LONG RegQueryValueExU(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegDeleteValueU(HKEY key, const char* name);
LONG RegDeleteKeyU(HKEY root, const char* subKey);
LONG RegEnumKeyU(HKEY key, DWORD index, char* name, DWORD size);

// ---- Shown texts ------------------------------------------------------------------

BOOL SetWindowTextU(HWND window, const char* text);
BOOL SetDlgItemTextU(HWND dialog, int id, const char* text);
// Returns the length, 0 also for an empty text.
int GetWindowTextU(HWND window, char* text, int size);
int MessageBoxU(HWND owner, const char* text, const char* caption, UINT type);
// length -1: up to the terminator. Measures (DT_CALCRECT) as it draws.
int DrawTextU(HDC dc, const char* text, int length, RECT* area, UINT format);
BOOL TextOutU(HDC dc, int x, int y, const char* text, int length);
HWND FindWindowU(const char* className, const char* title);
// The system's text for an error, without the line break it ends in; length, 0 when
// the system has none.
DWORD systemErrorTextU(DWORD error, char* text, DWORD size);

// ---- Processes ----------------------------------------------------------------------

// CreateProcessW with the arguments the program uses: no handles inherited, the
// window shown as show (STARTF_USESHOWWINDOW) unless show is -1. application may be
// null; commandLine is copied (CreateProcessW may write into it).
BOOL CreateProcessU(const char* application, const char* commandLine, DWORD creationFlags,
                    const char* currentFolder, int show, PROCESS_INFORMATION* process);

#endif  // _WIN32
