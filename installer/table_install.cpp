#include "installer/table_install.h"

#include <stdlib.h>
#include <string.h>

#include "archive/archive.h"
#include "platform/utf8_api.h"
#include "codec/codec.h"
#include "codec/crc32.h"
#include "codec/lzma_entry.h"
#include "desktop/installation.h"
#include "desktop/table_file.h"
#include "installer/install_failure.h"
#include "installer/install_journal.h"
#include "installer/installer_state.h"

int tableProduct = 0;
FileTableHeader tableHeader;

namespace {

TableFile table = {INVALID_HANDLE_VALUE, 0, FileTableReader()};
DWORD dataStart = 0;  // FDATA's first byte in the payload
HWND stepDialog = nullptr;

// One step's working state (a file, or a solid group's files).
FileTableRecord record;         // the file being written
HANDLE output = INVALID_HANDLE_VALUE;
DWORD outputLeft = 0;           // its bytes still to come
DWORD outputCrc = 0;
DWORD stepError = ERROR_SUCCESS;
int inGroup = 0;                // a solid group's expansion is running

// Room for the installation folder, a backslash and a table path.
char fullPath[sizeof installDir + 1 + pathMaxBytes + 1];
char shown[sizeof fullPath];
// The folder (relative) whose every component is known to exist.
char madeFolder[pathMaxBytes + 1];

unsigned char copyBuffer[65536];

// fullPath is sized for every table path under installDir.
void joinPath(const char* relative, unsigned length) { installedTablePath(relative, length, fullPath, sizeof fullPath); }

// Makes every folder of relative up to length bytes (a component boundary), each
// one into the journal. Returns 1, or 0 with the reason in stepError and the
// folder in fullPath.
int makeFolders(const char* relative, unsigned length) {
  if (length == 0) return 1;
  size_t made = strlen(madeFolder);
  if (length <= made && strncmp(madeFolder, relative, length) == 0 &&
      (length == made || madeFolder[length] == '\\'))
    return 1;
  for (unsigned end = 1; end <= length; ++end) {
    if (end < length && relative[end] != '\\') continue;
    joinPath(relative, end);
    if (!journalMakeFolder(fullPath, &stepError)) {
      madeFolder[0] = '\0';
      return 0;
    }
  }
  memcpy(madeFolder, relative, length);
  madeFolder[length] = '\0';
  return 1;
}

unsigned folderLength(const char* path) {
  const char* last = strrchr(path, '\\');
  return last ? (unsigned)(last - path) : 0;
}

// Closes the file being written: complete and matching its CRC, or it is a failure.
int closeOutput(void) {
  if (output == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(output);
  output = INVALID_HANDLE_VALUE;
  if (outputLeft != 0 || outputCrc != record.crc) {
    if (stepError == ERROR_SUCCESS) stepError = ERROR_CRC;
    return 0;
  }
  // Attributes last: a read-only file could not have been written.
  if (record.attributes != 0 &&
      !SetFileAttributesU(fullPath, record.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                         FILE_ATTRIBUTE_SYSTEM))) {
    stepError = GetLastError();
    return 0;
  }
  return 1;
}

// Opens record's file for writing: its folders made, what was there kept aside.
int openOutput(void) {
  if (!makeFolders(record.path, folderLength(record.path))) return 0;
  joinPath(record.path, record.pathBytes);
  lstrcpynA(shown, fullPath, sizeof shown);
  PostMessageA(stepDialog, msgWorkerFile, tableFileMessage, 0);
  if (!journalPrepareFile(fullPath, &stepError)) return 0;
  output = CreateFileU(fullPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    stepError = GetLastError();
    return 0;
  }
  outputLeft = record.size;
  outputCrc = 0;
  return 1;
}

// The next file of the running solid group into record, opened; empty ones are
// finished on the way. 0 when the table has no such file (the group's expansion
// is longer than its files) or it cannot be opened.
int openNextInGroup(void) {
  for (;;) {
    if (!closeOutput()) return 0;
    if (!tableFileNext(&table, &record) || record.kind != fileKindFile || record.method != fileMethodSolidNext) {
      stepError = ERROR_CRC;
      return 0;
    }
    if (!openOutput()) return 0;
    if (record.size != 0) return 1;
  }
}

// Takes expanded bytes into the file being written (across a solid group's files).
int takeBytes(unsigned char* bytes, DWORD n) {
  while (n > 0) {
    if (outputLeft == 0 && (!inGroup || !openNextInGroup())) {
      if (stepError == ERROR_SUCCESS) stepError = ERROR_CRC;
      return 0;
    }
    DWORD part = n < outputLeft ? n : outputLeft;
    DWORD written = 0;
    if (!WriteFile(output, bytes, part, &written, nullptr) || written != part) {
      stepError = written != part && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
      return 0;
    }
    outputCrc = Crc32Update(outputCrc, bytes, part);
    outputLeft -= part;
    bytes += part;
    n -= part;
  }
  return 1;
}

int seekData(DWORD offset) {
  return SetFilePointer(payloadArchive, (LONG)(dataStart + offset), nullptr, FILE_BEGIN) !=
         INVALID_SET_FILE_POINTER;
}

// A stored file: its bytes copied as they are, with the progress the codec would give.
int copyStored(void) {
  if (!seekData(record.dataOffset)) return 0;
  DWORD left = record.storedSize;
  while (left > 0 && !abortInstall) {
    DWORD part = left < sizeof copyBuffer ? left : (DWORD)sizeof copyBuffer, got = 0;
    if (!ReadFile(payloadArchive, copyBuffer, part, &got, nullptr) || got != part) {
      stepError = ERROR_CRC;  // the data ends early: a damaged setup
      return 0;
    }
    if (!takeBytes(copyBuffer, part)) return 0;
    left -= part;
    reportProgress(part);
    pumpMessages();
  }
  return !abortInstall;
}

// Writes the file in record (and, for a solid group, the group's next files).
int runStep(void) {
  stepError = ERROR_SUCCESS;
  inGroup = record.method == fileMethodSolidStart;
  if (!openOutput()) return 0;
  int ok;
  if (record.method == fileMethodStored || record.method == fileMethodSolidNext) {
    // A solid group's empty last files come after its expansion has ended.
    ok = record.method == fileMethodStored ? copyStored() : record.size == 0;
  } else if (!seekData(record.dataOffset)) {
    ok = 0;
  } else {
    writeHook = reportProgress;
    tickHook = pumpMessages;
    outputHook = takeBytes;
    ok = record.method == fileMethodLzhuf ? DecompressStream(payloadArchive, INVALID_HANDLE_VALUE)
                                          : LzmaExpandEntry(payloadArchive, INVALID_HANDLE_VALUE, record.storedSize);
    outputHook = nullptr;
    if (!ok && stepError == ERROR_SUCCESS) stepError = ERROR_CRC;
  }
  inGroup = 0;
  ok = closeOutput() && ok;
  if (ok) return 1;
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  output = INVALID_HANDLE_VALUE;
  return 0;
}

// One folder record or one step, asking to try again while it fails; every retry
// starts the step over from its first record.
int installStep(HWND dialog) {
  const TableFile before = table;
  const FileTableRecord first = record;
  for (;;) {
    const int mark = journalCount();
    const int isFolder = first.kind == fileKindFolder;
    int ok = isFolder ? makeFolders(first.path, first.pathBytes) : runStep();
    if (ok) return 1;
    const DWORD error = abortInstall ? ERROR_SUCCESS : stepError;
    // Nothing half-written or unchecked stays: the step's files and folders are undone.
    while (journalCount() > mark) journalUndoLast();
    madeFolder[0] = '\0';
    if (abortInstall) return 0;
    char name[sizeof fullPath];
    lstrcpynA(name, fullPath, sizeof name);
    if (!askRetry(dialog, isFolder ? failedFolder : failedFile, name, error)) return 0;
    table = before;
    record = first;
  }
}

}  // namespace

int tableInstallLoad(void) {
  tableInstallReset();
  if (!tableCarried()) return 1;
  const ArchiveEntry* data = archiveFindEntry("FDATA", findData);
  if (!tableFileLoad(&table, &tableHeader)) return 0;
  // The data entry must be there, stored as it is, and exactly as long as the table says.
  if (data == nullptr || data->kind != entryStored || data->maskByte != 0 ||
      (uint32_t)data->storedSize != tableHeader.dataBytes) {
    tableFileClose(&table);
    return 0;
  }
  dataStart = data->dataOffset;
  tableProduct = 1;
  return 1;
}

int tableInstallFiles(HWND dialog) {
  if (!tableProduct || !tableFileRewind(&table)) return 0;
  stepDialog = dialog;
  madeFolder[0] = '\0';
  while (!abortInstall && tableFileNext(&table, &record))
    if (!installStep(dialog)) return 0;
  return !abortInstall && table.reader.finished;
}

const char* tableFileShown(void) { return shown; }

TableFile* tableInstalling(void) { return tableProduct ? &table : nullptr; }

void tableInstallReset(void) {
  tableFileClose(&table);
  tableProduct = 0;
  memset(&tableHeader, 0, sizeof tableHeader);
  dataStart = 0;
  shown[0] = '\0';
  madeFolder[0] = '\0';
}
