// Drives our installer and an NSIS installer of the same product through their pages
// under Wine, round after round, interleaved, and prints how long each step took.
//
//   installer_driver --rounds N [--warmup N] [--trace] [--cases ours,nsis,nsis-silent]
//                    --ours SETUP.exe NAME FOLDER --nsis SETUP.exe NAME FOLDER
//                    [--nsis-lzma SETUP.exe NAME FOLDER] [--timeout SECONDS]
//                    --payload BYTES
//
// --nsis-lzma: a second NSIS build of the product (case nsis-lzma, driven as the GUI
// case). --timeout: how long one install or uninstall may take (60 s; a product of
// hundreds of MB needs more on a loaded machine).
//
// NAME is the product's name (its uninstall entry), FOLDER its folder under Program
// Files and in the Start Menu; BYTES the size of the installed files, uninstaller
// aside, which every installation must have written. Each round runs each case once,
// install then uninstall, starting with a different case each round. One line per
// figure on stdout, warm-up rounds numbered 0:
//
//   result <TAB> case <TAB> round <TAB> figure <TAB> milliseconds
//
// Figures: welcome (start → welcome page visible), click (Finish or Install pressed →
// finish page visible), install (start → installer process ended, Run unticked and the
// finish page closed at once), unwelcome (uninstaller start → its first page),
// uninstall (uninstaller start → installation folder gone), unend (uninstaller start →
// every process of the uninstall ended: our batch file, NSIS's copy in %TEMP%).
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/driver.h"
#include "screen_watch.h"

using namespace e2e;

namespace {

double timeoutMs = 60000;
const char dialogClass[] = "#32770";
const char uninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Our uninstaller's self-deleting batch: a new DelUS*.bat in the account's temporary
// folder, which deletes itself as it ends.
bool ourBatchThere() {
  char temp[MAX_PATH];
  DWORD n = GetTempPathA(sizeof temp, temp);
  if (n == 0 || n >= sizeof temp) return false;
  WIN32_FIND_DATAA item;
  HANDLE find = FindFirstFileA((std::string(temp) + "DelUS*.bat").c_str(), &item);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}
// The NSIS uninstaller's copy of itself in %TEMP% (Au_.exe before NSIS 3).
const char* const nsisCopies[] = {"Un.exe", "Au_.exe"};

struct Product {
  std::string setup;  // the installer, as a Windows path
  std::string name;
  std::string folder;
  // Looked up once: the registry is not read while a program is being timed.
  std::string installDir, uninstaller, group;
  void locate() {
    installDir = programFilesDir() + "\\" + folder;
    uninstaller = installDir + "\\uninst.exe";
    // Per-machine links, in the all-users Programs folder (the NSIS script says
    // SetShellVarContext all to do the same).
    group = commonFolder("Programs") + "\\" + folder;
  }
};

struct Options {
  int rounds = 10;
  int warmup = 1;
  bool trace = false;
  std::vector<std::string> cases = {"ours", "nsis", "nsis-silent"};
  Product ours, nsis, nsisLzma;
  unsigned long long payload = 0;
};

Options options;
std::string workDir;
std::vector<HANDLE> started;  // every process the driver started, to end them on failure

bool ended(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

void result(const char* name, int round, const char* figure, double ms) {
  printf("result\t%s\t%d\t%s\t%.1f\n", name, round, figure, ms);
  fflush(stdout);
}

// Whether a process of this file name runs; null: lists them all on stdout.
bool processRunning(const char* exeName) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32First(snapshot, &entry); more && !found;
       more = Process32Next(snapshot, &entry)) {
    if (exeName == nullptr)
      printf("error\t  running: %s pid %lu\n", entry.szExeFile, entry.th32ProcessID);
    else
      found = lstrcmpiA(entry.szExeFile, exeName) == 0;
  }
  CloseHandle(snapshot);
  return found;
}

[[noreturn]] void fail(const std::string& what, const bench::Watch& watch) {
  printf("error\t%s\n", what.c_str());
  for (const bench::Seen& s : watch.seen())
    printf("error\t  on the screen: [%s] %s pid %lu button [%s]\n", s.caption.c_str(),
           s.className.c_str(), s.process, s.button.c_str());
  processRunning(nullptr);
  fflush(stdout);
  for (HANDLE process : started)
    if (!ended(process)) TerminateProcess(process, 99);
  exit(1);
}

// Wide names: a product's files may be named in any script.
unsigned long long treeBytesW(const std::wstring& path, const wchar_t* skip) {
  unsigned long long sum = 0;
  WIN32_FIND_DATAW item;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &item);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    std::wstring name = item.cFileName;
    if (name == L"." || name == L"..") continue;
    if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      sum += treeBytesW(path + L"\\" + name, skip);
    else if (lstrcmpiW(name.c_str(), skip) != 0)
      sum += ((unsigned long long)item.nFileSizeHigh << 32) | item.nFileSizeLow;
  } while (FindNextFileW(find, &item));
  FindClose(find);
  return sum;
}

unsigned long long treeBytes(const std::string& path, const char* skip) {
  wchar_t wide[MAX_PATH], wideSkip[MAX_PATH];
  if (!MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) ||
      !MultiByteToWideChar(CP_ACP, 0, skip, -1, wideSkip, MAX_PATH))
    return 0;
  return treeBytesW(wide, wideSkip);
}


// Removes what an earlier, broken run may have left.
void clean(const Product& p) {
  removeTree(p.installDir);
  removeTree(p.group);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, (uninstallKey + p.name).c_str());
}

void checkInstalled(const Product& p, const bench::Watch& watch) {
  unsigned long long bytes = treeBytes(p.installDir, "uninst.exe");
  if (bytes != options.payload)
    fail(p.setup + " installed " + std::to_string(bytes) + " bytes, not " +
             std::to_string(options.payload), watch);
  if (!exists(p.uninstaller)) fail(p.setup + " wrote no uninstaller", watch);
  if (!exists(p.group)) fail(p.setup + " made no Start Menu group", watch);
  if (!regKeyExists(HKEY_LOCAL_MACHINE, uninstallKey + p.name))
    fail(p.setup + " wrote no uninstall entry", watch);
}

void checkRemoved(const Product& p, const bench::Watch& watch) {
  if (exists(p.installDir)) fail(p.installDir + " is still there", watch);
  if (exists(p.group)) fail(p.group + " is still there", watch);
  if (regKeyExists(HKEY_LOCAL_MACHINE, uninstallKey + p.name))
    fail("the uninstall entry of " + p.name + " is still there", watch);
}

// What an NSIS page shows: whether a control's text begins with the page's title, and
// its check boxes, which it unticks on request (the finish page's "Run").
struct Page {
  const char* title;
  bool untick;
  bool titled;
  int boxes;
};

BOOL CALLBACK lookAtControl(HWND control, LPARAM param) {
  Page* page = (Page*)param;
  if (!IsWindowVisible(control)) return TRUE;
  char text[256] = "";
  GetWindowTextA(control, text, sizeof text);
  if (strncmp(text, page->title, strlen(page->title)) == 0) page->titled = true;
  char name[64] = "";
  GetClassNameA(control, name, sizeof name);
  LONG type = GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
  if (lstrcmpiA(name, "Button") == 0 && (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX)) {
    ++page->boxes;
    if (page->untick) SendMessageA(control, BM_SETCHECK, BST_UNCHECKED, 0);
  }
  return TRUE;
}

// Whether the NSIS window shows the page whose first button reads `button` and one of
// whose texts begins with `title`, with at least `boxes` check boxes; the page's
// controls are made after the button is renamed, so the button alone says too early.
bool nsisPage(const bench::Seen* s, const char* button, const char* title, int boxes,
              bool untick = false) {
  if (s == nullptr || s->button != button) return false;
  Page page = {title, untick, false, 0};
  EnumChildWindows(s->window, lookAtControl, (LPARAM)&page);
  return page.titled && page.boxes >= boxes;
}

void pressNext(HWND window) {
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(window, IDOK));
}

HANDLE launch(const std::string& program, const std::string& args, const bench::Watch& watch) {
  HANDLE process = start(program, args, workDir);
  if (process == nullptr) fail("cannot start " + program, watch);
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &copy, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  if (copy != nullptr) started.push_back(copy);
  return process;
}

void installOurs(bench::Watch& w, int round) {
  const Product& p = options.ours;
  w.restart();
  HANDLE process = launch(p.setup, "", w);
  DWORD id = GetProcessId(process);
  double welcome = -1, click = -1, finish = -1;
  for (;;) {
    double t = w.poll();
    const bench::Seen* s;
    if (welcome < 0 && (s = w.find("Install", dialogClass, id)) != nullptr) {
      welcome = t;
      click = w.now();
      press(s->window, IDYES);
    } else if (welcome >= 0 && finish < 0 && (s = w.find("Finished", dialogClass, id)) != nullptr) {
      finish = t;
      finishWithoutRunning(s->window);
    }
    if (ended(process)) break;
    if (t > timeoutMs) fail("our installer did not finish", w);
    bench::Watch::pause();
  }
  double end = w.now();
  CloseHandle(process);
  if (finish < 0) fail("our installer ended without its finish dialog", w);
  checkInstalled(p, w);
  result("ours", round, "welcome", welcome);
  result("ours", round, "click", finish - click);
  result("ours", round, "install", end);
}

void uninstallOurs(bench::Watch& w, int round) {
  const Product& p = options.ours;
  w.restart();
  HANDLE process = launch(p.uninstaller, "", w);
  DWORD id = GetProcessId(process);
  double welcome = -1, done = -1, gone = -1, exited = -1;
  for (;;) {
    double t = w.poll();
    const bench::Seen* s;
    if (welcome < 0 && (s = w.find("Uninstall", dialogClass, id)) != nullptr) {
      welcome = t;
      press(s->window, IDOK);
    } else if (welcome >= 0 && done < 0 && (s = w.find("Finished", dialogClass, id)) != nullptr) {
      done = t;
      press(s->window, IDOK);
    }
    if (gone < 0 && welcome >= 0 && !exists(p.installDir)) gone = w.now();
    if (exited < 0 && ended(process)) exited = w.now();
    if (gone >= 0 && exited >= 0 && !ourBatchThere()) break;
    if (t > timeoutMs) fail("our uninstaller did not finish", w);
    bench::Watch::pause();
  }
  double end = w.now();
  CloseHandle(process);
  checkRemoved(p, w);
  result("ours", round, "unwelcome", welcome);
  result("ours", round, "uninstall", gone);
  result("ours", round, "unend", end);
}

void installNsis(bench::Watch& w, int round, bool silent, const Product& p, const char* name) {
  std::string caption = p.name + " Setup";
  w.restart();
  HANDLE process = launch(p.setup, silent ? "/S" : "", w);
  DWORD id = GetProcessId(process);
  double welcome = -1, click = -1, finish = -1;
  for (;;) {
    double t = w.poll();
    const bench::Seen* s = silent ? nullptr : w.findStarting(caption, dialogClass, id);
    // The pages live inside one window; its first button names the page.
    if (welcome < 0 && nsisPage(s, "&Install", "Welcome to", 0)) {
      welcome = t;
      click = w.now();
      pressNext(s->window);
    } else if (welcome >= 0 && finish < 0 && nsisPage(s, "&Finish", "Completing", 1, true)) {
      finish = t;
      pressNext(s->window);
    }
    if (ended(process)) break;
    if (t > timeoutMs) fail("the NSIS installer did not finish", w);
    bench::Watch::pause();
  }
  double end = w.now();
  CloseHandle(process);
  if (!silent && finish < 0) fail("the NSIS installer ended without its finish page", w);
  checkInstalled(p, w);
  if (!silent) {
    result(name, round, "welcome", welcome);
    result(name, round, "click", finish - click);
  }
  result(name, round, "install", end);
}

void uninstallNsis(bench::Watch& w, int round, bool silent, const Product& p, const char* name) {
  std::string caption = p.name + " Uninstall";
  w.restart();
  // The uninstaller starts its copy in %TEMP% and ends at once; the copy shows the pages.
  HANDLE process = launch(p.uninstaller, silent ? "/S" : "", w);
  double welcome = -1, finish = -1, gone = -1;
  for (;;) {
    double t = w.poll();
    const bench::Seen* s = silent ? nullptr : w.findStarting(caption, dialogClass);
    if (welcome < 0 && nsisPage(s, "&Uninstall", "Welcome to", 0)) {
      welcome = t;
      pressNext(s->window);
    } else if (welcome >= 0 && finish < 0 && nsisPage(s, "&Finish", "Completing", 0)) {
      finish = t;
      pressNext(s->window);
    }
    if (gone < 0 && (silent || welcome >= 0) && !exists(p.installDir)) gone = w.now();
    if (gone >= 0 && (silent || finish >= 0) && ended(process) &&
        !processRunning(nsisCopies[0]) && !processRunning(nsisCopies[1]))
      break;
    if (t > timeoutMs) fail("the NSIS uninstaller did not finish", w);
    bench::Watch::pause();
  }
  double end = w.now();
  CloseHandle(process);
  checkRemoved(p, w);
  if (!silent) result(name, round, "unwelcome", welcome);
  result(name, round, "uninstall", gone);
  result(name, round, "unend", end);
}

void runCase(const std::string& name, int round) {
  bench::Watch w(name.c_str(), options.trace);
  if (name == "ours") {
    installOurs(w, round);
    Sleep(300);
    uninstallOurs(w, round);
  } else if (name == "nsis" || name == "nsis-silent" ||
             (name == "nsis-lzma" && !options.nsisLzma.setup.empty())) {
    bool silent = name == "nsis-silent";
    const Product& p = name == "nsis-lzma" ? options.nsisLzma : options.nsis;
    installNsis(w, round, silent, p, name.c_str());
    Sleep(300);
    uninstallNsis(w, round, silent, p, name.c_str());
  } else {
    fail("unknown case " + name, w);
  }
  Sleep(300);
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t comma = list.find(',', from);
    parts.push_back(list.substr(from, comma - from));
    if (comma == std::string::npos) return parts;
    from = comma + 1;
  }
}

bool parse(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--rounds" && more) {
      options.rounds = atoi(argv[++i]);
    } else if (a == "--warmup" && more) {
      options.warmup = atoi(argv[++i]);
    } else if (a == "--trace") {
      options.trace = true;
    } else if (a == "--cases" && more) {
      options.cases = split(argv[++i]);
    } else if (a == "--payload" && more) {
      options.payload = strtoull(argv[++i], nullptr, 10);
    } else if (a == "--timeout" && more) {
      timeoutMs = atof(argv[++i]) * 1000;
    } else if ((a == "--ours" || a == "--nsis" || a == "--nsis-lzma") && i + 3 < argc) {
      Product& p = a == "--ours" ? options.ours : a == "--nsis" ? options.nsis : options.nsisLzma;
      p.setup = argv[i + 1];
      p.name = argv[i + 2];
      p.folder = argv[i + 3];
      i += 3;
    } else {
      return false;
    }
  }
  return options.rounds > 0 && options.warmup >= 0 && options.payload > 0 &&
         !options.ours.setup.empty() && !options.nsis.setup.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (!parse(argc, argv)) {
    fprintf(stderr,
            "usage: installer_driver --rounds N [--warmup N] [--trace] [--cases LIST]\n"
            "       --ours SETUP NAME FOLDER --nsis SETUP NAME FOLDER --payload BYTES\n"
            "       [--nsis-lzma SETUP NAME FOLDER] [--timeout SECONDS]\n");
    return 2;
  }
  char folder[MAX_PATH];
  GetCurrentDirectoryA(sizeof folder, folder);
  workDir = folder;
  options.ours.locate();
  options.nsis.locate();
  clean(options.ours);
  clean(options.nsis);
  if (!options.nsisLzma.setup.empty()) {
    options.nsisLzma.locate();
    clean(options.nsisLzma);
  }
  size_t n = options.cases.size();
  for (int round = 0; round < options.warmup + options.rounds; ++round) {
    int counted = round < options.warmup ? 0 : round - options.warmup + 1;
    for (size_t k = 0; k < n; ++k) runCase(options.cases[(k + (size_t)round) % n], counted);
  }
  return 0;
}
