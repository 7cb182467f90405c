// The running setup's own file and the choice of mode, run for real: a setup whose
// name holds "uninst" installs, a copy of an uninstaller removes nothing, the file a
// setup runs from cannot be swapped while it runs, and a setup runs from a path
// longer than MAX_PATH.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "e2e/driver.h"
#include "e2e/outcome.h"
#include "e2e/product.h"

using namespace e2e;

namespace {

const DWORD appear = 30000;
const char dialogClass[] = "#32770";

std::string data(const std::string& name) { return env("E2E_DATA") + "\\" + name; }

bool writeText(const std::string& path, const char* text) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  fputs(text, f);
  return fclose(f) == 0;
}

// Every file of the product is installed, with the bytes its manifest names.
// (manifest empty: only that they are there).
void expectInstalledFrom(const Product& p, const std::string& manifest) {
  for (size_t i = 1; i < p.files.size(); ++i) {
    SCOPED_TRACE(p.files[i]);
    ASSERT_TRUE(exists(installedPath(p, i)));
    const std::string source = manifest.empty() ? "" : sourceFile(manifest, p.files[i]);
    if (!source.empty()) {
      EXPECT_TRUE(readAll(source) == readAll(installedPath(p, i)));
    }
  }
}

// Removes the installation with its own uninstaller, as a user does.
void uninstallThrough(const Product& p) {
  HANDLE process = start(installedPath(p, 0), "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  const DWORD id = GetProcessId(process);
  HWND welcome = waitWindow(id, "Uninstall", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDOK);
  HWND done = waitWindow(id, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  press(done, IDOK);
  EXPECT_EQ(0, waitExit(process, appear));
  CloseHandle(process);
}

// Runs a program that must answer with one message box and nothing else; returns the
// box's text ("" when none came), after pressing OK.
std::string onlyBox(const std::string& program, const std::string& folder, long* exitCode = nullptr) {
  HANDLE process = start(program, "", folder);
  if (process == nullptr) return "";
  HWND box = waitBox(GetProcessId(process), "Uninstall", appear);
  std::string text = box ? controlText(box, 0xFFFF) : "";
  if (box) press(box, IDOK);
  const long code = waitExit(process, appear);
  if (code < 0) TerminateProcess(process, 99);
  if (exitCode) *exitCode = code;
  CloseHandle(process);
  return text;
}

TEST(ModeTest, ASetupNamedUninstallInstallsAndKeepsTheFolderItIsIn) {
  Product sample;
  ASSERT_TRUE(loadProduct(data("Sample-Setup.exe"), &sample));
  removeInstallation(sample);
  const std::string folder = env("E2E_WORK") + "\\dl2";
  removeTree(folder);
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((folder + "\\Samples").c_str(), nullptr));
  ASSERT_TRUE(writeText(folder + "\\read me.first.txt", "the user's own"));
  ASSERT_TRUE(writeText(folder + "\\Samples\\sample2.dat", "the user's own too"));
  const std::string setup = folder + "\\uninstall-Adv.exe";
  ASSERT_TRUE(CopyFileA(data("Sample-Setup.exe").c_str(), setup.c_str(), FALSE));
  EXPECT_EQ("", installThrough(setup, folder));
  expectInstalledFrom(sample, data("sample\\sample.ini"));
  EXPECT_TRUE(exists(folder + "\\read me.first.txt"));
  EXPECT_TRUE(exists(folder + "\\Samples\\sample2.dat"));
  EXPECT_TRUE(exists(setup));
  removeInstallation(sample);
  removeTree(folder);
}

TEST(ModeTest, AProductCalledUninstallProInstallsAndUninstalls) {
  Product pro;
  ASSERT_TRUE(loadProduct(data("UninstallPro-Setup.exe"), &pro));
  removeInstallation(pro);
  const std::string setup = env("E2E_WORK") + "\\UninstallPro-Setup.exe";
  ASSERT_TRUE(CopyFileA(data("UninstallPro-Setup.exe").c_str(), setup.c_str(), FALSE));
  EXPECT_EQ("", installThrough(setup));
  expectInstalledFrom(pro, "");
  uninstallThrough(pro);
  for (size_t i = 1; i < pro.files.size(); ++i) EXPECT_FALSE(exists(installedPath(pro, i))) << pro.files[i];
  removeInstallation(pro);
}

// A copy of the uninstaller elsewhere is no uninstaller of the installation; once the
// product is removed, a kept uninstaller says it is not installed. Neither removes
// anything, the files beside it included.
TEST(ModeTest, AKeptUninstallerRemovesNothing) {
  Product sample;
  ASSERT_TRUE(loadProduct(data("Sample-Setup.exe"), &sample));
  removeInstallation(sample);
  const std::string setup = env("E2E_WORK") + "\\Sample-Setup.exe";
  ASSERT_TRUE(CopyFileA(data("Sample-Setup.exe").c_str(), setup.c_str(), FALSE));
  ASSERT_EQ("", installThrough(setup));
  const std::string kept = env("E2E_WORK") + "\\kept";
  removeTree(kept);
  ASSERT_TRUE(CreateDirectoryA(kept.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((kept + "\\Samples").c_str(), nullptr));
  // The installed file names, as the user's own files beside the copy.
  for (size_t i = 1; i < sample.files.size(); ++i)
    ASSERT_TRUE(writeText(kept + (i >= 4 ? "\\Samples\\" : "\\") + sample.files[i], "mine"));
  const std::string copy = kept + "\\" + sample.files[0];
  ASSERT_TRUE(CopyFileA(installedPath(sample, 0).c_str(), copy.c_str(), FALSE));
  long code = -1;

  EXPECT_EQ("This uninstall program does not belong to the installed " + sample.name +
                " software, so it removes nothing. To remove " + sample.name +
                ", use Add/Remove Programs in the Control Panel.",
            onlyBox(copy, kept, &code));
  EXPECT_EQ(1603, code);
  for (size_t i = 0; i < sample.files.size(); ++i) EXPECT_TRUE(exists(installedPath(sample, i))) << sample.files[i];

  uninstallThrough(sample);
  EXPECT_EQ("The " + sample.name + " software is not installed on this computer, so there is nothing to remove.",
            onlyBox(copy, kept, &code));
  EXPECT_EQ(1605, code);
  for (size_t i = 1; i < sample.files.size(); ++i)
    EXPECT_TRUE(exists(kept + (i >= 4 ? "\\Samples\\" : "\\") + sample.files[i])) << sample.files[i];
  EXPECT_TRUE(exists(copy));
  removeTree(kept);
  removeInstallation(sample);
}

// Whoever can write the folder a setup runs from tries, all through the setup's run,
// to rename it and put another installer in its place. The setup holds its file from
// its start and shares no deletion: the name cannot change, and the product installed
// is the one that was started.
TEST(OwnFileTest, ARunningSetupCannotBeSwappedForAnother) {
  Product sample, other;
  ASSERT_TRUE(loadProduct(data("Sample-Setup.exe"), &sample));
  ASSERT_TRUE(loadProduct(data("Extras-Setup.exe"), &other));
  removeInstallation(sample);
  removeInstallation(other);
  const std::string setup = env("E2E_WORK") + "\\Race-Setup.exe";
  const std::string moved = env("E2E_WORK") + "\\Race-Moved.exe";
  DeleteFileA(moved.c_str());
  ASSERT_TRUE(CopyFileA(data("Sample-Setup.exe").c_str(), setup.c_str(), FALSE));
  HANDLE process = start(setup, "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  const DWORD id = GetProcessId(process);
  // From the moment its window shows (the program has started) to its welcome.
  ASSERT_NE(nullptr, waitWindow(id, nullptr, nullptr, appear));
  int swapped = 0;
  DWORD refusal = 0, tries = 0;
  HWND welcome = nullptr;
  const DWORD begun = GetTickCount();
  for (DWORD round = 1; welcome == nullptr && GetTickCount() - begun < appear; ++round) {
    if (!swapped) {
      ++tries;
      if (MoveFileA(setup.c_str(), moved.c_str()))
        swapped = CopyFileA(data("Extras-Setup.exe").c_str(), setup.c_str(), FALSE) ? 1 : -1;
      else
        refusal = GetLastError();
    }
    if (round % 200 == 0) welcome = waitWindow(id, "Install", dialogClass, 1);
  }
  ASSERT_NE(nullptr, welcome);
  EXPECT_EQ(0, swapped) << "the running setup's file was renamed";
  printf("%lu tries to move the running setup, refused with error %lu\n", (unsigned long)tries,
         (unsigned long)refusal);
  press(welcome, IDYES);
  HWND finish = waitWindow(id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish);
  finishWithoutRunning(finish);
  EXPECT_EQ(0, waitExit(process, appear));
  CloseHandle(process);
  expectInstalledFrom(sample, data("sample\\sample.ini"));
  EXPECT_FALSE(exists(installedPath(other, 1))) << "the other installer's product was installed";
  removeInstallation(sample);
  removeInstallation(other);
  DeleteFileA(moved.c_str());
}

// The swap made before the setup could open its file (its process created suspended,
// the file renamed and another installer put at its name, then let run): the file at
// the name is not the image that runs, so nothing is read from it and nothing of
// either product is installed.
TEST(OwnFileTest, AFileSwappedBeforeTheStartIsNotRead) {
  // The later version of the same product: the same list of files, so that read
  // under the started setup's record it would install.
  Product sample;
  ASSERT_TRUE(loadProduct(data("Sample-Setup.exe"), &sample));
  removeInstallation(sample);
  const std::string setup = env("E2E_WORK") + "\\Early-Setup.exe";
  const std::string moved = env("E2E_WORK") + "\\Early-Moved.exe";
  DeleteFileA(moved.c_str());
  ASSERT_TRUE(CopyFileA(data("Sample-Setup.exe").c_str(), setup.c_str(), FALSE));
  std::string line = "\"" + setup + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                             env("E2E_WORK").c_str(), &startup, &info));
  const bool swapped = MoveFileA(setup.c_str(), moved.c_str()) &&
                       CopyFileA(data("Update-Setup.exe").c_str(), setup.c_str(), FALSE);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  ASSERT_TRUE(swapped) << GetLastError();
  // The message box, or whatever dialog came instead (the welcome: the other file read).
  HWND shown = waitWindow(info.dwProcessId, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, shown) << "no window";
  Sleep(200);  // its text is set as it shows
  const std::string text = GetDlgItem(shown, 108) ? "the welcome: " + controlText(shown, 108) : controlText(shown, 0xFFFF);
  press(shown, GetDlgItem(shown, 108) ? IDNO : IDOK);
  EXPECT_EQ(truncatedText, text);
  if (waitExit(info.hProcess, appear) < 0) TerminateProcess(info.hProcess, 99);
  CloseHandle(info.hProcess);
  EXPECT_FALSE(exists(installedPath(sample, 1)));
  removeInstallation(sample);
  DeleteFileA(setup.c_str());
  DeleteFileA(moved.c_str());
}

// A setup whose path is longer than the 255 characters an ANSI buffer of 256 held
// runs (it was cut and named another file). Wine starts no program from a path of
// MAX_PATH or more, so that longer one cannot be run here; the program opens its file
// through the \\?\ form of the name the system gives, whatever its length.
TEST(OwnFileTest, ASetupRunsFromAPathOfMoreThan255Characters) {
  Product sample;
  ASSERT_TRUE(loadProduct(data("Sample-Setup.exe"), &sample));
  removeInstallation(sample);
  const std::string top = env("E2E_WORK") + "\\deep";
  const std::string name = "\\Sample-Setup.exe";
  const size_t length = 258;  // over 255, under MAX_PATH
  std::vector<std::string> made;
  std::string folder = top;
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  made.push_back(folder);
  while (folder.size() < length - name.size()) {
    const size_t room = length - name.size() - folder.size() - 1;
    folder += "\\" + std::string(room < 60 ? room : 60, 'd');
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    made.push_back(folder);
  }
  const std::string setup = folder + name;
  ASSERT_EQ(length, setup.size());
  ASSERT_TRUE(CopyFileA(data("Sample-Setup.exe").c_str(), setup.c_str(), FALSE));
  EXPECT_EQ("", installThrough(setup));
  expectInstalledFrom(sample, data("sample\\sample.ini"));
  removeInstallation(sample);
  DeleteFileA(setup.c_str());
  for (size_t i = made.size(); i-- > 0;) RemoveDirectoryA(made[i].c_str());
}

}  // namespace
