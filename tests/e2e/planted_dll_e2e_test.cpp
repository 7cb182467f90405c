// A download that drops DLLs beside the setup program must not get them loaded: a
// full install and uninstall run with copies of a marker DLL (planted_dll.c) under
// the names of the DLLs that the program, or the system on its behalf, loads after
// it has started, beside the installer and beside the installed uninstaller. Wine
// is told, in its per-program settings (it reads WINEDLLOVERRIDES only from the
// environment it was started with, not from a child's), to take a DLL found on the
// search path before its own for those names: the order Windows uses for DLLs
// outside its KnownDLLs list, and stricter than Windows for the shell's three,
// which are KnownDLLs there.
//
// What this can show: the loads made after the program has started (the common
// controls, the visual styles that come with windows and dialogs, the shell link
// object and what it pulls in). What it cannot: Wine's own system DLLs import some
// of these names statically while the process starts, before the program runs a
// single instruction. No program can change those, and Windows resolves them from
// the system folder; a name that Wine loads that way is left out of the
// native-first list (see nativeFirst below), so the test does not claim to cover it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/driver.h"
#include "e2e/outcome.h"
#include "e2e/product.h"

using namespace e2e;

namespace {

const DWORD appear = 30000;
const char dialogClass[] = "#32770";

struct Planted {
  const char* name;
  bool nativeFirst;  // Wine told to look on the search path before taking its own
};

// The names that a +loaddll trace of an install and an uninstall shows loaded after
// the program has started, and those the shell loads for a link object on Windows.
// VERSION.DLL is planted but keeps Wine's order: Wine's own system DLLs import it
// while the process starts (with zlib1, win32u, sechost, ucrtbase, rpcrt4,
// combase and imm32), so a planted copy would be loaded whatever the program does;
// on Windows those imports come from the system folder.
const Planted planted[] = {
    {"COMCTL32.DLL", true},  // the progress bar's class, loaded by the installer
    {"UXTHEME.DLL", true},   // visual styles, loaded with the first window
    {"PROPSYS.DLL", true},   // the property system, which the shell may load for links
    {"SHELL32.DLL", true},   // the link object's server, which COM loads
    {"SHLWAPI.DLL", true},   // and the two that it imports
    {"SHCORE.DLL", true},
    {"VERSION.DLL", false},
};

// The programs that get Windows' order: the installer, the installed uninstaller and
// the probe below.
const char* const programs[] = {"Sample-Setup.exe", "uninst.exe", "probe.exe"};

std::string overridesKey(const char* program) {
  return std::string("Software\\Wine\\AppDefaults\\") + program + "\\DllOverrides";
}

std::string data(const std::string& name) { return env("E2E_DATA") + "\\" + name; }

std::vector<std::string> listFiles(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA item;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &item);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(item.cFileName);
  } while (FindNextFileA(find, &item));
  FindClose(find);
  return names;
}

class PlantedDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadProduct(data("Sample-Setup.exe"), &sample));
    removeInstallation(sample);
    downloads = env("E2E_WORK") + "\\Downloads";
    markers = env("E2E_WORK") + "\\markers";
    removeTree(downloads);
    removeTree(markers);
    ASSERT_TRUE(CreateDirectoryA(downloads.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(markers.c_str(), nullptr));

    // Wine's per-program settings: only the programs under test search the
    // path before taking Wine's own copy; the driver is left as it is.
    for (const char* program : programs) {
      HKEY key;
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, overridesKey(program).c_str(), 0,
                                               nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr));
      for (const Planted& p : planted) {
        if (!p.nativeFirst) continue;
        std::string base(p.name, strlen(p.name) - 4);
        RegSetValueExA(key, base.c_str(), 0, REG_SZ, (const BYTE*)"native,builtin", 15);
      }
      RegCloseKey(key);
    }
    SetEnvironmentVariableA("PLANTED_MARKERS", markers.c_str());
    // A program that does load a copy may call into it, find nothing there and
    // crash: then no crash dialog, which would wait for a user who never comes.
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\WineDbg", 0, nullptr,
                                             0, KEY_SET_VALUE, nullptr, &key, nullptr));
    DWORD no = 0;
    RegSetValueExA(key, "ShowCrashDialog", 0, REG_DWORD, (const BYTE*)&no, sizeof no);
    RegCloseKey(key);
  }

  void TearDown() override {
    for (HANDLE process : {setup, uninstaller})
      if (process) {
        if (waitExit(process, 0) < 0) TerminateProcess(process, 99);
        CloseHandle(process);
      }
    for (const char* program : programs)
      RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\Wine\\AppDefaults\\" + std::string(program)).c_str());
    SetEnvironmentVariableA("PLANTED_MARKERS", nullptr);
    removeInstallation(sample);
    removeTree(downloads);
    removeTree(markers);
  }

  void plantIn(const std::string& folder) {
    for (const Planted& p : planted)
      ASSERT_TRUE(CopyFileA(data("planted.dll").c_str(), (folder + "\\" + p.name).c_str(), FALSE))
          << folder << "\\" << p.name;
  }

  // The markers left so far, each with what it says: which copy, loaded by which program.
  std::string loadedCopies() {
    std::string report;
    for (const std::string& name : listFiles(markers)) {
      std::vector<unsigned char> text = readAll(markers + "\\" + name);
      report += name + ": " + std::string(text.begin(), text.end()) + "\n";
    }
    return report;
  }

  Product sample;
  std::string downloads, markers;
  HANDLE setup = nullptr, uninstaller = nullptr;
};

// The premise: in this environment a program that loads one of these names the
// ordinary way does get the planted copy. Without it the test below proves nothing.
TEST_F(PlantedDllTest, ANaiveLoadTakesThePlantedCopy) {
  ASSERT_NO_FATAL_FAILURE(plantIn(downloads));
  std::string probe = downloads + "\\probe.exe";
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  ASSERT_TRUE(n > 0 && n < sizeof self);
  ASSERT_TRUE(CopyFileA(self, probe.c_str(), FALSE));
  SetEnvironmentVariableA("PLANTED_PROBE", "1");
  HANDLE process = start(probe, "--gtest_filter=PlantedDllProbe.*", downloads);
  SetEnvironmentVariableA("PLANTED_PROBE", nullptr);
  ASSERT_NE(nullptr, process);
  EXPECT_EQ(0, waitExit(process, appear));
  CloseHandle(process);
  EXPECT_NE(std::string::npos, loadedCopies().find("COMCTL32.DLL")) << loadedCopies();
}

TEST_F(PlantedDllTest, InstallAndUninstallLoadNoneOfThem) {
  std::string installer = downloads + "\\Sample-Setup.exe";
  ASSERT_TRUE(CopyFileA(data("Sample-Setup.exe").c_str(), installer.c_str(), FALSE));
  ASSERT_NO_FATAL_FAILURE(plantIn(downloads));

  ASSERT_EQ("", installThrough(installer, downloads));
  for (size_t i = 0; i < sample.files.size(); ++i)
    ASSERT_TRUE(exists(installedPath(sample, i))) << sample.files[i];
  ASSERT_TRUE(exists(sample.groupDir + "\\" + sample.name + ".lnk"));
  EXPECT_EQ("", loadedCopies()) << "after the install";

  // The uninstaller runs from the installation folder, where the planted copies
  // wait for it too.
  ASSERT_NO_FATAL_FAILURE(plantIn(sample.installDir));
  uninstaller = start(installedPath(sample, 0), "", sample.installDir);
  ASSERT_NE(nullptr, uninstaller);
  DWORD uninstallerId = GetProcessId(uninstaller);
  HWND welcome = waitWindow(uninstallerId, "Uninstall", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDOK);
  HWND done = waitWindow(uninstallerId, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  press(done, IDOK);
  EXPECT_EQ(0, waitExit(uninstaller, appear));
  // The batch deletes the uninstaller once it has exited; the planted copies keep
  // the folder.
  for (int i = 0; i < 300 && (exists(installedPath(sample, 0)) || !batchesLeft().empty()); ++i)
    Sleep(100);
  EXPECT_FALSE(exists(installedPath(sample, 0)));
  EXPECT_FALSE(exists(sample.groupDir));
  EXPECT_EQ("", loadedCopies()) << "after the uninstall";
}

// Run only as the copy that ANaiveLoadTakesThePlantedCopy starts beside the planted DLLs.
TEST(PlantedDllProbe, LoadsByName) {
  if (env("PLANTED_PROBE").empty()) GTEST_SKIP() << "only as the probe";
  HMODULE library = LoadLibraryA("COMCTL32.DLL");
  EXPECT_NE(nullptr, library);
}

}  // namespace
