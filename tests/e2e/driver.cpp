/*
 * Helpers for end-to-end tests that run Windows programs and check what they did. Processes are
 * started and waited on by handle, and top-level windows are found by polling EnumWindows every 50
 * ms against a process id, caption and class until a GetTickCount deadline. Button clicks are
 * posted into dialogs, and results are read back from files, the registry, shell links, the
 * process list and captured console output. Screenshots are a file handshake in the folder named
 * by E2E_SHOTS, and the link helpers pair COM initialisation with uninitialisation on every call.
 */
#include "e2e/driver.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "platform/utf8_api.h"

namespace e2e {

// The fallback is used when the variable is unset or empty, and also when it is 1024 bytes or
// longer, because GetEnvironmentVariableA then returns the size it needs rather than a copy.
std::string env(const char* name, const char* fallback) {
  char value[1024];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value) : std::string(fallback);
}

// The program is quoted so a path with spaces stays one token. CreateProcessA may write into its
// command line, hence the writable copy. The caller owns the returned handle, and the result is
// null when the start fails. An empty folder keeps the current directory.
HANDLE start(const std::string& program, const std::string& args, const std::string& folder) {
  std::string command = "\"" + program + "\"" + (args.empty() ? "" : " " + args);
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    return nullptr;
  // Only the process handle is handed back, so the thread handle is closed here.
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Returns -1 on timeout or wait failure, so -1 cannot be told apart from a real exit code of
// 0xFFFFFFFF.
long waitExit(HANDLE process, DWORD milliseconds) {
  if (WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return (long)code;
}

namespace {

// A zero processId or a null caption or className matches any window.
struct Search {
  DWORD processId;
  const char* caption;
  const char* className;
  HWND found;
};

// Returning FALSE stops EnumWindows at the first match. Text and class are read into 256-byte
// buffers, so a longer caption is truncated and can never equal the one asked for.
BOOL CALLBACK visit(HWND window, LPARAM param) {
  Search* s = (Search*)param;
  if (!IsWindowVisible(window)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (s->processId != 0 && pid != s->processId) return TRUE;
  char text[256] = "";
  GetWindowTextA(window, text, sizeof text);
  if (s->caption != nullptr && strcmp(text, s->caption) != 0) return TRUE;
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  if (s->className != nullptr && strcmp(name, s->className) != 0) return TRUE;
  s->found = window;
  return FALSE;
}

}  // namespace

// Enumerates at least once even with a zero timeout. The unsigned subtraction stays right across a
// GetTickCount wrap.
HWND waitWindow(DWORD processId, const char* caption, const char* className,
                DWORD milliseconds) {
  DWORD start = GetTickCount();
  for (;;) {
    Search s = {processId, caption, className, nullptr};
    EnumWindows(visit, (LPARAM)&s);
    if (s.found) return s.found;
    if (GetTickCount() - start > milliseconds) return nullptr;
    Sleep(50);
  }
}

// Accepts only a dialog-class window that has a control with id 0xFFFF and none with id 108. Each
// inner wait already lasts about 50 ms, so this loop needs no Sleep of its own.
HWND waitBox(DWORD processId, const char* caption, DWORD milliseconds) {
  DWORD start = GetTickCount();
  for (;;) {
    HWND w = waitWindow(processId, caption, "#32770", 50);
    if (w && GetDlgItem(w, 0xFFFF) && !GetDlgItem(w, 108)) return w;
    if (GetTickCount() - start > milliseconds) return nullptr;
  }
}

// True as soon as the window is destroyed or merely hidden.
bool windowGone(HWND window, DWORD milliseconds) {
  DWORD start = GetTickCount();
  while (IsWindow(window) && IsWindowVisible(window)) {
    if (GetTickCount() - start > milliseconds) return false;
    Sleep(50);
  }
  return true;
}

// The "<no control>" text keeps a missing control apart from an empty one. Text is cut at 2047
// characters.
std::string controlText(HWND dialog, int id) {
  char text[2048] = "";
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return "<no control>";
  SendMessageA(control, WM_GETTEXT, sizeof text, (LPARAM)text);
  return text;
}

// An indeterminate box reads as unchecked.
bool isChecked(HWND dialog, int id) {
  return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool isEnabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }

// Posted, not sent, so the test never blocks on the target's message loop. The click takes effect
// later on the target's thread, so callers must wait for its result.
void press(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

// The box is unchecked first, and then both clicks are posted. Posted messages are handled in
// order, so the click on 1001 is seen before IDYES.
void finishWithoutRunning(HWND finish) {
  SendDlgItemMessageA(finish, 1001, BM_SETCHECK, BST_UNCHECKED, 0);
  press(finish, 1001);  // the dialog reads the box when it is clicked
  press(finish, IDYES);
}

// Returns an empty string on success, or else a sentence saying which step failed. The 30 s budget
// covers the first dialog appearing and the final exit.
std::string uninstallByDialogs(const std::string& uninstaller, DWORD finishMs) {
  const DWORD appear = 30000;
  Running run(uninstaller);
  if (!run.process) return "the uninstaller did not start";
  HWND welcome = waitWindow(run.id, "Uninstall", "#32770", appear);
  if (!welcome) return "no Uninstall dialog";
  press(welcome, IDOK);
  HWND done = waitWindow(run.id, "Finished", "#32770", finishMs);
  if (!done) return "no Finished dialog";
  press(done, IDOK);
  long code = waitExit(run.process, appear);
  return code == 0 ? "" : "the uninstaller ended with " + std::to_string(code);
}

// Deletes any stale .png, then writes an empty .req and polls for the .png for up to 200 × 50 ms =
// 10 s. Returns false when E2E_SHOTS is unset, when the request cannot be written, or when the
// image never appears.
bool screenshot(const std::string& name) {
  std::string shots = env("E2E_SHOTS");
  if (shots.empty()) return false;
  std::string request = shots + "\\" + name + ".req";
  std::string done = shots + "\\" + name + ".png";
  DeleteFileA(done.c_str());
  // Let the last paint reach the display before the host reads it.
  Sleep(400);
  FILE* f = fopen(request.c_str(), "w");
  if (!f) return false;
  fclose(f);
  for (int i = 0; i < 200; ++i) {
    if (exists(done)) {
      // This gives the writer a moment to finish the file once it shows up.
      Sleep(100);
      return true;
    }
    Sleep(50);
  }
  return false;
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A missing file and an empty one both give an empty vector.
std::vector<unsigned char> readAll(const std::string& path) {
  std::vector<unsigned char> data;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return data;
  unsigned char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
  fclose(f);
  return data;
}

namespace {

// Through the wide API, so that names outside the code page go too; read-only
// files as well.
void removeTreeWide(const std::wstring& path) {
  WIN32_FIND_DATAW item;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &item);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = item.cFileName;
      // Without skipping these two entries the recursion would walk back into the directory itself
      // and its parent.
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTreeWide(child);
      } else {
        // Clearing the read-only attribute lets DeleteFileW succeed.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &item));
    FindClose(find);
  }
  // Runs after the contents are gone. Failures are ignored, so a locked file leaves the tree
  // partly in place.
  RemoveDirectoryW(path.c_str());
}

}  // namespace

void removeTree(const std::string& path) {
  // UTF-8, or else (a test's own ANSI path) the code page's.
  static wchar_t wide[32768];
  // MB_ERR_INVALID_CHARS makes invalid UTF-8 fail outright; for example, a lone 0xE9 byte falls
  // through to the code-page conversion. The 32768-wide buffer matches the longest extended path.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide, 32768) > 0 ||
      MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, 32768) > 0)
    removeTreeWide(wide);
}

std::string regString(HKEY root, const std::string& key, const char* value) {
  HKEY k;
  // "<no key>" and "<no value>" are sentinel texts that callers can test for. No WOW64 view flag
  // is passed here, unlike in regKeyExists.
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return "<no key>";
  char data[1024] = "";
  // One byte is held back so a terminator fits even when the stored string has none. data[size]
  // puts it right after the bytes read.
  DWORD size = sizeof data - 1, type = 0;
  LONG rc = RegQueryValueExA(k, value, nullptr, &type, (BYTE*)data, &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return "<no value>";
  data[size] = '\0';
  return data;
}

bool regKeyExists(HKEY root, const std::string& key, REGSAM view) {
  HKEY k;
  // view, e.g. KEY_WOW64_64KEY, picks the registry view to look in.
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// The child's stdout and stderr share one pipe, and its stdin is the caller's own. Returns an
// empty string when the pipe or process cannot be created, or when the child does not exit within
// 60 s after its output closes.
std::string consoleOutput(const std::string& commandLine, const std::string& folder) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "";
  // Only the write end should be inherited by the child.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  PROCESS_INFORMATION process;
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, folder.c_str(), &startup, &process);
  // Only the child holds the write end now: reading ends when the child does.
  CloseHandle(writeEnd);
  std::string output;
  if (started) {
    char buffer[4096];
    DWORD n;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) output.append(buffer, n);
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) output.clear();
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(readEnd);
  return output;
}

namespace {

// Loads the link at path into the shell's link object (mode: how the file is opened)
// and hands it to use; returns what use returns, or false when it cannot be loaded.
template <typename Use>
bool withLink(const std::string& path, DWORD mode, Use use) {
  bool result = false;
  // CoInitialize and CoUninitialize are paired on every call, whatever the outcome.
  CoInitialize(nullptr);
  IShellLinkA* shell = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 (void**)&shell))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, (void**)&file))) {
      WCHAR wide[MAX_PATH];
      // The path goes through the ANSI code page and is limited to MAX_PATH.
      MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
      // use runs only after Load has succeeded.
      result = SUCCEEDED(file->Load(wide, mode)) && use(shell, file, wide);
      file->Release();
    }
    shell->Release();
  }
  CoUninitialize();
  return result;
}

}  // namespace

Link readLink(const std::string& path) {
  Link link;
  // Any field whose link fails to load stays empty.
  withLink(path, 0, [&](IShellLinkA* shell, IPersistFile*, const WCHAR*) {
    char text[MAX_PATH] = "";
    // SLGP_RAWPATH returns the stored path without expanding environment variables.
    shell->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
    link.target = text;
    // Resetting between getters means a failed getter gives an empty field instead of the previous
    // one.
    text[0] = 0;
    shell->GetArguments(text, sizeof text);
    link.arguments = text;
    text[0] = 0;
    shell->GetDescription(text, sizeof text);
    link.description = text;
    return true;
  });
  return link;
}

bool setLinkArguments(const std::string& path, const std::string& arguments) {
  // The link is opened read-write, and Save writes it back to the same file.
  return withLink(path, STGM_READWRITE, [&](IShellLinkA* shell, IPersistFile* file, const WCHAR* wide) {
    return SUCCEEDED(shell->SetArguments(arguments.c_str())) && SUCCEEDED(file->Save(wide, TRUE));
  });
}

// When the value is missing, regString's "<no key>" or "<no value>" passes through the expansion
// unchanged and is returned as is.
std::string shellFolder(const char* name) {
  std::string value = regString(HKEY_CURRENT_USER,
                                "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                name);
  char expanded[MAX_PATH];
  ExpandEnvironmentStringsA(value.c_str(), expanded, sizeof expanded);
  return expanded;
}

std::string commonFolder(const char* name) {
  char path[MAX_PATH] = "";
  // Only "Startup" picks the common Startup folder. Any other name gives the common Programs
  // folder.
  const int id = strcmp(name, "Startup") == 0 ? CSIDL_COMMON_STARTUP : CSIDL_COMMON_PROGRAMS;
  if (FAILED(SHGetFolderPathA(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path))) path[0] = '\0';
  return path;
}

// Makes two passes over one snapshot: the first finds the parent id, and the second finds that
// id's executable name. Returns "" if the process is not listed or its parent is no longer
// running.
std::string parentProcessName(DWORD processId) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return "";
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  bool found = false;
  for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry))
    if (entry.th32ProcessID == processId) {
      parent = entry.th32ParentProcessID;
      found = true;
    }
  std::string name;
  // Process32First needs dwSize set before each walk.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more && found && name.empty(); more = Process32Next(snapshot, &entry))
    if (entry.th32ProcessID == parent) name = entry.szExeFile;
  CloseHandle(snapshot);
  return name;
}

// Lists C:\DelUS.bat when it is a regular file, plus every DelUS*.bat in the temp folder.
std::vector<std::string> batchesLeft() {
  std::vector<std::string> left;
  if (exists("C:\\DelUS.bat") && !(GetFileAttributesA("C:\\DelUS.bat") & FILE_ATTRIBUTE_DIRECTORY))
    left.push_back("C:\\DelUS.bat");
  char temp[MAX_PATH];
  if (GetTempPathA(sizeof temp, temp) == 0) return left;
  WIN32_FIND_DATAA item;
  // GetTempPathA ends its result with a backslash, so the name is appended with no separator.
  HANDLE find = FindFirstFileA((std::string(temp) + "DelUS*.bat").c_str(), &item);
  if (find == INVALID_HANDLE_VALUE) return left;
  do left.push_back(std::string(temp) + item.cFileName);
  while (FindNextFileA(find, &item));
  FindClose(find);
  return left;
}

std::string programFilesDir() {
  std::string value =
      regString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
  char expanded[MAX_PATH];
  ExpandEnvironmentStringsA(value.c_str(), expanded, sizeof expanded);
  // A leading '<' means regString returned one of its sentinels, so the default folder is used.
  return value[0] == '<' ? std::string("C:\\Program Files") : std::string(expanded);
}

std::string machineString(const char* key, const char* name) {
  HKEY handle;
  if (RegOpenKeyExU(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return "";
  char value[2048];
  DWORD size = sizeof value, type = REG_NONE;
  const LONG status = RegQueryValueExU(handle, name, nullptr, &type, (BYTE*)value, &size);
  RegCloseKey(handle);
  // Any value type other than REG_SZ gives "".
  return status == ERROR_SUCCESS && type == REG_SZ ? value : "";
}

// A link's target as the shell reads it, through the wide interface.
std::string linkTarget(const std::string& path) {
  std::string target;
  wchar_t widePath[1024];
  // Gives "" when the path cannot be converted, when the link cannot be loaded, or when it has no
  // item list.
  if (utf8ToWide(path.c_str(), -1, widePath, 1024) < 0) return target;
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, (void**)&link))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void**)&file))) {
      // By the item list the shell goes by: Wine keeps the link's text path only in
      // the ANSI code page.
      wchar_t wide[MAX_PATH] = L"";
      char text[3072];
      PIDLIST_ABSOLUTE items = nullptr;
      if (SUCCEEDED(file->Load(widePath, 0)) && SUCCEEDED(link->GetIDList(&items)) && items != nullptr &&
          SHGetPathFromIDListW(items, wide) && wideToUtf8(wide, -1, text, sizeof text) >= 0)
        target = text;
      // CoTaskMemFree accepts null, so this also runs when GetIDList failed.
      CoTaskMemFree(items);
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return target;
}

// The .lnk files in folder.
std::vector<std::string> linksIn(const std::string& folder) {
  std::vector<std::string> names;
  wchar_t pattern[1024];
  if (utf8ToWide((folder + "\\*.lnk").c_str(), -1, pattern, 1024) < 0) return names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    char name[1024];
    if (wideToUtf8(found.cFileName, -1, name, sizeof name) >= 0) names.push_back(name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

}  // namespace e2e
