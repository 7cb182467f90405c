// What a deployment tool relies on besides the dialogs: the uninstall entry's
// values and their roll-back, the log, the single-run mutex, the disk check's
// folder and the exit code of each way a run ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "desktop/desktop_window.h"
#include "desktop/installation.h"
#include "desktop/run_log.h"
#include "desktop/run_options.h"
#include "desktop/single_run.h"
#include "installer/disk_space.h"
#include "installer/install_checks.h"
#include "installer/install_journal.h"
#include "installer/installer_state.h"
#include "installer/uninstall_entry.h"
#include "installer/win_fixture.h"
#include "startup/exit_codes.h"
#include "startup/product_start.h"
#include "startup/product_text.h"

namespace {

using testutil::putText;

const char entryKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\DeployTestItem";

struct Value {
  bool present = false;
  DWORD type = 0;
  std::string text;  // REG_SZ without its terminator
  DWORD number = 0;  // REG_DWORD
};

Value readValue(const char* name, const char* key = entryKey) {
  Value v;
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return v;
  BYTE data[2048];
  DWORD size = sizeof data;
  if (RegQueryValueExA(k, name, nullptr, &v.type, data, &size) == ERROR_SUCCESS) {
    v.present = true;
    if (v.type == REG_DWORD && size == 4) memcpy(&v.number, data, 4);
    if (v.type == REG_SZ) v.text.assign((const char*)data, size > 0 && data[size - 1] == 0 ? size - 1 : size);
  }
  RegCloseKey(k);
  return v;
}

std::string readFile(const std::string& path) {
  std::string bytes;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD n;
  while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  CloseHandle(f);
  return bytes;
}

std::string tempPath(const char* name) {
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  return std::string(folder) + name;
}

class DeployTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&record, 0, sizeof record);
    const char names[] = "uninst.exe\0app.exe\0readme.txt";
    memcpy(record.fileNames, names, sizeof names);
    record.fileCount = 3;
    putText(record.productName, sizeof record.productName, "DeployTestItem");
    putText(record.productVersion, sizeof record.productVersion, "2.5");
    config = &record;
    productTextsLoad(0);  // the record's texts as the program takes them at start
    sharedStateReset();
    installerReset();
    runOptionsReset();
    logReset();
    strcpy(installDir, "C:\\Program Files\\Deploy Co");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, entryKey);
  }
  void TearDown() override {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, entryKey);
    logReset();
    runOptionsReset();
  }
  ConfigRecord record;
};

// Every value with its type: what winget, Intune and "Apps & features" read.
TEST_F(DeployTest, UninstallEntryHoldsEveryValue) {
  ASSERT_EQ(1, writeUninstallEntry());
  SYSTEMTIME today;
  GetLocalTime(&today);
  char date[16];
  wsprintfA(date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  struct Case {
    const char* name;
    DWORD type;
    const char* text;
    DWORD number;
  } cases[] = {
      {"DisplayName", REG_SZ, "DeployTestItem", 0},
      {"DisplayVersion", REG_SZ, "2.5", 0},
      {"DisplayIcon", REG_SZ, "\"C:\\Program Files\\Deploy Co\\app.exe\",0", 0},
      {"InstallLocation", REG_SZ, "C:\\Program Files\\Deploy Co", 0},
      {"InstallDate", REG_SZ, date, 0},
      {"UninstallString", REG_SZ, "\"C:\\Program Files\\Deploy Co\\uninst.exe\"", 0},
      {"QuietUninstallString", REG_SZ, "\"C:\\Program Files\\Deploy Co\\uninst.exe\" /S", 0},
      {"EstimatedSize", REG_DWORD, nullptr, 0},  // no archive open here: nothing to count
      {"NoModify", REG_DWORD, nullptr, 1},
      {"NoRepair", REG_DWORD, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Value v = readValue(c.name);
    ASSERT_TRUE(v.present);
    EXPECT_EQ(c.type, v.type);
    if (c.text != nullptr) {
      EXPECT_EQ(c.text, v.text);
    } else {
      EXPECT_EQ(c.number, v.number);
    }
  }
  // Not given by this product: absent, never empty.
  for (const char* name : {"Publisher", "URLInfoAbout", "HelpLink"}) EXPECT_FALSE(readValue(name).present) << name;
}

// The manifest's Publisher, URL, HelpURL and AppId (the PRODUCT entry's texts): the
// entry under the key the AppId names, with the values they give.
TEST_F(DeployTest, ThePublisherLinksAndAppIdOfTheProductReachTheEntry) {
  const char appKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Maker.Deploy";
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, appKey);
  const struct {
    int key;
    const char* text;
    const char* value;
  } texts[] = {
      {productPublisher, "Maker Ltd", "Publisher"},
      {productUrl, "https://example.com/deploy", "URLInfoAbout"},
      {productHelpUrl, "https://example.com/help", "HelpLink"},
      {productAppId, "Maker.Deploy", nullptr},
  };
  for (const auto& t : texts) ASSERT_EQ(1, productTextSet(t.key, t.text, (uint32_t)strlen(t.text)));
  ASSERT_EQ(1, writeUninstallEntry());
  for (const auto& t : texts) {
    if (t.value == nullptr) continue;
    const Value v = readValue(t.value, appKey);
    EXPECT_TRUE(v.present && v.type == REG_SZ) << t.value;
    EXPECT_EQ(t.text, v.text) << t.value;
  }
  EXPECT_EQ("DeployTestItem", readValue("DisplayName", appKey).text);
  EXPECT_FALSE(readValue("DisplayName").present) << "written under the name instead of the AppId";
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, appKey);
}

// A main program that is not an .exe has no icon of its own: the uninstaller's.
// A product without a version leaves none behind from an older one.
TEST_F(DeployTest, UninstallEntryIconAndVersionFallBack) {
  const char names[] = "uninst.exe\0manual.pdf";
  memset(record.fileNames, 0, sizeof record.fileNames);
  memcpy(record.fileNames, names, sizeof names);
  record.fileCount = 2;
  ASSERT_EQ(1, writeMachineValue(entryKey, "DisplayVersion", "1.0", 0));
  memset(record.productVersion, 0, sizeof record.productVersion);
  productTextsLoad(0);
  ASSERT_EQ(1, writeUninstallEntry());
  EXPECT_EQ("\"C:\\Program Files\\Deploy Co\\uninst.exe\",0", readValue("DisplayIcon").text);
  EXPECT_FALSE(readValue("DisplayVersion").present);
}

// A roll-back puts back every value the older installation's entry had, of every
// type, and removes those it did not have.
TEST_F(DeployTest, RollBackRestoresTheWholeOldEntry) {
  ASSERT_EQ(1, writeMachineValue(entryKey, "DisplayName", "Old Name", 0));
  ASSERT_EQ(1, writeMachineValue(entryKey, "Publisher", "Old Maker", 0));
  ASSERT_EQ(1, writeMachineValue(entryKey, "EstimatedSize", nullptr, 77));
  ASSERT_EQ(1, writeMachineValue(entryKey, "UninstallString", "\"C:\\Old\\uninst.exe\"", 0));
  journalReset();
  ASSERT_EQ(1, journalNoteRegistry(entryKey));
  ASSERT_EQ(1, writeUninstallEntry());
  ASSERT_EQ("DeployTestItem", readValue("DisplayName").text);
  journalRollBack(nullptr);
  EXPECT_EQ("Old Name", readValue("DisplayName").text);
  EXPECT_EQ("Old Maker", readValue("Publisher").text);
  EXPECT_EQ(REG_DWORD, readValue("EstimatedSize").type);
  EXPECT_EQ(77u, readValue("EstimatedSize").number);
  EXPECT_EQ("\"C:\\Old\\uninst.exe\"", readValue("UninstallString").text);
  for (const char* name : {"DisplayVersion", "DisplayIcon", "InstallLocation", "InstallDate", "NoModify",
                           "NoRepair", "QuietUninstallString"})
    EXPECT_FALSE(readValue(name).present) << name;
  // A key that was not there goes whole.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, entryKey);
  ASSERT_EQ(1, journalNoteRegistry(entryKey));
  ASSERT_EQ(1, writeUninstallEntry());
  journalRollBack(nullptr);
  HKEY k;
  EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, entryKey, 0, KEY_READ, &k));
}

// The log: UTF-8 whatever the code page, the system's message with its number, and
// a log that cannot be written fails the run.
TEST_F(DeployTest, LogIsUtf8AndItsFailureFailsTheRun) {
  const std::string path = tempPath("deploy_test.log");
  std::wstring wide(path.begin(), path.end());
  ASSERT_EQ(1, logOpen(wide.c_str()));
  // The program's texts are UTF-8 already: e-acute as two bytes, and as they are.
  logStep("Written", "C:\\Caf\xC3\xA9\\app.exe");
  logFailure("Setup could not write the file", "C:\\x.txt", ERROR_ACCESS_DENIED);
  EXPECT_EQ(exitSuccess, logFinish(exitSuccess));
  const std::string text = readFile(path);
  EXPECT_NE(std::string::npos, text.find("Written C:\\Caf\xC3\xA9\\app.exe\r\n")) << text;
  EXPECT_NE(std::string::npos, text.find("FAILED: Setup could not write the file C:\\x.txt: ")) << text;
  EXPECT_NE(std::string::npos, text.find(" (error 5)\r\n")) << text;
  EXPECT_NE(std::string::npos, text.find("Exit code 0\r\n")) << text;
  DeleteFileA(path.c_str());
  // A folder that does not exist: no log, so no run.
  EXPECT_EQ(0, logOpen(L"C:\\no such folder\\setup.log"));
  EXPECT_EQ(0, logSound());
  EXPECT_EQ(exitFatal, logFinish(exitSuccess));
  // Failures keep their own code.
  EXPECT_EQ(exitCancelled, logFinish(exitCancelled));
  // Without /LOG nothing is written and nothing fails.
  EXPECT_EQ(1, logOpen(L""));
  logLine("nowhere");
  EXPECT_EQ(exitSuccess, logFinish(exitSuccess));
}

TEST_F(DeployTest, SingleRunPerProduct) {
  char name[64];
  singleRunName("Sample\\Beta", name, sizeof name);
  EXPECT_STREQ("Global\\SetupRun-Sample_Beta", name);
  singleRunName("A very long product identifier that cannot fit", name, 24);
  EXPECT_STREQ("Global\\SetupRun-A very ", name);
  EXPECT_EQ(1, claimSingleRun());
  // The same product again (here, the same process: the mutex is held for good).
  EXPECT_EQ(0, claimSingleRun());
  putText(record.productName, sizeof record.productName, "DeployOther");
  productTextsLoad(0);
  EXPECT_EQ(1, claimSingleRun());
}

TEST_F(DeployTest, DiskCheckMeasuresTheNearestExistingFolder) {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  const std::string w = windows;
  struct Case {
    std::string path, folder;
    int found;
  } cases[] = {
      {w, w, 1},
      {w + "\\no such\\deeper", w, 1},
      {"C:\\no such folder", "C:\\", 1},
      {"C:\\", "C:\\", 1},
      {"Q:\\nowhere\\at all", "", 0},
      {"relative", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char folder[MAX_PATH] = "";
    EXPECT_EQ(c.found, nearestExistingFolder(c.path.c_str(), folder, sizeof folder));
    if (c.found) {
      EXPECT_EQ(c.folder, folder);
    }
  }
  char small[4];
  EXPECT_EQ(0, nearestExistingFolder("C:\\Windows", small, sizeof small));
  EXPECT_EQ(1, roomFor(w.c_str(), 1));
  EXPECT_EQ(0, roomFor(w.c_str(), ~0ull));
  // Nothing to measure: the writes will say why.
  EXPECT_EQ(1, roomFor("Q:\\nowhere", ~0ull));
}

TEST_F(DeployTest, ExitCodeOfEachWayARunEnds) {
  const int cases[][2] = {
      {workerInstalled, exitSuccess},   {workerAborted, exitCancelled},   {workerFailed, exitFatal},
      {workerInUse, exitProgramInUse},  {workerDiskFull, exitDiskFull},   {workerNeedsElevation, exitNeedsElevation},
      {0, exitFatal},
  };
  for (const auto& c : cases) EXPECT_EQ(c[1], workerExitCode(c[0])) << c[0];
}

// A refused line: what the words after the bad one ask for still holds, so that a
// silent run neither shows the usage nor loses its log.
TEST_F(DeployTest, ARefusedLineKeepsItsSilenceAndLog) {
  const struct {
    const wchar_t* line;
    int sound, display;
    const wchar_t* log;
  } cases[] = {
      {L"/S /LOG=a.log", 1, displayNone, L"a.log"},
      {L"/S /BOGUS /LOG=b.log", 0, displayNone, L"b.log"},
      {L"/BOGUS /X /VERYSILENT \"/LOG=c d.log\"", 0, displayNone, L"c d.log"},
      {L"/LOG=e.log stray /SILENT", 0, displayProgress, L"e.log"},
      {L"/DIR /LOG", 0, displayFull, L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.sound, readRunOptionsFrom(c.line));
    EXPECT_EQ(c.display, runOptions.display);
    EXPECT_STREQ(c.log, runOptions.log);
  }
}

// The questions answered without asking: a passing cause is retried, a bounded
// number of times; anything else is not.
TEST_F(DeployTest, AnsweredQuestionsRetryOnlyWhatMayPass) {
  EXPECT_EQ(0, questionsAnswered());
  runOptions.suppressMessageBoxes = 1;
  EXPECT_EQ(1, questionsAnswered());
  EXPECT_EQ(0, answerRetry(ERROR_DISK_FULL));
  EXPECT_EQ(0, answerRetry(ERROR_FILENAME_EXCED_RANGE));
  int retried = 0;
  while (answerRetry(ERROR_SHARING_VIOLATION) && retried < 100) ++retried;
  EXPECT_EQ(automaticRetries, retried);
}

}  // namespace
