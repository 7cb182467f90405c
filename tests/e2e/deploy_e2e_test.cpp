// The installer and uninstaller as a deployment tool runs them: with options, no one
// at the keyboard, judged by the exit code, the uninstall entry and the log.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "e2e/driver.h"
#include "e2e/product.h"
#include "e2e/windows64.h"
#include "startup/cipher.h"
#include "startup/config_record.h"
#include "startup/exit_codes.h"

using namespace e2e;

namespace {

const DWORD appear = 30000;

std::string data(const std::string& name) { return env("E2E_DATA") + "\\" + name; }
std::string work(const std::string& name) { return env("E2E_WORK") + "\\" + name; }

std::string stage(const std::string& name) {
  const std::string path = work(name);
  CopyFileA(data(name).c_str(), path.c_str(), FALSE);
  return path;
}

std::string readText(const std::string& path) {
  std::vector<unsigned char> bytes = readAll(path);
  return std::string(bytes.begin(), bytes.end());
}

struct Seen {
  DWORD processId;
  HWND window;
};

BOOL CALLBACK findVisible(HWND window, LPARAM parameter) {
  Seen* seen = (Seen*)parameter;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != seen->processId || !IsWindowVisible(window)) return TRUE;
  seen->window = window;
  return FALSE;
}

// A run with no one at the keyboard: the process's exit code, or -1 when it did not
// end within two minutes. *shown gets the caption of the first visible top-level
// window the process made, and a picture of it is taken.
long runUnattended(const std::string& program, const std::string& args, std::string* shown,
                   const std::string& shot = "unattended-window") {
  HANDLE process = start(program, args, env("E2E_WORK"));
  if (process == nullptr) return -2;
  const DWORD id = GetProcessId(process);
  long code = -1;
  for (int tick = 0; tick < 2400; ++tick) {
    Seen seen = {id, nullptr};
    EnumWindows(findVisible, (LPARAM)&seen);
    if (seen.window != nullptr && shown->empty()) {
      char caption[256] = "";
      GetWindowTextA(seen.window, caption, sizeof caption);
      *shown = std::string("a window \"") + caption + "\"";
      screenshot(shot);
    }
    if ((code = waitExit(process, 50)) >= 0) break;
  }
  if (code < 0) TerminateProcess(process, 99);
  CloseHandle(process);
  return code;
}

std::string entryKey(const Product& p) {
  return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + p.name;
}

DWORD regNumber(const std::string& key, const char* value) {
  HKEY k;
  DWORD number = 0xFFFFFFFF, size = sizeof number, type = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return number;
  if (RegQueryValueExA(k, value, nullptr, &type, (BYTE*)&number, &size) != ERROR_SUCCESS || type != REG_DWORD)
    number = 0xFFFFFFFE;
  RegCloseKey(k);
  return number;
}

bool writeFile(const std::string& path, const std::string& text) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  const bool ok = f != INVALID_HANDLE_VALUE && WriteFile(f, text.data(), (DWORD)text.size(), &written, nullptr) &&
                  written == text.size();
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  return ok;
}

class DeployTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadProduct(data("Sample-Setup.exe"), &sample));
    removeInstallation(sample);
  }
  void TearDown() override {
    if (running != nullptr) {
      TerminateProcess(running, 1);
      WaitForSingleObject(running, appear);
      CloseHandle(running);
    }
    removeInstallation(sample);
  }

  // Every file of the product in dir (installDir when empty), and the entry complete.
  void expectInstalled(const std::string& dir = "") {
    const std::string folder = dir.empty() ? sample.installDir : dir;
    for (size_t i = 0; i < sample.files.size(); ++i) {
      std::string path = installedPath(sample, i);
      path.replace(0, sample.installDir.size(), folder);
      EXPECT_TRUE(exists(path)) << path;
    }
    expectUninstallEntry(sample, true);
    const std::string key = entryKey(sample), uninst = folder + "\\uninst.exe";
    SYSTEMTIME today;
    GetLocalTime(&today);
    char date[16];
    wsprintfA(date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    const struct {
      const char* name;
      std::string text;
    } values[] = {
        {"DisplayName", sample.name},
        {"DisplayVersion", sample.version},
        {"DisplayIcon", "\"" + folder + "\\" + sample.files[1] + "\",0"},
        {"InstallLocation", folder},
        {"InstallDate", date},
        {"UninstallString", "\"" + uninst + "\""},
        {"QuietUninstallString", "\"" + uninst + "\" /S"},
    };
    for (const auto& v : values) EXPECT_EQ(v.text, regString(HKEY_LOCAL_MACHINE, key, v.name)) << v.name;
    EXPECT_EQ(1u, regNumber(key, "NoModify"));
    EXPECT_EQ(1u, regNumber(key, "NoRepair"));
    // The files' size in KiB: more than the program alone, less than ten times all.
    const DWORD kib = regNumber(key, "EstimatedSize");
    EXPECT_GE(kib, (DWORD)(readAll(installedPath(sample, 1)).size() / 1024));
    EXPECT_LT(kib, 100000u);
  }

  // The quiet uninstall the entry names: no window, 0, and once it has ended only
  // the uninstaller itself may be left, which its batch removes within seconds.
  void uninstallQuietly(const std::string& folder) {
    std::string shown;
    const std::string uninst = folder + "\\uninst.exe";
    EXPECT_EQ(exitSuccess, runUnattended(uninst, "/S", &shown, "uninstall-window"));
    EXPECT_EQ("", shown);
    for (size_t i = 1; i < sample.files.size(); ++i) {
      std::string path = installedPath(sample, i);
      path.replace(0, sample.installDir.size(), folder);
      EXPECT_FALSE(exists(path)) << path;
    }
    expectUninstallEntry(sample, false);
    for (int i = 0; i < 300 && exists(folder); ++i) Sleep(100);
    EXPECT_FALSE(exists(folder)) << "left behind";
  }

  Product sample;
  HANDLE running = nullptr;  // a program the test started, ended by TearDown
};

TEST_F(DeployTest, SilentInstallAndQuietUninstallShowNothing) {
  for (const char* option : {"/S", "/VERYSILENT /SUPPRESSMSGBOXES", "-s"}) {
    SCOPED_TRACE(option);
    const std::string log = work("install.log");
    std::string shown;
    EXPECT_EQ(exitSuccess, runUnattended(stage("Sample-Setup.exe"), std::string(option) + " /LOG=\"" + log + "\"",
                                         &shown, "install-window"));
    EXPECT_EQ("", shown);
    expectInstalled();
    const std::string text = readText(log);
    EXPECT_NE(std::string::npos, text.find("Written " + installedPath(sample, 1) + "\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Uninstall entry written")) << text;
    EXPECT_NE(std::string::npos, text.find("Exit code 0\r\n")) << text;
    uninstallQuietly(sample.installDir);
  }
}

// /SILENT shows the progress dialog and nothing else, and asks nothing.
TEST_F(DeployTest, SilentShowsOnlyTheProgress) {
  HANDLE process = start(stage("Sample-Setup.exe"), "/SILENT", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  long code = -1;
  bool sawProgress = false;
  for (int tick = 0; tick < 2400 && code < 0; ++tick) {
    Seen seen = {GetProcessId(process), nullptr};
    EnumWindows(findVisible, (LPARAM)&seen);
    if (seen.window != nullptr) {
      char className[64] = "";
      GetClassNameA(seen.window, className, sizeof className);
      EXPECT_STREQ("#32770", className) << "the full-desktop window";
      if (!sawProgress) screenshot("silent-progress");
      sawProgress = true;
    }
    code = waitExit(process, 20);
  }
  CloseHandle(process);
  EXPECT_EQ(exitSuccess, code);
  expectInstalled();
}

// The folder from the command line, in both spellings, blanks and all.
TEST_F(DeployTest, FolderFromTheCommandLine) {
  const std::string folder = "C:\\Deploy Target\\Sample Here";
  for (const std::string& option : {"/D=" + folder, "/DIR=\"" + folder + "\\\""}) {
    SCOPED_TRACE(option);
    std::string shown;
    EXPECT_EQ(exitSuccess, runUnattended(stage("Sample-Setup.exe"), "/S " + option, &shown));
    EXPECT_EQ("", shown);
    expectInstalled(folder);
    EXPECT_FALSE(exists(sample.installDir));
    uninstallQuietly(folder);
  }
  removeTree("C:\\Deploy Target");
}

// Each refusal: its code, nothing installed, nothing on screen, the reason logged.
TEST_F(DeployTest, RefusedRunsChangeNothing) {
  const std::string log = work("refused.log");
  // A damaged download: the last bytes missing.
  std::vector<unsigned char> bytes = readAll(data("Sample-Setup.exe"));
  bytes.resize(bytes.size() - 100);
  const std::string cut = work("Cut-Setup.exe");
  HANDLE f = CreateFileA(cut.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(f, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
  CloseHandle(f);
  const struct {
    std::string program, args;
    long code;
    const char* logged;
  } cases[] = {
      {stage("Sample-Setup.exe"), "/S /BOGUS", exitBadOption, "/S, /VERYSILENT  nothing on screen"},
      {stage("Sample-Setup.exe"), "/S /DIR", exitBadOption, "Unknown or malformed option"},
      {stage("Sample-Setup.exe"), "/S stray", exitBadOption, "Exit code 87"},
      {stage("Sample-Setup.exe"), "/S /?", exitSuccess, "/?, /HELP  this text"},
      {stage("Sample-Setup.exe"), "/VERYSILENT /HELP", exitSuccess, "Exit code 0"},
      {cut, "/S", exitFatal, "This setup program is truncated."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string shown;
    DeleteFileA(log.c_str());
    EXPECT_EQ(c.code, runUnattended(c.program, c.args + " /LOG=" + log, &shown));
    EXPECT_EQ("", shown);
    EXPECT_NE(std::string::npos, readText(log).find(c.logged)) << readText(log);
    EXPECT_FALSE(exists(sample.installDir));
    expectUninstallEntry(sample, false);
  }
  // A log that cannot be written fails the run before anything is installed.
  std::string shown;
  EXPECT_EQ(exitFatal, runUnattended(stage("Sample-Setup.exe"), "/S /LOG=C:\\no\\such\\folder\\x.log", &shown));
  EXPECT_FALSE(exists(sample.installDir));
}

// A drive without room for the product: 112, found before anything is written.
TEST_F(DeployTest, NotEnoughDiskSpaceChangesNothing) {
  const std::string drive = env("E2E_TINY", "");
  if (drive.empty()) GTEST_SKIP() << "no small file system could be mounted for this run";
  const std::string folder = drive + "\\Sample", log = work("disk.log");
  std::string shown;
  EXPECT_EQ(exitDiskFull, runUnattended(stage("Sample-Setup.exe"), "/S /DIR=\"" + folder + "\" /LOG=" + log, &shown));
  EXPECT_EQ("", shown);
  EXPECT_FALSE(exists(folder));
  EXPECT_FALSE(exists(sample.installDir));
  expectUninstallEntry(sample, false);
  EXPECT_NE(std::string::npos, readText(log).find("Exit code 112")) << readText(log);
}

// The exit code as a batch file sees it, the way deployment scripts read it.
TEST_F(DeployTest, BatchFilesReadTheExitCode) {
  stage("Sample-Setup.exe");
  const std::string batch = work("deploy.bat"), out = work("code.txt");
  HANDLE f = CreateFileA(batch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  const std::string text = "start \"\" /wait Sample-Setup.exe /S /NOSUCH\r\necho %ERRORLEVEL%> code.txt\r\n";
  DWORD written = 0;
  WriteFile(f, text.data(), (DWORD)text.size(), &written, nullptr);
  CloseHandle(f);
  HANDLE cmd = start("C:\\windows\\system32\\cmd.exe", "/c deploy.bat", env("E2E_WORK"));
  ASSERT_NE(nullptr, cmd);
  waitExit(cmd, appear);
  CloseHandle(cmd);
  EXPECT_EQ("87", readText(out).substr(0, 2));
}

// Two runs of one product's setup at once: the second ends at once with "retry".
TEST_F(DeployTest, SecondRunAtOnceIsRefused) {
  HANDLE first = start(stage("Sample-Setup.exe"), "", env("E2E_WORK"));
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, waitWindow(GetProcessId(first), "Install", "#32770", appear));
  std::string shown;
  CopyFileA(data("Sample-Setup.exe").c_str(), work("Second-Setup.exe").c_str(), FALSE);
  EXPECT_EQ(exitAlreadyRunning, runUnattended(work("Second-Setup.exe"), "/S", &shown));
  EXPECT_EQ("", shown);
  TerminateProcess(first, 1);
  WaitForSingleObject(first, appear);
  CloseHandle(first);
  EXPECT_FALSE(exists(sample.installDir));
}

// Cancel in the /SILENT progress window: rolled back, "cancelled".
TEST_F(DeployTest, CancelledSilentRunRollsBack) {
  Product big;
  ASSERT_TRUE(loadProduct(data("Big-Setup.exe"), &big));
  removeInstallation(big);
  HANDLE process = start(stage("Big-Setup.exe"), "/SILENT", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  HWND progress = waitWindow(GetProcessId(process), nullptr, "#32770", appear);
  ASSERT_NE(nullptr, progress);
  Sleep(300);
  press(progress, IDCANCEL);
  EXPECT_EQ(exitCancelled, waitExit(process, 120000));
  CloseHandle(process);
  EXPECT_FALSE(exists(big.installDir));
  expectUninstallEntry(big, false);
  removeInstallation(big);
}

// Version 1.1 over 1.0 while 1.0 runs: the program is closed, the files replaced,
// the entry updated; a program that will not close stops the upgrade unchanged.
TEST_F(DeployTest, UpgradeClosesTheRunningProgramOrChangesNothing) {
  std::string shown;
  ASSERT_EQ(exitSuccess, runUnattended(stage("Sample-Setup.exe"), "/S", &shown));
  const std::string readme = readText(installedPath(sample, 3));
  running = start(data("stubborn\\stubborn.exe"), "", env("E2E_WORK"));
  ASSERT_NE(nullptr, running);
  ASSERT_NE(nullptr, waitWindow(GetProcessId(running), nullptr, "SampleMainWindow", appear));
  EXPECT_EQ(exitProgramInUse, runUnattended(stage("Update-Setup.exe"), "/S", &shown));
  EXPECT_EQ(readme, readText(installedPath(sample, 3)));
  EXPECT_EQ("1.0", regString(HKEY_LOCAL_MACHINE, entryKey(sample), "DisplayVersion"));
  TerminateProcess(running, 1);
  WaitForSingleObject(running, appear);
  CloseHandle(running);
  running = nullptr;

  HANDLE app = start(installedPath(sample, 1), "", env("E2E_WORK"));
  ASSERT_NE(nullptr, app);
  ASSERT_NE(nullptr, waitWindow(GetProcessId(app), nullptr, "SampleMainWindow", appear));
  EXPECT_EQ(exitSuccess, runUnattended(stage("Update-Setup.exe"), "/S", &shown));
  EXPECT_EQ("", shown);
  EXPECT_NE(-1, waitExit(app, 5000)) << "the old program still runs";
  CloseHandle(app);
  EXPECT_EQ(0u, readText(installedPath(sample, 3)).find("Sample 1.1"));
  EXPECT_EQ("1.1", regString(HKEY_LOCAL_MACHINE, entryKey(sample), "DisplayVersion"));
  uninstallQuietly(sample.installDir);
}

// The quiet uninstall while the program runs and will not quit: 32, and the whole
// product still there (files and entry), so that a later try can remove it all.
TEST_F(DeployTest, QuietUninstallKeepsEverythingWhileTheProgramRuns) {
  std::string shown;
  ASSERT_EQ(exitSuccess, runUnattended(stage("Sample-Setup.exe"), "/S", &shown));
  running = start(data("stubborn\\stubborn.exe"), "", env("E2E_WORK"));
  ASSERT_NE(nullptr, running);
  ASSERT_NE(nullptr, waitWindow(GetProcessId(running), nullptr, "SampleMainWindow", appear));
  EXPECT_EQ(exitProgramInUse, runUnattended(sample.installDir + "\\uninst.exe", "/S", &shown, "uninstall-in-use"));
  EXPECT_EQ("", shown);
  expectInstalled();
  TerminateProcess(running, 1);
  WaitForSingleObject(running, appear);
  CloseHandle(running);
  running = nullptr;
  uninstallQuietly(sample.installDir);
}

// Upgrades that drop files, flat or from a file table on either side: what the
// earlier version installed and the new one lacks goes (a help file's companion
// with it), the user's own file stays. An uninstall.exe that is not one of ours, or
// is another product's, makes the upgrade remove nothing extra; the log says why.
TEST_F(DeployTest, UpgradeRemovesWhatTheNewVersionLacks) {
  Product other;
  ASSERT_TRUE(loadProduct(data("Other-Setup.exe"), &other));
  removeInstallation(other);
  std::string shown;
  ASSERT_EQ(exitSuccess, runUnattended(stage("Other-Setup.exe"), "/S", &shown));
  ASSERT_EQ(exitSuccess, runUnattended(stage("Sample-Setup.exe"), "/S", &shown));
  const std::string dir = sample.installDir + "\\";
  ASSERT_TRUE(writeFile(dir + "Samples\\mine.txt", "the user's own\r\n"));
  ASSERT_TRUE(writeFile(dir + "Sample.gid", "the help program's index\r\n"));
  const struct {
    const char* setup;
    const char* uninstaller;  // put in place first: "junk" (no program), or another product's
    std::vector<std::string> there, gone;
    bool userFileGone = false;  // the user deleted it first: the emptied Samples folder goes too
  } steps[] = {
      {"Trimmed-Setup.exe", "junk", {"Sample.hlp", "Sample.gid", "Samples\\second.txt", "notes.txt"}, {}},
      {"Trimmed-Setup.exe", "Other", {"Sample.hlp", "Sample.gid"}, {}},
      {"Sample-Setup.exe", nullptr, {"Sample.hlp", "Samples\\second.txt"}, {"notes.txt"}},
      {"Trimmed-Setup.exe", nullptr, {"notes.txt", "Samples\\first.txt", "readme.txt"},
       {"Sample.hlp", "Sample.gid", "Samples\\second.txt"}},
      {"Tabled-Setup.exe", nullptr, {"docs\\guide.txt", "Sample.exe"}, {"readme.txt", "notes.txt", "Samples\\first.txt"}},
      {"Trimmed-Setup.exe", nullptr, {"readme.txt", "Samples\\first.txt"}, {"docs\\guide.txt", "docs"}},
      {"Tabled-Setup.exe", nullptr, {"docs\\guide.txt"}, {"Samples"}, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.setup) + " over " + (step.uninstaller ? step.uninstaller : "ours"));
    if (step.uninstaller != nullptr) {
      ASSERT_TRUE(std::string(step.uninstaller) == "junk"
                      ? writeFile(dir + "uninst.exe", "MZ, but not a program at all")
                      : CopyFileA((other.installDir + "\\uninst.exe").c_str(), (dir + "uninst.exe").c_str(), FALSE));
    }
    if (step.userFileGone) DeleteFileA((dir + "Samples\\mine.txt").c_str());
    const std::string log = work("upgrade.log");
    EXPECT_EQ(exitSuccess, runUnattended(stage(step.setup), "/S /LOG=" + log, &shown));
    for (const auto& f : step.there) {
      EXPECT_TRUE(exists(dir + f)) << f;
    }
    for (const auto& f : step.gone) {
      EXPECT_FALSE(exists(dir + f)) << f;
    }
    EXPECT_EQ(!step.userFileGone, exists(dir + "Samples\\mine.txt"));
    if (step.uninstaller != nullptr) {
      EXPECT_NE(std::string::npos, readText(log).find("Not an uninstaller of this product")) << readText(log);
    }
  }
  removeInstallation(other);
}

// The earlier uninstaller lies in a folder that may be its user's to write: one whose
// record names a file outside the installation folder ("..\\" and on) makes the
// upgrade remove nothing there, while the files the record rightly names still go.
TEST_F(DeployTest, AnUpgradeRemovesNothingOutsideTheFolderOnTheEarlierRecordsSay) {
  std::string shown;
  ASSERT_EQ(exitSuccess, runUnattended(stage("Sample-Setup.exe"), "/S", &shown));
  const std::string dir = sample.installDir + "\\", uninst = dir + "uninst.exe";
  const std::string victim = sample.installDir + "\\..\\not-the-products.txt";
  ASSERT_TRUE(writeFile(victim, "another folder's file\r\n"));
  // The record's block: the magic, its length, the enciphered record.
  std::vector<unsigned char> image = readAll(uninst);
  size_t at = 0;
  for (; at + 8 + sizeof(ConfigRecord) <= image.size(); ++at) {
    uint32_t head[2];
    memcpy(head, &image[at], sizeof head);
    if (head[0] == configMagic && head[1] == sizeof(ConfigRecord)) break;
  }
  ASSERT_LE(at + 8 + sizeof(ConfigRecord), image.size());
  ConfigRecord record;
  cipherSetKey(nullptr);
  cipherApply(&image[at + 8], sizeof record, 0);
  memcpy(&record, &image[at + 8], sizeof record);
  // One more name after the last: from the fifth name on it lies in Samples.
  size_t end = 0;
  for (int i = 0; i < record.fileCount; ++i) end += strlen(record.fileNames + end) + 1;
  const char* outside = record.fileCount >= 4 ? "..\\..\\not-the-products.txt" : "..\\not-the-products.txt";
  ASSERT_LT(end + strlen(outside) + 1, sizeof record.fileNames);
  strcpy(record.fileNames + end, outside);
  ++record.fileCount;
  memcpy(&image[at + 8], &record, sizeof record);
  cipherSetKey(nullptr);
  cipherApply(&image[at + 8], sizeof record, 1);
  ASSERT_TRUE(writeFile(uninst, std::string(image.begin(), image.end())));
  EXPECT_EQ(exitSuccess, runUnattended(stage("Trimmed-Setup.exe"), "/S", &shown));
  EXPECT_TRUE(exists(victim));
  EXPECT_FALSE(exists(dir + "Sample.hlp"));  // named rightly, and not in 2.0
  DeleteFileA(victim.c_str());
}

// An upgrade that fails after the dropped files are gone (its Startup shortcut is
// held open) and is rolled back: they are back, byte for byte, and so is 1.0.
TEST_F(DeployTest, AFailedUpgradePutsBackWhatItRemoved) {
  std::string shown;
  ASSERT_EQ(exitSuccess, runUnattended(stage("Sample-Setup.exe"), "/S", &shown));
  const std::string dir = sample.installDir + "\\";
  ASSERT_TRUE(writeFile(dir + "Sample.gid", "the help program's index\r\n"));
  const char* const kept[] = {"Sample.hlp", "Sample.gid", "Samples\\second.txt", "readme.txt", "Sample.exe"};
  std::vector<std::vector<unsigned char>> before;
  for (const char* f : kept) before.push_back(readAll(dir + f));
  const std::string link = commonFolder("Startup") + "\\" + sample.name + ".lnk", log = work("failed.log");
  ASSERT_TRUE(writeFile(link, "held"));
  HANDLE held = CreateFileA(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_EQ(exitFatal, runUnattended(stage("Trimmed-Setup.exe"), "/S /LOG=" + log, &shown));
  CloseHandle(held);
  DeleteFileA(link.c_str());
  const std::string text = readText(log);
  EXPECT_NE(std::string::npos, text.find("Removed (not part of this version) " + dir + "Sample.hlp")) << text;
  EXPECT_NE(std::string::npos, text.find("Removed (not part of this version) " + dir + "Sample.gid")) << text;
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(readAll(dir + kept[i]) == before[i]) << kept[i];
  }
  EXPECT_FALSE(exists(dir + "notes.txt"));
  EXPECT_EQ("1.0", regString(HKEY_LOCAL_MACHINE, entryKey(sample), "DisplayVersion"));
}

// A program that holds an installed file and shows no window of the product's
// class. Wine's Restart Manager finds no process using any file, so these runs put
// the test's own in the system folder (tests/e2e/test_rstrtmgr.c): it reports the
// holder while it runs and lets it go when asked to shut it down, if the case
// allows. Quiet uninstall and upgrade ask it to close, never forcing it (flags 0);
// while it runs they change nothing and exit 32. The uninstall with its dialogs asks
// too. A table product registers its programs from the table; nothing but .exe and
// .dll of it, and never the uninstaller that asks.
TEST_F(DeployTest, ProgramsThatUseInstalledFilesAreAskedToClose) {
  char system[MAX_PATH];
  ASSERT_NE(0u, GetSystemDirectoryA(system, sizeof system));
  const std::string manager = std::string(system) + "\\rstrtmgr.dll", wines = manager + ".wine";
  ASSERT_TRUE(MoveFileExA(manager.c_str(), wines.c_str(), MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(CopyFileA(data("holder\\rstrtmgr.dll").c_str(), manager.c_str(), FALSE));
  const std::string registered = work("registered.txt"), dir = sample.installDir + "\\";
  SetEnvironmentVariableA("WINEDLLOVERRIDES", "rstrtmgr=n");
  SetEnvironmentVariableA("E2E_RM_LOG", registered.c_str());
  const struct {
    const char* what;
    const char* product;  // installed first
    const char* run;      // the setup to run, or null: the quiet uninstall ("gui": with its dialogs)
    const char* held;
    bool closes;
    long code;
    const char* registers;
    const char* neverRegisters;
  } cases[] = {
      {"uninstall, held", "Sample-Setup.exe", nullptr, "readme.txt", false, exitProgramInUse, "Samples\\first.txt",
       "uninst.exe"},
      {"uninstall, closes", "Sample-Setup.exe", nullptr, "readme.txt", true, exitSuccess, "Sample.hlp", "uninst.exe"},
      {"upgrade, held", "Sample-Setup.exe", "Update-Setup.exe", "Sample.hlp", false, exitProgramInUse, "readme.txt",
       nullptr},
      {"table uninstall, held", "Tabled-Setup.exe", nullptr, "Sample.exe", false, exitProgramInUse, "Sample.exe",
       "docs\\guide.txt"},
      {"uninstall with dialogs, closes", "Sample-Setup.exe", "gui", "readme.txt", true, exitSuccess, "Sample.exe",
       "uninst.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    removeInstallation(sample);
    std::string shown;
    SetEnvironmentVariableA("E2E_RM_LOG", nullptr);
    ASSERT_EQ(exitSuccess, runUnattended(stage(c.product), "/S", &shown));
    SetEnvironmentVariableA("E2E_RM_LOG", registered.c_str());
    DeleteFileA(registered.c_str());
    const std::string held = dir + c.held;
    SetEnvironmentVariableA("E2E_RM_HELD", held.c_str());
    SetEnvironmentVariableA("E2E_RM_CLOSES", c.closes ? "1" : "0");
    HANDLE holder = start(data("holder\\holder.exe"), held, env("E2E_WORK"));
    ASSERT_NE(nullptr, holder);
    for (int i = 0; i < 100; ++i) {
      HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "e2e-holder-running");
      if (m != nullptr) {
        CloseHandle(m);
        break;
      }
      Sleep(50);
    }
    const bool gui = c.run != nullptr && std::string(c.run) == "gui";
    if (gui) {
      // The welcome dialog, then the closing one: it says all was removed.
      HANDLE process = start(dir + "uninst.exe", "", env("E2E_WORK"));
      ASSERT_NE(nullptr, process);
      HWND welcome = waitWindow(GetProcessId(process), "Uninstall", "#32770", appear);
      ASSERT_NE(nullptr, welcome);
      press(welcome, IDOK);
      HWND done = waitWindow(GetProcessId(process), "Finished", "#32770", appear);
      ASSERT_NE(nullptr, done);
      EXPECT_EQ(0u, controlText(done, 108).find("The uninstall program has successfully removed"))
          << controlText(done, 108);
      press(done, IDOK);
      EXPECT_EQ(c.code, waitExit(process, appear));
      CloseHandle(process);
    } else {
      EXPECT_EQ(c.code, runUnattended(c.run ? stage(c.run) : dir + "uninst.exe", "/S", &shown));
    }
    const std::string text = readText(registered);
    EXPECT_NE(std::string::npos, text.find(dir + c.registers + "\r\n")) << text;
    if (c.neverRegisters) {
      EXPECT_EQ(std::string::npos, text.find(dir + c.neverRegisters)) << text;
    }
    EXPECT_NE(std::string::npos, text.find("shutdown 0\r\n")) << text;
    if (c.code == exitProgramInUse) {
      EXPECT_TRUE(exists(held));
      EXPECT_TRUE(exists(dir + "uninst.exe"));
      EXPECT_TRUE(regKeyExists(HKEY_LOCAL_MACHINE, entryKey(sample)));
      if (c.run != nullptr) {
        EXPECT_EQ("1.0", regString(HKEY_LOCAL_MACHINE, entryKey(sample), "DisplayVersion"));
      }
    } else {
      EXPECT_FALSE(exists(held));
      EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE, entryKey(sample)));
      // The batch removes the uninstaller and the folder: done before the next case
      // installs there again.
      for (int i = 0; i < 300 && exists(sample.installDir); ++i) Sleep(100);
      EXPECT_FALSE(exists(sample.installDir));
    }
    HANDLE close = OpenEventA(EVENT_MODIFY_STATE, FALSE, "e2e-holder-close");
    if (close != nullptr) SetEvent(close), CloseHandle(close);
    EXPECT_NE(-1, waitExit(holder, appear));
    CloseHandle(holder);
  }
  SetEnvironmentVariableA("WINEDLLOVERRIDES", nullptr);
  SetEnvironmentVariableA("E2E_RM_LOG", nullptr);
  DeleteFileA(manager.c_str());
  MoveFileExA(wines.c_str(), manager.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

