#include "e2e/windows64.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "e2e/driver.h"

namespace e2e {

bool windows64() {
  bool wanted = env("E2E_WINEARCH") == "win64";
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  EXPECT_EQ(wanted, wow64 != FALSE) << "E2E_WINEARCH and the system disagree";
  return wanted;
}

std::string expectedProgramFiles() {
  return windows64() ? "C:\\Program Files (x86)" : "C:\\Program Files";
}

void expectUninstallEntry(const Product& product, bool present) {
  const std::string uninstall = "Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product.name;
  const std::string native = "SOFTWARE\\" + uninstall;
  const std::string redirected = "SOFTWARE\\WOW6432Node\\" + uninstall;
  if (windows64()) {
    EXPECT_EQ(present, regKeyExists(HKEY_LOCAL_MACHINE, redirected, KEY_WOW64_64KEY))
        << "HKLM\\" << redirected << " in the 64-bit view";
    EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE, native, KEY_WOW64_64KEY))
        << "an entry in the native 64-bit key HKLM\\" << native;
  } else {
    EXPECT_EQ(present, regKeyExists(HKEY_LOCAL_MACHINE, native)) << "HKLM\\" << native;
  }
  // The system's list of installed programs, one line per program: its key name,
  // "|||", its display name. On 64-bit Windows the 64-bit list (the one the
  // Control Panel shows) must name the 32-bit program too.
  std::vector<std::string> lists = {"uninstaller.exe --list"};
  if (windows64()) lists.push_back("C:\\Windows\\Sysnative\\uninstaller.exe --list");
  for (const std::string& command : lists) {
    std::string list = consoleOutput(command, env("E2E_WORK"));
    for (size_t at; (at = list.find('\r')) != std::string::npos;) list.erase(at, 1);
    EXPECT_EQ(present, list.find("|||" + product.name + "\n") != std::string::npos)
        << command << " says:\n" << list;
  }
}

}  // namespace e2e
