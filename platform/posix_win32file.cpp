// The Win32 file calls of win32file.h over POSIX, for the Linux host.
#ifndef _WIN32

#include "platform/win32file.h"
#include "platform/utf8_api.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Per thread, like the Win32 last error. Failures set it through fail or directly; only
// CreateFileA and SetFilePointer reset it to ERROR_SUCCESS when they succeed, and the other
// wrappers leave it as it was.
thread_local DWORD lastError = ERROR_SUCCESS;

// A handle is the descriptor plus one, so that descriptor 0 never looks like a null
// handle and -1 stays INVALID_HANDLE_VALUE's own value.
HANDLE toHandle(int fd) { return (HANDLE)(intptr_t)(fd + 1); }

// Undoes toHandle, so handle 4 gives descriptor 3. Null and INVALID_HANDLE_VALUE give -1, which
// each caller reports as EBADF, that is ERROR_INVALID_HANDLE.
int toFd(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return -1;
  return (int)((intptr_t)h - 1);
}

// Maps each errno the file calls meet to the nearest Win32 code. A directory where a file was
// expected (EISDIR) and a read-only file system count as access denied. Any errno not listed
// becomes ERROR_INVALID_PARAMETER.
DWORD errorFromErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOSPC: return ERROR_DISK_FULL;
    default: return ERROR_INVALID_PARAMETER;
  }
}

// Returns FALSE so that a wrapper can end with return fail(errno) and keep the BOOL result of the
// call it stands for.
BOOL fail(int e) {
  lastError = errorFromErrno(e);
  return FALSE;
}

}  // namespace

// The share mode, the flags and attributes, and the template are ignored. A new file is made with
// mode 0644, less the process umask.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD, HANDLE) {
  if (path == nullptr) {
    lastError = ERROR_INVALID_PARAMETER;
    return INVALID_HANDLE_VALUE;
  }
  // With O_CLOEXEC the descriptor is closed in any program that is started by exec.
  int flags = O_CLOEXEC;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
    flags |= O_RDWR;
  else if (access & GENERIC_WRITE)
    flags |= O_WRONLY;
  else
    flags |= O_RDONLY;
  // Any other disposition, TRUNCATE_EXISTING among them, fails before anything is opened.
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case OPEN_EXISTING: break;
    default: lastError = ERROR_INVALID_PARAMETER; return INVALID_HANDLE_VALUE;
  }
  int fd = open(path, flags, 0644);
  if (fd < 0) {
    // Win32 reports a file met by CREATE_NEW as ERROR_FILE_EXISTS.
    lastError = (errno == EEXIST && disposition == CREATE_NEW) ? ERROR_FILE_EXISTS
                                                               : errorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // open accepts a read-only directory, so a folder is turned away here instead, and its
  // descriptor is closed first.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  // Win32 sets ERROR_ALREADY_EXISTS on success when CREATE_ALWAYS replaced a file;
  // nothing in the core looks at it, so it is not imitated.
  lastError = ERROR_SUCCESS;
  return toHandle(fd);
}

// Loops until toRead bytes are in or the file ends, and retries a read interrupted by a signal.
// TRUE with *read below toRead means the end was reached. On an error *read still counts the bytes
// already read.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
  if (read) *read = 0;
  int fd = toFd(file);
  if (fd < 0) return fail(EBADF);
  DWORD done = 0;
  char* p = static_cast<char*>(buffer);
  while (done < toRead) {
    ssize_t n = ::read(fd, p + done, toRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (read) *read = done;
      return fail(errno);
    }
    if (n == 0) break;
    done += (DWORD)n;
  }
  if (read) *read = done;
  return TRUE;
}

// Keeps writing after a partial write until every byte is out, so a TRUE result means *written
// equals toWrite.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
  if (written) *written = 0;
  int fd = toFd(file);
  if (fd < 0) return fail(EBADF);
  DWORD done = 0;
  const char* p = static_cast<const char*>(buffer);
  while (done < toWrite) {
    ssize_t n = ::write(fd, p + done, toWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written) *written = done;
      return fail(errno);
    }
    done += (DWORD)n;
  }
  if (written) *written = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  int fd = toFd(file);
  if (fd < 0) {
    fail(EBADF);
    return INVALID_SET_FILE_POINTER;
  }
  // With distanceHigh present, distance is the unsigned low half: high 1 and low 0x10 give
  // 0x100000010. Without it, distance is a signed 32-bit offset.
  int64_t offset = distanceHigh ? (((int64_t)*distanceHigh << 32) | (uint32_t)distance)
                                : (int64_t)distance;
  // Any method other than FILE_BEGIN and FILE_CURRENT is taken as FILE_END.
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  // Win32 refuses a position before the start of the file and leaves the pointer alone.
  if (whence != SEEK_SET) {
    off_t base = whence == SEEK_CUR ? lseek(fd, 0, SEEK_CUR) : lseek(fd, 0, SEEK_END);
    if (base < 0) {
      fail(errno);
      return INVALID_SET_FILE_POINTER;
    }
    // A base of 10 and a distance of -20 would give -10, so the call fails with
    // ERROR_NEGATIVE_SEEK.
    if ((int64_t)base + offset < 0) {
      lastError = ERROR_NEGATIVE_SEEK;
      if (whence == SEEK_END) lseek(fd, 0, SEEK_SET);  // undo the probe of the end
      return INVALID_SET_FILE_POINTER;
    }
    offset += base;
  } else if (offset < 0) {
    lastError = ERROR_NEGATIVE_SEEK;
    return INVALID_SET_FILE_POINTER;
  }
  off_t at = lseek(fd, (off_t)offset, SEEK_SET);
  if (at < 0) {
    fail(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = (LONG)((int64_t)at >> 32);
  // Success clears the last error, so that a position whose low half equals
  // INVALID_SET_FILE_POINTER can be told from a failure.
  lastError = ERROR_SUCCESS;
  return (DWORD)(uint32_t)at;
}

// A 5 GiB file, 0x140000000 bytes, returns 0x40000000 and puts 1 in *sizeHigh.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  struct stat st;
  int fd = toFd(file);
  if (fd < 0 || fstat(fd, &st) != 0) {
    fail(fd < 0 ? EBADF : errno);
    return INVALID_FILE_SIZE;
  }
  if (sizeHigh) *sizeHigh = (DWORD)((uint64_t)st.st_size >> 32);
  return (DWORD)(uint64_t)st.st_size;
}

BOOL CloseHandle(HANDLE handle) {
  int fd = toFd(handle);
  if (fd < 0) return fail(EBADF);
  return close(fd) == 0 ? TRUE : fail(errno);
}

BOOL DeleteFileA(LPCSTR path) { return unlink(path) == 0 ? TRUE : fail(errno); }

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  return mkdir(path, 0755) == 0 ? TRUE : fail(errno);
}

BOOL RemoveDirectoryA(LPCSTR path) { return rmdir(path) == 0 ? TRUE : fail(errno); }

// The UTF-8 calls of platform/utf8_api.h: paths are UTF-8 here already.
HANDLE CreateFileU(const char* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  return CreateFileA(path, access, share, security, disposition, flagsAndAttributes, templateFile);
}
BOOL DeleteFileU(const char* path) { return DeleteFileA(path); }
BOOL CreateDirectoryU(const char* path, LPSECURITY_ATTRIBUTES security) { return CreateDirectoryA(path, security); }
BOOL RemoveDirectoryU(const char* path) { return RemoveDirectoryA(path); }

// Gives only three answers. A file is read-only when none of its three write bits is set, so mode
// 0444 gives FILE_ATTRIBUTE_READONLY and mode 0644 gives FILE_ATTRIBUTE_NORMAL.
DWORD GetFileAttributesU(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) {
    fail(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return (st.st_mode & 0222) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL SetFileAttributesU(const char* path, DWORD attributes) {
  struct stat st;
  if (stat(path, &st) != 0) return fail(errno);
  // Setting read-only clears all three write bits. Clearing it adds only the owner's write bit, so
  // mode 0444 becomes 0644.
  const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & ~0222u) : (st.st_mode | 0200u);
  return chmod(path, mode & 07777) == 0 ? TRUE : fail(errno);
}

BOOL MoveFileExU(const char* from, const char* to, DWORD flags) {
  if (from == nullptr || to == nullptr) {
    lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  struct stat st;
  // lstat looks at the target itself, so a symbolic link counts as an existing target even when it
  // points at nothing.
  if (!(flags & MOVEFILE_REPLACE_EXISTING) && lstat(to, &st) == 0) {
    lastError = ERROR_ALREADY_EXISTS;
    return FALSE;
  }
  return rename(from, to) == 0 ? TRUE : fail(errno);
}

DWORD GetModuleFileNameU(HMODULE module, char* path, DWORD size) {
  const DWORD n = GetModuleFileNameA(module, path, size);
  // A length of size-1 cannot be told apart from a path that GetModuleFileNameA cut to the room.
  // With size 10, a length of 8 is kept and a length of 9 is refused.
  if (n == 0 || n + 1 < size) return n;
  // Cut to the buffer: never a cut path.
  path[0] = '\0';
  lastError = ERROR_INSUFFICIENT_BUFFER;
  return 0;
}

DWORD GetLastError(void) { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  // Only the running program itself, a null module, can be asked for.
  if (module != nullptr || buffer == nullptr || size == 0) {
    lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  char path[PATH_MAX];
  // readlink writes no terminator, so one byte of path is kept free for it.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // fail's FALSE becomes the 0 that means failure here.
  if (n < 0) return (DWORD)fail(errno);
  // Win32 cuts an over-long path to the buffer and still terminates it.
  DWORD len = (DWORD)n < size ? (DWORD)n : size - 1;
  memcpy(buffer, path, len);
  buffer[len] = '\0';
  return len;
}

#endif
