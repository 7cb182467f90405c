// The installer, run for real: a user's path through its dialogs, checked on the
// screen, on disk, in the registry and in the Start Menu.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "archive/archive.h"
#include "startup/image_checksum.h"
#include "e2e/driver.h"
#include "e2e/product.h"
#include "e2e/windows64.h"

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

  press(welcome, IDYES);
  HWND progress = waitWindow(run.id, "Installing", dialogClass, appear);
  if (progress != nullptr) {
    char format[33];
    configText(sample.record.progressCaptionFormat, sizeof format, format, sizeof format);
    char caption[256];
    wsprintfA(caption, format, sample.name.c_str());
    EXPECT_EQ(caption, controlText(progress, 105));
    screenshot("install-progress");
  }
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
    PostMessageA(app, WM_CLOSE, 0, 0);
    EXPECT_TRUE(windowGone(app, appear));
  }

  // Every file in place, byte for byte; the fifth and later in "\Samples".
  ASSERT_GE(sample.files.size(), 5u);
  for (size_t i = 1; i < sample.files.size(); ++i) {
    SCOPED_TRACE(sample.files[i]);
    auto installed = readAll(installedPath(sample, i));
    auto expected = readAll(data(std::string(i >= 4 ? "expected\\Samples\\" : "expected\\") +
                                 sample.files[i]));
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
  const char* names[] = {"MAIN", "BLUE", "DIZOZEZER", "LOGO", "MARROWICK",
                         "TOPSHADOW", "ORANGE", "BLUEWHITE", "WHITEBLUE"};
  for (const char* name : names) EXPECT_NE(nullptr, archiveFindEntry(name, 1)) << name;
  EXPECT_EQ(nullptr, archiveFindEntry("File1", 3));
  int32_t mainSize = archiveEntrySize("MAIN");
  archiveClose(copy);
  ASSERT_GT(mainSize, 0);
  ASSERT_LE((size_t)mainSize, setup.size());
  // The same program image but for its checksum, which is the uninstaller's own.
  uint32_t field = imageChecksumField(uninstaller.data(), (uint32_t)uninstaller.size());
  ASSERT_NE(0u, field);
  std::vector<unsigned char> image(setup.begin(), setup.begin() + mainSize);
  memcpy(&image[field], &uninstaller[field], 4);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), uninstaller.begin()));
  EXPECT_TRUE(imageChecksumMatches(uninstaller.data(), (uint32_t)uninstaller.size()));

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
    EXPECT_EQ(0, waitExit(run.process, appear));
    EXPECT_FALSE(exists(sample.installDir));
  }
}

TEST_F(InstallTest, RunningCopyIsClosedFirst) {
  // A copy of the main program runs, from wherever it was started.
  Launch app;
  app.process = start(data("expected\\" + sample.files[1]), "", env("E2E_WORK"));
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

TEST(InstallCancelTest, CancelAsksThenRollsBack) {
  Product big;
  ASSERT_TRUE(loadProduct(data("Big-Setup.exe"), &big));
  removeInstallation(big);
  Launch run;
  startInstaller(run, stage("Big-Setup.exe"));
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND progress = waitWindow(run.id, "Installing", dialogClass, appear);
  ASSERT_NE(nullptr, progress);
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
  EXPECT_EQ(0, waitExit(run.process, 120000));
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

}  // namespace
