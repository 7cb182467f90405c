// setupdriver.exe: the Windows half of `mksetup test`. It runs under Wine in the
// throwaway prefix and does, on request, what only a Windows program can: start a
// program, find its windows, read a dialog's texts and press its buttons the way a
// click does, read the registry and shortcuts, list the running programs. It makes
// no decision of its own; the Linux half (tools/mksetup/test/test_*.cpp) asks, judges
// and takes the pictures.
//
// Requests and answers follow driver/protocol.h. Handles and process ids are
// decimal numbers. The commands:
//
//   windows PID              ok {HWND CLASS CAPTION}...   visible top-level windows of
//                                                          the process (0: of all)
//   text HWND ID             ok TEXT    a control's text; no when there is no such
//                                       control
//   statics HWND             ok TEXT... the texts of a window's static text controls
//                                       (what a message box or an error box says)
//   fits HWND                ok {ID TEXT NEED HAVE}...   each text control and button
//                                       of a setup dialog whose text does not fit
//                                       it, measured as it draws it in the
//                                       templates' font; NEED and HAVE are "W x H"
//                                       in pixels
//   checked HWND ID          ok 0|1     a check box's state
//   setcheck HWND ID 0|1     ok         sets it, then tells the dialog as a click does
//   press HWND ID            ok         the dialog gets the button's WM_COMMAND
//   position HWND ID         ok POS     a progress bar's position
//   start LINE FOLDER        ok PID     starts a command line in a working folder
//   exitcode PID MS          ok CODE    waits up to MS for the process to end;
//                                       no running / no unknown
//   processes                ok {PID PATH}...   every process with its program file (UTF-8)
//   reg VIEW KEY VALUE       ok TEXT    a string (expanded when REG_EXPAND_SZ) or a
//                                       number; no key / no value. VIEW: 0 the
//                                       program's own, 32 or 64. KEY: HKLM\... or HKCU\...
//   keyexists VIEW KEY       ok 0|1
//   setreg KEY VALUE TEXT    ok         a REG_SZ value
//   link PATH                ok TARGET ARGUMENTS FOLDER   what a shortcut holds (UTF-8)
//   wow64                    ok 0|1     1 on 64-bit Windows
//
// The driver ends at the end of its input.
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tools/mksetup/test/driver/protocol.h"

namespace {

typedef std::vector<std::string> Fields;

std::map<DWORD, HANDLE> started;  // processes this driver started, by id

void answer(const Fields& fields) {
  std::string line = driverproto::joinLine(fields);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  for (size_t at = 0; at < line.size(); at += written)
    if (!WriteFile(out, line.data() + at, (DWORD)(line.size() - at), &written, nullptr) || written == 0) ExitProcess(3);
}

void ok(const std::string& value) { answer({"ok", value}); }
void no(const std::string& reason) { answer({"no", reason}); }

// The next request line without its line end; false at the end of the input.
bool readLine(std::string& line) {
  static std::string pending;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  for (;;) {
    size_t end = pending.find('\n');
    if (end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    char buffer[4096];
    DWORD n = 0;
    if (!ReadFile(in, buffer, sizeof buffer, &n, nullptr) || n == 0) return false;
    pending.append(buffer, n);
  }
}

std::string number(unsigned long long value) { return std::to_string(value); }
HWND window(const std::string& text) { return (HWND)(UINT_PTR)strtoull(text.c_str(), nullptr, 10); }
int integer(const std::string& text) { return (int)strtol(text.c_str(), nullptr, 10); }

struct WindowList {
  DWORD processId;
  Fields fields;
};

BOOL CALLBACK visitWindow(HWND w, LPARAM param) {
  WindowList* list = (WindowList*)param;
  if (!IsWindowVisible(w)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (list->processId != 0 && pid != list->processId) return TRUE;
  char caption[512] = "", className[256] = "";
  GetWindowTextA(w, caption, sizeof caption);
  GetClassNameA(w, className, sizeof className);
  list->fields.push_back(number((UINT_PTR)w));
  list->fields.push_back(className);
  list->fields.push_back(caption);
  return TRUE;
}

void listWindows(const Fields& r) {
  WindowList list = {(DWORD)strtoul(r[1].c_str(), nullptr, 10), {"ok"}};
  EnumWindows(visitWindow, (LPARAM)&list);
  answer(list.fields);
}

void controlText(const Fields& r) {
  HWND control = GetDlgItem(window(r[1]), integer(r[2]));
  if (control == nullptr) return no("no such control");
  std::vector<char> text(8192, '\0');
  SendMessageA(control, WM_GETTEXT, text.size(), (LPARAM)text.data());
  ok(text.data());
}

std::string windowText(HWND w) {
  std::vector<char> text(8192, '\0');
  SendMessageA(w, WM_GETTEXT, text.size(), (LPARAM)text.data());
  return text.data();
}

bool isClass(HWND w, const char* name) {
  char cls[64] = "";
  GetClassNameA(w, cls, sizeof cls);
  return lstrcmpiA(cls, name) == 0;
}

void staticTexts(const Fields& r) {
  Fields fields = {"ok"};
  for (HWND c = GetWindow(window(r[1]), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!isClass(c, "Static") || !IsWindowVisible(c)) continue;
    LONG type = GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK;
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE)
      continue;
    std::string text = windowText(c);
    if (!text.empty()) fields.push_back(text);
  }
  answer(fields);
}

std::string extent(LONG cx, LONG cy) { return number(cx) + " x " + number(cy); }

// The room a control's text needs in font: wrapped at width, or on one line when
// width is 0.
SIZE measure(HFONT font, const std::string& text, int width, UINT flags) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, font);
  RECT need = {0, 0, width, 0};
  DrawTextA(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_EXPANDTABS | flags | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, previous);
  DeleteDC(dc);
  return {need.right - need.left, need.bottom - need.top};
}

void textsThatDoNotFit(const Fields& r) {
  Fields fields = {"ok"};
  HWND dialog = window(r[1]);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // A font handle of another process means nothing here: the font is made again
  // as the dialog manager makes it from the setup program's templates (8-point
  // "MS Sans Serif" at the system's DPI).
  HFONT font = CreateFontA(-MulDiv(8, dpi, 72), 0, 0, 0, 0, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_DONTCARE, "MS Sans Serif");
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c)) continue;
    std::string text = windowText(c);
    if (text.empty()) continue;
    RECT has;
    GetClientRect(c, &has);
    LONG style = GetWindowLongA(c, GWL_STYLE);
    SIZE need = {0, 0};
    int width = has.right, height = has.bottom;
    if (isClass(c, "Static")) {
      LONG type = style & SS_TYPEMASK;
      if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT) continue;
      UINT flags = ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0) | ((style & SS_EDITCONTROL) ? DT_EDITCONTROL : 0);
      need = measure(font, text, has.right, flags);
    } else if (isClass(c, "Button")) {
      LONG type = style & BS_TYPEMASK;
      // A check box's caption starts after the box and a gap; a push button's
      // inside its edges.
      int mark = type == BS_AUTOCHECKBOX || type == BS_CHECKBOX ? MulDiv(17, dpi, 96) : 4;
      if (type == BS_GROUPBOX) continue;
      width = has.right - mark;
      need = measure(font, text, (style & BS_MULTILINE) ? width : 0, 0);
    } else {
      continue;
    }
    if (need.cx <= width && need.cy <= height) continue;
    fields.push_back(number(GetDlgCtrlID(c)));
    fields.push_back(text);
    fields.push_back(extent(need.cx, need.cy));
    fields.push_back(extent(width, height));
  }
  DeleteObject(font);
  answer(fields);
}

void startProgram(const Fields& r) {
  std::vector<char> line(r[1].begin(), r[1].end());
  line.push_back('\0');
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      r[2].empty() ? nullptr : r[2].c_str(), &startup, &process))
    return no("CreateProcess failed with error " + number(GetLastError()));
  CloseHandle(process.hThread);
  started[process.dwProcessId] = process.hProcess;
  ok(number(process.dwProcessId));
}

void exitCode(const Fields& r) {
  DWORD pid = (DWORD)strtoul(r[1].c_str(), nullptr, 10);
  HANDLE process = nullptr;
  auto known = started.find(pid);
  if (known != started.end()) process = known->second;
  else process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return no("unknown");
  DWORD waited = WaitForSingleObject(process, (DWORD)strtoul(r[2].c_str(), nullptr, 10));
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  if (known == started.end()) CloseHandle(process);
  if (waited != WAIT_OBJECT_0) return no("running");
  ok(number(code));
}

// UTF-8 of wide text: paths may hold letters outside the system's code page.
std::string utf8(const WCHAR* text) {
  std::vector<char> out(4 * (size_t)lstrlenW(text) + 1, '\0');
  return WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), (int)out.size(), nullptr, nullptr) > 0 ? out.data() : "";
}

void listProcesses() {
  Fields fields = {"ok"};
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    WCHAR path[MAX_PATH * 2] = L"";
    DWORD size = MAX_PATH * 2;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr || !QueryFullProcessImageNameW(process, 0, path, &size)) lstrcpynW(path, entry.szExeFile, MAX_PATH * 2);
    if (process != nullptr) CloseHandle(process);
    fields.push_back(number(entry.th32ProcessID));
    fields.push_back(utf8(path));
  }
  CloseHandle(snapshot);
  answer(fields);
}

// "HKLM\rest" or "HKCU\rest": the root and the rest; false for another root.
bool splitKey(const std::string& key, HKEY& root, std::string& rest) {
  size_t slash = key.find('\\');
  std::string head = key.substr(0, slash);
  rest = slash == std::string::npos ? "" : key.substr(slash + 1);
  if (head == "HKLM") root = HKEY_LOCAL_MACHINE;
  else if (head == "HKCU") root = HKEY_CURRENT_USER;
  else return false;
  return true;
}

REGSAM view(const std::string& text) {
  return text == "64" ? KEY_WOW64_64KEY : text == "32" ? KEY_WOW64_32KEY : 0;
}

std::string expand(const std::string& text) {
  std::vector<char> out(32768, '\0');
  DWORD n = ExpandEnvironmentStringsA(text.c_str(), out.data(), (DWORD)out.size());
  return n > 0 && n <= out.size() ? std::string(out.data()) : text;
}

void readValue(const Fields& r) {
  HKEY root, key;
  std::string rest;
  if (!splitKey(r[2], root, rest)) return no("key");
  if (RegOpenKeyExA(root, rest.c_str(), 0, KEY_QUERY_VALUE | view(r[1]), &key) != ERROR_SUCCESS) return no("key");
  std::vector<BYTE> data(65536, 0);
  DWORD size = (DWORD)data.size() - 2, type = 0;
  LONG status = RegQueryValueExA(key, r[3].c_str(), nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return no("value");
  if (type == REG_DWORD && size == 4) return ok(number(*(DWORD*)data.data()));
  std::string text((const char*)data.data());
  ok(type == REG_EXPAND_SZ ? expand(text) : text);
}

void keyExists(const Fields& r) {
  HKEY root, key;
  std::string rest;
  bool found = splitKey(r[2], root, rest) &&
               RegOpenKeyExA(root, rest.c_str(), 0, KEY_QUERY_VALUE | view(r[1]), &key) == ERROR_SUCCESS;
  if (found) RegCloseKey(key);
  ok(found ? "1" : "0");
}

void setValue(const Fields& r) {
  HKEY root, key;
  std::string rest;
  if (!splitKey(r[1], root, rest)) return no("key");
  if (RegCreateKeyExA(root, rest.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return no("key");
  LONG status = RegSetValueExA(key, r[2].c_str(), 0, REG_SZ, (const BYTE*)r[3].c_str(), (DWORD)r[3].size() + 1);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return no("value");
  ok("");
}

void readLink(const Fields& r) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, (void**)&link)))
    return no("no shell link object");
  IPersistFile* file = nullptr;
  Fields fields;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void**)&file))) {
    std::vector<WCHAR> wide(MAX_PATH * 2, 0);
    MultiByteToWideChar(CP_ACP, 0, r[1].c_str(), -1, wide.data(), (int)wide.size());
    if (SUCCEEDED(file->Load(wide.data(), STGM_READ))) {
      WCHAR target[MAX_PATH] = L"", arguments[1024] = L"", folder[MAX_PATH] = L"";
      // By the item list the shell goes by: Wine keeps a link's text path only in
      // the ANSI code page, which a name in another script does not survive.
      PIDLIST_ABSOLUTE items = nullptr;
      if (FAILED(link->GetIDList(&items)) || items == nullptr || !SHGetPathFromIDListW(items, target))
        link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
      CoTaskMemFree(items);
      link->GetArguments(arguments, 1024);
      link->GetWorkingDirectory(folder, MAX_PATH);
      fields = {"ok", utf8(target), utf8(arguments), utf8(folder)};
    }
    file->Release();
  }
  link->Release();
  if (fields.empty()) return no("cannot read the shortcut");
  answer(fields);
}

void serve(const Fields& r) {
  const std::string& c = r[0];
  size_t n = r.size();
  if (c == "windows" && n == 2) listWindows(r);
  else if (c == "text" && n == 3) controlText(r);
  else if (c == "statics" && n == 2) staticTexts(r);
  else if (c == "fits" && n == 2) textsThatDoNotFit(r);
  else if (c == "checked" && n == 3)
    ok(SendDlgItemMessageA(window(r[1]), integer(r[2]), BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0");
  else if (c == "setcheck" && n == 4) {
    HWND dialog = window(r[1]);
    int id = integer(r[2]);
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, integer(r[3]) ? BST_CHECKED : BST_UNCHECKED, 0);
    // The dialog reads the box when it is clicked.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
    ok("");
  } else if (c == "press" && n == 3) {
    HWND dialog = window(r[1]);
    int id = integer(r[2]);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
    ok("");
  } else if (c == "position" && n == 3)
    ok(number((unsigned long)SendDlgItemMessageA(window(r[1]), integer(r[2]), PBM_GETPOS, 0, 0)));
  else if (c == "start" && n == 3) startProgram(r);
  else if (c == "exitcode" && n == 3) exitCode(r);
  else if (c == "processes" && n == 1) listProcesses();
  else if (c == "reg" && n == 4) readValue(r);
  else if (c == "keyexists" && n == 3) keyExists(r);
  else if (c == "setreg" && n == 4) setValue(r);
  else if (c == "link" && n == 2) readLink(r);
  else if (c == "wow64" && n == 1) {
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    ok(wow64 ? "1" : "0");
  } else
    no("unknown request " + c);
}

}  // namespace

int main() {
  // A failing program under test must not stop the run with a system error box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  CoInitialize(nullptr);
  std::string line;
  while (readLine(line)) serve(driverproto::splitLine(line));
  for (auto& p : started) CloseHandle(p.second);
  CoUninitialize();
  return 0;
}
