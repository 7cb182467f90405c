/* A Restart Manager for the tests, put in the system folder in place of Wine's,
   whose functions do nothing and report no process using any file (so Wine alone
   cannot show what the program does when one does). This one knows one program,
   tests/e2e/file_holder.c:
     RmRegisterResources  appends each path to the file named by E2E_RM_LOG, one
                          line each (UTF-8), so the test sees what was registered
     RmGetList            one process in use while the holder runs (its mutex
                          "e2e-holder-running" exists) and a registered path is the
                          one in E2E_RM_HELD; else none
     RmShutdown           appends "shutdown <flags>"; with E2E_RM_CLOSES=1 the
                          holder is let go (event "e2e-holder-close") and waited for
   It declares what it needs itself: the program under test uses the real header. */
#include <windows.h>

#define RM_SESSION_KEY_UNITS 32
#define ERROR_MORE_DATA_CODE 234

static int heldRegistered;

static void appendLine(const char* text) {
  char path[MAX_PATH];
  HANDLE log;
  DWORD written;
  if (!GetEnvironmentVariableA("E2E_RM_LOG", path, sizeof path)) return;
  log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, 0, NULL);
  if (log == INVALID_HANDLE_VALUE) return;
  WriteFile(log, text, lstrlenA(text), &written, NULL);
  WriteFile(log, "\r\n", 2, &written, NULL);
  CloseHandle(log);
}

static int holderRuns(void) {
  HANDLE running = OpenMutexA(SYNCHRONIZE, FALSE, "e2e-holder-running");
  if (running == NULL) return 0;
  CloseHandle(running);
  return 1;
}

__declspec(dllexport) DWORD WINAPI RmStartSession(DWORD* session, DWORD flags, WCHAR* key) {
  int i;
  (void)flags;
  for (i = 0; i < RM_SESSION_KEY_UNITS; ++i) key[i] = L'0' + (i % 10);
  key[RM_SESSION_KEY_UNITS] = 0;
  *session = 1;
  heldRegistered = 0;
  appendLine("start");
  return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI RmRegisterResources(DWORD session, UINT files, LPCWSTR* names, UINT apps,
                                                       void* processes, UINT services, LPCWSTR* serviceNames) {
  char held[MAX_PATH], line[4 * MAX_PATH];
  UINT i;
  (void)session;
  (void)apps;
  (void)processes;
  (void)services;
  (void)serviceNames;
  if (!GetEnvironmentVariableA("E2E_RM_HELD", held, sizeof held)) held[0] = 0;
  for (i = 0; i < files; ++i) {
    if (WideCharToMultiByte(CP_UTF8, 0, names[i], -1, line, sizeof line, NULL, NULL) <= 0) continue;
    appendLine(line);
    if (held[0] != 0 && lstrcmpiA(line, held) == 0) heldRegistered = 1;
  }
  return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI RmGetList(DWORD session, UINT* needed, UINT* count, void* info, DWORD* reasons) {
  (void)session;
  (void)info;
  *reasons = 0;
  *count = 0;
  *needed = heldRegistered && holderRuns() ? 1 : 0;
  return *needed ? ERROR_MORE_DATA_CODE : ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI RmShutdown(DWORD session, ULONG flags, void* status) {
  char text[32], closes[4];
  HANDLE close;
  int i;
  (void)session;
  (void)status;
  wsprintfA(text, "shutdown %lu", flags);
  appendLine(text);
  if (!GetEnvironmentVariableA("E2E_RM_CLOSES", closes, sizeof closes) || closes[0] != '1') return ERROR_SUCCESS;
  close = OpenEventA(EVENT_MODIFY_STATE, FALSE, "e2e-holder-close");
  if (close != NULL) {
    SetEvent(close);
    CloseHandle(close);
  }
  for (i = 0; i < 100 && holderRuns(); ++i) Sleep(50);
  return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI RmEndSession(DWORD session) {
  (void)session;
  appendLine("end");
  return ERROR_SUCCESS;
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)self;
  (void)reason;
  (void)reserved;
  return TRUE;
}
