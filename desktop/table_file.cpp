#include "desktop/table_file.h"

#include "archive/archive.h"
#include "platform/utf8_api.h"

namespace {

int readAt(void* context, unsigned char* buffer, uint32_t count) {
  TableFile* table = (TableFile*)context;
  DWORD done = 0;
  if (SetFilePointer(table->file, (LONG)table->offset, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !ReadFile(table->file, buffer, count, &done, nullptr) || done != count)
    return 0;
  table->offset += count;
  return 1;
}

// A new file in the account's temporary folder, open for reading and writing by
// this handle alone: created, never opened, under its name (whatever another process
// put there first is not it), shared with no other opening, and gone when closed.
HANDLE createPrivateFile(void) {
  char folder[1024], name[1024];
  const DWORD n = GetTempPathU(sizeof folder, folder);
  if (n == 0 || n >= sizeof folder) return INVALID_HANDLE_VALUE;
  const DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 8);
  // A name taken (or being deleted) is passed over for the next.
  for (DWORD attempt = 0; attempt < 64; ++attempt) {
    // With a number of its own, GetTempFileName only forms the name.
    const UINT unique = (UINT)((seed + attempt * 40503u) & 0xFFFF) | 1;
    if (!GetTempFileNameU(folder, "tbl", unique, name, sizeof name)) return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileU(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

int tableCarried(void) { return archiveFindEntry("FTBL", findData) != nullptr; }

int tableFileRewind(TableFile* table) {
  table->offset = 0;
  return fileTableOpen(&table->reader, readAt, table);
}

int tableFileNext(TableFile* table, FileTableRecord* record) {
  // A copied snapshot's reader must read through this TableFile, not the original.
  table->reader.context = table;
  return fileTableNext(&table->reader, record);
}

void tableFileClose(TableFile* table) {
  if (table->file != nullptr && table->file != INVALID_HANDLE_VALUE) CloseHandle(table->file);
  table->file = INVALID_HANDLE_VALUE;
}

int tableFileLoad(TableFile* table, FileTableHeader* header) {
  table->file = createPrivateFile();
  if (table->file == INVALID_HANDLE_VALUE) return 0;
  // Written and read through this one handle, never reopened by name.
  if (!archiveExtractTo("FTBL", nullptr, table->file)) {
    tableFileClose(table);
    return 0;
  }
  FileTableRecord* record = (FileTableRecord*)HeapAlloc(GetProcessHeap(), 0, sizeof *record);
  int ok = record != nullptr && tableFileRewind(table);
  while (ok && tableFileNext(table, record)) {
  }
  ok = ok && table->reader.error == fileTableOk && table->reader.finished;
  if (record != nullptr) HeapFree(GetProcessHeap(), 0, record);
  if (header != nullptr) *header = table->reader.header;
  if (!ok) tableFileClose(table);
  return ok;
}
