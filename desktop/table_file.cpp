/*
 * tableFileLoad makes a private scratch file, extracts FTBL into it, and walks every record once
 * to prove the table whole. Records come through readAt, which seeks the shared handle to the
 * TableFile's own offset before each read. That way each copied TableFile resumes at its own
 * place. tableFileRewind zeroes the offset and reopens the reader, and tableFileNext first points
 * the reader back at the TableFile it was given.
 */
#include "desktop/table_file.h"

#include "archive/archive.h"
#include "desktop/private_file.h"
#include "platform/utf8_api.h"

namespace {

int readAt(void* context, unsigned char* buffer, uint32_t count) {
  TableFile* table = (TableFile*)context;
  DWORD done = 0;
  // Every snapshot shares one handle, so its position is never trusted. For example, offset 100
  // and count 20 read bytes 100 to 119 and leave offset at 120. A short read fails and leaves
  // offset unchanged.
  if (SetFilePointer(table->file, (LONG)table->offset, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !ReadFile(table->file, buffer, count, &done, nullptr) || done != count)
    return 0;
  table->offset += count;
  return 1;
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
  // A zeroed TableFile holds a null handle, so null is skipped as well as INVALID_HANDLE_VALUE.
  if (table->file != nullptr && table->file != INVALID_HANDLE_VALUE) CloseHandle(table->file);
  table->file = INVALID_HANDLE_VALUE;
}

int tableFileLoad(TableFile* table, FileTableHeader* header) {
  table->file = createPrivateFile("tbl");
  if (table->file == INVALID_HANDLE_VALUE) return 0;
  // Written and read through this one handle, never reopened by name.
  if (!archiveExtractTo("FTBL", nullptr, table->file)) {
    tableFileClose(table);
    return 0;
  }
  // Scratch space for the checking walk only, freed before return.
  FileTableRecord* record = (FileTableRecord*)HeapAlloc(GetProcessHeap(), 0, sizeof *record);
  int ok = record != nullptr && tableFileRewind(table);
  while (ok && tableFileNext(table, record)) {
  }
  // The walk must end with no reader error and at the real end. A table that stops early fails.
  ok = ok && table->reader.error == fileTableOk && table->reader.finished;
  if (record != nullptr) HeapFree(GetProcessHeap(), 0, record);
  // The header is copied out even when the table fails.
  if (header != nullptr) *header = table->reader.header;
  if (!ok) tableFileClose(table);
  return ok;
}
