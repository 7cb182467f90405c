// The installer of a user whose folders hold characters outside the system's code
// page: saved in and run from C:\users\Пользователь\Downloads, installing into a
// Program Files and a Start Menu in other scripts, with its temporary folder there
// too. Every path here is UTF-8 and reaches Wine through the wide API (the program's
// own wrappers, platform/utf8_api.h), so that nothing of the test goes through the
// ANSI code page either.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/signed_file.h"
#include "e2e/driver.h"
#include "platform/utf8_api.h"
#include "startup/exit_codes.h"

using namespace e2e;

namespace {

const DWORD appear = 30000;
const char dialogClass[] = "#32770";

const std::string userFolder = "C:\\users\\Пользователь";
const std::string downloads = userFolder + "\\Downloads";
const std::string temp = userFolder + "\\Temp";
// Cyrillic, Chinese and accented Latin in one name, with a blank.
const std::string programFiles = "C:\\Программы 程序 Ünïcødé";
const std::string startMenu = "C:\\ProgramData\\Главное меню «Пуск»";
const std::string programs = startMenu + "\\Программы 程序";
const std::string startup = startMenu + "\\Автозагрузка";
const char explorerKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const char versionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const char entryKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Extras";

size_t wideLength(const std::string& text) {
  wchar_t wide[4096];
  const int n = utf8ToWide(text.c_str(), -1, wide, 4096);
  return n < 0 ? 0 : (size_t)n;
}

bool present(const std::string& path) { return GetFileAttributesU(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool makeFolders(const std::string& path) {
  for (size_t at = path.find('\\', 3); ; at = path.find('\\', at + 1)) {
    const std::string part = path.substr(0, at);
    if (!present(part) && !CreateDirectoryU(part.c_str(), nullptr)) return false;
    if (at == std::string::npos) return true;
  }
}

bool setMachineString(const char* key, const char* name, const std::string& value) {
  HKEY handle;
  if (RegCreateKeyExU(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const LONG status = RegSetValueExU(handle, name, 0, REG_SZ, (const BYTE*)value.c_str(), 0);
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

struct Process {
  PROCESS_INFORMATION info = {};
  ~Process() {
    if (info.hProcess) {
      if (waitExit(info.hProcess, 0) < 0) TerminateProcess(info.hProcess, 99);
      CloseHandle(info.hProcess);
      CloseHandle(info.hThread);
    }
  }
  bool start(const std::string& program) {
    const std::string line = "\"" + program + "\"";
    return CreateProcessU(program.c_str(), line.c_str(), 0, downloads.c_str(), SW_SHOW, &info) != 0;
  }
  DWORD id() const { return info.dwProcessId; }
};

class UnicodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // What an earlier test may have left.
    for (const char* name : {"uninst.exe", "extras.exe", "extras.hlp", "readme.txt"})
      DeleteFileU((installDir + "\\" + name).c_str());
    RemoveDirectoryU((installDir + "\\readme.txt").c_str());
    RemoveDirectoryU(installDir.c_str());
    ASSERT_TRUE(makeFolders(downloads));
    ASSERT_TRUE(makeFolders(temp));
    ASSERT_TRUE(makeFolders(programFiles));
    ASSERT_TRUE(makeFolders(programs));
    ASSERT_TRUE(makeFolders(startup));
    // The setup saved where the browser of such a user saves it.
    wchar_t from[1024], to[1024];
    ASSERT_GE(utf8ToWide((env("E2E_DATA") + "\\Extras-Setup.exe").c_str(), -1, from, 1024), 0);
    ASSERT_GE(utf8ToWide(setup.c_str(), -1, to, 1024), 0);
    ASSERT_TRUE(CopyFileW(from, to, FALSE));
    // Program Files and the all-users Start Menu moved there, and the temporary
    // folder (where the uninstaller's batch goes) in the user's own folder.
    ASSERT_TRUE(setMachineString(versionKey, "ProgramFilesDir", programFiles));
    ASSERT_TRUE(setMachineString(explorerKey, "Common Programs", programs));
    ASSERT_TRUE(setMachineString(explorerKey, "Common Startup", startup));
    wchar_t wideTemp[1024];
    ASSERT_GE(utf8ToWide(temp.c_str(), -1, wideTemp, 1024), 0);
    SetEnvironmentVariableW(L"TEMP", wideTemp);
    SetEnvironmentVariableW(L"TMP", wideTemp);
  }

  // Installs from the Downloads folder through the dialogs, without starting the program.
  void install() {
    Process run;
    ASSERT_TRUE(run.start(setup));
    HWND welcome = waitWindow(run.id(), "Install", dialogClass, appear);
    ASSERT_NE(nullptr, welcome) << "no welcome dialog (the truncated message instead?)";
    press(welcome, IDYES);
    HWND finish = waitWindow(run.id(), "Finished", dialogClass, 120000);
    ASSERT_NE(nullptr, finish);
    finishWithoutRunning(finish);
    EXPECT_EQ(0, waitExit(run.info.hProcess, appear));
  }

  const std::string setup = downloads + "\\Extras-Setup.exe";
  const std::string installDir = programFiles + "\\ExtrasCo";
  const std::string group = programs + "\\ExtrasCo\\Tools";
};

TEST_F(UnicodeTest, InstallsAndUninstallsInFoldersOfEveryScript) {
  install();
  for (const char* name : {"uninst.exe", "extras.exe", "extras.hlp", "readme.txt"})
    EXPECT_TRUE(present(installDir + "\\" + name)) << name;
  // The shortcuts in the group, each pointing at its file; the Startup shortcut.
  const std::vector<std::string> links = linksIn(group);
  EXPECT_EQ(3u, links.size());
  for (const std::string& name : links) {
    const std::string target = linkTarget(group + "\\" + name);
    EXPECT_EQ(0u, target.find(installDir + "\\")) << name << " points at " << target;
    EXPECT_TRUE(present(target)) << target;
  }
  EXPECT_EQ(installDir + "\\extras.exe", linkTarget(startup + "\\Extras.lnk"));
  // The uninstall entry names the uninstaller by its whole path.
  const std::string command = machineString(entryKey, "UninstallString");
  EXPECT_EQ("\"" + installDir + "\\uninst.exe\"", command);
  EXPECT_EQ("Extras", machineString(entryKey, "DisplayName"));
  EXPECT_TRUE(screenshot("unicode-installed"));

  // The uninstaller, as Add/Remove Programs starts it from that entry.
  Process run;
  ASSERT_TRUE(run.start(installDir + "\\uninst.exe"));
  HWND welcome = waitWindow(run.id(), "Uninstall", dialogClass, appear);
  ASSERT_NE(nullptr, welcome) << "the uninstaller did not find its installation";
  press(welcome, IDOK);
  HWND done = waitWindow(run.id(), "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  for (const char* name : {"extras.exe", "extras.hlp", "readme.txt"})
    EXPECT_FALSE(present(installDir + "\\" + name)) << name;
  EXPECT_FALSE(present(programs + "\\ExtrasCo"));
  EXPECT_FALSE(present(startup + "\\Extras.lnk"));
  EXPECT_EQ("", machineString(entryKey, "UninstallString"));
  press(done, IDOK);
  EXPECT_EQ(0, waitExit(run.info.hProcess, appear));
  // The batch in the Cyrillic temporary folder deletes the uninstaller, its folder
  // and itself.
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = !present(installDir);
    wchar_t pattern[1024];
    utf8ToWide((temp + "\\DelUS*.bat").c_str(), -1, pattern, 1024);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find != INVALID_HANDLE_VALUE) {
      gone = false;
      FindClose(find);
    }
    if (!gone) Sleep(100);
  }
  EXPECT_TRUE(gone) << "the batch did not remove the uninstaller, its folder and itself";
}

TEST_F(UnicodeTest, AFailureRollsBackThere) {
  // A folder where readme.txt goes: setup names it, and Cancel undoes the rest.
  ASSERT_TRUE(makeFolders(installDir + "\\readme.txt"));
  Process run;
  ASSERT_TRUE(run.start(setup));
  HWND welcome = waitWindow(run.id(), "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND box = waitBox(run.id(), "Install", appear);
  ASSERT_NE(nullptr, box);
  EXPECT_TRUE(screenshot("unicode-failure"));
  press(box, IDCANCEL);
  EXPECT_EQ(exitFatal, waitExit(run.info.hProcess, appear));
  for (const char* name : {"uninst.exe", "extras.exe", "extras.hlp"})
    EXPECT_FALSE(present(installDir + "\\" + name)) << name;
  EXPECT_TRUE(present(installDir + "\\readme.txt"));
  EXPECT_FALSE(present(programs + "\\ExtrasCo"));
  EXPECT_EQ("", machineString(entryKey, "UninstallString"));
}

}  // namespace

namespace {

// The Extras installer with a PRODUCT entry of these texts, sealed again, at path.
bool withProductTexts(const std::string& texts, const std::string& path) {
  const std::string entry = env("E2E_WORK") + "\\product.txt";
  FILE* f = fopen(entry.c_str(), "wb");
  if (f == nullptr) return false;
  fwrite(texts.data(), 1, texts.size(), f);
  fclose(f);
  HANDLE in = archiveOpen((env("E2E_DATA") + "\\Extras-Setup.exe").c_str());
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = archiveCreate(path.c_str());
  int ok = out != INVALID_HANDLE_VALUE;
  for (const char* name : {"MAIN", "BLUE", "DIZOZEZER", "LOGO", "MARROWICK", "TOPSHADOW", "ORANGE", "BLUEWHITE",
                           "WHITEBLUE", "File1", "File2", "File3"})
    if (ok && archiveFindEntry(name, findData)) ok = archiveCopyEntry(name, 0);
  ok = ok && archiveAddFile(entry.c_str(), "PRODUCT", 0);
  if (out != INVALID_HANDLE_VALUE) archiveClose(out);
  archiveClose(in);
  return ok && sealProgramFile(path.c_str());
}

std::string wideControlText(HWND dialog, int id) {
  wchar_t wide[4096] = L"";
  GetDlgItemTextW(dialog, id, wide, 4096);
  char text[12288];
  return wideToUtf8(wide, -1, text, sizeof text) >= 0 ? text : "";
}

}  // namespace

// The longest name (100 characters) and version (32) in Cyrillic, shown whole by
// every dialog, and named so in the uninstall entry; a look at the screenshots shows
// them wrapped, not cut.
TEST_F(UnicodeTest, TheLongestTextsShowWhole) {
  std::string name = "Пример";
  for (int i = 0; i < 13; ++i) name += " Пример";
  name += " Яя";  // 6 + 13 * 7 + 3 = 100 characters
  const std::string version = "12.4.0-бета.3+сборка.2026.12.13z";  // 32 characters
  ASSERT_EQ(32u, wideLength(version));
  ASSERT_EQ(100u, wideLength(name));
  const std::string product = "Name=" + name + "\nVersion=" + version +
                              "\nTitle1=Установка Пример Студия\nAppId=Extras\n";
  const std::string path = downloads + "\\Пример-Setup.exe";
  ASSERT_TRUE(withProductTexts(product, path));
  Process run;
  ASSERT_TRUE(run.start(path));
  HWND welcome = waitWindow(run.id(), "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  EXPECT_EQ("Welcome to the " + name + " setup program.\n\nThis setup will install " + name + " V" + version +
                " on your computer.\n\nWhen you are ready to start installing the program, click Finish.",
            wideControlText(welcome, 108));
  EXPECT_TRUE(screenshot("unicode-longest-welcome"));
  press(welcome, IDYES);
  HWND finish = waitWindow(run.id(), "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish);
  EXPECT_EQ(0u, wideControlText(finish, 108).find("Setup is complete and " + name + " V" + version + " is now"));
  EXPECT_EQ("Run " + name, wideControlText(finish, 1001));
  EXPECT_TRUE(screenshot("unicode-longest-finish"));
  finishWithoutRunning(finish);
  EXPECT_EQ(0, waitExit(run.info.hProcess, appear));
  EXPECT_EQ(name, machineString(entryKey, "DisplayName"));

  Process uninstall;
  ASSERT_TRUE(uninstall.start(installDir + "\\uninst.exe"));
  HWND goodbye = waitWindow(uninstall.id(), "Uninstall", dialogClass, appear);
  ASSERT_NE(nullptr, goodbye);
  EXPECT_EQ(0u, wideControlText(goodbye, 108).find("Welcome to the " + name + " uninstall program."));
  EXPECT_TRUE(screenshot("unicode-longest-uninstall"));
  press(goodbye, IDOK);
  HWND done = waitWindow(uninstall.id(), "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  EXPECT_EQ(0u, wideControlText(done, 108).find("The uninstall program has successfully removed the " + name + " " +
                                                version + " software"));
  EXPECT_TRUE(screenshot("unicode-longest-done"));
  press(done, IDOK);
  EXPECT_EQ(0, waitExit(uninstall.info.hProcess, appear));
}
