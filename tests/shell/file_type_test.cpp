#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/file_type.h"

namespace {

const char missing[] = "<missing>";
const char programPath[] = "C:\\Program Files\\Sample Co\\app.exe";
const char expectedCommand[] = "\"C:\\Program Files\\Sample Co\\app.exe\" \"%1\"";

// Every key of the machine's classes (and of the user's) that these tests may
// write; the extensions are chosen so that no real program uses them.
const char* const testKeys[] = {".zqx1", "zqx1file", ".zqx2", "zqx2class", "zqx2file",
                                ".zqx123", "zqx123file", ".zqx1234", "zqx1234file",
                                ".zqx9", "zqx9file", "zqxleaf", ".zqx3", "zqx3file", "zqxvictim",
                                "zqx\\a", "zqx\x01a"};

// The machine's classes, where the association is written: the tests look there.
const char machineClasses[] = "Software\\Classes\\";
const char userClasses[] = "Software\\Classes\\";
std::string machine(const std::string& path) { return machineClasses + path; }

void deleteTree(HKEY parent, const char* path) {
  HKEY key;
  if (RegOpenKeyA(parent, path, &key) != ERROR_SUCCESS) return;
  char child[MAX_PATH];
  while (RegEnumKeyA(key, 0, child, sizeof child) == ERROR_SUCCESS) {
    deleteTree(key, child);
    // A child that cannot be deleted would loop forever.
    char again[MAX_PATH];
    if (RegEnumKeyA(key, 0, again, sizeof again) == ERROR_SUCCESS && strcmp(again, child) == 0) {
      break;
    }
  }
  RegCloseKey(key);
  RegDeleteKeyA(parent, path);
}

void cleanUp() {
  for (const char* key : testKeys) {
    deleteTree(HKEY_LOCAL_MACHINE, machine(key).c_str());
    deleteTree(HKEY_CURRENT_USER, (userClasses + std::string(key)).c_str());
  }
  deleteTree(HKEY_LOCAL_MACHINE, machine(std::string(fileTypeClassLimit + 1, 'c')).c_str());
}

bool keyExists(const std::string& path) {
  HKEY key;
  if (RegOpenKeyA(HKEY_LOCAL_MACHINE, machine(path).c_str(), &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The key's default value, or `missing` when the key does not exist.
std::string defaultValue(const std::string& path) {
  HKEY key;
  if (RegOpenKeyA(HKEY_LOCAL_MACHINE, machine(path).c_str(), &key) != ERROR_SUCCESS) return missing;
  char value[2048] = "";
  LONG size = sizeof value;
  LONG rc = RegQueryValueA(key, nullptr, value, &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? std::string(value) : std::string("<unreadable>");
}

void setKey(const std::string& path, const std::string& value, HKEY root = HKEY_LOCAL_MACHINE) {
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(root, (machineClasses + path).c_str(), &key)) << path;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(key, nullptr, REG_SZ, value.c_str(), value.size()));
  RegCloseKey(key);
}

// An output buffer with room to spare, so writes past its 256 bytes show.
struct Output {
  char bytes[fileTypePathSize + 64];
  Output() { memset(bytes, 'X', sizeof bytes); }
  std::string text() const { return std::string(bytes, strnlen(bytes, fileTypePathSize)); }
  bool tailUntouched() const {
    for (size_t i = fileTypePathSize; i < sizeof bytes; ++i) {
      if (bytes[i] != 'X') return false;
    }
    return true;
  }
};

std::string query(const char* extension) {
  Output out;
  registerFileTypeFor(extension, 0, out.bytes, programPath);
  EXPECT_TRUE(out.tailUntouched());
  return out.text();
}

class FileTypeTest : public ::testing::Test {
 protected:
  void SetUp() override { cleanUp(); }
  void TearDown() override { cleanUp(); }
};

TEST_F(FileTypeTest, CreateForAnUnregisteredExtensionWritesThreeKeys) {
  // ftCreate is tested first, so asking for both creates.
  for (unsigned flags : {ftCreate, ftCreate | ftRemove}) {
    SCOPED_TRACE(flags);
    cleanUp();
    Output out;
    registerFileTypeFor("zqx1", flags, out.bytes, programPath);
    EXPECT_EQ("", out.text());
    EXPECT_TRUE(out.tailUntouched());
    EXPECT_EQ("zqx1file", defaultValue(".zqx1"));
    EXPECT_EQ("%1", defaultValue("zqx1file\\DefaultIcon"));
    EXPECT_EQ(expectedCommand, defaultValue("zqx1file\\shell\\open\\command"));
    EXPECT_EQ(expectedCommand, query("zqx1"));
  }
}

TEST_F(FileTypeTest, CreateForARegisteredExtensionReplacesOnlyTheOpenCommand) {
  setKey(".zqx2", "zqx2class");
  setKey("zqx2class\\DefaultIcon", "icons.dll,3");
  setKey("zqx2class\\shell\\open\\command", "old.exe %1");

  Output out;
  registerFileTypeFor("zqx2", ftCreate, out.bytes, programPath);
  EXPECT_EQ("", out.text());
  EXPECT_EQ("zqx2class", defaultValue(".zqx2"));
  EXPECT_EQ("icons.dll,3", defaultValue("zqx2class\\DefaultIcon"));
  EXPECT_EQ(expectedCommand, defaultValue("zqx2class\\shell\\open\\command"));
  EXPECT_FALSE(keyExists("zqx2file"));

  // A registered class without any verb gets its open command, still no icon.
  cleanUp();
  setKey(".zqx2", "zqx2class");
  registerFileTypeFor("zqx2", ftCreate, out.bytes, programPath);
  EXPECT_EQ(expectedCommand, defaultValue("zqx2class\\shell\\open\\command"));
  EXPECT_FALSE(keyExists("zqx2class\\DefaultIcon"));
}

TEST_F(FileTypeTest, RemoveDeletesTheShellKeysOnlyWhileTheyAreLeaves) {
  struct Case {
    const char* name;
    const char* extraKey;  // under zqx1file, besides what creation wrote
    bool open;             // expected to remain: shell\open
    bool shell;            // expected to remain: shell
  } cases[] = {
      {"only the open verb", nullptr, false, false},
      {"a print verb as well", "shell\\print\\command", false, true},
      {"another key under open", "shell\\open\\ddeexec", true, true},
      {"a key under the command", "shell\\open\\command\\child", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanUp();
    registerFileTypeFor("zqx1", ftCreate, nullptr, programPath);
    if (c.extraKey) setKey(std::string("zqx1file\\") + c.extraKey, "kept");

    Output out;
    registerFileTypeFor("zqx1", ftRemove, out.bytes, programPath);
    EXPECT_EQ("", out.text());
    bool commandKept = c.extraKey && strstr(c.extraKey, "command\\child");
    EXPECT_EQ(commandKept, keyExists("zqx1file\\shell\\open\\command"));
    EXPECT_EQ(c.open, keyExists("zqx1file\\shell\\open"));
    EXPECT_EQ(c.shell, keyExists("zqx1file\\shell"));
    if (c.extraKey) {
      EXPECT_EQ("kept", defaultValue(std::string("zqx1file\\") + c.extraKey));
    }
    // The extension, the class and its icon always stay.
    EXPECT_EQ("zqx1file", defaultValue(".zqx1"));
    EXPECT_TRUE(keyExists("zqx1file"));
    EXPECT_EQ("%1", defaultValue("zqx1file\\DefaultIcon"));
  }
}

TEST_F(FileTypeTest, QueryAndRemoveOfAnUnregisteredExtensionCreateNothing) {
  EXPECT_EQ("", query("zqx9"));
  Output out;
  registerFileTypeFor("zqx9", ftRemove, out.bytes, programPath);
  EXPECT_EQ("", out.text());
  EXPECT_FALSE(keyExists(".zqx9"));
  EXPECT_FALSE(keyExists("zqx9file"));

  // Registered, but the class has no open command.
  setKey(".zqx2", "zqx2class");
  EXPECT_EQ("", query("zqx2"));
  EXPECT_FALSE(keyExists("zqx2class"));
}

TEST_F(FileTypeTest, AnEmptyClassNameIsLeftAlone) {
  // Its keys would sit at the root of HKEY_CLASSES_ROOT ("\\shell\\open\\command").
  bool rootShell = keyExists("shell");
  setKey(".zqx2", "");
  for (unsigned flags : {ftCreate, ftRemove, 0u}) {
    SCOPED_TRACE(flags);
    Output out;
    registerFileTypeFor("zqx2", flags, out.bytes, programPath);
    EXPECT_EQ("", out.text());
    EXPECT_EQ("", defaultValue(".zqx2"));
    EXPECT_EQ(rootShell, keyExists("shell"));
    EXPECT_FALSE(keyExists("zqx2file"));
  }
}

TEST_F(FileTypeTest, QueryNeverWritesPastTheOutputBuffer) {
  struct Case {
    size_t length;
    bool readable;
  } cases[] = {{255, true}, {256, false}, {600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    setKey(".zqx2", "zqx2class");
    std::string command(c.length, 'c');
    setKey("zqx2class\\shell\\open\\command", command);
    EXPECT_EQ(c.readable ? command : std::string(), query("zqx2"));
  }
}

TEST_F(FileTypeTest, ExtensionsLongerThanSixCharactersAreRefused) {
  // Six characters fill the extension key's buffer exactly.
  registerFileTypeFor("zqx123", ftCreate, nullptr, programPath);
  EXPECT_EQ("zqx123file", defaultValue(".zqx123"));
  EXPECT_EQ(expectedCommand, query("zqx123"));

  for (unsigned flags : {ftCreate, ftRemove, 0u}) {
    SCOPED_TRACE(flags);
    Output out;
    registerFileTypeFor("zqx1234", flags, out.bytes, programPath);
    EXPECT_EQ("", out.text());
    EXPECT_TRUE(out.tailUntouched());
    EXPECT_FALSE(keyExists(".zqx1234"));
    EXPECT_FALSE(keyExists("zqx1234file"));
  }
  // Even one that someone else registered is not read.
  setKey(".zqx1234", "zqx2class");
  setKey("zqx2class\\shell\\open\\command", "other.exe");
  EXPECT_EQ("", query("zqx1234"));
  registerFileTypeFor("zqx1234", ftRemove, nullptr, programPath);
  EXPECT_EQ("other.exe", defaultValue("zqx2class\\shell\\open\\command"));
}

TEST_F(FileTypeTest, DeleteLeafClassKey) {
  char path[fileTypePathSize] = "zqxleaf";
  setKey("zqxleaf\\a\\b", "");

  EXPECT_EQ(0, deleteLeafClassKey(path, "\\a\\b", 0));
  EXPECT_TRUE(keyExists("zqxleaf\\a\\b"));
  EXPECT_EQ(0, deleteLeafClassKey(path, "\\a", 1));  // has a sub-key
  EXPECT_TRUE(keyExists("zqxleaf\\a"));
  EXPECT_STREQ("zqxleaf", path);
  EXPECT_EQ(1, deleteLeafClassKey(path, "\\a\\b", 1));
  EXPECT_FALSE(keyExists("zqxleaf\\a\\b"));
  EXPECT_STREQ("zqxleaf", path);
  EXPECT_EQ(0, deleteLeafClassKey(path, "\\a\\b", 1));  // already gone
  EXPECT_EQ(1, deleteLeafClassKey(path, "\\a", 1));
  EXPECT_TRUE(keyExists("zqxleaf"));

  // A suffix that would run past the 256-byte buffer is refused untouched.
  std::string longSuffix = "\\" + std::string(fileTypePathSize - 8, 'x');
  EXPECT_EQ(0, deleteLeafClassKey(path, longSuffix.c_str(), 1));
  EXPECT_STREQ("zqxleaf", path);
}

TEST_F(FileTypeTest, TheOpenCommandNamesTheRunningProgram) {
  registerFileType("zqx1", ftCreate, nullptr);
  Output out;
  registerFileType("zqx1", 0, out.bytes);
  // The module's own file, whatever the command line says it was started as.
  char own[MAX_PATH];
  ASSERT_NE(0u, GetModuleFileNameA(nullptr, own, sizeof own));
  EXPECT_EQ("\"" + std::string(own) + "\" \"%1\"", out.text());
  std::string lower = own;
  CharLowerA(&lower[0]);
  EXPECT_NE(std::string::npos, lower.find("shell_test")) << own;

  // A path cut to its buffer would name another file: none rather than that.
  std::vector<char> path(strlen(own) + 8, 'X');
  EXPECT_EQ(1, ownProgramPath(path.data(), (unsigned)strlen(own) + 1));
  EXPECT_STREQ(own, path.data());
  EXPECT_EQ(0, ownProgramPath(path.data(), (unsigned)strlen(own)));
  EXPECT_STREQ("", path.data());
  EXPECT_EQ('X', path[strlen(own) + 1]);
}

// The elevated setup writes among the machine's classes: a class that the user's
// own classes name for the extension cannot steer it onto another class's command,
// nor make it remove that class's verbs.
TEST_F(FileTypeTest, TheUsersClassesDoNotSteerIt) {
  setKey(".zqx3", "zqxvictim", HKEY_CURRENT_USER);
  setKey("zqxvictim\\shell\\open\\command", "victim.exe \"%1\"");
  registerFileTypeFor("zqx3", ftRemove, nullptr, programPath);
  EXPECT_EQ("victim.exe \"%1\"", defaultValue("zqxvictim\\shell\\open\\command"));
  registerFileTypeFor("zqx3", ftCreate, nullptr, programPath);
  EXPECT_EQ("victim.exe \"%1\"", defaultValue("zqxvictim\\shell\\open\\command"));
  EXPECT_EQ("zqx3file", defaultValue(".zqx3"));
  EXPECT_EQ(expectedCommand, defaultValue("zqx3file\\shell\\open\\command"));
  EXPECT_EQ(expectedCommand, query("zqx3"));
}

// A class name that is no plain key name is not used, whatever is asked: it would
// name keys below another class or off the classes' own names.
TEST_F(FileTypeTest, AClassNameThatIsNoPlainKeyNameIsRefused) {
  const std::string tooLong(fileTypeClassLimit + 1, 'c');
  struct Case {
    const char* name;
    std::string className;
  } cases[] = {
      {"a backslash", "zqx\\a"},
      {"a control character", "zqx\x01a"},
      {"longer than the limit", tooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (unsigned flags : {ftCreate, ftRemove, 0u}) {
      SCOPED_TRACE(flags);
      cleanUp();
      setKey(".zqx2", c.className);
      if (flags != ftCreate) setKey(c.className + "\\shell\\open\\command", "other.exe");
      Output out;
      registerFileTypeFor("zqx2", flags, out.bytes, programPath);
      EXPECT_EQ("", out.text());
      EXPECT_EQ(flags == ftCreate ? missing : "other.exe", defaultValue(c.className + "\\shell\\open\\command"));
      EXPECT_FALSE(keyExists("zqx2file"));
    }
  }
  // At the limit, and a name with the characters a class may have, are taken.
  EXPECT_EQ(1, validFileTypeName(std::string(fileTypeClassLimit, 'c').c_str()));
  EXPECT_EQ(1, validFileTypeName("Word.Document.8 (x)"));
  EXPECT_EQ(0, validFileTypeName(""));
  EXPECT_EQ(0, validFileTypeName("a\x7f"));
  // No program path: nothing is created, not even the extension.
  registerFileTypeFor("zqx9", ftCreate, nullptr, nullptr);
  EXPECT_FALSE(keyExists(".zqx9"));
}

TEST(FirstCommandLineArgument, SplitsTheProgramNameOff) {
  struct Case {
    const char* line;
    unsigned size;
    int ok;
    const char* argument;
  } cases[] = {
      {"\"C:\\Program Files\\a b.exe\" -x \"y\"", 260, 1, "C:\\Program Files\\a b.exe"},
      {"C:\\tools\\setup.exe /s", 260, 1, "C:\\tools\\setup.exe"},
      {"C:\\tools\\setup.exe\t/s", 260, 1, "C:\\tools\\setup.exe"},
      {"setup.exe", 260, 1, "setup.exe"},
      {"\"C:\\open quote.exe", 260, 1, "C:\\open quote.exe"},
      {"\"tab\tinside.exe\" x", 260, 1, "tab\tinside.exe"},
      {"", 260, 0, ""},
      {"\"\" x", 260, 0, ""},
      {" leading.exe", 260, 0, ""},
      {"abcdefgh", 9, 1, "abcdefgh"},
      {"abcdefghi", 9, 0, ""},
      {"\"abcdefghi\"", 9, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<char> out(c.size + 8, 'X');
    EXPECT_EQ(c.ok, firstCommandLineArgument(c.line, out.data(), c.size));
    EXPECT_STREQ(c.argument, out.data());
    for (size_t i = c.size; i < out.size(); ++i) EXPECT_EQ('X', out[i]) << i;
  }
}

}  // namespace
