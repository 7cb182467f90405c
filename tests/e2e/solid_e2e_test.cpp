// A product built with Solid=yes, run for real: two of Wine's own DLLs in one solid
// group of nearly 16 MB (a dictionary as large as the installer takes) and a text
// install byte for byte, the bar moving by the group's bytes, in the memory the
// decoder is documented to need; the uninstaller removes them; a Cancel in the
// middle of the group, once its first file is written, leaves nothing behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "e2e/driver.h"
#include "e2e/outcome.h"
#include "e2e/product.h"
#include "startup/exit_codes.h"

using namespace e2e;

namespace {

const DWORD appear = 30000;
const DWORD install = 300000;
const char dialogClass[] = "#32770";
const int fileLine = 106;    // the progress dialog's line naming the file
const int progressBar = 1002;
const char entryKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\SolidTest";
// The product's files, as installed and beside its manifest, in table order.
const char* const files[] = {"bin\\first.dll", "bin\\second.dll", "doc\\readme.txt"};

std::string data(const std::string& name) { return env("E2E_DATA") + "\\" + name; }

std::string staged() {
  std::string path = env("E2E_WORK") + "\\Solid-Setup.exe";
  CopyFileA(data("Solid-Setup.exe").c_str(), path.c_str(), FALSE);
  return path;
}

// The process's private bytes now (Wine keeps no counters once it has ended).
SIZE_T privateBytes(HANDLE process) {
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  return GetProcessMemoryInfo(process, &memory, sizeof memory) ? memory.PagefileUsage : 0;
}

class SolidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadProduct(data("Solid-Setup.exe"), &product));
    removeInstallation(product);
    for (const char* f : files) {
      source[f] = readAll(data(std::string("solid\\") + f));
      ASSERT_FALSE(source[f].empty()) << f;
    }
    groupBytes = source[files[0]].size() + source[files[1]].size();
    ASSERT_GT(groupBytes, 13u << 20);
    ASSERT_LE(groupBytes, 16u << 20);
  }
  void TearDown() override { removeInstallation(product); }

  Product product;
  std::map<std::string, std::vector<unsigned char>> source;
  size_t groupBytes = 0;
};

TEST_F(SolidTest, TheGroupInstallsByteForByteInBoundedMemoryAndUninstalls) {
  {
    Running run(staged());
    HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
    ASSERT_NE(nullptr, welcome);
    const SIZE_T before = privateBytes(run.process);
    press(welcome, IDYES);
    HWND progress = waitWindow(run.id, "Installing", dialogClass, appear);
    ASSERT_NE(nullptr, progress);
    // Sampled while it runs: the peak of private bytes, and the bar while the
    // group's second file is written (it has passed the first file's bytes).
    SIZE_T peak = before;
    LRESULT lowest = -1, highest = -1;
    const std::string second = product.installDir + "\\" + files[1];
    HWND finish = nullptr;
    for (DWORD waited = 0; finish == nullptr && waited < install; waited += 20) {
      peak = std::max(peak, privateBytes(run.process));
      if (IsWindow(progress) && controlText(progress, fileLine) == second) {
        LRESULT at = SendMessageA(GetDlgItem(progress, progressBar), PBM_GETPOS, 0, 0);
        if (lowest < 0) lowest = at;
        highest = std::max(highest, at);
      }
      finish = waitWindow(run.id, "Finished", dialogClass, 20);
    }
    ASSERT_NE(nullptr, finish) << "the installation did not finish";
    const SIZE_T after = privateBytes(run.process);
    printf("installer private bytes: %lu KB at the welcome, %lu KB at the peak, %lu KB at the finish\n",
           (unsigned long)(before / 1024), (unsigned long)(peak / 1024), (unsigned long)(after / 1024));
    // Above what the finish dialog needs, once the decoder is gone: its dictionary
    // (the group's size) and its tables, within the documented 16.2 MB, and Wine's
    // own passing buffers (up to about 1 MB seen); a second dictionary would show.
    EXPECT_LE(peak - std::min(peak, after), SIZE_T(groupBytes + (1536u << 10)));
    // The bar counts bytes: inside the group it is past the first file, and moves.
    EXPECT_GE((size_t)lowest, source[files[0]].size());
    EXPECT_LT(lowest, highest);
    EXPECT_LE((size_t)highest, groupBytes);
    press(finish, IDYES);
    EXPECT_EQ(0, waitExit(run.process, appear));
  }
  for (const char* f : files) EXPECT_TRUE(readAll(product.installDir + "\\" + f) == source[f]) << f;
  EXPECT_TRUE(regKeyExists(HKEY_LOCAL_MACHINE, entryKey));

  EXPECT_EQ("", uninstallByDialogs(installedPath(product, 0), appear));
  for (int i = 0; i < 100 && exists(product.installDir); ++i) Sleep(100);
  EXPECT_FALSE(exists(product.installDir));
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE, entryKey));
}

// Cancel while the group's second file is written: the first, complete and checked,
// goes too, and so does every folder the installation made.
TEST_F(SolidTest, ACancelInTheMiddleOfTheGroupLeavesNothing) {
  Running run(staged());
  HWND welcome = waitWindow(run.id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND progress = waitWindow(run.id, "Installing", dialogClass, appear);
  ASSERT_NE(nullptr, progress);
  const std::string second = product.installDir + "\\" + files[1];
  for (int i = 0; i < 6000 && controlText(progress, fileLine) != second; ++i) Sleep(5);
  ASSERT_EQ(second, controlText(progress, fileLine));
  EXPECT_TRUE(readAll(product.installDir + "\\" + files[0]) == source[files[0]]) << "the group's first file";
  press(progress, IDCANCEL);
  HWND question = waitWindow(run.id, "Confirm", dialogClass, appear);
  ASSERT_NE(nullptr, question) << "the group ended before the cancel";
  press(question, IDYES);
  EXPECT_EQ(exitCancelled, waitExit(run.process, install));
  EXPECT_FALSE(exists(product.installDir)) << "something of the cancelled installation stayed";
  EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE, entryKey));
}

}  // namespace
