// Installations and removals that do not go as planned, run for real: nothing that
// failed is reported as done, a cancelled reinstallation leaves the earlier one as
// it was, and the uninstaller names what it could not remove.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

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
typedef std::vector<unsigned char> Bytes;

std::string data(const std::string& name) { return env("E2E_DATA") + "\\" + name; }
std::string work(const std::string& name) { return env("E2E_WORK") + "\\" + name; }

std::string uninstallKey(const Product& p) {
  return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + p.name;
}

bool writeText(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

// Every file under a folder, by path, with its bytes.
void snapshot(const std::string& folder, std::map<std::string, Bytes>* files) {
  WIN32_FIND_DATAA item;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &item);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = item.cFileName;
    if (name == "." || name == "..") continue;
    std::string path = folder + "\\" + name;
    if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      snapshot(path, files);
    else
      (*files)[path] = readAll(path);
  } while (FindNextFileA(find, &item));
  FindClose(find);
}

// Runs an installer through to its finish dialog and leaves without starting the
// program.
void installWholly(const std::string& installer) { ASSERT_EQ("", installThrough(installer)); }

std::string staged(const std::string& name) {
  std::string path = work(name);
  CopyFileA(data(name).c_str(), path.c_str(), FALSE);
  return path;
}

// Holds a file open as another program may: reading, and letting others only read,
// so that it can be neither replaced, renamed nor deleted while held.
struct Held {
  HANDLE file;
  explicit Held(const std::string& path)
      : file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  void release() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  ~Held() { release(); }
};

class FailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadProduct(data("Sample-Setup.exe"), &sample));
    removeInstallation(sample);
  }
  void TearDown() override {
    SetFileAttributesA(sample.installDir.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(sample.installDir.c_str());
    removeInstallation(sample);
  }
  Product sample;
};

const char blockedText[] =
    "Setup could not make the folder\n\n%s\n\nA file of this name is in the way of the "
    "folder.\n\nClick Retry to try again, or Cancel to undo the installation.";

// A file where the installation folder should be: setup says so and asks; Retry
// asks again while it is there and goes on once it is gone.
TEST_F(FailureTest, AFolderBlockedByAFileAsksAndRetries) {
  ASSERT_TRUE(writeText(sample.installDir, "a file of the user's"));
  Running run(staged("Sample-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  char expected[1024];
  wsprintfA(expected, blockedText, sample.installDir.c_str());
  HWND box = waitBox(run.id, "Install", appear);
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(expected, controlText(box, 0xFFFF));
  screenshot("failure-blocked-folder");
  press(box, IDRETRY);
  ASSERT_TRUE(windowGone(box, appear));
  box = waitBox(run.id, "Install", appear);
  ASSERT_NE(nullptr, box) << "Retry did not try again";
  EXPECT_EQ(expected, controlText(box, 0xFFFF));
  ASSERT_TRUE(DeleteFileA(sample.installDir.c_str()));
  press(box, IDRETRY);
  HWND finish = waitWindow(run.id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish);
  finishWithoutRunning(finish);
  EXPECT_EQ(0, waitExit(run.process, appear));
  for (size_t i = 0; i < sample.files.size(); ++i) EXPECT_TRUE(exists(installedPath(sample, i))) << i;
  EXPECT_TRUE(regKeyExists(HKEY_LOCAL_MACHINE, uninstallKey(sample)));
}

// Cancel after the failure: nothing is registered, no shortcut made, the user's
// file left as it was, and nothing started.
TEST_F(FailureTest, AFolderBlockedByAFileThenCancelRegistersNothing) {
  ASSERT_TRUE(writeText(sample.installDir, "a file of the user's"));
  Running run(staged("Sample-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND box = waitBox(run.id, "Install", appear);
  ASSERT_NE(nullptr, box);
  press(box, IDCANCEL);
  EXPECT_EQ(exitFatal, waitExit(run.process, appear));
  EXPECT_EQ(nullptr, waitWindow(run.id, "Finished", dialogClass, 0));
  Bytes content = readAll(sample.installDir);
  EXPECT_EQ("a file of the user's", std::string(content.begin(), content.end()));
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE, uninstallKey(sample)));
  EXPECT_FALSE(exists(sample.groupDir));
  char windowClass[33];
  configText(sample.record.closeWindowClass, sizeof windowClass, windowClass, sizeof windowClass);
  EXPECT_EQ(nullptr, waitWindow(0, nullptr, windowClass, 1000)) << "the program was started";
}

// A file of the earlier installation is in use while a later version is installed:
// setup names it and why, asks again on Retry while it stays in use, and writes it
// once it is free; no kept copy of the earlier files is left beside the new ones.
TEST_F(FailureTest, AFileInUseAsksAndRetries) {
  Product update;
  ASSERT_TRUE(loadProduct(data("Update-Setup.exe"), &update));
  installWholly(staged("Sample-Setup.exe"));
  const std::string program = installedPath(sample, 1);
  const Bytes later = readAll(sourceFile(data("update\\update.ini"), update.files[1]));
  ASSERT_FALSE(later.empty());
  ASSERT_NE(readAll(program), later);
  Held held(program);
  ASSERT_NE(INVALID_HANDLE_VALUE, held.file);

  Running run(staged("Update-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  const std::string expected = "Setup could not write the file\n\n" + program +
                               "\n\nThe file is in use by another program. Close that program, then click "
                               "Retry.\n\nClick Retry to try again, or Cancel to undo the installation.";
  for (int ask = 0; ask < 2; ++ask) {
    SCOPED_TRACE(ask == 0 ? "first question" : "after Retry, still in use");
    HWND box = waitBox(run.id, "Install", appear);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(expected, controlText(box, 0xFFFF));
    EXPECT_NE(nullptr, GetDlgItem(box, IDRETRY));
    EXPECT_NE(nullptr, GetDlgItem(box, IDCANCEL));
    if (ask == 1) {
      screenshot("failure-file-in-use");
      held.release();
    }
    press(box, IDRETRY);
    ASSERT_TRUE(windowGone(box, appear));
  }
  HWND finish = waitWindow(run.id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish) << "Retry did not write the freed file";
  finishWithoutRunning(finish);
  EXPECT_EQ(0, waitExit(run.process, appear));
  EXPECT_TRUE(readAll(program) == later) << "the file written on Retry is not the product's";
  std::map<std::string, Bytes> files;
  snapshot(sample.installDir, &files);
  std::set<std::string> names, expectedNames;
  for (const auto& f : files) names.insert(f.first);
  for (size_t i = 0; i < update.files.size(); ++i) expectedNames.insert(installedPath(update, i));
  EXPECT_EQ(expectedNames, names) << "kept copies of the earlier files are left";
}

// A copy of the installed program hangs (its window never answers): a
// reinstallation either replaces its file or says it cannot; it never leaves the
// old program in place and says it is done.
TEST_F(FailureTest, ReinstallOverAHungProgram) {
  installWholly(staged("Sample-Setup.exe"));
  const Bytes earlier = readAll(installedPath(sample, 1));
  const Bytes later = readAll(data("update\\app-1.1.exe"));
  ASSERT_FALSE(later.empty());
  ASSERT_NE(earlier, later);

  // The installed program, started and then stopped dead: its window stays.
  std::string program = installedPath(sample, 1);
  std::string line = "\"" + program + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION hung;
  ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                             env("E2E_WORK").c_str(), &startup, &hung));
  char windowClass[33];
  configText(sample.record.closeWindowClass, sizeof windowClass, windowClass, sizeof windowClass);
  ASSERT_NE(nullptr, waitWindow(hung.dwProcessId, nullptr, windowClass, appear));
  SuspendThread(hung.hThread);

  Running run(staged("Update-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND finish = nullptr, box = nullptr;
  for (int i = 0; i < 1200 && !finish && !box; ++i) {
    finish = waitWindow(run.id, "Finished", dialogClass, 0);
    if (!finish) box = waitBox(run.id, "Install", 50);
  }
  if (box) {
    // It could not close the program: it says so before writing anything, naming
    // it, and a cancel leaves the earlier installation whole, with the code that
    // says the program is in use.
    EXPECT_EQ(0u, controlText(box, 0xFFFF).find("Setup could not write the file\n\n" + program + "\n\n"));
    screenshot("failure-program-in-use");
    press(box, IDCANCEL);
    EXPECT_EQ(exitProgramInUse, waitExit(run.process, appear));
    EXPECT_TRUE(readAll(program) == earlier) << "the earlier program is not back";
  } else {
    ASSERT_NE(nullptr, finish) << "neither the finish dialog nor a question came";
    finishWithoutRunning(finish);
    EXPECT_EQ(0, waitExit(run.process, appear));
    EXPECT_TRUE(readAll(program) == later) << "setup said it was done, but the old program is in place";
  }
  EXPECT_TRUE(regKeyExists(HKEY_LOCAL_MACHINE, uninstallKey(sample)));
  TerminateProcess(hung.hProcess, 0);
  WaitForSingleObject(hung.hProcess, appear);
  CloseHandle(hung.hThread);
  CloseHandle(hung.hProcess);
}

// Reinstalling, the user cancels in the middle of a large file: the roll-back puts
// back the earlier installation byte for byte, with its shortcuts and its uninstall
// entry, and leaves no kept copies behind.
TEST(FailureReinstallTest, ACancelledReinstallRestoresTheEarlierOne) {
  Product big;
  ASSERT_TRUE(loadProduct(data("Big-Setup.exe"), &big));
  removeInstallation(big);
  const std::string setup = staged("Big-Setup.exe");
  installWholly(setup);
  // The earlier installation differs from what the new run writes.
  ASSERT_TRUE(writeText(installedPath(big, 2), "the earlier version's readme\r\n"));
  std::map<std::string, Bytes> files, links;
  snapshot(big.installDir, &files);
  snapshot(big.groupDir, &links);
  ASSERT_GE(files.size(), big.files.size());
  ASSERT_FALSE(links.empty());
  const std::string key = uninstallKey(big);
  const std::string displayName = regString(HKEY_LOCAL_MACHINE, key, "DisplayName");
  const std::string command = regString(HKEY_LOCAL_MACHINE, key, "UninstallString");
  // A value the earlier one did not have goes, one it had stays.
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &k));
  RegDeleteValueA(k, "DisplayName");
  RegCloseKey(k);

  Running run(setup);
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND progress = waitWindow(run.id, "Installing", dialogClass, appear);
  ASSERT_NE(nullptr, progress);
  size_t index = 0;
  while (index < big.files.size() && big.files[index] != "big.dat") ++index;
  ASSERT_LT(index, big.files.size());
  const std::string large = installedPath(big, index);
  for (int i = 0; i < 600 && controlText(progress, 106) != large; ++i) Sleep(20);
  ASSERT_EQ(large, controlText(progress, 106));
  press(progress, IDCANCEL);
  HWND question = waitWindow(run.id, "Confirm", dialogClass, appear);
  ASSERT_NE(nullptr, question) << "the large file ended before the cancel";
  press(question, IDYES);
  EXPECT_EQ(exitCancelled, waitExit(run.process, 120000));

  std::map<std::string, Bytes> filesAfter, linksAfter;
  snapshot(big.installDir, &filesAfter);
  snapshot(big.groupDir, &linksAfter);
  EXPECT_EQ(files.size(), filesAfter.size()) << "files left over or missing (kept copies?)";
  for (const auto& f : files) EXPECT_TRUE(filesAfter[f.first] == f.second) << f.first;
  EXPECT_EQ(links.size(), linksAfter.size());
  for (const auto& l : links) EXPECT_TRUE(linksAfter[l.first] == l.second) << l.first;
  EXPECT_EQ("<no value>", regString(HKEY_LOCAL_MACHINE, key, "DisplayName"));
  EXPECT_EQ(command, regString(HKEY_LOCAL_MACHINE, key, "UninstallString"));
  EXPECT_NE("<no value>", displayName);
  removeInstallation(big);
}

// A reinstallation fails as late as it can: every file, the group's shortcuts and the
// uninstall entry are written again, and only the Startup shortcut, held open, cannot
// be. Cancel puts back the earlier installation as it was, which differs from the new
// one in a file, in every shortcut (the user gave them other arguments) and in both
// values of the entry.
TEST(FailureReinstallTest, ACancelAtTheLastShortcutRestoresLinksAndEntry) {
  Product extras;
  ASSERT_TRUE(loadProduct(data("Extras-Setup.exe"), &extras));
  removeInstallation(extras);
  const std::string setup = staged("Extras-Setup.exe");
  installWholly(setup);
  const std::string readme = installedPath(extras, 3);
  const Bytes fresh = readAll(readme);
  ASSERT_TRUE(writeText(readme, "the earlier version's readme\r\n"));
  const std::string startupLink = extras.startupDir + "\\" + extras.name + ".lnk";
  std::map<std::string, Bytes> files, links;
  snapshot(extras.installDir, &files);
  snapshot(extras.groupDir, &links);
  ASSERT_EQ(3u, links.size());
  for (const auto& l : links) ASSERT_TRUE(setLinkArguments(l.first, "/earlier")) << l.first;
  links.clear();
  snapshot(extras.groupDir, &links);
  links[startupLink] = readAll(startupLink);
  ASSERT_FALSE(links[startupLink].empty());
  const std::string key = uninstallKey(extras);
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &k));
  const std::string earlierName = "Extras, as the user renamed it", earlierCommand = "\"C:\\Elsewhere\\uninst.exe\"";
  RegSetValueExA(k, "DisplayName", 0, REG_SZ, (const BYTE*)earlierName.c_str(), (DWORD)earlierName.size() + 1);
  RegSetValueExA(k, "UninstallString", 0, REG_SZ, (const BYTE*)earlierCommand.c_str(),
                 (DWORD)earlierCommand.size() + 1);
  RegCloseKey(k);
  Held held(startupLink);
  ASSERT_NE(INVALID_HANDLE_VALUE, held.file);

  Running run(setup);
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND box = waitBox(run.id, "Install", 120000);
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(0u, controlText(box, 0xFFFF).find("Setup could not make the shortcut\n\n" + startupLink + "\n\n"))
      << controlText(box, 0xFFFF);
  // Everything else is new by now: the roll-back has all of it to undo.
  EXPECT_TRUE(readAll(readme) == fresh);
  for (const auto& l : links) {
    if (l.first == startupLink) continue;
    EXPECT_NE("/earlier", readLink(l.first).arguments) << l.first;
  }
  EXPECT_EQ(extras.name, regString(HKEY_LOCAL_MACHINE, key, "DisplayName"));
  EXPECT_EQ("\"" + installedPath(extras, 0) + "\"", regString(HKEY_LOCAL_MACHINE, key, "UninstallString"));
  press(box, IDCANCEL);
  EXPECT_EQ(exitFatal, waitExit(run.process, 120000));
  held.release();

  std::map<std::string, Bytes> filesAfter, linksAfter;
  snapshot(extras.installDir, &filesAfter);
  snapshot(extras.groupDir, &linksAfter);
  linksAfter[startupLink] = readAll(startupLink);
  EXPECT_EQ(files.size(), filesAfter.size()) << "files left over or missing (kept copies?)";
  for (const auto& f : files) EXPECT_TRUE(filesAfter[f.first] == f.second) << f.first;
  EXPECT_EQ(links.size(), linksAfter.size());
  for (const auto& l : links) EXPECT_TRUE(linksAfter[l.first] == l.second) << l.first;
  EXPECT_EQ(earlierName, regString(HKEY_LOCAL_MACHINE, key, "DisplayName"));
  EXPECT_EQ(earlierCommand, regString(HKEY_LOCAL_MACHINE, key, "UninstallString"));
  removeInstallation(extras);
}

// The uninstaller removes read-only files the product installed, and names in its
// closing dialog what it could not remove instead of saying it removed everything.
TEST_F(FailureTest, TheUninstallerNamesWhatItCouldNotRemove) {
  installWholly(staged("Sample-Setup.exe"));
  const std::string readOnly = installedPath(sample, 3);
  ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  // Another program holds a sample file open and lets nobody delete it.
  const std::string held = installedPath(sample, 4);
  HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);

  Running run(installedPath(sample, 0));
  HWND welcome = waitWindow(run.id, "Uninstall", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDOK);
  HWND done = waitWindow(run.id, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  EXPECT_EQ("The uninstall program could not remove all of the Sample 1.0 software. Still "
            "there:\n\nSamples\\" + sample.files[4] +
                "\n\nClose the programs that use them, then delete them by hand.\n\nPress the OK "
                "button.",
            controlText(done, 108));
  screenshot("failure-uninstall-left");
  press(done, IDOK);
  EXPECT_EQ(exitFatal, waitExit(run.process, appear)) << "files were left, yet it said done";
  EXPECT_FALSE(exists(readOnly)) << "a read-only file of the product was left";
  EXPECT_TRUE(exists(held));
  CloseHandle(holder);
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE, uninstallKey(sample)));
}

// A read-only uninstaller still deletes itself, and its batch ends.
TEST_F(FailureTest, AReadOnlyUninstallerDeletesItself) {
  installWholly(staged("Sample-Setup.exe"));
  const std::string uninstaller = installedPath(sample, 0);
  ASSERT_TRUE(SetFileAttributesA(uninstaller.c_str(), FILE_ATTRIBUTE_READONLY));
  Running run(uninstaller);
  HWND welcome = waitWindow(run.id, "Uninstall", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDOK);
  HWND done = waitWindow(run.id, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  EXPECT_EQ(0u, controlText(done, 108).find("The uninstall program has successfully removed"));
  press(done, IDOK);
  EXPECT_EQ(0, waitExit(run.process, appear));
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = !exists(sample.installDir) && batchesLeft().empty();
    if (!gone) Sleep(100);
  }
  EXPECT_TRUE(gone) << "the uninstaller, its folder or the batch is left";
}

// The batch that deletes the uninstaller after it has ended cannot delete it (another
// program holds it open): it tries again with a pause between tries, and gives up
// after about a minute instead of running for ever.
TEST_F(FailureTest, TheBatchGivesUpOnAFileItCannotDelete) {
  installWholly(staged("Sample-Setup.exe"));
  const std::string uninstaller = installedPath(sample, 0);
  Running run(uninstaller);
  HWND welcome = waitWindow(run.id, "Uninstall", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDOK);
  HWND done = waitWindow(run.id, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  Held held(uninstaller);
  ASSERT_NE(INVALID_HANDLE_VALUE, held.file);
  press(done, IDOK);
  ASSERT_EQ(0, waitExit(run.process, appear));
  const DWORD ended = GetTickCount();

  // The batch: the command interpreter the uninstaller started.
  HANDLE batch = nullptr;
  HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(processes, &entry); more && !batch; more = Process32Next(processes, &entry))
    if (entry.th32ParentProcessID == run.id && lstrcmpiA(entry.szExeFile, "cmd.exe") == 0)
      batch = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
  CloseHandle(processes);
  ASSERT_NE(nullptr, batch) << "no batch was started";

  EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(batch, 5000)) << "the batch gave up at once, or never paused";
  const bool over = WaitForSingleObject(batch, 175000) == WAIT_OBJECT_0;
  const DWORD ran = GetTickCount() - ended;
  if (!over) TerminateProcess(batch, 99);  // it would delete the next test's uninstaller
  CloseHandle(batch);
  EXPECT_TRUE(over) << "the batch was still trying after 3 minutes";
  EXPECT_GE(ran, 30000u) << "the batch gave up after " << ran << " ms";
  EXPECT_TRUE(exists(uninstaller));
  if (over) {
    EXPECT_TRUE(batchesLeft().empty()) << "the batch did not delete itself";
  }
  for (const std::string& left : batchesLeft()) DeleteFileA(left.c_str());
}

// The system's Program Files folder is so long that the installation folder does not
// fit after it: setup says the path is too long, with only OK (trying again cannot
// help), and makes nothing, neither that folder nor another in its place.
TEST_F(FailureTest, AnInstallationFolderThatDoesNotFitIsRefused) {
  const char key[] = "Software\\Microsoft\\Windows\\CurrentVersion";
  const std::string earlier = regString(HKEY_LOCAL_MACHINE, key, "ProgramFilesDir");
  ASSERT_EQ(0u, earlier.find("C:\\"));
  // Put back whatever happens: the later tests of this run install under it.
  struct Restore {
    const char* key;
    std::string value;
    ~Restore() {
      HKEY k;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
      RegSetValueExA(k, "ProgramFilesDir", 0, REG_SZ, (const BYTE*)value.c_str(), (DWORD)value.size() + 1);
      RegCloseKey(k);
    }
  } restore = {key, earlier};
  const std::string programFiles = "C:\\" + std::string(251, 'P');
  ASSERT_EQ(254u, programFiles.size());
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &k));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(k, "ProgramFilesDir", 0, REG_SZ, (const BYTE*)programFiles.c_str(),
                                          (DWORD)programFiles.size() + 1));
  RegCloseKey(k);

  Running run(staged("Sample-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND box = waitBox(run.id, "Install", appear);
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("Setup could not make the folder\n\n" + programFiles + "\\SampleCo\n\nThe path is too long.\n\nClick OK "
            "to undo the installation.",
            controlText(box, 0xFFFF));
  EXPECT_NE(nullptr, GetDlgItem(box, IDOK));
  EXPECT_EQ(nullptr, GetDlgItem(box, IDRETRY)) << "trying again cannot help";
  EXPECT_EQ(nullptr, GetDlgItem(box, IDCANCEL));
  screenshot("failure-folder-too-long");
  press(box, IDOK);
  EXPECT_EQ(exitFatal, waitExit(run.process, appear));
  EXPECT_FALSE(exists(programFiles)) << "Program Files was made";
  EXPECT_FALSE(exists(sample.installDir)) << "it installed somewhere else";
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE, uninstallKey(sample)));
  EXPECT_FALSE(exists(sample.groupDir));
}

// A setup saved in a folder whose name contains "uninst" installs: it does not
// take itself for the uninstaller and delete the user's files of the same names.
TEST_F(FailureTest, ASetupInAnUninstFolderInstalls) {
  const std::string folder = "C:\\Uninstallers";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string setup = folder + "\\ZNotes-Setup.exe";
  ASSERT_TRUE(CopyFileA(data("Sample-Setup.exe").c_str(), setup.c_str(), FALSE));
  for (size_t i = 1; i < 4; ++i) ASSERT_TRUE(writeText(folder + "\\" + sample.files[i], "the user's own"));

  Running run(setup);
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome) << "it did not run as the installer";
  EXPECT_EQ(0u, controlText(welcome, 108).find("Welcome to the Sample setup program."));
  press(welcome, IDYES);
  HWND finish = waitWindow(run.id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish);
  finishWithoutRunning(finish);
  EXPECT_EQ(0, waitExit(run.process, appear));
  EXPECT_TRUE(exists(setup));
  for (size_t i = 1; i < 4; ++i) {
    Bytes own = readAll(folder + "\\" + sample.files[i]);
    EXPECT_EQ("the user's own", std::string(own.begin(), own.end())) << sample.files[i];
  }
  EXPECT_TRUE(exists(installedPath(sample, 1)));
  removeTree(folder);
}

// A file whose path does not fit: setup says so, cannot try again, and undoes the
// installation instead of writing the file under a cut name.
TEST(FailurePathTest, APathTooLongIsNamedAndUndone) {
  Product product;
  ASSERT_TRUE(loadProduct(data("LongPath-Setup.exe"), &product));
  removeInstallation(product);
  Running run(staged("LongPath-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND box = waitBox(run.id, "Install", appear);
  ASSERT_NE(nullptr, box);
  const std::string text = controlText(box, 0xFFFF);
  EXPECT_EQ(0u, text.find("Setup could not write the file\n\n" + product.installDir + "\\a-readme-whose-name-is-long-"))
      << text;
  EXPECT_NE(std::string::npos, text.find("\n\nThe path is too long.\n\nClick OK to undo the installation.")) << text;
  EXPECT_EQ(nullptr, GetDlgItem(box, IDRETRY)) << "trying again cannot help";
  press(box, IDOK);
  EXPECT_EQ(exitFatal, waitExit(run.process, appear));
  EXPECT_FALSE(exists(product.installDir));
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE, uninstallKey(product)));
  removeInstallation(product);
}

// A program that is the fifth file lives in \Samples, and its shortcut points there.
TEST(FailureShortcutTest, AFifthFileProgramsShortcutPointsWhereItIs) {
  Product fifth;
  ASSERT_TRUE(loadProduct(data("Fifth-Setup.exe"), &fifth));
  removeInstallation(fifth);
  installWholly(staged("Fifth-Setup.exe"));
  ASSERT_EQ("tool.exe", fifth.files[4]);
  ASSERT_TRUE(exists(installedPath(fifth, 4)));
  Link link = readLink(fifth.groupDir + "\\" + fifth.name + ".lnk");
  EXPECT_EQ(installedPath(fifth, 4), link.target);
  removeInstallation(fifth);
}

}  // namespace
