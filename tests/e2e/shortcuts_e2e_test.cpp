// A product whose shortcuts go into a sub-folder of its Start Menu group and whose
// main program also starts with Windows: made by the installer, gone after the
// uninstaller.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include "e2e/driver.h"
#include "e2e/product.h"

using namespace e2e;

namespace {

const DWORD appear = 30000;
const char dialogClass[] = "#32770";

struct Link {
  std::string target, arguments, description;
};

Link readLink(const std::string& path) {
  Link link;
  CoInitialize(nullptr);
  IShellLinkA* shell = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 (void**)&shell))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, (void**)&file))) {
      WCHAR wide[MAX_PATH];
      MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
      if (SUCCEEDED(file->Load(wide, 0))) {
        char text[MAX_PATH] = "";
        shell->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
        link.target = text;
        text[0] = 0;
        shell->GetArguments(text, sizeof text);
        link.arguments = text;
        text[0] = 0;
        shell->GetDescription(text, sizeof text);
        link.description = text;
      }
      file->Release();
    }
    shell->Release();
  }
  CoUninitialize();
  return link;
}

TEST(ShortcutsTest, SubfolderAndStartupComeAndGo) {
  std::string setup = env("E2E_DATA") + "\\Extras-Setup.exe";
  Product extras;
  ASSERT_TRUE(loadProduct(setup, &extras));
  removeInstallation(extras);
  std::string staged = env("E2E_WORK") + "\\Extras-Setup.exe";
  ASSERT_TRUE(CopyFileA(setup.c_str(), staged.c_str(), FALSE));

  HANDLE process = start(staged, "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  DWORD id = GetProcessId(process);
  HWND welcome = waitWindow(id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND finish = waitWindow(id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish);
  // No samples text: the finish text goes from the Start Menu straight to the end.
  EXPECT_NE(std::string::npos, controlText(finish, 108).find("under Marrowick.\n\nClick Finish."));
  finishWithoutRunning(finish);
  ASSERT_EQ(0, waitExit(process, appear));
  CloseHandle(process);

  // The group's sub-folder holds the three shortcuts; the group itself nothing else.
  ASSERT_EQ(shellFolder("Programs") + "\\ExtrasCo\\Tools", extras.groupDir);
  Link app = readLink(extras.groupDir + "\\Extras.lnk");
  EXPECT_EQ(extras.installDir + "\\extras.exe", app.target);
  EXPECT_EQ("Extras", app.description);
  EXPECT_EQ(extras.installDir + "\\extras.hlp", readLink(extras.groupDir + "\\Extras Help.lnk").target);
  EXPECT_EQ(extras.installDir + "\\uninst.exe", readLink(extras.groupDir + "\\Remove Extras.lnk").target);
  Link startup = readLink(extras.startupDir + "\\Extras.lnk");
  EXPECT_EQ(extras.installDir + "\\extras.exe", startup.target);
  EXPECT_EQ("-minimized", startup.arguments);
  EXPECT_FALSE(exists(extras.installDir + "\\Samples"));  // four files: no "Samples"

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
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Extras"));
}

}  // namespace
