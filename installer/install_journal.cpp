#include "installer/install_journal.h"

#include <string.h>

#include "desktop/private_file.h"
#include "installer/uninstall_entry.h"
#include "platform/utf8_api.h"

namespace {

// A value of the uninstall entry as it was, whatever its type.
struct RegistryValue {
  int present;  // 1 kept, 0 absent, 2 too long to keep (left as this run writes it)
  DWORD type;
  DWORD size;
  BYTE data[1100];
};

// journalRegistry's extra part: the key's state before this run wrote it.
struct RegistryState {
  int keyExisted;
  RegistryValue values[uninstallValueCount];
};

// The longest path an entry holds: an installation folder and a table's path.
const DWORD entryPathBytes = 2048;

struct EntryHead {
  DWORD kind;
  DWORD pathBytes;
  DWORD keptBytes;
  DWORD extraBytes;
};

// One entry as read back.
struct Entry {
  int kind;
  char path[entryPathBytes + 1];
  char kept[entryPathBytes + 1];  // journalReplaced: the old copy
  RegistryState registry;         // journalRegistry
};


HANDLE journalFile = INVALID_HANDLE_VALUE;
int count = 0;
DWORD fileBytes = 0;  // where the next entry goes

int moveTo(DWORD offset) {
  return SetFilePointer(journalFile, (LONG)offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

int writeAll(const void* bytes, DWORD n) {
  DWORD done = 0;
  return n == 0 || (WriteFile(journalFile, bytes, n, &done, nullptr) && done == n);
}

int readAll(void* bytes, DWORD n) {
  DWORD done = 0;
  return n == 0 || (ReadFile(journalFile, bytes, n, &done, nullptr) && done == n);
}

// The journal's file, made at its first entry: new in the temporary folder,
// reachable by this process only and gone when it is closed (desktop/private_file.h).
int openJournal(void) {
  if (journalFile != INVALID_HANDLE_VALUE) return 1;
  journalFile = createPrivateFile("jnl");
  if (journalFile == INVALID_HANDLE_VALUE) return 0;
  fileBytes = 0;
  return 1;
}

// Appends an entry. Returns 1, or 0 (with the system's reason) when it could not be
// written whole: then it is not in the journal.
int add(int kind, const char* path, const char* kept, const void* extra, DWORD extraBytes) {
  EntryHead head = {(DWORD)kind, (DWORD)strlen(path), kept ? (DWORD)strlen(kept) : 0, extraBytes};
  if (head.pathBytes > entryPathBytes || head.keptBytes > entryPathBytes) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  if (!openJournal()) return 0;
  DWORD total = (DWORD)sizeof head + head.pathBytes + head.keptBytes + extraBytes + 4;
  if (!moveTo(fileBytes) || !writeAll(&head, sizeof head) || !writeAll(path, head.pathBytes) ||
      !writeAll(kept, head.keptBytes) || !writeAll(extra, extraBytes) || !writeAll(&total, 4)) {
    moveTo(fileBytes);
    SetEndOfFile(journalFile);
    return 0;
  }
  fileBytes += total;
  ++count;
  return 1;
}

// Reads the entry that starts at offset; *next gets where the one after it starts.
int readEntry(DWORD offset, Entry* e, DWORD* next) {
  EntryHead head;
  if (!moveTo(offset) || !readAll(&head, sizeof head) || head.pathBytes > entryPathBytes ||
      head.keptBytes > entryPathBytes || head.extraBytes > sizeof e->registry)
    return 0;
  memset(&e->registry, 0, sizeof e->registry);
  if (!readAll(e->path, head.pathBytes) || !readAll(e->kept, head.keptBytes) ||
      !readAll(&e->registry, head.extraBytes))
    return 0;
  e->kind = (int)head.kind;
  e->path[head.pathBytes] = '\0';
  e->kept[head.keptBytes] = '\0';
  *next = offset + (DWORD)sizeof head + head.pathBytes + head.keptBytes + head.extraBytes + 4;
  return 1;
}

// Takes the newest entry off the journal into *e.
int takeLast(Entry* e) {
  DWORD total = 0, next = 0;
  if (count == 0 || fileBytes < 4 || !moveTo(fileBytes - 4) || !readAll(&total, 4) || total > fileBytes ||
      !readEntry(fileBytes - total, e, &next))
    return 0;
  fileBytes -= total;
  --count;
  moveTo(fileBytes);
  SetEndOfFile(journalFile);
  return 1;
}

// The reason of a failed write; one that left none still needs one.
DWORD lastReason(void) {
  DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
}

int isFolder(const char* path) {
  DWORD attributes = GetFileAttributesU(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder part of path, in a buffer of entryPathBytes + 1 bytes.
void folderOf(const char* path, char* folder) {
  lstrcpynA(folder, path, entryPathBytes + 1);
  char* last = strrchr(folder, '\\');
  if (last != nullptr) *last = '\0';
}

// Deletes a file that may have been made read-only.
void deleteFile(const char* path) {
  if (DeleteFileU(path)) return;
  DWORD attributes = GetFileAttributesU(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesU(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    DeleteFileU(path);
  }
}

void restoreRegistry(const Entry& e) {
  const RegistryState& r = e.registry;
  if (!r.keyExisted) {
    RegDeleteKeyU(HKEY_LOCAL_MACHINE, e.path);
    return;
  }
  HKEY key;
  if (RegOpenKeyExU(HKEY_LOCAL_MACHINE, e.path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  for (int i = 0; i < uninstallValueCount; ++i) {
    const RegistryValue& v = r.values[i];
    if (v.present == 1)
      RegSetValueExU(key, uninstallValueNames[i], 0, v.type, v.data, v.size);
    else if (v.present == 0)
      RegDeleteValueU(key, uninstallValueNames[i]);
  }
  RegCloseKey(key);
}

void undo(const Entry& e) {
  switch (e.kind) {
    case journalFolder:
      RemoveDirectoryU(e.path);  // only when empty: a user's file keeps it
      break;
    case journalNewFile:
      deleteFile(e.path);
      break;
    case journalReplaced:
      deleteFile(e.path);
      MoveFileExU(e.kept, e.path, MOVEFILE_REPLACE_EXISTING);
      break;
    case journalRegistry:
      restoreRegistry(e);
      break;
    default:
      break;
  }
}

}  // namespace

int journalMakeFolder(const char* path, DWORD* error) {
  *error = ERROR_SUCCESS;
  if (isFolder(path)) return 1;
  if (GetFileAttributesU(path) != INVALID_FILE_ATTRIBUTES) {
    *error = ERROR_FILE_EXISTS;  // a file of the folder's name
    return 0;
  }
  if (!CreateDirectoryU(path, nullptr)) {
    *error = GetLastError();
    return 0;
  }
  if (!add(journalFolder, path, nullptr, nullptr, 0)) {
    *error = lastReason();
    RemoveDirectoryU(path);
    return 0;
  }
  return 1;
}

namespace {

// Renames the file at path aside and notes it as replaced.
int keepAside(const char* path, DWORD* error) {
  char folder[entryPathBytes + 1], kept[entryPathBytes + MAX_PATH];
  folderOf(path, folder);
  if (!GetTempFileNameU(folder, "old", 0, kept, sizeof kept)) {
    *error = GetLastError();
    return 0;
  }
  // A file in use cannot be moved on some systems: then it is the reason.
  if (!MoveFileExU(path, kept, MOVEFILE_REPLACE_EXISTING)) {
    *error = GetLastError();
    DeleteFileU(kept);
    return 0;
  }
  if (!add(journalReplaced, path, kept, nullptr, 0)) {
    *error = lastReason();
    MoveFileExU(kept, path, MOVEFILE_REPLACE_EXISTING);
    return 0;
  }
  return 1;
}

}  // namespace

int journalPrepareFile(const char* path, DWORD* error) {
  *error = ERROR_SUCCESS;
  DWORD attributes = GetFileAttributesU(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (add(journalNewFile, path, nullptr, nullptr, 0)) return 1;
    *error = lastReason();
    return 0;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *error = ERROR_DIRECTORY;
    return 0;
  }
  return keepAside(path, error);
}

int journalRemoveFile(const char* path, DWORD* error) {
  *error = ERROR_SUCCESS;
  DWORD attributes = GetFileAttributesU(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 1;
  return keepAside(path, error);
}

int journalUndoLast(void) {
  Entry e;
  if (!takeLast(&e)) return 0;
  undo(e);
  return 1;
}

int journalNoteRegistry(const char* subKey) {
  static RegistryState r;  // large: kept off the worker's stack
  memset(&r, 0, sizeof r);
  HKEY key;
  if (RegOpenKeyExU(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    r.keyExisted = 1;
    for (int i = 0; i < uninstallValueCount; ++i) {
      RegistryValue& v = r.values[i];
      v.size = sizeof v.data;
      const LONG status = RegQueryValueExU(key, uninstallValueNames[i], nullptr, &v.type, v.data, &v.size);
      // A value too long to keep (none of ours is) is left as this run writes it
      // rather than deleted.
      v.present = status == ERROR_SUCCESS ? 1 : status == ERROR_MORE_DATA ? 2 : 0;
    }
    RegCloseKey(key);
  }
  return add(journalRegistry, subKey, nullptr, &r, sizeof r);
}

void journalRollBack(JournalShow shown) {
  Entry e;
  while (takeLast(&e)) {
    if (shown != nullptr && e.kind != journalRegistry) shown(e.path);
    undo(e);
  }
  journalReset();
}

void journalCommit(void) {
  Entry e;
  DWORD offset = 0, next = 0;
  for (int i = 0; i < count && readEntry(offset, &e, &next); ++i, offset = next) {
    if (e.kind != journalReplaced) continue;
    deleteFile(e.kept);
    // A program that still runs from its old file keeps it until it ends.
    if (GetFileAttributesU(e.kept) != INVALID_FILE_ATTRIBUTES)
      MoveFileExU(e.kept, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  journalReset();
}

int journalCount(void) { return count; }

void journalReset(void) {
  if (journalFile != INVALID_HANDLE_VALUE) CloseHandle(journalFile);
  journalFile = INVALID_HANDLE_VALUE;
  count = 0;
  fileBytes = 0;
}
