// The installer's and uninstaller's own logic: placement, paths, texts, the batch,
// the uninstall entry and closing running copies.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "artwork/artwork_sequence.h"
#include "codec/codec.h"
#include "desktop/desktop_window.h"
#include "desktop/format_text.h"
#include "desktop/installation.h"
#include "installer/installer_state.h"
#include "installer/uninstall_entry.h"
#include "installer/win_fixture.h"
#include "startup/product_start.h"
#include "uninstaller/uninstaller_state.h"

namespace {

using testutil::putText;

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&record, 0, sizeof record);
    const char names[] = "uninst.exe\0app.exe\0app.hlp\0readme.txt\0demo.dat";
    memcpy(record.fileNames, names, sizeof names);
    record.fileCount = 5;
    putText(record.productName, sizeof record.productName, "Sample");
    putText(record.closeWindowClass, sizeof record.closeWindowClass, "SetupTestCloseMe");
    config = &record;
    productTextsLoad(0);
    sharedStateReset();
    installerReset();
  }
  ConfigRecord record;
};

TEST_F(InstallerTest, ArtworkPlacement) {
  struct Case {
    int index, w, h, x, y;
  } cases[] = {
      {4, 640, 480, 576, 0},   {5, 640, 480, 478, 0},  // ORANGE raised to 478
      {4, 541, 480, 414, 0},                            // TOPSHADOW falls back to 414
      {4, 542, 480, 478, 0},   {0, 640, 480, 384, 291}, {3, 640, 480, 10, 435},
      {2, 640, 480, 465, 327}, {6, 640, 480, 401, 409}, {0, 800, 600, 544, 411},
      {1, 800, 600, 10, 12},   {2, 800, 600, 625, 447}, {3, 800, 600, 10, 555},
      {4, 800, 600, 736, 0},   {5, 800, 600, 580, 0},  {6, 800, 600, 561, 529},
      {7, 800, 600, 736, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " at " + std::to_string(c.w));
    ArtworkPlace p = artworkPlacement(c.index, c.w, c.h);
    EXPECT_EQ(c.x, p.x);
    EXPECT_EQ(c.y, p.y);
  }
  const int tiling[8] = {2, 0, 0, 0, 1, 0, 1, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(tiling[i], artworkPlacement(i, 800, 600).tilingMode);
  EXPECT_STREQ("BLUE", artworkNames[0]);
  EXPECT_STREQ("WHITEBLUE", artworkNames[7]);
  EXPECT_EQ(nullptr, artworkNames[8]);
}

TEST_F(InstallerTest, InstalledPathsFollowTheSamplesRule) {
  strcpy(installDir, "C:\\Program Files\\SampleCo");
  char path[256];
  ASSERT_TRUE(installedFilePath(3, 0, path, sizeof path));
  EXPECT_STREQ("C:\\Program Files\\SampleCo\\readme.txt", path);
  ASSERT_TRUE(installedFilePath(4, 0, path, sizeof path));
  EXPECT_STREQ("C:\\Program Files\\SampleCo\\Samples\\demo.dat", path);
  ASSERT_TRUE(installedFilePath(4, 1, path, sizeof path));  // shortcut targets stay flat
  EXPECT_STREQ("C:\\Program Files\\SampleCo\\demo.dat", path);
  EXPECT_FALSE(installedFilePath(5, 0, path, sizeof path));
  // A path that does not fit is refused, never cut and never written past the buffer.
  char small[20];
  memset(small, 'x', sizeof small);
  EXPECT_FALSE(installedFilePath(4, 0, small, sizeof small));
  EXPECT_EQ('\0', small[sizeof small - 1]);
}

TEST_F(InstallerTest, BoundedTextHelpers) {
  char buffer[8] = "abc";
  EXPECT_TRUE(appendCutToFit(buffer, sizeof buffer, "defg"));
  EXPECT_STREQ("abcdefg", buffer);
  EXPECT_FALSE(appendCutToFit(buffer, sizeof buffer, "h"));
  EXPECT_STREQ("abcdefg", buffer);
  char out[10];
  EXPECT_EQ(9, formatText(out, sizeof out, "Run %s now", "Sample"));
  EXPECT_STREQ("Run Sampl", out);
  std::string longName(600, 'n');
  char text[512];
  EXPECT_EQ(511, formatText(text, sizeof text, "%s %s", longName.c_str(), longName.c_str()));
}

TEST_F(InstallerTest, UninstallerTitle) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"Sample Setup", "Sample Uninstall"},
      {"Setup of Sample", "Uninstall"},
      {"Sample setup", "Sample setup"},  // the search is case-sensitive
      {"No title here", "No title here"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char line[64];
    putText(line, sizeof line, c.before);
    rewriteTitleForUninstall(line, sizeof line);
    EXPECT_STREQ(c.after, line);
  }
  // Near the end of the field the word is cut so the line stays terminated.
  char line[64];
  memset(line, 'a', sizeof line);
  memcpy(line + 58, "Setup", 5);
  line[63] = '\0';
  rewriteTitleForUninstall(line, sizeof line);
  EXPECT_EQ(63u, strlen(line));
  EXPECT_EQ(0, memcmp(line + 58, "Unins", 5));
}

TEST_F(InstallerTest, SelfDeleteBatch) {
  const char ping[] = "C:\\WINDOWS\\system32\\ping.exe";
  const char batch[] = "C:\\Users\\admin\\AppData\\Local\\Temp\\DelUS0000ABCD.bat";
  char text[2000];
  int n = formatSelfDeleteBatch("C:\\Program Files\\SampleCo\\uninst.exe", VER_PLATFORM_WIN32_NT, ping,
                                batch, text, sizeof text);
  // Tries a second apart, about a minute of them: never a batch that runs for ever.
  // ping by its full path: the system's, never one planted where the batch runs.
  const char expected[] =
      "@echo off\r\n"
      "set tries=0\r\n"
      ":Repeat\r\n"
      "del \"C:\\Program Files\\SampleCo\\uninst.exe\"\r\n"
      "if not exist \"C:\\Program Files\\SampleCo\\uninst.exe\" goto Gone\r\n"
      "set /a tries=tries+1\r\n"
      "if %tries% geq 60 goto Gone\r\n"
      "\"C:\\WINDOWS\\system32\\ping.exe\" -n 2 127.0.0.1 >nul\r\n"
      "goto Repeat\r\n"
      ":Gone\r\n"
      "rmdir \"C:\\Program Files\\SampleCo\"\r\n"
      "del \"C:\\Users\\admin\\AppData\\Local\\Temp\\DelUS0000ABCD.bat\"\r\n";
  EXPECT_STREQ(expected, text);
  EXPECT_EQ((int)strlen(expected), n);
  // The Windows 95 family's interpreter cannot count: thirty tries written out.
  static char written[20000];
  n = formatSelfDeleteBatch("C:\\SampleCo\\uninst.exe", VER_PLATFORM_WIN32_WINDOWS, "C:\\WINDOWS\\ping.exe",
                            "C:\\WINDOWS\\TEMP\\DelUS1.bat", written, sizeof written);
  const char oneTry[] =
      "del \"C:\\SampleCo\\uninst.exe\"\r\nif not exist \"C:\\SampleCo\\uninst.exe\" goto Gone\r\n"
      "\"C:\\WINDOWS\\ping.exe\" -n 2 127.0.0.1 >nul\r\n";
  std::string all = "@echo off\r\n";
  for (int i = 0; i < 30; ++i) all += oneTry;
  all += ":Gone\r\nrmdir \"C:\\SampleCo\"\r\ndel \"C:\\WINDOWS\\TEMP\\DelUS1.bat\"\r\n";
  EXPECT_EQ(all, written);
  EXPECT_EQ((int)all.size(), n);
  // A percent sign in a path is doubled: the interpreter would expand %...% pairs
  // into another path.
  n = formatSelfDeleteBatch("C:\\A%PATH%B\\uninst.exe", VER_PLATFORM_WIN32_NT, ping, batch, text, sizeof text);
  EXPECT_NE(nullptr, strstr(text, "del \"C:\\A%%PATH%%B\\uninst.exe\"\r\n"));
  EXPECT_NE(nullptr, strstr(text, "rmdir \"C:\\A%%PATH%%B\"\r\n"));
  EXPECT_EQ(nullptr, strstr(text, "A%PATH%B"));
  // Paths outside ASCII, which the interpreter's code page may not spell, come from
  // its environment; ping's stays as it is.
  const char cyrillicBatch[] = "C:\\users\\\xD0\x9F\xD0\xBE\\Temp\\DelUS1.bat";
  n = formatSelfDeleteBatch("C:\\\xD0\x9F\xD1\x80%\\uninst.exe", VER_PLATFORM_WIN32_NT, ping, cyrillicBatch, text,
                            sizeof text);
  EXPECT_GT(n, 0);
  EXPECT_NE(nullptr, strstr(text, "del \"%SetupUninstaller%\"\r\nif not exist \"%SetupUninstaller%\" goto Gone\r\n"));
  EXPECT_NE(nullptr, strstr(text, ":Gone\r\nrmdir \"%SetupFolder%\"\r\ndel \"%SetupBatch%\"\r\n"));
  EXPECT_NE(nullptr, strstr(text, "\"C:\\WINDOWS\\system32\\ping.exe\" -n 2"));
  for (const char* p = text; *p != '\0'; ++p) ASSERT_LT((unsigned char)*p, 0x80u) << text;
  n = formatSelfDeleteBatch("C:\\SampleCo\\uninst.exe", VER_PLATFORM_WIN32_NT, ping, cyrillicBatch, text, sizeof text);
  EXPECT_NE(nullptr, strstr(text, "del \"%SetupBatch%\"\r\n"));
  // Too small a buffer: nothing rather than a cut batch, and nothing past it.
  for (int platform : {VER_PLATFORM_WIN32_NT, VER_PLATFORM_WIN32_WINDOWS}) {
    char small[300];
    memset(small, 'X', sizeof small);
    EXPECT_EQ(0, formatSelfDeleteBatch("C:\\SampleCo\\uninst.exe", platform, ping, batch, small, 200));
    EXPECT_EQ('\0', small[0]);
    for (size_t i = 200; i < sizeof small; ++i) ASSERT_EQ('X', small[i]) << i;
  }

  char command[300];
  selfDeleteCommand(VER_PLATFORM_WIN32_NT, "C:\\planted\\cmd.exe", batch, command, sizeof command);
  EXPECT_STREQ("cmd.exe /D /C \"C:\\Users\\admin\\AppData\\Local\\Temp\\DelUS0000ABCD.bat\"", command);
  selfDeleteCommand(VER_PLATFORM_WIN32_WINDOWS, "C:\\COMMAND.COM", "C:\\WINDOWS\\TEMP\\DelUS1.bat", command,
                    sizeof command);
  EXPECT_STREQ("C:\\COMMAND.COM /C C:\\WINDOWS\\TEMP\\DelUS1.bat", command);
}

// The batch file is made new in the folder it is given: a file or a folder of the
// name it would take (planted there, or left by an earlier run) is never opened,
// written or removed; the next name is taken.
TEST_F(InstallerTest, TheSelfDeleteBatchIsAlwaysANewFile) {
  char temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathA(sizeof temp, temp));
  std::string folder = std::string(temp) + "setuptest-batch\\";
  const DWORD seed = 0x1234;
  // Whatever an earlier run left.
  auto cleanUp = [&] {
    for (int i = 0; i < 4; ++i) {
      char name[MAX_PATH];
      wsprintfA(name, "%sDelUS%08lX.bat", folder.c_str(), (unsigned long)(seed + i * 0x9E3779B1ul));
      DeleteFileA(name);
      RemoveDirectoryA(name);
    }
    RemoveDirectoryA(folder.c_str());
  };
  cleanUp();
  CreateDirectoryA(folder.c_str(), nullptr);
  char first[MAX_PATH];
  HANDLE file = createSelfDeleteBatch(folder.c_str(), seed, first, sizeof first);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
  EXPECT_EQ(folder + "DelUS00001234.bat", first);
  // The first name is taken by a file with content, the second by a folder.
  FILE* planted = fopen(first, "wb");
  ASSERT_NE(nullptr, planted);
  fputs("planted", planted);
  fclose(planted);
  char second[MAX_PATH];
  file = createSelfDeleteBatch(folder.c_str(), seed, second, sizeof second);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
  EXPECT_STRNE(first, second);
  DeleteFileA(second);
  ASSERT_TRUE(CreateDirectoryA(second, nullptr));
  char third[MAX_PATH];
  file = createSelfDeleteBatch(folder.c_str(), seed, third, sizeof third);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD n;
  WriteFile(file, "new", 3, &n, nullptr);
  CloseHandle(file);
  EXPECT_STRNE(first, third);
  EXPECT_STRNE(second, third);
  std::vector<char> kept(16, '\0');
  planted = fopen(first, "rb");
  ASSERT_NE(nullptr, planted);
  EXPECT_EQ(7u, fread(kept.data(), 1, kept.size(), planted));
  fclose(planted);
  EXPECT_STREQ("planted", kept.data());
  EXPECT_TRUE(GetFileAttributesA(second) & FILE_ATTRIBUTE_DIRECTORY);
  // A folder whose name does not fit: no batch.
  std::string deep(MAX_PATH - 10, 'd');
  EXPECT_EQ(INVALID_HANDLE_VALUE, createSelfDeleteBatch(deep.c_str(), seed, third + 0, 20));
  cleanUp();
}

// The installation folder from Program Files and the folder's name: expanded when
// the registry says so, "C:\Program Files" when there is nothing usable, and
// refused rather than cut when it does not fit.
TEST_F(InstallerTest, TheInstallationFolder) {
  SetEnvironmentVariableA("SETUPTEST_DRIVE", "D:");
  const struct {
    const char* programFiles;
    DWORD type;
    const char* folder;
    int fits;
    const char* dir;
  } cases[] = {
      {"C:\\Program Files", REG_SZ, "SampleCo", 1, "C:\\Program Files\\SampleCo"},
      {"%SETUPTEST_DRIVE%\\Apps", REG_EXPAND_SZ, "SampleCo", 1, "D:\\Apps\\SampleCo"},
      {"%SETUPTEST_DRIVE%\\Apps", REG_SZ, "SampleCo", 1, "%SETUPTEST_DRIVE%\\Apps\\SampleCo"},
      {nullptr, REG_NONE, "SampleCo", 1, "C:\\Program Files\\SampleCo"},
      {"", REG_SZ, "SampleCo", 1, "C:\\Program Files\\SampleCo"},
      {"C:\\Program Files", REG_DWORD, "SampleCo", 1, "C:\\Program Files\\SampleCo"},
      {"C:\\Program Files", REG_SZ, "", 1, "C:\\Program Files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    char dir[256];
    EXPECT_EQ(c.fits, joinInstallDir(c.programFiles, c.type, c.folder, dir, sizeof dir));
    EXPECT_STREQ(c.dir, dir);
  }
  // Program Files and the folder together longer than the path buffer: refused.
  std::string longFiles = "C:\\" + std::string(200, 'p');
  char dir[256];
  EXPECT_EQ(1, joinInstallDir(longFiles.c_str(), REG_SZ, std::string(51, 'f').c_str(), dir, sizeof dir));
  EXPECT_EQ(255u, strlen(dir));
  EXPECT_EQ(0, joinInstallDir(longFiles.c_str(), REG_SZ, std::string(52, 'f').c_str(), dir, sizeof dir));
  EXPECT_EQ(longFiles, dir) << "Program Files alone, not a cut folder";
}

// The same read from the registry, as the installer window does: the value's type
// decides whether it is expanded, a missing value gives "C:\Program Files", and an
// empty folder name installs into Program Files itself, which is made.
TEST_F(InstallerTest, TheInstallationFolderFromTheRegistry) {
  // HKEY_LOCAL_MACHINE of this process only is a key of the test's own, so that the
  // prefix's Program Files, which other tests copy while this one runs, stays as it is.
  const char fake[] = "Software\\SetupTest\\LocalMachine";
  HKEY root;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, fake, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           &root, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, root));
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                                           nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  SetEnvironmentVariableA("SETUPTEST_ROOT", "C:\\setuptest-root");
  const struct {
    const char* value;  // null: no value
    DWORD type;
    const char* folder;
    const char* dir;
  } cases[] = {
      {"%SETUPTEST_ROOT%\\Apps", REG_EXPAND_SZ, "SampleCo", "C:\\setuptest-root\\Apps\\SampleCo"},
      {nullptr, REG_NONE, "SampleCo", "C:\\Program Files\\SampleCo"},
      {"C:\\setuptest-root", REG_SZ, "", "C:\\setuptest-root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    if (c.value != nullptr)
      RegSetValueExA(key, "ProgramFilesDir", 0, c.type, (const BYTE*)c.value, (DWORD)strlen(c.value) + 1);
    else
      RegDeleteValueA(key, "ProgramFilesDir");
    putText(record.installFolder, sizeof record.installFolder, c.folder);
    productTextsLoad(0);  // the record's texts as the program takes them at start
    strcpy(installDir, "stale");
    computeInstallDir();
    EXPECT_STREQ(c.dir, installDir);
    EXPECT_EQ(1, installDirFits);
  }
  RegCloseKey(key);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  RegCloseKey(root);
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\SetupTest");
  EXPECT_TRUE(RemoveDirectoryA("C:\\setuptest-root")) << "Program Files itself was not made";
}

// Without a thread the work runs inside the progress dialog's own timer message,
// whose message pump brings the dialog's later ticks: the dialog must not end with
// a result before the work is done.
DWORD WINAPI waitForEvent(LPVOID event) { return WaitForSingleObject((HANDLE)event, INFINITE); }

TEST_F(InstallerTest, TheWorkersOutcomeIsKnownOnlyWhenItIsDone) {
  workerThread = nullptr;
  workerResult = 1;
  workerDone = 0;
  EXPECT_EQ(-1, installWorkerOutcome());
  workerResult = 2;
  workerDone = 1;
  EXPECT_EQ(2, installWorkerOutcome());
  // A worker that has said it is done but whose thread has not ended yet (it posts
  // its notice on the way out): the dialog must not wait for the thread's end,
  // which it would only see at its next timer tick.
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, release);
  workerThread = CreateThread(nullptr, 0, waitForEvent, release, 0, nullptr);
  ASSERT_NE(nullptr, workerThread);
  workerResult = 1;
  workerDone = 1;
  EXPECT_EQ(1, installWorkerOutcome());
  SetEvent(release);
  WaitForSingleObject(workerThread, INFINITE);
  CloseHandle(workerThread);
  CloseHandle(release);
  workerThread = nullptr;
}

// A run leaves the codec's hooks as it found them: nothing of the installer's is
// called by a later codec run. (Here a run that was aborted before its first file.)
TEST_F(InstallerTest, ARunClearsTheCodecHooks) {
  writeHook = reportProgress;
  tickHook = pumpMessages;
  abortInstall = 1;
  EXPECT_EQ(2, installFiles(nullptr));
  EXPECT_EQ(nullptr, writeHook);
  EXPECT_EQ(nullptr, tickHook);
}

TEST_F(InstallerTest, UninstallEntryIsQuoted) {
  putText(record.productName, sizeof record.productName, "SetupTestEntry");
  productTextsLoad(0);  // the record's texts as the program takes them at start
  strcpy(installDir, "C:\\Program Files\\Sample Co");
  const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\SetupTestEntry";
  EXPECT_EQ(1, writeUninstallEntry());
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k));
  char value[300];
  DWORD size = sizeof value;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "DisplayName", nullptr, nullptr, (BYTE*)value, &size));
  EXPECT_STREQ("SetupTestEntry", value);
  size = sizeof value;
  ASSERT_EQ(ERROR_SUCCESS,
            RegQueryValueExA(k, "UninstallString", nullptr, nullptr, (BYTE*)value, &size));
  EXPECT_STREQ("\"C:\\Program Files\\Sample Co\\uninst.exe\"", value);
  RegCloseKey(k);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}

// A window on a thread that never reads its queue: it cannot quit, so it is told
// four times and then left alone.
DWORD WINAPI stubbornWindow(LPVOID param) {
  WNDCLASSA c;
  memset(&c, 0, sizeof c);
  c.lpfnWndProc = DefWindowProcA;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = "SetupTestCloseMe";
  RegisterClassA(&c);
  HWND w = CreateWindowExA(0, "SetupTestCloseMe", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  *(HWND*)param = w;
  Sleep(5000);
  MSG msg;
  int quits = 0;
  while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) ++quits;
  DestroyWindow(w);
  return (DWORD)quits;
}

TEST_F(InstallerTest, CloseRunningCopies) {
  // No window of the class: back at once.
  putText(record.closeWindowClass, sizeof record.closeWindowClass, "SetupTestNoSuchClass");
  DWORD t0 = GetTickCount();
  closeRunningCopies();
  EXPECT_LT(GetTickCount() - t0, 150u);

  putText(record.closeWindowClass, sizeof record.closeWindowClass, "SetupTestCloseMe");
  HWND window = nullptr;
  HANDLE thread = CreateThread(nullptr, 0, stubbornWindow, &window, 0, nullptr);
  while (window == nullptr) Sleep(10);
  t0 = GetTickCount();
  closeRunningCopies();
  DWORD took = GetTickCount() - t0;
  WaitForSingleObject(thread, 10000);
  DWORD quits = 0;
  GetExitCodeThread(thread, &quits);
  CloseHandle(thread);
  EXPECT_EQ(4u, quits);
  EXPECT_GE(took, 750u);  // four waits of 200 ms
}

}  // namespace
