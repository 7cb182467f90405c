/*
 * Finds running programs that use files an installation will replace or remove, and asks them to
 * close, using Restart Manager loaded from RSTRTMGR.DLL at run time. filesInUseStart opens a
 * session. filesInUseAddRecord and filesInUseAddTable queue existing paths in batches of 64, and
 * each full batch is registered with the session. filesInUseClose registers the last batch, asks
 * the list, asks the users to close without forcing them, and ends the session. All state is
 * file-static, so there is one session at a time.
 */
#include "desktop/files_in_use.h"

#include <windows.h>

#include <restartmanager.h>
#include <string.h>

#include "desktop/format_text.h"
#include "desktop/installation.h"
#include "desktop/run_log.h"
#include "desktop/table_file.h"
#include "platform/utf8_api.h"
#include "startup/config_record.h"
#include "startup/dll_search.h"

namespace {

// The functions are looked up with GetProcAddress, so the program links without the library.
typedef DWORD(WINAPI* RmStartSessionProc)(DWORD*, DWORD, WCHAR*);
typedef DWORD(WINAPI* RmRegisterResourcesProc)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
typedef DWORD(WINAPI* RmGetListProc)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
typedef DWORD(WINAPI* RmShutdownProc)(DWORD, ULONG, RM_WRITE_STATUS_CALLBACK);
typedef DWORD(WINAPI* RmEndSessionProc)(DWORD);

RmRegisterResourcesProc registerFiles = nullptr;
RmGetListProc getList = nullptr;
RmShutdownProc askToClose = nullptr;
RmEndSessionProc endSession = nullptr;
DWORD session = 0;
int started = 0;
int unknown = 0;  // a registration failed: the manager cannot tell

// The batch: paths back to back in pool, names[] pointing into it.
const UINT batchNames = 64;
// The current batch's wide paths sit back to back here, each followed by its terminator.
WCHAR pool[8192];
LPCWSTR names[batchNames];
UINT nameCount = 0;
UINT poolUsed = 0;

void flush(void) {
  // A batch is dropped whether or not it registered; a failure only marks the result as unknown.
  if (nameCount > 0 && registerFiles(session, nameCount, names, 0, nullptr, 0, nullptr) != ERROR_SUCCESS)
    unknown = 1;
  nameCount = 0;
  poolUsed = 0;
}

void add(const char* path) {
  // Paths of files that do not exist are skipped, since such a file cannot be in use.
  if (!started || GetFileAttributesU(path) == INVALID_FILE_ATTRIBUTES) return;
  // On the first try the path goes into the current batch. If it does not fit, the batch is
  // flushed and the path tried again in an empty pool; a path that still does not fit is dropped.
  for (int tries = 0; tries < 2; ++tries) {
    if (nameCount == batchNames) flush();
    const int units = utf8ToWide(path, -1, pool + poolUsed, (int)(sizeof pool / sizeof *pool - poolUsed));
    if (units >= 0) {
      names[nameCount++] = pool + poolUsed;
      poolUsed += (UINT)units + 1;
      return;
    }
    flush();  // no room left in this batch: the next one has it all
  }
}

// The number of processes that use the session's files, or -1 when it is unknown.
int processesUsing(void) {
  UINT needed = 0, count = 0;
  DWORD reasons = 0;
  // With no array, ERROR_SUCCESS means no process and ERROR_MORE_DATA gives the count in needed;
  // any other status counts as unknown.
  const DWORD status = getList(session, &needed, &count, nullptr, &reasons);
  if (status == ERROR_SUCCESS) return 0;
  return status == ERROR_MORE_DATA ? (int)needed : -1;
}

}  // namespace

int filesInUseStart(void) {
  // Reset first, so a failed start leaves no batch from an earlier session.
  started = unknown = 0;
  nameCount = poolUsed = 0;
  HMODULE library = loadSystemLibrary("RSTRTMGR.DLL");
  if (library == nullptr) return 0;
  RmStartSessionProc start = (RmStartSessionProc)(void*)GetProcAddress(library, "RmStartSession");
  registerFiles = (RmRegisterResourcesProc)(void*)GetProcAddress(library, "RmRegisterResources");
  getList = (RmGetListProc)(void*)GetProcAddress(library, "RmGetList");
  askToClose = (RmShutdownProc)(void*)GetProcAddress(library, "RmShutdown");
  endSession = (RmEndSessionProc)(void*)GetProcAddress(library, "RmEndSession");
  WCHAR sessionKey[CCH_RM_SESSION_KEY + 1];
  // Unless all five functions were found and the session opened, every add is a no-op and
  // filesInUseClose returns 1.
  started = start != nullptr && registerFiles != nullptr && getList != nullptr && askToClose != nullptr &&
            endSession != nullptr && start(&session, 0, sessionKey) == ERROR_SUCCESS;
  return started;
}

void filesInUseAddRecord(const ConfigRecord* record) {
  char path[fullPathBytes];
  const int count = configFileCount(record);
  // Not the uninstaller: the uninstaller that asks is the process that uses it.
  for (int i = 1; i < count; ++i)
    if (recordFilePath(record, i, 0, path, sizeof path)) add(path);
}

void filesInUseAddTable(TableFile* table) {
  // The table is read from its start. Only plain files ending in .exe or .dll are registered.
  if (!started || table == nullptr || table->file == INVALID_HANDLE_VALUE || !tableFileRewind(table)) return;
  static FileTableRecord record;
  static char path[sizeof installDir + 1 + pathMaxBytes + 1];
  while (tableFileNext(table, &record)) {
    if (record.kind != fileKindFile || !(endsWithNoCase(record.path, ".exe") || endsWithNoCase(record.path, ".dll")))
      continue;
    if (installedTablePath(record.path, record.pathBytes, path, sizeof path)) add(path);
  }
}

int filesInUseClose(void) {
  if (!started) return 1;
  // The last partial batch must be registered before the list is asked.
  flush();
  started = 0;
  int free = 1;
  // When a registration failed or the list cannot be read, nothing is asked and 1 is returned.
  if (!unknown && processesUsing() > 0) {
    // Asked, never forced: a program that will not close keeps its data.
    logLine("Asking the programs that use installed files to close");
    askToClose(session, 0, nullptr);
    // An unknown count after the request counts as not free.
    free = processesUsing() == 0;
    if (!free) logLine("A program that uses installed files did not close");
  }
  // Reached on every path once the session started, so the session is always ended.
  endSession(session);
  return free;
}
