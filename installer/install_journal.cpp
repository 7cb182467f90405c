#include "installer/install_journal.h"

#include <string.h>

#include "platform/utf8_api.h"

namespace {

struct RegistryValue {
  int present;
  char text[fullPathBytes];
};

struct Entry {
  int kind;
  char path[fullPathBytes];
  char kept[fullPathBytes];  // journalReplaced: the old copy
  // journalRegistry: the key's state before this run wrote it.
  int keyExisted;
  RegistryValue values[2];
};

const char* const registryValueNames[2] = {"DisplayName", "UninstallString"};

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

// The folder part of path, in a buffer of fullPathBytes bytes.
void folderOf(const char* path, char* folder) {
  lstrcpynA(folder, path, fullPathBytes);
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
  for (int i = 0; i < 2; ++i) {
    if (e.values[i].present)
      RegSetValueExU(key, registryValueNames[i], 0, REG_SZ, (const BYTE*)e.values[i].text,
                     (DWORD)strlen(e.values[i].text));
    else
      RegDeleteValueU(key, registryValueNames[i]);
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
  char folder[fullPathBytes], kept[fullPathBytes];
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
  HKEY key;
  if (RegOpenKeyExU(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 1;
  e->keyExisted = 1;
  for (int i = 0; i < 2; ++i) {
    DWORD type = 0, size = sizeof e->values[i].text - 1;
    if (RegQueryValueExU(key, registryValueNames[i], nullptr, &type, (BYTE*)e->values[i].text, &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      e->values[i].present = 1;
      e->values[i].text[size < sizeof e->values[i].text ? size : sizeof e->values[i].text - 1] = '\0';
    }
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
