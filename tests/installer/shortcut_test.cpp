// Shortcuts in the real Start Menu folders of the prefix, read back through the
// shell's link object.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "installer/win_fixture.h"
#include "startup/product_start.h"
#include "shell/shortcut.h"

namespace {

using testutil::putText;

// The all-users folder the links go in ("Programs" or "Startup").
std::string folder(const char* name) {
  char path[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, strcmp(name, "Startup") == 0 ? CSIDL_COMMON_STARTUP : CSIDL_COMMON_PROGRAMS,
                   nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// The user's own folder, where earlier versions put them.
std::string userFolder(const char* name) {
  HKEY key;
  char path[MAX_PATH] = "";
  DWORD size = sizeof path;
  RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                0, KEY_QUERY_VALUE, &key);
  RegQueryValueExA(key, name, nullptr, nullptr, (BYTE*)path, &size);
  RegCloseKey(key);
  return path;
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct Link {
  std::string path, description, arguments, iconPath;
  int icon = -1;
};

Link readLink(const std::string& file) {
  Link link;
  CoInitialize(nullptr);
  IShellLinkA* shell = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 (void**)&shell))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, (void**)&persist))) {
      WCHAR wide[MAX_PATH];
      MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
      if (SUCCEEDED(persist->Load(wide, 0))) {
        char text[MAX_PATH] = "";
        shell->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
        link.path = text;
        text[0] = 0;
        shell->GetDescription(text, sizeof text);
        link.description = text;
        text[0] = 0;
        shell->GetArguments(text, sizeof text);
        link.arguments = text;
        text[0] = 0;
        shell->GetIconLocation(text, sizeof text, &link.icon);
        link.iconPath = text;
      }
      persist->Release();
    }
    shell->Release();
  }
  CoUninitialize();
  return link;
}

class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&record, 0, sizeof record);
    putText(record.installFolder, sizeof record.installFolder, "SetupTestGroup");
    putText(record.menuSubfolder, sizeof record.menuSubfolder, "Tools");
    config = &record;
    productTextsLoad(0);
    group = folder("Programs") + "\\SetupTestGroup";
    userGroup = userFolder("Programs") + "\\SetupTestGroup";
    ASSERT_NE(group, userGroup);
    cleanUp();
  }
  void TearDown() override { cleanUp(); }
  void cleanUp() {
    for (const char* name : {"Sample.lnk", "Sample Help.lnk", "Uninstall Sample.lnk"}) {
      DeleteFileA((group + "\\Tools\\" + name).c_str());
      DeleteFileA((group + "\\" + name).c_str());
    }
    RemoveDirectoryA((group + "\\Tools").c_str());
    RemoveDirectoryA(group.c_str());
    DeleteFileA((folder("Startup") + "\\Sample.lnk").c_str());
    // The user's group holds nothing of anyone's: whatever a test put there goes.
    for (const std::string& dir : {userGroup + "\\Tools", userGroup}) {
      WIN32_FIND_DATAA item;
      HANDLE find = FindFirstFileA((dir + "\\*.lnk").c_str(), &item);
      if (find == INVALID_HANDLE_VALUE) continue;
      do DeleteFileA((dir + "\\" + item.cFileName).c_str());
      while (FindNextFileA(find, &item));
      FindClose(find);
    }
    RemoveDirectoryA((userGroup + "\\Tools").c_str());
    RemoveDirectoryA(userGroup.c_str());
    DeleteFileA((userFolder("Startup") + "\\Sample.lnk").c_str());
    attributesOf = attributesOfFile;
  }
  ConfigRecord record;
  std::string group, userGroup;
};

TEST_F(ShortcutTest, ProgramsGroupWithSubfolder) {
  const char target[] = "C:\\Program Files\\SampleCo\\app.exe";
  EXPECT_EQ(1, createShortcut(target, "Sample", "%s", nullptr, 0));
  EXPECT_EQ(1, createShortcut("C:\\Program Files\\SampleCo\\app.hlp", "Sample", "%s Help", "", 0));
  useTargetIcon = 1;
  EXPECT_EQ(1, createShortcut("C:\\Program Files\\SampleCo\\uninst.exe", "Sample", "Uninstall %s",
                              nullptr, 0));
  EXPECT_EQ(0, useTargetIcon);

  Link app = readLink(group + "\\Tools\\Sample.lnk");
  EXPECT_EQ(target, app.path);
  EXPECT_EQ("Sample", app.description);
  EXPECT_EQ("", app.arguments);
  EXPECT_EQ("", app.iconPath);  // others show their target's own icon
  EXPECT_EQ("Sample Help", readLink(group + "\\Tools\\Sample Help.lnk").description);
  Link uninstaller = readLink(group + "\\Tools\\Uninstall Sample.lnk");
  EXPECT_EQ("C:\\Program Files\\SampleCo\\uninst.exe", uninstaller.iconPath);
  EXPECT_EQ(1, uninstaller.icon);

  // Removing one of several leaves the folders; the last one takes them along.
  EXPECT_EQ(1, removeShortcut("Sample", "%s", 0));
  EXPECT_FALSE(exists(group + "\\Tools\\Sample.lnk"));
  EXPECT_TRUE(exists(group + "\\Tools"));
  removeShortcut("Sample", "%s Help", 0);
  removeShortcut("Sample", "Uninstall %s", 0);
  EXPECT_FALSE(exists(group + "\\Tools"));
  EXPECT_FALSE(exists(group));
}

TEST_F(ShortcutTest, NoSubfolderAndStartup) {
  record.menuSubfolder[0] = '\0';
  productTextsLoad(0);
  EXPECT_EQ(1, createShortcut("C:\\SampleCo\\app.exe", "Sample", "%s", "-minimized", 0));
  EXPECT_TRUE(exists(group + "\\Sample.lnk"));
  EXPECT_EQ("-minimized", readLink(group + "\\Sample.lnk").arguments);

  std::string startup = folder("Startup");
  ASSERT_FALSE(startup.empty());
  EXPECT_EQ(1, createShortcut("C:\\SampleCo\\app.exe", "Sample", "%s", "", 1));
  EXPECT_TRUE(exists(startup + "\\Sample.lnk"));
  EXPECT_EQ(1, removeShortcut("Sample", "%s", 1));
  EXPECT_FALSE(exists(startup + "\\Sample.lnk"));
  EXPECT_TRUE(exists(startup));  // the Startup folder itself is never removed
}

// The link name has a field of 32 bytes: a longer one is cut there, and the link is
// made under the cut name (the name alone names no other file).
TEST_F(ShortcutTest, ALongLinkNameIsCutToItsField) {
  putText(record.installFolder, sizeof record.installFolder, std::string(63, 'g').c_str());
  putText(record.menuSubfolder, sizeof record.menuSubfolder, std::string(63, 's').c_str());
  productTextsLoad(0);  // the record's texts as the program takes them at start
  char path[384];
  unsigned groupEnd, subEnd;
  ASSERT_EQ(1, shortcutPath("Sample", "%s with a very long name indeed", 0, path, sizeof path,
                            &groupEnd, &subEnd));
  const std::string want = folder("Programs") + "\\" + std::string(63, 'g') + "\\" +
                           std::string(63, 's') + "\\Sample with a very long name in.lnk";
  EXPECT_EQ(want, path);
}

// A link path longer than the shell takes is not made under a cut path, which would
// name another file: no link is saved and no folder is made for it. (A Programs
// folder deep enough that the group and the link name no longer fit.)
TEST_F(ShortcutTest, APathTooLongMakesNoLinkAndNoFolder) {
  const std::string deep = "C:\\setuptest-" + std::string(202, 'p');
  // The all-users Programs folder, as the system's own setting names it.
  const char* const value = "Common Programs";
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                         "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                         0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key));
  char earlier[MAX_PATH] = "";
  DWORD earlierType = 0, earlierSize = sizeof earlier - 1;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, value, nullptr, &earlierType, (BYTE*)earlier, &earlierSize));
  ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  RegSetValueExA(key, value, 0, REG_SZ, (const BYTE*)deep.c_str(), (DWORD)deep.size() + 1);
  ASSERT_EQ(deep, folder("Programs")) << "the system does not take its folder from the setting";

  // The group and its sub-folder could be made; the link's path is 264 bytes long.
  EXPECT_EQ(0, createShortcut("C:\\SampleCo\\app.exe", "Sample", "%s with a long name", nullptr, 0));
  const std::string deepGroup = deep + "\\SetupTestGroup";
  EXPECT_FALSE(exists(deepGroup));
  // A buffer too small for the path: refused the same way.
  RegSetValueExA(key, value, 0, earlierType, (const BYTE*)earlier, earlierSize);
  RegCloseKey(key);
  char small[60];
  unsigned groupEnd, subEnd;
  EXPECT_EQ(0, shortcutPath("Sample", "%s", 0, small, sizeof small, &groupEnd, &subEnd));

  // Whatever a faulty run left there.
  WIN32_FIND_DATAA item;
  HANDLE find = FindFirstFileA((deepGroup + "\\Tools\\*").c_str(), &item);
  if (find != INVALID_HANDLE_VALUE) {
    do DeleteFileA((deepGroup + "\\Tools\\" + item.cFileName).c_str());
    while (FindNextFileA(find, &item));
    FindClose(find);
  }
  RemoveDirectoryA((deepGroup + "\\Tools").c_str());
  RemoveDirectoryA(deepGroup.c_str());
  RemoveDirectoryA(deep.c_str());
}

// A link the shell cannot save (its name holds a character no file name may) leaves
// no empty group folders behind, and says it failed.
TEST_F(ShortcutTest, AFailedLinkLeavesNoFolders) {
  ASSERT_FALSE(exists(group));
  EXPECT_EQ(0, createShortcut("C:\\SampleCo\\app.exe", "Sam|ple", "%s", nullptr, 0));
  EXPECT_FALSE(exists(group + "\\Tools"));
  EXPECT_FALSE(exists(group));
  // A group that was there stays.
  CreateDirectoryA(group.c_str(), nullptr);
  EXPECT_EQ(0, createShortcut("C:\\SampleCo\\app.exe", "Sam|ple", "%s", nullptr, 0));
  EXPECT_TRUE(exists(group));
  EXPECT_FALSE(exists(group + "\\Tools"));
}

}  // namespace

namespace {

// Links go where every user of the machine sees them and only administrators may
// change them; none goes into the running user's own folders.
TEST_F(ShortcutTest, LinksGoIntoTheAllUsersFolders) {
  record.menuSubfolder[0] = '\0';
  productTextsLoad(0);
  ASSERT_EQ(1, createShortcut("C:\\SampleCo\\app.exe", "Sample", "%s", nullptr, 0));
  ASSERT_EQ(1, createShortcut("C:\\SampleCo\\app.exe", "Sample", "%s", nullptr, 1));
  EXPECT_TRUE(exists(group + "\\Sample.lnk"));
  EXPECT_TRUE(exists(folder("Startup") + "\\Sample.lnk"));
  EXPECT_FALSE(exists(userGroup));
  EXPECT_FALSE(exists(userFolder("Startup") + "\\Sample.lnk"));
  char path[MAX_PATH];
  unsigned groupEnd, subEnd, folderEnd;
  ASSERT_EQ(1, shortcutPath("Sample", "%s", 0, path, sizeof path, &groupEnd, &subEnd, linksOfUser, &folderEnd));
  EXPECT_EQ(userGroup + "\\Sample.lnk", path);
  EXPECT_EQ(userFolder("Programs").size(), folderEnd);
}

void plantFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f) << path;
  fputs("link", f);
  fclose(f);
}

// The path of the one part that the stand-in calls a reparse point.
std::string reparsePoint;
unsigned long reportReparsePoint(const char* path) {
  unsigned long a = GetFileAttributesA(path);
  if (a != INVALID_FILE_ATTRIBUTES && lstrcmpiA(path, reparsePoint.c_str()) == 0) a |= FILE_ATTRIBUTE_REPARSE_POINT;
  return a;
}

// Links that earlier versions made in the user's own folders go too, and so do
// their group folders once empty; but where that user has put a junction or a
// symbolic link on the way (the group, its sub-folder, the link itself), nothing
// there is touched: the elevated removal would follow it to files that are not the
// product's. Wine makes no reparse points, so a stand-in reports one.
TEST_F(ShortcutTest, EarlierLinksInTheUsersFoldersGoButNoReparsePointIsFollowed) {
  const std::string startup = userFolder("Startup") + "\\Sample.lnk";
  struct Case {
    const char* name;
    std::string reparse;  // empty: none
  } cases[] = {
      {"no reparse point", ""},
      {"the group", userGroup},
      {"the sub-folder", userGroup + "\\Tools"},
      {"the link", userGroup + "\\Tools\\Sample.lnk"},
      {"the Startup link", startup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CreateDirectoryA(userGroup.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateDirectoryA((userGroup + "\\Tools").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    plantFile(userGroup + "\\Tools\\Sample.lnk");
    plantFile(startup);
    // The product's link in the all-users group goes whatever lies in the user's.
    ASSERT_EQ(1, createShortcut("C:\\SampleCo\\app.exe", "Sample", "%s", nullptr, 0));
    reparsePoint = c.reparse;
    attributesOf = reportReparsePoint;
    removeShortcut("Sample", "%s", 0);
    removeShortcut("Sample", "%s", 1);
    attributesOf = attributesOfFile;
    EXPECT_FALSE(exists(group));
    const bool inStartup = c.reparse == startup;
    EXPECT_EQ(!c.reparse.empty() && !inStartup, exists(userGroup + "\\Tools\\Sample.lnk"));
    EXPECT_EQ(!c.reparse.empty() && !inStartup, exists(userGroup));
    EXPECT_EQ(inStartup, exists(startup));
    cleanUp();
  }
}

}  // namespace
