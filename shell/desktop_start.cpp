#include "shell/desktop_start.h"

#include <windows.h>

#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <string.h>

#include "platform/utf8_api.h"
#include "shell/com_api.h"
#include "startup/dll_search.h"

namespace {

typedef BSTR(WINAPI* SysAllocStringProc)(const OLECHAR*);
typedef void(WINAPI* SysFreeStringProc)(BSTR);

template <class T>
void release(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

// The desktop's own IShellDispatch2, or null.
IShellDispatch2* desktopDispatch(const ComApi* com) {
  IShellWindows* windows = nullptr;
  IDispatch* found = nullptr;
  IServiceProvider* provider = nullptr;
  IShellBrowser* browser = nullptr;
  IShellView* view = nullptr;
  IDispatch* background = nullptr;
  IShellFolderViewDual* folderView = nullptr;
  IDispatch* application = nullptr;
  IShellDispatch2* shell = nullptr;
  VARIANT none;
  memset(&none, 0, sizeof none);  // VT_EMPTY
  long window = 0;
  if (SUCCEEDED(com->createInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                    (void**)&windows)) &&
      windows->FindWindowSW(&none, &none, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, &found) == S_OK &&
      found != nullptr && SUCCEEDED(found->QueryInterface(IID_IServiceProvider, (void**)&provider)) &&
      SUCCEEDED(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, (void**)&browser)) &&
      SUCCEEDED(browser->QueryActiveShellView(&view)) &&
      SUCCEEDED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, (void**)&background)) &&
      SUCCEEDED(background->QueryInterface(IID_IShellFolderViewDual, (void**)&folderView)) &&
      SUCCEEDED(folderView->get_Application(&application)) && application != nullptr)
    application->QueryInterface(IID_IShellDispatch2, (void**)&shell);
  release(application);
  release(folderView);
  release(background);
  release(view);
  release(browser);
  release(provider);
  release(found);
  release(windows);
  return shell;
}

}  // namespace

int startThroughDesktop(const char* program) {
  const ComApi* com = comApi();
  HMODULE automation = loadSystemLibrary("OLEAUT32.DLL");
  if (com == nullptr || automation == nullptr) return 0;
  SysAllocStringProc allocString = (SysAllocStringProc)(void*)GetProcAddress(automation, "SysAllocString");
  SysFreeStringProc freeString = (SysFreeStringProc)(void*)GetProcAddress(automation, "SysFreeString");
  WCHAR wide[MAX_PATH];
  if (allocString == nullptr || freeString == nullptr || utf8ToWide(program, -1, wide, MAX_PATH) < 0) return 0;
  if (FAILED(com->initialize(nullptr))) return 0;
  int started = 0;
  IShellDispatch2* shell = desktopDispatch(com);
  BSTR file = shell != nullptr ? allocString(wide) : nullptr;
  if (file != nullptr) {
    VARIANT none, show;
    memset(&none, 0, sizeof none);
    // Said outright: an empty one may become 0, SW_HIDE (Wine's shell reads it so).
    memset(&show, 0, sizeof show);
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    started = SUCCEEDED(shell->ShellExecute(file, none, none, none, show));
    freeString(file);
  }
  release(shell);
  com->uninitialize();
  return started;
}

namespace {

// The account a process token belongs to, into sid (size bytes).
int tokenAccount(HANDLE token, BYTE* sid, DWORD size) {
  DWORD needed = 0;
  return GetTokenInformation(token, TokenUser, sid, size, &needed) &&
         IsValidSid(((TOKEN_USER*)sid)->User.Sid);
}

}  // namespace

int shellRunsAsAnotherAccount(void) {
  DWORD shellProcess = 0;
  HWND shell = GetShellWindow();
  if (shell == nullptr || GetWindowThreadProcessId(shell, &shellProcess) == 0) return 0;
  // PROCESS_QUERY_LIMITED_INFORMATION where the system knows it, else the older right.
  HANDLE process = OpenProcess(0x1000, FALSE, shellProcess);
  if (process == nullptr) process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, shellProcess);
  if (process == nullptr) return 0;
  HANDLE theirs = nullptr, ours = nullptr;
  BYTE theirAccount[256], ourAccount[256];
  int other = 0;
  if (OpenProcessToken(process, TOKEN_QUERY, &theirs) && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &ours) &&
      tokenAccount(theirs, theirAccount, sizeof theirAccount) && tokenAccount(ours, ourAccount, sizeof ourAccount))
    other = !EqualSid(((TOKEN_USER*)theirAccount)->User.Sid, ((TOKEN_USER*)ourAccount)->User.Sid);
  if (theirs != nullptr) CloseHandle(theirs);
  if (ours != nullptr) CloseHandle(ours);
  CloseHandle(process);
  return other;
}

int chooseStartWay(int desktopStarted, int shellOfAnotherAccount) {
  if (desktopStarted) return startedByDesktop;
  // Started by this process, the program would run as the account that approved the
  // elevation: when the desktop belongs to another, its user would get a program with
  // that account's rights and profile. Otherwise it runs as the user whose desktop it
  // is, as it did before the desktop's shell was asked.
  return shellOfAnotherAccount ? startLeftToUser : startDirectly;
}
