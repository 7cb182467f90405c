// Products with a file table, run for real: a nested tree (an empty file, an empty
// folder, a path twelve folders deep) packed by every method installs byte for byte,
// its uninstaller removes exactly what was installed and keeps the user's own file,
// a damaged byte is refused and nothing stays, a reinstallation of a later version
// removes the files that version no longer has, and a cancelled one puts the
// earlier installation back.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "e2e/driver.h"
#include "e2e/outcome.h"
#include "e2e/product.h"
#include "startup/exit_codes.h"

using namespace e2e;

namespace {

const DWORD appear = 30000;
const char dialogClass[] = "#32770";
const int runCheck = 1001;  // the finish dialog's "Run" check box
const char entryKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\TableTest";
typedef std::vector<unsigned char> Bytes;

std::string data(const std::string& name) { return env("E2E_DATA") + "\\" + name; }
std::string work(const std::string& name) { return env("E2E_WORK") + "\\" + name; }

// Names are UTF-8 here and go to the system through the wide API: the tree holds
// names outside the system's code page.
std::wstring wide(const std::string& text) {
  std::wstring out(text.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], (int)out.size());
  out.resize(n > 0 ? (size_t)n : 0);
  return out;
}
std::string utf8(const wchar_t* text) {
  char out[1024];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
  return n > 0 ? std::string(out) : std::string();
}
Bytes readWide(const std::string& path) {
  Bytes bytes;
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  unsigned char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  CloseHandle(file);
  return bytes;
}

// Every file and folder under folder, by path relative to it.
void tree(const std::string& folder, const std::string& prefix, std::map<std::string, Bytes>* files,
          std::set<std::string>* folders) {
  WIN32_FIND_DATAW item;
  HANDLE find = FindFirstFileW(wide(folder + "\\*").c_str(), &item);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = utf8(item.cFileName);
    if (name == "." || name == "..") continue;
    std::string relative = prefix.empty() ? name : prefix + "\\" + name;
    if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      folders->insert(relative);
      tree(folder + "\\" + name, relative, files, folders);
    } else {
      (*files)[relative] = readWide(folder + "\\" + name);
    }
  } while (FindNextFileW(find, &item));
  FindClose(find);
}

bool writeText(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

std::string staged(const std::string& name) {
  std::string path = work(name);
  CopyFileA(data(name).c_str(), path.c_str(), FALSE);
  return path;
}

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadProduct(data("Table-Setup.exe"), &product));
    removeInstallation(product);
  }
  void TearDown() override { removeInstallation(product); }

  // What the installation folder holds, the uninstaller aside.
  void installed(std::map<std::string, Bytes>* files, std::set<std::string>* folders) {
    tree(product.installDir, "", files, folders);
    files->erase("uninst.exe");
  }
  // Expects the installation folder to hold exactly the tree at source.
  void expectTree(const std::string& source) {
    std::map<std::string, Bytes> want, got;
    std::set<std::string> wantFolders, gotFolders;
    tree(data(source), "", &want, &wantFolders);
    installed(&got, &gotFolders);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(wantFolders, gotFolders);
    EXPECT_EQ(want.size(), got.size());
    for (const auto& file : got) EXPECT_EQ(1u, want.count(file.first)) << "not in the product: " << file.first;
    for (const auto& file : want) {
      auto it = got.find(file.first);
      if (it == got.end()) {
        ADD_FAILURE() << "not installed: " << file.first;
        continue;
      }
      EXPECT_TRUE(it->second == file.second) << "not as packed: " << file.first;
    }
  }
  void uninstall() { EXPECT_EQ("", uninstallByDialogs(installedPath(product, 0), appear)); }

  Product product;
};

TEST_F(TableTest, TheNestedTreeInstallsAndUninstallsKeepingTheUsersFile) {
  ASSERT_EQ(1u, product.files.size()) << "the record lists the uninstaller alone";
  ASSERT_EQ("", installThrough(staged("Table-Setup.exe")));
  expectTree("table\\tree");
  EXPECT_TRUE(exists(product.installDir + "\\empty-folder"));
  EXPECT_EQ(0u, readAll(product.installDir + "\\docs\\empty.txt").size());
  EXPECT_TRUE(exists(product.installDir + "\\docs\\empty.txt"));
  // The attributes the table gives, and no others.
  EXPECT_EQ((DWORD)FILE_ATTRIBUTE_READONLY,
            GetFileAttributesA((product.installDir + "\\bin\\readonly-settings.ini").c_str()) &
                (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ((DWORD)FILE_ATTRIBUTE_HIDDEN, GetFileAttributesA((product.installDir + "\\docs\\hidden-index.dat").c_str()) &
                                              (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(0u, GetFileAttributesA((product.installDir + "\\readme.txt").c_str()) &
                    (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(regKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" +
                                                   product.name));

  // The user's own files: one in a folder of the product, one in a folder of their own.
  ASSERT_TRUE(writeText(product.installDir + "\\docs\\mine.txt", "mine"));
  ASSERT_TRUE(CreateDirectoryA((product.installDir + "\\bin\\lib\\plugins").c_str(), nullptr));
  ASSERT_TRUE(writeText(product.installDir + "\\bin\\lib\\plugins\\extra.dll", "theirs"));
  uninstall();
  std::map<std::string, Bytes> left;
  std::set<std::string> leftFolders;
  installed(&left, &leftFolders);
  std::map<std::string, Bytes> expected = {{"docs\\mine.txt", Bytes{'m', 'i', 'n', 'e'}},
                                           {"bin\\lib\\plugins\\extra.dll", Bytes{'t', 'h', 'e', 'i', 'r', 's'}}};
  EXPECT_TRUE(left == expected) << left.size() << " files left";
  EXPECT_EQ((std::set<std::string>{"bin", "bin\\lib", "bin\\lib\\plugins", "docs"}), leftFolders);
}

TEST_F(TableTest, ADamagedByteIsRefusedAndNothingStays) {
  Running run(staged("TableDamaged-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  // The file whose CRC does not match is named; Retry reads it again, and fails again.
  for (int ask = 0; ask < 2; ++ask) {
    HWND box = waitBox(run.id, "Install", appear);
    ASSERT_NE(nullptr, box) << "no question for the damaged file";
    // The first file of the table, named whole (its name is outside the code page).
    wchar_t shown[2048] = L"";
    GetWindowTextW(GetDlgItem(box, 0xFFFF), shown, 2048);
    std::string text = utf8(shown);
    EXPECT_NE(std::string::npos, text.find("\\Café\\naïve Ωμέγα.txt")) << text;
    if (ask == 0) {
      EXPECT_TRUE(screenshot("table-damaged"));
    }
    press(box, ask == 0 ? IDRETRY : IDCANCEL);
    // The next question is another box: this one goes first.
    ASSERT_TRUE(windowGone(box, appear));
  }
  EXPECT_EQ(exitFatal, waitExit(run.process, appear));
  EXPECT_FALSE(exists(product.installDir)) << "something of the damaged product stayed";
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" +
                                                    product.name));
}

TEST_F(TableTest, AReinstallRemovesWhatTheLaterVersionNoLongerHas) {
  ASSERT_EQ("", installThrough(staged("Table-Setup.exe")));
  ASSERT_TRUE(writeText(product.installDir + "\\docs\\mine.txt", "mine"));
  ASSERT_EQ("", installThrough(staged("Table2-Setup.exe")));
  std::map<std::string, Bytes> got;
  std::set<std::string> folders;
  installed(&got, &folders);
  EXPECT_EQ(1u, got.count("docs\\mine.txt")) << "the user's file went";
  got.erase("docs\\mine.txt");
  std::map<std::string, Bytes> want;
  std::set<std::string> wantFolders;
  tree(data("table\\tree2"), "", &want, &wantFolders);
  EXPECT_TRUE(got == want) << got.size() << " files, " << want.size() << " expected";
  EXPECT_FALSE(exists(product.installDir + "\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\k\\deep.txt"));
  EXPECT_FALSE(exists(product.installDir + "\\docs\\notes.txt"));
  // The folders that held only what is gone, went with it.
  EXPECT_FALSE(exists(product.installDir + "\\a")) << "the obsolete folders stayed";
  EXPECT_TRUE(exists(product.installDir + "\\empty-folder"));
}

// Cancel while the later version's last, large file is written: every file the
// earlier installation had is back byte for byte (those replaced and those the
// later version drops), every new one is gone, and so are the folders it made.
TEST_F(TableTest, ACancelInTheMiddleOfAReinstallPutsTheEarlierOneBack) {
  ASSERT_EQ("", installThrough(staged("Table-Setup.exe")));
  ASSERT_TRUE(writeText(product.installDir + "\\docs\\mine.txt", "mine"));
  std::map<std::string, Bytes> before;
  std::set<std::string> foldersBefore;
  tree(product.installDir, "", &before, &foldersBefore);

  Running run(staged("Table3-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND progress = waitWindow(run.id, "Installing", dialogClass, appear);
  ASSERT_NE(nullptr, progress);
  const std::string large = product.installDir + "\\zz-large.dat";
  for (int i = 0; i < 1500 && controlText(progress, 106) != large; ++i) Sleep(20);
  ASSERT_EQ(large, controlText(progress, 106));
  // The bar counts the files' bytes: to all of them, and past every file before the large one.
  std::map<std::string, Bytes> source;
  std::set<std::string> sourceFolders;
  tree(data("table\\tree3"), "", &source, &sourceFolders);
  size_t total = 0;
  for (const auto& f : source) total += f.second.size();
  const size_t earlier = total - source["zz-large.dat"].size();
  HWND bar = GetDlgItem(progress, 1002);
  EXPECT_EQ((LRESULT)total, SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
  LRESULT position = 0;
  for (int i = 0; i < 500 && (size_t)(position = SendMessageA(bar, PBM_GETPOS, 0, 0)) < earlier; ++i) Sleep(10);
  EXPECT_GE((size_t)position, earlier);
  press(progress, IDCANCEL);
  HWND question = waitWindow(run.id, "Confirm", dialogClass, appear);
  ASSERT_NE(nullptr, question) << "the large file ended before the cancel";
  press(question, IDYES);
  EXPECT_EQ(exitCancelled, waitExit(run.process, 120000));

  std::map<std::string, Bytes> after;
  std::set<std::string> foldersAfter;
  tree(product.installDir, "", &after, &foldersAfter);
  EXPECT_EQ(foldersBefore, foldersAfter);
  EXPECT_EQ(before.size(), after.size()) << "files left over or missing (kept copies?)";
  for (const auto& f : before) EXPECT_TRUE(after[f.first] == f.second) << f.first;
}

// The same tree, built by mksetup from a folder line: it installs as written. It
// names no main program, so nothing links to one, shows its icon or starts it,
// although the tree holds a program and a Startup link is asked for.
TEST_F(TableTest, TheTreeBuiltByMksetupInstallsWithoutAMainProgram) {
  {
    Running run(staged("TableBuilt-Setup.exe"));
    HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
    ASSERT_NE(nullptr, welcome);
    press(welcome, IDYES);
    HWND finish = waitWindow(run.id, "Finished", dialogClass, 120000);
    ASSERT_NE(nullptr, finish);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(finish, runCheck))) << "a Run check box with nothing to run";
    EXPECT_TRUE(screenshot("table-no-program-finish"));
    press(finish, IDYES);
    EXPECT_EQ(0, waitExit(run.process, appear));
  }
  expectTree("table\\tree");
  EXPECT_EQ(std::vector<std::string>{"Uninstall TableTest.lnk"}, linksIn(product.groupDir));
  EXPECT_FALSE(exists(product.startupDir + "\\TableTest.lnk"));
  EXPECT_EQ("\"" + product.installDir + "\\uninst.exe\",0", machineString(entryKey, "DisplayIcon"));
  Sleep(1000);
  EXPECT_EQ(nullptr, FindWindowA("SampleMainWindow", nullptr)) << "a program was started";
  uninstall();
  std::map<std::string, Bytes> left;
  std::set<std::string> leftFolders;
  installed(&left, &leftFolders);
  EXPECT_TRUE(left.empty() && leftFolders.empty()) << left.size() << " files left";
}

// A main program in a folder with a Cyrillic name: its Start Menu link, its Startup
// link, the uninstall entry's icon and the finish dialog's Run all go to it, and the
// uninstaller removes the links.
TEST_F(TableTest, TheMainProgramGetsItsLinksIconAndRun) {
  const std::string program = product.installDir + "\\Программа\\Приложение.exe";
  {
    Running run(staged("TableProgram-Setup.exe"));
    HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
    ASSERT_NE(nullptr, welcome);
    press(welcome, IDYES);
    HWND finish = waitWindow(run.id, "Finished", dialogClass, 120000);
    ASSERT_NE(nullptr, finish);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(finish, runCheck)));
    EXPECT_TRUE(isChecked(finish, runCheck));
    EXPECT_TRUE(screenshot("table-program-finish"));
    press(finish, IDYES);  // Run ticked
    EXPECT_EQ(0, waitExit(run.process, appear));
  }
  // The program started is the installed one.
  HWND window = nullptr;
  for (int i = 0; i < 300 && (window = FindWindowA("SampleMainWindow", nullptr)) == nullptr; ++i) Sleep(100);
  ASSERT_NE(nullptr, window) << "Run started nothing";
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  HANDLE started = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  wchar_t image[1024] = L"";
  if (started) GetModuleFileNameExW(started, nullptr, image, 1024);
  if (started) CloseHandle(started);
  EXPECT_EQ(program, utf8(image));
  PostMessageA(window, WM_CLOSE, 0, 0);

  EXPECT_EQ(program, linkTarget(product.groupDir + "\\TableTest.lnk"));
  EXPECT_EQ(program, linkTarget(product.startupDir + "\\TableTest.lnk"));
  EXPECT_EQ("/tray", readLink(product.startupDir + "\\TableTest.lnk").arguments);
  EXPECT_EQ("\"" + program + "\",0", machineString(entryKey, "DisplayIcon"));
  for (int i = 0; i < 50 && FindWindowA("SampleMainWindow", nullptr) != nullptr; ++i) Sleep(100);
  uninstall();
  EXPECT_FALSE(exists(product.groupDir + "\\TableTest.lnk"));
  EXPECT_FALSE(exists(product.startupDir + "\\TableTest.lnk"));
  EXPECT_FALSE(exists(program));
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE, entryKey));
}

// The generated product of 20,000 files: installs whole, a Cancel in the middle of
// a reinstall puts every file back, it is removed whole, and a Cancel in the middle
// of its installation leaves nothing. The installer's peak working set and each
// step's time are printed for the report (the benchmarks judge them, not this test).
class TableScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadProduct(data("Scale-Setup.exe"), &product));
    removeInstallation(product);
  }
  void TearDown() override { removeInstallation(product); }
  // Files under a folder and their bytes, from the folder entries alone: the full-size
  // product does not fit in the driver's memory.
  struct Count {
    size_t files = 0;
    uint64_t bytes = 0;
  };
  static void count(const std::string& folder, Count* c) {
    WIN32_FIND_DATAW item;
    HANDLE find = FindFirstFileW(wide(folder + "\\*").c_str(), &item);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      std::string name = utf8(item.cFileName);
      if (name == "." || name == "..") continue;
      if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        count(folder + "\\" + name, c);
      } else {
        ++c->files;
        c->bytes += (uint64_t(item.nFileSizeHigh) << 32) | item.nFileSizeLow;
      }
    } while (FindNextFileW(find, &item));
    FindClose(find);
  }
  size_t filesUnder(const std::string& folder) { return countUnder(folder).files; }
  Count countUnder(const std::string& folder) {
    Count c;
    count(folder, &c);
    return c;
  }
  // The installed files, the uninstaller aside, are the product's, byte count for count.
  void expectInstalled(const Count& source, const char* when) {
    Count installed = countUnder(product.installDir);
    EXPECT_EQ(source.files + 1, installed.files) << when << ": the files and the uninstaller";
    Count uninstaller;
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (GetFileAttributesExA(installedPath(product, 0).c_str(), GetFileExInfoStandard, &a))
      uninstaller.bytes = a.nFileSizeLow;
    EXPECT_EQ(source.bytes, installed.bytes - uninstaller.bytes) << when;
  }
  // Runs the installer and cancels it well into the files: the line has named many.
  void cancelInTheMiddle(DWORD long_) {
    Running run(staged("Scale-Setup.exe"));
    HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
    ASSERT_NE(nullptr, welcome);
    press(welcome, IDYES);
    HWND progress = waitWindow(run.id, "Installing", dialogClass, appear);
    ASSERT_NE(nullptr, progress);
    std::string shown;
    int changes = 0;
    for (int i = 0; i < 3000 && changes < 50; ++i) {
      std::string now = controlText(progress, 106);
      if (now != shown) ++changes;
      shown = now;
      Sleep(10);
    }
    press(progress, IDCANCEL);
    HWND question = waitWindow(run.id, "Confirm", dialogClass, appear);
    ASSERT_NE(nullptr, question) << "the installation ended before the cancel";
    press(question, IDYES);
    EXPECT_EQ(exitCancelled, waitExit(run.process, long_));
  }
  Product product;
};

TEST_F(TableScaleTest, InstallsUninstallsAndRollsBack) {
  const DWORD long_ = 900000;
  const Count expected = countUnder(data("scale\\files"));
  ASSERT_GT(expected.files, 1000u);
  DWORD start = GetTickCount();
  auto step = [&](const char* what) {
    printf("%s: %lu ms\n", what, (unsigned long)(GetTickCount() - start));
    start = GetTickCount();
  };
  {
    Running run(staged("Scale-Setup.exe"));
    HWND welcome = waitWindow(run.id, "Install", dialogClass, 120000);
    ASSERT_NE(nullptr, welcome);
    press(welcome, IDYES);
    // Sampled while it runs: Wine keeps no counters for a process that has ended.
    SIZE_T peak = 0, peakPrivate = 0;
    HWND finish = nullptr;
    for (DWORD waited = 0; finish == nullptr && waited < long_; waited += 100) {
      PROCESS_MEMORY_COUNTERS memory = {};
      memory.cb = sizeof memory;
      if (GetProcessMemoryInfo(run.process, &memory, sizeof memory)) {
        peak = std::max(peak, std::max(memory.WorkingSetSize, memory.PeakWorkingSetSize));
        peakPrivate = std::max(peakPrivate, memory.PagefileUsage);
      }
      finish = waitWindow(run.id, "Finished", dialogClass, 100);
    }
    ASSERT_NE(nullptr, finish) << "the installation did not finish";
    printf("installer peak working set: %lu KB, peak private bytes: %lu KB\n", (unsigned long)(peak / 1024),
           (unsigned long)(peakPrivate / 1024));
    step("install, start to finish dialog");
    finishWithoutRunning(finish);
    EXPECT_EQ(0, waitExit(run.process, appear));
  }
  expectInstalled(expected, "installed");
  // A reinstall cancelled in the middle puts every file back.
  start = GetTickCount();
  cancelInTheMiddle(long_);
  step("reinstall cancelled in the middle, start to exit");
  expectInstalled(expected, "after the cancelled reinstall");
  start = GetTickCount();
  EXPECT_EQ("", uninstallByDialogs(installedPath(product, 0), long_));
  for (int i = 0; i < 300 && exists(product.installDir); ++i) Sleep(100);
  step("uninstall, start to folder gone");
  EXPECT_FALSE(exists(product.installDir)) << filesUnder(product.installDir) << " files left";

  start = GetTickCount();
  cancelInTheMiddle(long_);
  step("install cancelled in the middle, start to exit");
  EXPECT_FALSE(exists(product.installDir)) << filesUnder(product.installDir) << " files left";
}

}  // namespace
