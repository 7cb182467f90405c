#include "installer/install_journal.h"

#include <string.h>

#include "installer/uninstall_entry.h"
#include "platform/utf8_api.h"

namespace {

// A value of the uninstall entry as it was, whatever its type.
struct RegistryValue {
  int present;
  DWORD type;
  DWORD size;
  BYTE data[1100];
};

struct Entry {
  int kind;
  char path[MAX_PATH];
  char kept[MAX_PATH];  // journalReplaced: the old copy
  // journalRegistry: whether the key was there before this run wrote it.
  int keyExisted;
};

// journalRegistry: the values the key had. A run writes one uninstall key, so one
// set of values is kept, for the newest journalRegistry entry.
RegistryValue savedValues[uninstallValueCount];

Entry entries[journalCapacity];
int count = 0;

Entry* add(int kind, const char* path) {
  if (count == journalCapacity) return nullptr;
  Entry* e = &entries[count++];
  memset(e, 0, sizeof *e);
  e->kind = kind;
  lstrcpynA(e->path, path, sizeof e->path);
  return e;
}

int isFolder(const char* path) {
  DWORD attributes = GetFileAttributesU(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder part of path, in a buffer of MAX_PATH bytes.
void folderOf(const char* path, char* folder) {
  lstrcpynA(folder, path, MAX_PATH);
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
  if (!e.keyExisted) {
    RegDeleteKeyU(HKEY_LOCAL_MACHINE, e.path);
    return;
  }
  HKEY key;
  if (RegOpenKeyExU(HKEY_LOCAL_MACHINE, e.path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  for (int i = 0; i < uninstallValueCount; ++i) {
    const RegistryValue& v = savedValues[i];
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
  if (count == journalCapacity) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
  if (!CreateDirectoryU(path, nullptr)) {
    *error = GetLastError();
    return 0;
  }
  add(journalFolder, path);
  return 1;
}

int journalPrepareFile(const char* path, DWORD* error) {
  *error = ERROR_SUCCESS;
  if (count == journalCapacity) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
  DWORD attributes = GetFileAttributesU(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    add(journalNewFile, path);
    return 1;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *error = ERROR_DIRECTORY;
    return 0;
  }
  char folder[MAX_PATH], kept[MAX_PATH];
  folderOf(path, folder);
  if (!GetTempFileNameA(folder, "old", 0, kept)) {
    *error = GetLastError();
    return 0;
  }
  // A file in use cannot be moved on some systems: then it is the reason.
  if (!MoveFileExU(path, kept, MOVEFILE_REPLACE_EXISTING)) {
    *error = GetLastError();
    DeleteFileU(kept);
    return 0;
  }
  Entry* e = add(journalReplaced, path);
  lstrcpynA(e->kept, kept, sizeof e->kept);
  return 1;
}

int journalUndoLast(void) {
  if (count == 0) return 0;
  undo(entries[--count]);
  return 1;
}

int journalNoteRegistry(const char* subKey) {
  Entry* e = add(journalRegistry, subKey);
  if (e == nullptr) return 0;
  memset(savedValues, 0, sizeof savedValues);
  HKEY key;
  if (RegOpenKeyExU(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 1;
  e->keyExisted = 1;
  for (int i = 0; i < uninstallValueCount; ++i) {
    RegistryValue& v = savedValues[i];
    v.size = sizeof v.data;
    const LONG status = RegQueryValueExU(key, uninstallValueNames[i], nullptr, &v.type, v.data, &v.size);
    // A value too long to keep (none of ours is) is left as this run writes it
    // rather than deleted.
    v.present = status == ERROR_SUCCESS ? 1 : status == ERROR_MORE_DATA ? 2 : 0;
  }
  RegCloseKey(key);
  return 1;
}

void journalRollBack(JournalShow shown) {
  while (count > 0) {
    const Entry& e = entries[count - 1];
    if (shown != nullptr && e.kind != journalRegistry) shown(e.path);
    journalUndoLast();
  }
}

void journalCommit(void) {
  for (int i = 0; i < count; ++i) {
    if (entries[i].kind != journalReplaced) continue;
    deleteFile(entries[i].kept);
    // A program that still runs from its old file keeps it until it ends.
    if (GetFileAttributesU(entries[i].kept) != INVALID_FILE_ATTRIBUTES)
      MoveFileExU(entries[i].kept, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  count = 0;
}

int journalCount(void) { return count; }

void journalReset(void) { count = 0; }
