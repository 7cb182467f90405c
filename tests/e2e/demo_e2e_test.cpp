// The main job, as a user would do it: install the sample product, look at it, add a
// file of one's own, uninstall, and see that only that file is left. Run by
// scripts/demo, which keeps the pictures.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include "e2e/driver.h"
#include "e2e/product.h"

using namespace e2e;

namespace {

// Drives the sample install as a user would, through its real dialogs, taking a screenshot at each
// stage and narrating through say. The steps run in a fixed order: clear any earlier install, run
// setup, close the installed program, list what landed, add a user file, then uninstall. The
// closing checks expect only the user's file to remain, with the Start Menu group and the
// uninstall registry key gone. appear is the 30-second limit for most waits; only the install's
// finish dialog gets 120 seconds.
const DWORD appear = 30000;
const char dialogClass[] = "#32770";

void say(const std::string& text) {
  printf("demo: %s\n", text.c_str());
  fflush(stdout);
}

// Prints the tree depth first, adding two spaces of indent per level; a folder that cannot be
// opened prints nothing. Sizes show only nFileSizeLow, so they are exact only below 4 GiB.
void listTree(const std::string& path, const std::string& indent) {
  WIN32_FIND_DATAA item;
  HANDLE find = FindFirstFileA((path + "\\*").c_str(), &item);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = item.cFileName;
    if (name == "." || name == "..") continue;
    bool folder = (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    say(indent + name + (folder ? "\\" : "  (" + std::to_string(item.nFileSizeLow) + " bytes)"));
    if (folder) listTree(path + "\\" + name, indent + "  ");
  } while (FindNextFileA(find, &item));
  FindClose(find);
}

TEST(DemoTest, InstallThenUninstall) {
  std::string setup = env("E2E_DATA") + "\\Sample-Setup.exe";
  Product sample;
  ASSERT_TRUE(loadProduct(setup, &sample));
  // Starts from no installation, so a leftover from an earlier run cannot satisfy the later
  // checks. The setup is then run from a copy in E2E_WORK.
  removeInstallation(sample);
  std::string staged = env("E2E_WORK") + "\\Sample-Setup.exe";
  ASSERT_TRUE(CopyFileA(setup.c_str(), staged.c_str(), FALSE));

  say("starting " + staged);
  HANDLE process = start(staged, "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  DWORD id = GetProcessId(process);
  HWND welcome = waitWindow(id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  // Hiding the welcome dialog briefly lets the first picture show only the artwork behind it.
  ShowWindow(welcome, SW_HIDE);
  screenshot("1-artwork");
  ShowWindow(welcome, SW_SHOW);
  screenshot("2-welcome");
  say("welcome: " + controlText(welcome, 108).substr(0, 40) + "...");
  press(welcome, IDYES);
  // The sample is small: its progress dialog is gone before a picture could be taken
  // (the end-to-end cancel test photographs a long one).
  HWND finish = waitWindow(id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish);
  screenshot("3-finish");
  say("finished: " + controlText(finish, 108).substr(0, 40) + "...");
  press(finish, IDYES);
  ASSERT_EQ(0, waitExit(process, appear));
  CloseHandle(process);

  // The window class comes from the product's configuration record, so the test looks for the
  // program by class with process id 0 rather than by this test's process id.
  char windowClass[33];
  configText(sample.record.closeWindowClass, sizeof windowClass, windowClass, sizeof windowClass);
  HWND app = waitWindow(0, nullptr, windowClass, appear);
  EXPECT_NE(nullptr, app);
  if (app) {
    screenshot("4-program");
    say("the installed program is running; closing it");
    PostMessageA(app, WM_CLOSE, 0, 0);
    // Waits until the program's window is gone before the tree is listed and the uninstaller runs.
    windowGone(app, appear);
  }
  say("installed in " + sample.installDir + ":");
  listTree(sample.installDir, "  ");
  say("Start Menu group " + sample.groupDir + ":");
  listTree(sample.groupDir, "  ");

  std::string mine = sample.installDir + "\\my notes.txt";
  FILE* f = fopen(mine.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fputs("a file of the user's own\n", f);
  fclose(f);
  say("added " + mine);

  std::string uninstaller = installedPath(sample, 0);
  say("starting " + uninstaller);
  process = start(uninstaller, "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  id = GetProcessId(process);
  HWND confirm = waitWindow(id, "Uninstall", dialogClass, appear);
  ASSERT_NE(nullptr, confirm);
  screenshot("5-uninstall");
  press(confirm, IDOK);
  HWND done = waitWindow(id, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  screenshot("6-uninstalled");
  press(done, IDOK);
  ASSERT_EQ(0, waitExit(process, appear));
  CloseHandle(process);
  // Polls up to 300 times 100 ms, 30 seconds, because the uninstaller file and its batches can
  // outlive the uninstaller's own exit.
  for (int i = 0; i < 300 && (exists(uninstaller) || !batchesLeft().empty()); ++i) Sleep(100);

  say("left in " + sample.installDir + ":");
  listTree(sample.installDir, "  ");
  EXPECT_TRUE(exists(mine));
  EXPECT_FALSE(exists(uninstaller));
  EXPECT_FALSE(exists(sample.groupDir));
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + sample.name));
  // These lines only narrate the result for the demo; the pass or fail comes from the expectations
  // above.
  say(exists(sample.groupDir) ? "the Start Menu group is still there" : "the Start Menu group is gone");
  say("the uninstall entry is " +
      std::string(regKeyExists(HKEY_LOCAL_MACHINE,
                               "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + sample.name)
                      ? "still there"
                      : "gone"));
}

}  // namespace
