// The installer, run for real: a user's path through its dialogs, checked on the
// screen, on disk, in the registry and in the Start Menu.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstring>

#include "archive/archive.h"
#include "archive/signed_file.h"
#include "startup/image_checksum.h"
#include "e2e/driver.h"
#include "e2e/product.h"
#include "e2e/windows64.h"
#include "startup/exit_codes.h"

using namespace e2e;

namespace {

const DWORD appear = 30000;  // a first start under Wine can be slow
const char dialogClass[] = "#32770";
const char truncatedText[] =
    "This setup program is truncated.  It's most likely that the download wasn't fully "
    "completed.  Please get a new copy.";

std::string data(const std::string& name) { return env("E2E_DATA") + "\\" + name; }
std::string work(const std::string& name) { return env("E2E_WORK") + "\\" + name; }

// Copies an installer into the working folder, optionally cut short.
std::string stage(const std::string& name, size_t cut = 0) {
  std::vector<unsigned char> bytes = readAll(data(name));
  if (cut > 0 && cut < bytes.size()) bytes.resize(bytes.size() - cut);
  std::string path = work(name);
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return path;
}

struct Launch {
  HANDLE process = nullptr;
  DWORD id = 0;
  ~Launch() {
    if (process) {
      if (waitExit(process, 0) < 0) TerminateProcess(process, 99);
      CloseHandle(process);
    }
  }
};

void startInstaller(Launch& run, const std::string& path) {
  run.process = start(path, "", env("E2E_WORK"));
  ASSERT_NE(nullptr, run.process);
  run.id = GetProcessId(run.process);
}

std::string progressCaption(const Product& p) {
  char format[33], caption[256];
  configText(p.record.progressCaptionFormat, sizeof format, format, sizeof format);
  wsprintfA(caption, format, p.name.c_str());
  return caption;
}

// The product's state when nothing was installed: no folder, no group, no entry, no
// Startup shortcut.
void expectNothingInstalled(const Product& p) {
  EXPECT_FALSE(exists(p.installDir));
  EXPECT_FALSE(exists(p.groupDir));
  EXPECT_FALSE(exists(p.startupDir + "\\" + p.name + ".lnk"));
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + p.name));
}

std::string welcomeText(const Product& p) {
  return "Welcome to the " + p.name + " setup program.\n\nThis setup will install " + p.name +
         " V" + p.version +
         " on your computer.\n\nWhen you are ready to start installing the program, click Finish.";
}

std::string finishText(const Product& p) {
  char samples[41];
  configText(p.record.samplesText, sizeof p.record.samplesText, samples, sizeof samples);
  std::string sentence =
      samples[0] ? std::string("Some ") + samples + " can be found in " + p.installDir + "\\Samples\n\n"
                 : "";
  // The group the shortcuts are in: the installation folder's name, and the
  // sub-folder when there is one.
  char folder[65], sub[65];
  configText(p.record.installFolder, sizeof folder, folder, sizeof folder);
  configText(p.record.menuSubfolder, sizeof sub, sub, sizeof sub);
  const std::string group = std::string(folder) + (sub[0] ? std::string("\\") + sub : "");
  return "Setup is complete and " + p.name + " V" + p.version +
         " is now installed on your computer!\n\n" + p.name +
         " is accessible through the Start Menu, under " + group + ".\n\n" + sentence + "Click Finish.";
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadProduct(data("Sample-Setup.exe"), &sample));
    removeInstallation(sample);
  }
  Product sample;
};

TEST_F(InstallTest, FullInstall) {
  Launch run;
  startInstaller(run, stage("Sample-Setup.exe"));
  HWND window = waitWindow(run.id, "Install", "MarrowickSetupClass", appear);
  ASSERT_NE(nullptr, window);
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  EXPECT_EQ(welcomeText(sample), controlText(welcome, 108));
  EXPECT_TRUE(screenshot("install-welcome"));
  // The stage without the dialog in front: the background and the artwork.
  ShowWindow(welcome, SW_HIDE);
  EXPECT_TRUE(screenshot("install-artwork"));
  ShowWindow(welcome, SW_SHOW);

  // The progress dialog: with the large product, where it stays long enough to be
  // seen (InstallCancelTest, InstallNoBarTest).
  press(welcome, IDYES);
  HWND finish = waitWindow(run.id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish);
  EXPECT_EQ(finishText(sample), controlText(finish, 108));
  EXPECT_EQ("Run " + sample.name, controlText(finish, 1001));
  EXPECT_TRUE(isChecked(finish, 1001));
  EXPECT_TRUE(screenshot("install-finish"));
  press(finish, IDYES);
  EXPECT_EQ(0, waitExit(run.process, appear));

  // The main program was started after the installer closed.
  char windowClass[33];
  configText(sample.record.closeWindowClass, sizeof windowClass, windowClass, sizeof windowClass);
  HWND app = waitWindow(0, nullptr, windowClass, appear);
  EXPECT_NE(nullptr, app) << "the main program is not running";
  if (app) {
    // Started by the desktop's shell, as the signed-in user, not by the elevated
    // installer itself.
    DWORD appId = 0;
    GetWindowThreadProcessId(app, &appId);
    EXPECT_EQ(0, lstrcmpiA("explorer.exe", parentProcessName(appId).c_str())) << parentProcessName(appId);
    PostMessageA(app, WM_CLOSE, 0, 0);
    EXPECT_TRUE(windowGone(app, appear));
  }

  // Every file in place, byte for byte the product's own file; the fifth and later
  // in "\Samples".
  ASSERT_GE(sample.files.size(), 5u);
  for (size_t i = 1; i < sample.files.size(); ++i) {
    SCOPED_TRACE(sample.files[i]);
    auto installed = readAll(installedPath(sample, i));
    auto expected = readAll(sourceFile(data("sample\\sample.ini"), sample.files[i]));
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(installed == expected);
  }
  // The uninstaller: the program image of the installer, then the artwork, as an
  // archive of its own.
  auto setup = readAll(data("Sample-Setup.exe"));
  auto uninstaller = readAll(installedPath(sample, 0));
  ASSERT_GT(uninstaller.size(), 2u);
  EXPECT_EQ('M', uninstaller[0]);
  EXPECT_EQ('Z', uninstaller[1]);
  HANDLE copy = archiveOpen(installedPath(sample, 0).c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, copy);
  // The program image, then the artwork in the order the stage shows it, each
  // after the one before.
  const char* names[] = {"MAIN", "BLUE", "DIZOZEZER", "LOGO", "MARROWICK",
                         "TOPSHADOW", "ORANGE", "BLUEWHITE", "WHITEBLUE"};
  int64_t before = -1;
  for (const char* name : names) {
    const ArchiveEntry* entry = archiveFindEntry(name, findData);
    EXPECT_NE(nullptr, entry) << name;
    if (entry == nullptr) continue;
    const int64_t offset = entry->dataOffset;
    EXPECT_GT(offset, before) << name;
    before = offset;
  }
  EXPECT_EQ(nullptr, archiveFindEntry("File1", findAny));
  int32_t mainSize = archiveEntrySize("MAIN");
  archiveClose(copy);
  ASSERT_GT(mainSize, 0);
  ASSERT_LE((size_t)mainSize, setup.size());
  // The same program image but for its checksum and CRC, which are the uninstaller's own.
  uint32_t field = imageChecksumField(uninstaller.data(), (uint32_t)uninstaller.size());
  ASSERT_NE(0u, field);
  std::vector<unsigned char> image(setup.begin(), setup.begin() + mainSize);
  memcpy(&image[field], &uninstaller[field], 4);
  memcpy(&image[fileCrcOffset], &uninstaller[fileCrcOffset], 4);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), uninstaller.begin()));
  EXPECT_TRUE(imageChecksumMatches(uninstaller.data(), (uint32_t)uninstaller.size()));
  {
    HANDLE sealed = CreateFileA(installedPath(sample, 0).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    uint32_t stored = 0, computed = 0;
    EXPECT_TRUE(fileCrc(sealed, (uint32_t)uninstaller.size(), &stored, &computed));
    EXPECT_EQ(stored, computed) << "the uninstaller's CRC";
    CloseHandle(sealed);
  }

  // Shortcuts and the uninstall entry.
  char linkFormat[17];
  configText(sample.record.uninstallLinkFormat, sizeof linkFormat, linkFormat, sizeof linkFormat);
  char uninstallLink[64];
  wsprintfA(uninstallLink, linkFormat, sample.name.c_str());
  EXPECT_TRUE(exists(sample.groupDir + "\\" + uninstallLink + ".lnk"));
  EXPECT_TRUE(exists(sample.groupDir + "\\" + sample.name + ".lnk"));
  for (const auto& f : sample.files) {
    if (f.size() > 4 && lstrcmpiA(f.c_str() + f.size() - 4, ".hlp") == 0) {
      EXPECT_TRUE(exists(sample.groupDir + "\\" + sample.name + " Help.lnk"));
    }
  }
  EXPECT_EQ(sample.record.startupArgs[0] != '|',
            exists(sample.startupDir + "\\" + sample.name + ".lnk"));
  std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + sample.name;
  EXPECT_EQ(sample.name, regString(HKEY_LOCAL_MACHINE, key, "DisplayName"));
  EXPECT_EQ("\"" + installedPath(sample, 0) + "\"",
            regString(HKEY_LOCAL_MACHINE, key, "UninstallString"));
  // Where the system keeps a 32-bit program: on 64-bit Windows, Program Files (x86)
  // and the WOW6432Node registry.
  char folder[65];
  configText(sample.record.installFolder, sizeof folder, folder, sizeof folder);
  EXPECT_EQ(expectedProgramFiles() + "\\" + folder, sample.installDir);
  expectUninstallEntry(sample, true);
}

TEST_F(InstallTest, TruncatedInstallerSaysSoAndWritesNothing) {
  // Cut inside the directory (its end, its middle) and inside the last entry's data.
  // A cut inside the program image makes a file Windows itself refuses to start.
  const size_t cuts[] = {1, 200, 5000};
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    Launch run;
    startInstaller(run, stage("Sample-Setup.exe", cut));
    HWND box = waitWindow(run.id, "Install", dialogClass, appear);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(truncatedText, controlText(box, 0xFFFF));
    if (cut == 1) screenshot("install-truncated");
    press(box, IDOK);
    EXPECT_EQ(exitFatal, waitExit(run.process, appear));
    EXPECT_FALSE(exists(sample.installDir));
  }
}

// A deployment script reads the code through its command interpreter: a batch file
// that starts setup and waits gets the whole code in ERRORLEVEL, not a low byte.
TEST_F(InstallTest, ABatchFileReadsTheWholeExitCode) {
  const std::string setup = stage("Sample-Setup.exe", 1);
  const std::string batch = work("run-setup.bat"), result = work("errorlevel.txt");
  DeleteFileA(result.c_str());
  const std::string lines = "@start /wait \"\" \"" + setup + "\"\r\n@echo exit %ERRORLEVEL% > \"" + result + "\"\r\n";
  FILE* f = fopen(batch.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  fwrite(lines.data(), 1, lines.size(), f);
  fclose(f);
  Launch run;
  run.process = start(env("WINDIR", "C:\\windows") + "\\system32\\cmd.exe", "/c \"" + batch + "\"", env("E2E_WORK"));
  ASSERT_NE(nullptr, run.process);
  // The setup is the command interpreter's child: its box is looked for by caption.
  HWND box = waitBox(0, "Install", appear);
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(truncatedText, controlText(box, 0xFFFF));
  press(box, IDOK);
  EXPECT_GE(waitExit(run.process, appear), 0) << "the batch did not end";
  const std::vector<unsigned char> written = readAll(result);
  EXPECT_EQ("exit 1603", std::string(written.begin(), written.end()).substr(0, 9));
}

TEST_F(InstallTest, RunningCopyIsClosedFirst) {
  // A copy of the main program runs, from wherever it was started.
  Launch app;
  app.process = start(sourceFile(data("sample\\sample.ini"), sample.files[1]), "", env("E2E_WORK"));
  ASSERT_NE(nullptr, app.process);
  char windowClass[33];
  configText(sample.record.closeWindowClass, sizeof windowClass, windowClass, sizeof windowClass);
  ASSERT_NE(nullptr, waitWindow(GetProcessId(app.process), nullptr, windowClass, appear));

  Launch run;
  startInstaller(run, stage("Sample-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  EXPECT_LT(waitExit(app.process, 0), 0) << "closed before the user agreed";
  press(welcome, IDYES);
  HWND finish = waitWindow(run.id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish);
  EXPECT_GE(waitExit(app.process, 0), 0) << "the running copy was not closed";
  // Leave without starting the program.
  finishWithoutRunning(finish);
  EXPECT_EQ(0, waitExit(run.process, appear));
  Sleep(1000);
  EXPECT_EQ(nullptr, waitWindow(0, nullptr, windowClass, 0)) << "started although unchecked";
}

// Escape and the Cancel button of the welcome dialog ask first: No keeps the dialog,
// Yes ends the run with nothing written and nothing started.
TEST_F(InstallTest, CancelInTheWelcomeAsksFirst) {
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "Escape" : "Cancel");
    Launch run;
    startInstaller(run, stage("Sample-Setup.exe"));
    HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
    ASSERT_NE(nullptr, welcome);
    for (int answer : {IDNO, IDYES}) {
      if (way == 0)
        PostMessageA(welcome, WM_KEYDOWN, VK_ESCAPE, 0);  // the dialog turns it into IDCANCEL
      else
        press(welcome, IDNO);  // the button's id
      HWND question = waitWindow(run.id, "Confirm", dialogClass, appear);
      ASSERT_NE(nullptr, question);
      EXPECT_EQ("The setup is not finished! Do you really want to abort?", controlText(question, 0xFFFF));
      press(question, answer);
      ASSERT_TRUE(windowGone(question, appear));
      if (answer == IDNO) {
        Sleep(300);
        EXPECT_TRUE(IsWindowVisible(welcome)) << "No ended the welcome dialog";
        EXPECT_LT(waitExit(run.process, 0), 0) << "No ended the run";
      }
    }
    EXPECT_EQ(exitCancelled, waitExit(run.process, appear));
    expectNothingInstalled(sample);
    char windowClass[33];
    configText(sample.record.closeWindowClass, sizeof windowClass, windowClass, sizeof windowClass);
    EXPECT_EQ(nullptr, waitWindow(0, nullptr, windowClass, 500)) << "the program was started";
  }
}

// Once every file is written, Cancel is disabled and a click that still reaches it
// changes nothing: no question, and the installation completes. The run is held
// there by a shortcut that cannot be made at first (a folder of its name is in the
// way), so that the progress dialog stays while setup asks to try again.
TEST_F(InstallTest, CancelIsIgnoredOnceEveryFileIsWritten) {
  const std::string blocker = sample.groupDir + "\\" + sample.name + ".lnk";
  ASSERT_TRUE(CreateDirectoryA(sample.groupDir.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(blocker.c_str(), nullptr));
  Launch run;
  startInstaller(run, stage("Sample-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND box = waitBox(run.id, "Install", 120000);
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(0u, controlText(box, 0xFFFF).find("Setup could not make the shortcut\n\n" + blocker));
  HWND progress = waitWindow(run.id, "Installing", dialogClass, 0);
  ASSERT_NE(nullptr, progress);
  for (int i = 0; i < 100 && isEnabled(progress, IDCANCEL); ++i) Sleep(50);
  EXPECT_FALSE(isEnabled(progress, IDCANCEL));
  for (size_t i = 0; i < sample.files.size(); ++i) EXPECT_TRUE(exists(installedPath(sample, i))) << i;

  press(progress, IDCANCEL);
  EXPECT_EQ(nullptr, waitWindow(run.id, "Confirm", dialogClass, 1000)) << "Cancel asked";
  ASSERT_TRUE(RemoveDirectoryA(blocker.c_str()));
  press(box, IDRETRY);
  HWND finish = waitWindow(run.id, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, finish) << "the installation did not complete";
  finishWithoutRunning(finish);
  EXPECT_EQ(0, waitExit(run.process, appear));
  EXPECT_TRUE(exists(blocker));  // now the link
  EXPECT_EQ(installedPath(sample, 1), readLink(blocker).target);
  for (size_t i = 0; i < sample.files.size(); ++i) EXPECT_TRUE(exists(installedPath(sample, i))) << i;
  expectUninstallEntry(sample, true);
}

// Keeps the installer's roll-back dialog on the screen until released: a message hook
// on the installer's interface thread, from tests/e2e/hold_rollback.c, holds back the
// dialog's first tick, which starts the roll-back.
class RollBackHold {
 public:
  explicit RollBackHold(HWND ofDialog) : thread_(GetWindowThreadProcessId(ofDialog, nullptr)) {}
  bool set() {
    go_ = CreateEventA(nullptr, TRUE, FALSE, "e2e-rollback-go");
    module_ = LoadLibraryA(data("hold_rollback.dll").c_str());
    HOOKPROC proc = module_ ? (HOOKPROC)(void*)GetProcAddress(module_, "holdRollBack") : nullptr;
    hook_ = proc ? SetWindowsHookExA(WH_GETMESSAGE, proc, module_, thread_) : nullptr;
    return go_ != nullptr && hook_ != nullptr;
  }
  void release() {
    if (go_) SetEvent(go_);
  }
  ~RollBackHold() {
    release();
    if (hook_) UnhookWindowsHookEx(hook_);
    if (module_) FreeLibrary(module_);
    if (go_) CloseHandle(go_);
  }

 private:
  DWORD thread_;
  HANDLE go_ = nullptr;
  HMODULE module_ = nullptr;
  HHOOK hook_ = nullptr;
};

TEST(InstallCancelTest, CancelAsksThenRollsBack) {
  Product big;
  ASSERT_TRUE(loadProduct(data("Big-Setup.exe"), &big));
  removeInstallation(big);
  Launch run;
  startInstaller(run, stage("Big-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  RollBackHold hold(welcome);
  ASSERT_TRUE(hold.set());
  press(welcome, IDYES);
  HWND progress = waitWindow(run.id, "Installing", dialogClass, appear);
  ASSERT_NE(nullptr, progress);
  EXPECT_EQ(progressCaption(big), controlText(progress, 105));
  EXPECT_TRUE(isEnabled(progress, IDCANCEL));
  // Wait until the large compressed file is being written; it lies in "\Samples",
  // so the roll-back has a second folder to remove.
  size_t index = 0;
  while (index < big.files.size() && big.files[index] != "big.dat") ++index;
  ASSERT_GE(index, 4u);
  ASSERT_LT(index, big.files.size());
  std::string large = installedPath(big, index);
  for (int i = 0; i < 600 && controlText(progress, 106) != large; ++i) Sleep(20);
  ASSERT_EQ(large, controlText(progress, 106));
  screenshot("install-progress");

  // No: the installation goes on.
  press(progress, IDCANCEL);
  HWND question = waitWindow(run.id, "Confirm", dialogClass, appear);
  ASSERT_NE(nullptr, question);
  EXPECT_EQ("The setup is not finished! Do you really want to abort?",
            controlText(question, 0xFFFF));
  screenshot("install-confirm");
  press(question, IDNO);
  ASSERT_TRUE(windowGone(question, appear));
  EXPECT_TRUE(IsWindow(progress));

  // Yes: the transfer stops, the roll-back deletes what was written.
  press(progress, IDCANCEL);
  question = waitWindow(run.id, "Confirm", dialogClass, appear);
  ASSERT_NE(nullptr, question) << "the large file ended before the second cancel";
  press(question, IDYES);

  // The roll-back dialog, as it stands when the roll-back begins: its line, Cancel
  // disabled, the bar full.
  HWND rollBack = nullptr;
  for (int i = 0; i < 1200 && rollBack == nullptr; ++i) {
    HWND found = waitWindow(run.id, "Installing", dialogClass, 0);
    if (found != nullptr && found != progress) rollBack = found;
    else Sleep(50);
  }
  ASSERT_NE(nullptr, rollBack) << "no roll-back dialog";
  EXPECT_EQ("Removing installed files:", controlText(rollBack, 105));
  EXPECT_FALSE(isEnabled(rollBack, IDCANCEL));
  HWND bar = GetDlgItem(rollBack, 1002);
  ASSERT_NE(nullptr, bar);
  const LRESULT top = SendMessageA(bar, PBM_GETRANGE, FALSE, 0);
  EXPECT_GT(top, SendMessageA(bar, PBM_GETRANGE, TRUE, 0));
  EXPECT_EQ(top, SendMessageA(bar, PBM_GETPOS, 0, 0));
  screenshot("install-rollback");
  hold.release();
  EXPECT_EQ(exitCancelled, waitExit(run.process, 120000));
  EXPECT_FALSE(exists(big.installDir + "\\Samples"));
  EXPECT_FALSE(exists(big.installDir));
  EXPECT_FALSE(exists(big.groupDir));
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + big.name));
  char windowClass[33];
  configText(big.record.closeWindowClass, sizeof windowClass, windowClass, sizeof windowClass);
  if (windowClass[0]) {
    EXPECT_EQ(nullptr, waitWindow(0, nullptr, windowClass, 1000));
  }
}

// Where the common controls cannot be had (here Wine is told not to load COMCTL32 for
// one program name, under which the large product runs), the progress dialog comes
// without a bar, and the installation and its roll-back run all the same.
class InstallNoBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadProduct(data("Big-Setup.exe"), &big));
    removeInstallation(big);
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, (settings + "\\DllOverrides").c_str(), 0,
                                             nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr));
    RegSetValueExA(key, "comctl32", 0, REG_SZ, (const BYTE*)"", 1);  // empty: not loaded
    RegCloseKey(key);
    ASSERT_TRUE(CopyFileA(data("Big-Setup.exe").c_str(), work(program).c_str(), FALSE));
  }
  void TearDown() override {
    RegDeleteKeyA(HKEY_CURRENT_USER, (settings + "\\DllOverrides").c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, settings.c_str());
    removeInstallation(big);
  }
  // Starts the installer, goes past the welcome and waits for the progress dialog,
  // which has everything but the bar.
  HWND startToProgress(Launch& run) {
    startInstaller(run, work(program));
    HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
    if (welcome == nullptr) return nullptr;
    press(welcome, IDYES);
    HWND progress = waitWindow(run.id, "Installing", dialogClass, appear);
    if (progress == nullptr) return nullptr;
    EXPECT_EQ(nullptr, GetDlgItem(progress, 1002)) << "a progress bar after all";
    EXPECT_EQ(progressCaption(big), controlText(progress, 105));
    EXPECT_NE(nullptr, GetDlgItem(progress, 106));
    EXPECT_TRUE(isEnabled(progress, IDCANCEL));
    return progress;
  }
  const std::string program = "NoBar-Setup.exe";
  const std::string settings = "Software\\Wine\\AppDefaults\\" + program;
  Product big;
};

// The large product also shows that an empty StartupArgs gives a Startup shortcut
// without arguments.
TEST_F(InstallNoBarTest, InstallsWithoutABar) {
  char args[17];
  configText(big.record.startupArgs, sizeof big.record.startupArgs, args, sizeof args);
  ASSERT_STREQ("", args) << "the large product is to have an empty StartupArgs";
  Launch run;
  ASSERT_NE(nullptr, startToProgress(run));
  screenshot("install-progress-plain");
  HWND finish = waitWindow(run.id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish) << "the installation did not complete";
  finishWithoutRunning(finish);
  EXPECT_EQ(0, waitExit(run.process, appear));
  for (size_t i = 0; i < big.files.size(); ++i) EXPECT_TRUE(exists(installedPath(big, i))) << i;
  expectUninstallEntry(big, true);
  Link startup = readLink(big.startupDir + "\\" + big.name + ".lnk");
  EXPECT_EQ(installedPath(big, 1), startup.target);
  EXPECT_EQ("", startup.arguments);
}

TEST_F(InstallNoBarTest, ACancelledInstallIsRolledBackWithoutABar) {
  Launch run;
  HWND progress = startToProgress(run);
  ASSERT_NE(nullptr, progress);
  const std::string large = big.installDir + "\\Samples\\big.dat";
  for (int i = 0; i < 600 && controlText(progress, 106) != large; ++i) Sleep(20);
  ASSERT_EQ(large, controlText(progress, 106));
  press(progress, IDCANCEL);
  HWND question = waitWindow(run.id, "Confirm", dialogClass, appear);
  ASSERT_NE(nullptr, question) << "the large file ended before the cancel";
  press(question, IDYES);
  EXPECT_EQ(exitCancelled, waitExit(run.process, 120000));
  expectNothingInstalled(big);
}

// A product whose files are LZMA entries (one of them a real DLL through the x86
// branch converter, one a long text through the text transform) installs byte for
// byte, and its uninstaller is made as any other.
TEST(InstallLzmaTest, InstallsByteForByte) {
  Product lzma;
  ASSERT_TRUE(loadProduct(data("Lzma-Setup.exe"), &lzma));
  removeInstallation(lzma);
  const std::vector<unsigned char> setup = readAll(data("Lzma-Setup.exe"));
  HANDLE archive = archiveOpen(data("Lzma-Setup.exe").c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, archive);
  const ArchiveEntry* dll = archiveFindEntry("File2", findData);
  ASSERT_NE(nullptr, dll);
  EXPECT_EQ(entryLzma, dll->kind);
  EXPECT_EQ(1, setup[dll->dataOffset + 4]);  // the x86 converter
  const ArchiveEntry* manual = archiveFindEntry("File6", findData);
  ASSERT_NE(nullptr, manual);
  EXPECT_EQ(entryLzma, manual->kind);
  EXPECT_EQ(2, setup[manual->dataOffset + 4]);  // the text transform
  archiveClose(archive);

  Launch run;
  startInstaller(run, stage("Lzma-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND finish = waitWindow(run.id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish);
  finishWithoutRunning(finish);
  EXPECT_EQ(0, waitExit(run.process, appear));
  ASSERT_EQ(7u, lzma.files.size());
  for (size_t i = 1; i < lzma.files.size(); ++i) {
    SCOPED_TRACE(lzma.files[i]);
    auto expected = readAll(sourceFile(data("lzma\\lzma.ini"), lzma.files[i]));
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(readAll(installedPath(lzma, i)) == expected);
  }
  // The uninstaller holds the program and the pictures only, none of them LZMA.
  HANDLE copy = archiveOpen(installedPath(lzma, 0).c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, copy);
  EXPECT_EQ(nullptr, archiveFindEntry("File1", findAny));
  EXPECT_EQ(entryCompressed, archiveFindEntry("LOGO", findData)->kind);
  archiveClose(copy);
  expectUninstallEntry(lzma, true);
  removeInstallation(lzma);
}

// Cancel in the middle of a large LZMA file: the question, then the roll-back leaves
// nothing behind.
TEST(InstallLzmaTest, CancelInTheMiddleOfAnLzmaFileRollsBack) {
  Product big;
  ASSERT_TRUE(loadProduct(data("LzmaBig-Setup.exe"), &big));
  removeInstallation(big);
  Launch run;
  startInstaller(run, stage("LzmaBig-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND progress = waitWindow(run.id, "Installing", dialogClass, appear);
  ASSERT_NE(nullptr, progress);
  const std::string large = installedPath(big, 2);
  for (int i = 0; i < 600 && controlText(progress, 106) != large; ++i) Sleep(20);
  ASSERT_EQ(large, controlText(progress, 106));
  press(progress, IDCANCEL);
  HWND question = waitWindow(run.id, "Confirm", dialogClass, appear);
  ASSERT_NE(nullptr, question) << "the large file ended before the cancel";
  press(question, IDYES);
  EXPECT_EQ(exitCancelled, waitExit(run.process, 120000));
  EXPECT_FALSE(exists(large));
  EXPECT_FALSE(exists(big.installDir));
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + big.name));
}

}  // namespace
