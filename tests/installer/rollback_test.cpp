// The installation's journal: what a roll-back undoes and a commit keeps, on real
// files, folders and registry keys; and the words of the question a failure asks.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "installer/install_failure.h"
#include "installer/install_journal.h"
#include "test_util.h"

namespace {

// Reads the whole file as bytes and turns them into a string, so a comparison covers every byte
// written.
std::string text(const std::string& path) {
  testutil::Bytes b = testutil::readFile(path);
  return std::string(b.begin(), b.end());
}

void write(const std::string& path, const std::string& content) {
  testutil::writeFile(path, testutil::Bytes(content.begin(), content.end()));
}

// True for a file or a folder: the call returns INVALID_FILE_ATTRIBUTES only when nothing of that
// name is there.
bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The names in a folder.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA item;
  // The "\*" pattern lists every entry; a folder that is missing or unreadable gives an empty list
  // instead of a failure.
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &item);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = item.cFileName;
    // Dropping "." and ".." makes the size the count of real entries, which the tests compare
    // against exact numbers.
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(find, &item));
  FindClose(find);
  return names;
}

class JournalTest : public ::testing::Test {
 protected:
  // The journal is reset first so entries left by an earlier test are neither counted nor undone
  // here.
  void SetUp() override {
    journalReset();
    // Each test gets its own folder, named after the test, under the temporary path.
    dir = testutil::tempPath("journal-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    CreateDirectoryA(dir.c_str(), nullptr);
    // Clears only the top level of the folder. Each entry is made writable first, because a
    // read-only file cannot be deleted. Both calls are made because only the one that fits the
    // entry's kind succeeds, and a folder goes only if it is empty.
    for (const std::string& name : namesIn(dir)) {
      SetFileAttributesA((dir + "\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA((dir + "\\" + name).c_str());
      RemoveDirectoryA((dir + "\\" + name).c_str());
    }
  }
  // Resets again so no entry of this test reaches the next one.
  void TearDown() override { journalReset(); }

  // A run over dir: an earlier file replaced, a new one written, a folder made.
  void install() {
    DWORD error = 0;
    // Three entries in this order: the folder, app.exe, then new.txt. new.txt is the newest, and
    // UndoLast and the roll-back order depend on that.
    ASSERT_TRUE(journalMakeFolder((dir + "\\Samples").c_str(), &error));
    // Each file is prepared before it is written, so the journal can set aside what was there
    // before the new content replaces it.
    ASSERT_TRUE(journalPrepareFile((dir + "\\app.exe").c_str(), &error));
    write(dir + "\\app.exe", "the new program");
    ASSERT_TRUE(journalPrepareFile((dir + "\\Samples\\new.txt").c_str(), &error));
    write(dir + "\\Samples\\new.txt", "new");
  }
  std::string dir;
};

TEST_F(JournalTest, ARollBackRestoresWhatWasThere) {
  write(dir + "\\app.exe", "the earlier program");
  SetFileAttributesA((dir + "\\app.exe").c_str(), FILE_ATTRIBUTE_READONLY);
  write(dir + "\\user.txt", "the user's");
  install();
  // One entry each for the folder and the two files. user.txt was never touched through the
  // journal, so it has no entry.
  ASSERT_EQ(3, journalCount());
  std::vector<std::string> shown;
  // The callback is a lambda with no capture, so it reaches the local vector through this static
  // pointer.
  static std::vector<std::string>* seen = nullptr;
  seen = &shown;
  journalRollBack([](const char* path) { seen->push_back(path); });
  EXPECT_EQ("the earlier program", text(dir + "\\app.exe"));
  // The read-only attribute must come back together with the earlier content.
  EXPECT_NE(0u, GetFileAttributesA((dir + "\\app.exe").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(exists(dir + "\\Samples"));
  EXPECT_EQ("the user's", text(dir + "\\user.txt"));
  // Nothing kept aside is left: the folder holds what it held before.
  std::vector<std::string> names = namesIn(dir);
  // Two means app.exe and user.txt. Any copy set aside inside dir would raise the count.
  EXPECT_EQ(2u, names.size());
  // Newest first, as they were done.
  ASSERT_EQ(3u, shown.size());
  // The order is the reverse of install(): new.txt first, the Samples folder last. The middle
  // entry, app.exe, is not checked.
  EXPECT_EQ(dir + "\\Samples\\new.txt", shown[0]);
  EXPECT_EQ(dir + "\\Samples", shown[2]);
  EXPECT_EQ(0, journalCount());
}

TEST_F(JournalTest, ACommitKeepsTheNewAndDropsTheOld) {
  write(dir + "\\app.exe", "the earlier program");
  install();
  journalCommit();
  EXPECT_EQ("the new program", text(dir + "\\app.exe"));
  EXPECT_EQ("new", text(dir + "\\Samples\\new.txt"));
  std::vector<std::string> names = namesIn(dir);
  // Two means app.exe and the kept Samples folder. The copy of the earlier app.exe must be gone.
  EXPECT_EQ(2u, names.size()) << "a kept copy was left";
  EXPECT_EQ(0, journalCount());
}

TEST_F(JournalTest, UndoLastTakesBackOnlyTheNewest) {
  write(dir + "\\app.exe", "the earlier program");
  install();
  // The first undo removes only new.txt, the newest entry. The second restores app.exe and leaves
  // the folder, whose entry is older still.
  ASSERT_TRUE(journalUndoLast());
  EXPECT_FALSE(exists(dir + "\\Samples\\new.txt"));
  EXPECT_EQ("the new program", text(dir + "\\app.exe"));
  ASSERT_TRUE(journalUndoLast());
  EXPECT_EQ("the earlier program", text(dir + "\\app.exe"));
  EXPECT_TRUE(exists(dir + "\\Samples"));
}

TEST_F(JournalTest, WhatIsInTheWayIsNamed) {
  DWORD error = 0;
  write(dir + "\\Folder", "a file where a folder should be");
  // A file at a folder's path fails with ERROR_FILE_EXISTS. A folder at a file's path fails with
  // ERROR_DIRECTORY. Neither failure leaves an entry.
  EXPECT_FALSE(journalMakeFolder((dir + "\\Folder").c_str(), &error));
  EXPECT_EQ((DWORD)ERROR_FILE_EXISTS, error);
  CreateDirectoryA((dir + "\\File").c_str(), nullptr);
  EXPECT_FALSE(journalPrepareFile((dir + "\\File").c_str(), &error));
  EXPECT_EQ((DWORD)ERROR_DIRECTORY, error);
  EXPECT_EQ(0, journalCount());
  // A folder that is there already is not the run's own: a roll-back leaves it.
  EXPECT_TRUE(journalMakeFolder((dir + "\\File").c_str(), &error));
  EXPECT_EQ(0, journalCount());
}

TEST_F(JournalTest, TheUninstallEntryIsPutBack) {
  const char key[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\SetupTestJournal";
  // Deleted first so the first case starts with no key at all.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
  auto value = [&](const char* name) {
    char data[300] = "<none>";
    // One byte is held back for the terminator written at data[size]. The values set below are
    // stored without a terminating zero.
    DWORD size = sizeof data - 1;
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return std::string("<no key>");
    if (RegQueryValueExA(k, name, nullptr, nullptr, (BYTE*)data, &size) == ERROR_SUCCESS) data[size] = 0;
    RegCloseKey(k);
    return std::string(data);
  };
  auto set = [&](const char* name, const char* data) {
    HKEY k;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegSetValueExA(k, name, 0, REG_SZ, (const BYTE*)data, (DWORD)strlen(data));
    RegCloseKey(k);
  };
  // No entry before: none after.
  ASSERT_TRUE(journalNoteRegistry(key));
  set("DisplayName", "New");
  // A null callback is accepted; nothing is reported.
  journalRollBack(nullptr);
  EXPECT_EQ("<no key>", value("DisplayName"));
  // An earlier entry with one of the two values: exactly that after.
  set("UninstallString", "\"C:\\old\\uninst.exe\"");
  ASSERT_TRUE(journalNoteRegistry(key));
  set("DisplayName", "New");
  set("UninstallString", "\"C:\\new\\uninst.exe\"");
  journalRollBack(nullptr);
  EXPECT_EQ("<none>", value("DisplayName"));
  EXPECT_EQ("\"C:\\old\\uninst.exe\"", value("UninstallString"));
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
}

// More entries than any fixed table would hold (the journal once held 40): every one
// is undone, newest first, and a commit keeps every new file and drops every old copy.
TEST_F(JournalTest, AnyNumberOfEntriesRollBackAndCommit) {
  // 60 + 400 = 460 entries. Files 0, 4, …, 396 (100 files) already exist with "old N".
  const int folders = 60, files = 400;
  for (int f = 0; f < files; f += 4) write(dir + "\\f" + std::to_string(f) + ".txt", "old " + std::to_string(f));
  // Both passes use the same folder. Pass 0 rolls back to the 100 old files, and pass 1 starts
  // from exactly that state.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "roll back" : "commit");
    DWORD error = 0;
    for (int d = 0; d < folders; ++d) ASSERT_TRUE(journalMakeFolder((dir + "\\d" + std::to_string(d)).c_str(), &error));
    for (int f = 0; f < files; ++f) {
      const std::string path = dir + "\\f" + std::to_string(f) + ".txt";
      ASSERT_TRUE(journalPrepareFile(path.c_str(), &error)) << f;
      write(path, "new " + std::to_string(f));
    }
    ASSERT_EQ(folders + files, journalCount());
    if (pass == 0) {
      int shown = 0;
      static int* seen = nullptr;
      seen = &shown;
      journalRollBack([](const char*) { ++*seen; });
      EXPECT_EQ(folders + files, shown);
      for (int f = 0; f < files; ++f) {
        const std::string path = dir + "\\f" + std::to_string(f) + ".txt";
        if (f % 4 == 0)
          EXPECT_EQ("old " + std::to_string(f), text(path)) << f;
        else
          EXPECT_FALSE(exists(path)) << f;
      }
      // 400 / 4 = 100 names: the restored old files. The 60 folders and the 300 new files are
      // gone.
      EXPECT_EQ((size_t)files / 4, namesIn(dir).size());
    } else {
      journalCommit();
      // f0 existed before, so this checks that the new content replaced the old one.
      EXPECT_EQ("new 0", text(dir + "\\f0.txt"));
      // 60 folders plus 400 files. One leftover copy of any of the 100 old files would make it 461
      // or more.
      EXPECT_EQ((size_t)(folders + files), namesIn(dir).size()) << "an old copy was left";
    }
    EXPECT_EQ(0, journalCount());
  }
}

// A file the new installation no longer has: aside while the run goes on, back on a
// roll-back, gone with the commit; a missing one is no failure.
TEST_F(JournalTest, ARemovedFileComesBackOnRollBackAndGoesOnCommit) {
  DWORD error = 0;
  for (int pass = 0; pass < 2; ++pass) {
    // In pass 1 this rewrites the file that pass 0 restored.
    write(dir + "\\obsolete.txt", "from the earlier version");
    ASSERT_TRUE(journalRemoveFile((dir + "\\obsolete.txt").c_str(), &error));
    // A file that is not there succeeds without adding an entry, so the count below is 1.
    ASSERT_TRUE(journalRemoveFile((dir + "\\never-there.txt").c_str(), &error));
    EXPECT_FALSE(exists(dir + "\\obsolete.txt"));
    EXPECT_EQ(1, journalCount());
    if (pass == 0) {
      journalRollBack(nullptr);
      EXPECT_EQ("from the earlier version", text(dir + "\\obsolete.txt"));
    } else {
      journalCommit();
      EXPECT_FALSE(exists(dir + "\\obsolete.txt"));
      // After the commit nothing is left: neither the file nor the copy set aside for it.
      EXPECT_TRUE(namesIn(dir).empty());
    }
  }
}

TEST(FailureTextTest, TheQuestionNamesTheItemAndTheReason) {
  const struct {
    FailedItem item;
    DWORD error;
    const char* expected;
  } cases[] = {
      {failedFolder, ERROR_FILE_EXISTS,
       "Setup could not make the folder\n\nC:\\X\n\nA file of this name is in the way of the folder.\n\n"
       "Click Retry to try again, or Cancel to undo the installation."},
      {failedFile, ERROR_SHARING_VIOLATION,
       "Setup could not write the file\n\nC:\\X\n\nThe file is in use by another program. Close that "
       "program, then click Retry.\n\nClick Retry to try again, or Cancel to undo the installation."},
      {failedFile, ERROR_DISK_FULL,
       "Setup could not write the file\n\nC:\\X\n\nThere is not enough space on the disk. Make room, then "
       "click Retry.\n\nClick Retry to try again, or Cancel to undo the installation."},
      {failedShortcut, ERROR_FILENAME_EXCED_RANGE,
       "Setup could not make the shortcut\n\nC:\\X\n\nThe path is too long.\n\nClick OK to undo the "
       "installation."},
      {failedFile, ERROR_DIRECTORY,
       "Setup could not write the file\n\nC:\\X\n\nA folder of this name is in the way of the file.\n\n"
       "Click Retry to try again, or Cancel to undo the installation."},
      {failedFile, ERROR_CRC,
       "Setup could not write the file\n\nC:\\X\n\nThe setup program's data for this file is damaged. Please "
       "get a new copy.\n\nClick Retry to try again, or Cancel to undo the installation."},
  };
  for (const auto& c : cases) {
    char buffer[1024];
    // Every case uses the same path, "C:\X", so each expected text differs only in its item
    // heading and its reason.
    failureText(c.item, "C:\\X", c.error, buffer, sizeof buffer);
    EXPECT_STREQ(c.expected, buffer);
  }
  // ERROR_FILENAME_EXCED_RANGE is not retryable, which matches the shortcut case offering only OK.
  // Access denied is retryable.
  EXPECT_FALSE(failureRetryable(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_TRUE(failureRetryable(ERROR_ACCESS_DENIED));
  // Any other reason in the system's words, with its number.
  char buffer[1024];
  // ERROR_INVALID_DATA has no wording of its own, so the system's message appears with its number,
  // 13. The text must still begin with the heading for failedRegistry.
  failureText(failedRegistry, "HKEY_LOCAL_MACHINE\\x", ERROR_INVALID_DATA, buffer, sizeof buffer);
  EXPECT_NE(nullptr, strstr(buffer, "(error 13)")) << buffer;
  EXPECT_EQ(buffer, strstr(buffer, "Setup could not write the uninstall entry\n\nHKEY_LOCAL_MACHINE\\x\n\n"));
  // Never past the buffer.
  char small[40];
  // Filling the buffer with 'x' means a missing terminator would show up as a longer strlen.
  memset(small, 'x', sizeof small);
  failureText(failedFile, std::string(600, 'p').c_str(), ERROR_DISK_FULL, small, sizeof small);
  // With a 600-character path the text is cut to 39 characters, and the terminator fills the 40th
  // and last byte.
  EXPECT_EQ(39u, strlen(small));
}

}  // namespace
