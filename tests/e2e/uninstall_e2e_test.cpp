// The uninstaller, run for real the way a user runs it: the installed copy, whose
// path contains "uninst", from a working folder inside the prefix's drive C.
#include <gtest/gtest.h>

#include <windows.h>

#include "e2e/driver.h"
#include "e2e/outcome.h"
#include "e2e/product.h"
#include "e2e/windows64.h"
#include "startup/exit_codes.h"

using namespace e2e;

namespace {

const DWORD appear = 30000;
const char dialogClass[] = "#32770";

std::string data(const std::string& name) { return env("E2E_DATA") + "\\" + name; }

class UninstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadProduct(data("Sample-Setup.exe"), &sample));
    removeInstallation(sample);
    install();
  }

  // Installs the sample product without starting it afterwards.
  void install() {
    std::string path = env("E2E_WORK") + "\\Sample-Setup.exe";
    ASSERT_TRUE(CopyFileA(data("Sample-Setup.exe").c_str(), path.c_str(), FALSE));
    ASSERT_EQ("", installThrough(path));
    ASSERT_TRUE(exists(installedPath(sample, 0)));
  }

  // Starts the installed uninstaller and waits for its welcome dialog.
  HWND startUninstaller() {
    process = start(installedPath(sample, 0), "", env("E2E_WORK"));
    if (process == nullptr) return nullptr;
    id = GetProcessId(process);
    return waitWindow(id, "Uninstall", dialogClass, appear);
  }

  void TearDown() override {
    if (process) {
      if (waitExit(process, 0) < 0) TerminateProcess(process, 99);
      CloseHandle(process);
    }
    removeInstallation(sample);
  }

  std::string welcomeText() const {
    return "Welcome to the " + sample.name +
           " uninstall program.\n\nThis program will remove all of the files, components and "
           "shortcuts that were installed on your computer by the " +
           sample.name + " setup program.\n\nIf you do not want to remove the software, then "
                         "click on Cancel.";
  }

  // Everything the installer made is still there.
  void expectInstalled() {
    for (size_t i = 0; i < sample.files.size(); ++i)
      EXPECT_TRUE(exists(installedPath(sample, i))) << sample.files[i];
    EXPECT_TRUE(exists(sample.groupDir + "\\" + sample.name + ".lnk"));
    EXPECT_TRUE(regKeyExists(HKEY_LOCAL_MACHINE, uninstallKey()));
  }

  std::string uninstallKey() const {
    return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + sample.name;
  }

  // Waits until the batch has deleted the uninstaller, its folder and itself.
  bool waitForBatch(const std::string& keep) {
    for (int i = 0; i < 300; ++i) {
      bool gone = !exists(installedPath(sample, 0)) && batchesLeft().empty() &&
                  (keep.empty() ? !exists(sample.installDir) : true);
      if (gone) return true;
      Sleep(100);
    }
    return false;
  }

  Product sample;
  HANDLE process = nullptr;
  DWORD id = 0;
};

TEST_F(UninstallTest, CancelAndEnterRemoveNothing) {
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "Cancel" : "Enter");
    HWND welcome = startUninstaller();
    ASSERT_NE(nullptr, welcome);
    if (way == 0) {
      EXPECT_EQ(welcomeText(), controlText(welcome, 108));
      EXPECT_TRUE(screenshot("uninstall-welcome"));
      press(welcome, IDCANCEL);
    } else {
      // Cancel is the default button: Enter cancels.
      SetForegroundWindow(welcome);
      PostMessageA(welcome, WM_KEYDOWN, VK_RETURN, 0);
      PostMessageA(welcome, WM_KEYUP, VK_RETURN, 0);
      if (!windowGone(welcome, 5000)) {
        // Some window managers keep the key from the dialog; the default button's
        // command is what Enter sends.
        LRESULT def = SendMessageA(welcome, DM_GETDEFID, 0, 0);
        EXPECT_EQ(IDCANCEL, LOWORD(def));
        press(welcome, LOWORD(def));
      }
    }
    EXPECT_EQ(exitCancelled, waitExit(process, appear));
    CloseHandle(process);
    process = nullptr;
    expectInstalled();
    EXPECT_TRUE(batchesLeft().empty());
  }
}

TEST_F(UninstallTest, RemovesEverythingAndDeletesItself) {
  // The help file's companions, which the help viewer leaves beside it.
  std::vector<std::string> companions;
  for (size_t i = 0; i < sample.files.size(); ++i) {
    std::string path = installedPath(sample, i);
    if (path.size() > 4 && lstrcmpiA(path.c_str() + path.size() - 4, ".hlp") == 0) {
      for (const char* ext : {".gid", ".fts"}) {
        companions.push_back(path.substr(0, path.size() - 4) + ext);
        FILE* f = fopen(companions.back().c_str(), "w");
        ASSERT_NE(nullptr, f);
        fclose(f);
      }
    }
  }
  ASSERT_FALSE(companions.empty()) << "the sample has no help file";
  // The sample makes no Startup shortcut ("|"): one of the same name is the user's,
  // and stays.
  char args[17];
  configText(sample.record.startupArgs, sizeof sample.record.startupArgs, args, sizeof args);
  ASSERT_EQ('|', args[0]);
  const std::string startupLink = sample.startupDir + "\\" + sample.name + ".lnk";
  FILE* link = fopen(startupLink.c_str(), "w");
  ASSERT_NE(nullptr, link);
  fclose(link);
  expectUninstallEntry(sample, true);
  HWND welcome = startUninstaller();
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDOK);
  HWND done = waitWindow(id, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  EXPECT_EQ("The uninstall program has successfully removed the " + sample.name + " " +
                sample.version +
                " software from your computer.\n\nIf you would like to use this software "
                "again, you will need to run the setup program and re-install it.\n\nPress the "
                "OK button.",
            controlText(done, 108));
  EXPECT_TRUE(screenshot("uninstall-done"));
  // Removed before the closing dialog: all but the running uninstaller.
  for (size_t i = 1; i < sample.files.size(); ++i)
    EXPECT_FALSE(exists(installedPath(sample, i))) << sample.files[i];
  for (const std::string& companion : companions) EXPECT_FALSE(exists(companion)) << companion;
  EXPECT_FALSE(exists(sample.installDir + "\\Samples"));
  EXPECT_FALSE(exists(sample.groupDir));
  EXPECT_TRUE(exists(startupLink)) << "a Startup shortcut the product did not make was removed";
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE, uninstallKey()));
  expectUninstallEntry(sample, false);
  press(done, IDOK);
  EXPECT_EQ(0, waitExit(process, appear));
  EXPECT_TRUE(waitForBatch("")) << "the batch did not finish";
  EXPECT_FALSE(exists(sample.installDir));
}

TEST_F(UninstallTest, AUserFileKeepsItsFolder) {
  std::string mine = sample.installDir + "\\notes.txt";
  FILE* f = fopen(mine.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fputs("mine", f);
  fclose(f);
  HWND welcome = startUninstaller();
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDOK);
  HWND done = waitWindow(id, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  press(done, IDOK);
  EXPECT_EQ(0, waitExit(process, appear));
  EXPECT_TRUE(waitForBatch("keep"));
  EXPECT_TRUE(exists(mine));
  EXPECT_FALSE(exists(installedPath(sample, 0)));
  EXPECT_FALSE(exists(sample.installDir + "\\Samples"));
}

TEST_F(UninstallTest, RunningCopyIsClosedFirst) {
  HANDLE app = start(installedPath(sample, 1), "", env("E2E_WORK"));
  ASSERT_NE(nullptr, app);
  char windowClass[33];
  configText(sample.record.closeWindowClass, sizeof windowClass, windowClass, sizeof windowClass);
  ASSERT_NE(nullptr, waitWindow(GetProcessId(app), nullptr, windowClass, appear));
  HWND welcome = startUninstaller();
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDOK);
  HWND done = waitWindow(id, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  EXPECT_GE(waitExit(app, 0), 0) << "the running copy was not closed";
  // Closed before the files went: the main program is gone too.
  EXPECT_FALSE(exists(installedPath(sample, 1)));
  CloseHandle(app);
  press(done, IDOK);
  EXPECT_EQ(0, waitExit(process, appear));
  EXPECT_TRUE(waitForBatch(""));
}

// Earlier versions wrote their batch as C:\DelUS.bat, where any user may write: a
// folder of that name there (which used to stop the self-deletion) is nothing to
// the batch now, and is left as it is.
TEST_F(UninstallTest, AFolderNamedLikeTheOldBatchDoesNotStopIt) {
  const std::string old = "C:\\DelUS.bat";
  ASSERT_TRUE(CreateDirectoryA(old.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  HWND welcome = startUninstaller();
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDOK);
  HWND done = waitWindow(id, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  press(done, IDOK);
  EXPECT_EQ(0, waitExit(process, appear));
  EXPECT_TRUE(waitForBatch("")) << "the batch did not finish";
  EXPECT_FALSE(exists(sample.installDir));
  const DWORD attributes = GetFileAttributesA(old.c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
  RemoveDirectoryA(old.c_str());
}

}  // namespace
