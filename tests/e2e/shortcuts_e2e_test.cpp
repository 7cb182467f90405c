// A product whose shortcuts go into a sub-folder of its Start Menu group and whose
// main program also starts with Windows: made by the installer, gone after the
// uninstaller.
#include <gtest/gtest.h>

#include <windows.h>

#include "e2e/driver.h"
#include "e2e/product.h"

using namespace e2e;

namespace {

const DWORD appear = 30000;

std::string fileText(const std::string& path) {
  std::vector<unsigned char> bytes = readAll(path);
  return std::string(bytes.begin(), bytes.end());
}
const char dialogClass[] = "#32770";

TEST(ShortcutsTest, SubfolderAndStartupComeAndGo) {
  std::string setup = env("E2E_DATA") + "\\Extras-Setup.exe";
  Product extras;
  ASSERT_TRUE(loadProduct(setup, &extras));
  removeInstallation(extras);
  std::string staged = env("E2E_WORK") + "\\Extras-Setup.exe";
  ASSERT_TRUE(CopyFileA(setup.c_str(), staged.c_str(), FALSE));
  // A file planted where the Startup link goes, as a second name of another file (a
  // hard link): the installer replaces the name, it never writes through it.
  const std::string victim = env("E2E_WORK") + "\\victim.txt";
  const std::string plantedLink = extras.startupDir + "\\Extras.lnk";
  FILE* v = fopen(victim.c_str(), "wb");
  ASSERT_NE(nullptr, v);
  fputs("not a link", v);
  fclose(v);
  ASSERT_TRUE(CreateHardLinkA(plantedLink.c_str(), victim.c_str(), nullptr));

  HANDLE process = start(staged, "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  DWORD id = GetProcessId(process);
  HWND welcome = waitWindow(id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND finish = waitWindow(id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish);
  // No samples text: the finish text goes from the Start Menu straight to the end.
  EXPECT_NE(std::string::npos, controlText(finish, 108).find("under ExtrasCo\\Tools.\n\nClick Finish."));
  finishWithoutRunning(finish);
  ASSERT_EQ(0, waitExit(process, appear));
  CloseHandle(process);

  // In the all-users Start Menu, which only administrators may change (Wine's, as
  // Windows has it since Vista), and nothing in the user's own.
  EXPECT_EQ("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs", commonFolder("Programs"));
  EXPECT_EQ("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp", commonFolder("Startup"));
  EXPECT_FALSE(exists(shellFolder("Programs") + "\\ExtrasCo"));
  EXPECT_FALSE(exists(shellFolder("Startup") + "\\Extras.lnk"));
  EXPECT_EQ("not a link", fileText(victim));
  // The group's sub-folder holds the three shortcuts; the group itself nothing else.
  ASSERT_EQ(commonFolder("Programs") + "\\ExtrasCo\\Tools", extras.groupDir);
  Link app = readLink(extras.groupDir + "\\Extras.lnk");
  EXPECT_EQ(extras.installDir + "\\extras.exe", app.target);
  EXPECT_EQ("Extras", app.description);
  EXPECT_EQ(extras.installDir + "\\extras.hlp", readLink(extras.groupDir + "\\Extras Help.lnk").target);
  EXPECT_EQ(extras.installDir + "\\uninst.exe", readLink(extras.groupDir + "\\Remove Extras.lnk").target);
  Link startup = readLink(extras.startupDir + "\\Extras.lnk");
  EXPECT_EQ(extras.installDir + "\\extras.exe", startup.target);
  EXPECT_EQ("-minimized", startup.arguments);
  EXPECT_FALSE(exists(extras.installDir + "\\Samples"));  // four files: no "Samples"

  // Links an earlier version made in the user's own folders: the uninstaller
  // removes those too.
  const std::string earlierGroup = shellFolder("Programs") + "\\ExtrasCo";
  const std::string earlierLink = earlierGroup + "\\Tools\\Extras.lnk";
  const std::string earlierStartup = shellFolder("Startup") + "\\Extras.lnk";
  ASSERT_TRUE(CreateDirectoryA(earlierGroup.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((earlierGroup + "\\Tools").c_str(), nullptr));
  ASSERT_TRUE(CopyFileA((extras.groupDir + "\\Extras.lnk").c_str(), earlierLink.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((extras.startupDir + "\\Extras.lnk").c_str(), earlierStartup.c_str(), FALSE));

  process = start(installedPath(extras, 0), "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  id = GetProcessId(process);
  HWND confirm = waitWindow(id, "Uninstall", dialogClass, appear);
  ASSERT_NE(nullptr, confirm);
  press(confirm, IDOK);
  HWND done = waitWindow(id, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  press(done, IDOK);
  ASSERT_EQ(0, waitExit(process, appear));
  CloseHandle(process);
  for (int i = 0; i < 300 && exists(extras.installDir); ++i) Sleep(100);
  EXPECT_FALSE(exists(extras.installDir));
  EXPECT_FALSE(exists(extras.groupDir));
  EXPECT_FALSE(exists(shellFolder("Programs") + "\\ExtrasCo"));
  EXPECT_FALSE(exists(extras.startupDir + "\\Extras.lnk"));
  EXPECT_TRUE(exists(extras.startupDir));
  EXPECT_FALSE(exists(earlierLink));
  EXPECT_FALSE(exists(earlierGroup));
  EXPECT_FALSE(exists(earlierStartup));
  EXPECT_TRUE(exists(shellFolder("Startup")));
  EXPECT_EQ("not a link", fileText(victim));
  DeleteFileA(victim.c_str());
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Extras"));
}

}  // namespace
