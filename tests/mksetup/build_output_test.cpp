// Where `mksetup build` may write, and what it leaves when it cannot finish: an
// output that is one of the inputs is refused before anything is written, and a
// build ended by a signal or by the file size limit leaves no partial file.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "mksetup_fixture.h"
#include "tools/artgen/artwork.h"
#include "tools/mksetup/builder/build_output.h"

using namespace mksetuptest;

namespace {

// Starts mksetup with args; its standard error goes to errPath. A non-zero
// fileLimit caps the size of every file it writes (as `ulimit -f` does); with
// diskFull, a write past it fails as on a full disk instead of raising SIGXFSZ.
pid_t startTool(const std::vector<std::string>& args, const std::string& errPath, rlim_t fileLimit = 0,
                bool diskFull = false) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // As from a terminal, whatever this test was started from (a background job
  // ignores SIGINT, and the tool leaves ignored signals ignored).
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) signal(s, SIG_DFL);
  if (diskFull) signal(SIGXFSZ, SIG_IGN);
  if (fileLimit) {
    struct rlimit limit = {fileLimit, fileLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (!freopen(errPath.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(125);
  std::vector<char*> argv = {const_cast<char*>(MKSETUP_PATH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(MKSETUP_PATH, argv.data());
  _exit(126);
}

int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  if (d) closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string text(const std::string& path) {
  Bytes b = testutil::readFile(path);
  return std::string(b.begin(), b.end());
}

// The sample product with an image of its own and a file whose name ends in
// ".part", and a stand-in setup program. Returns the product's folder.
std::string product(const std::string& name) {
  std::string manifest = sampleProduct(name);
  std::string dir = manifest.substr(0, manifest.rfind('/') + 1);
  testutil::writeFile(dir + "setupstub.exe", fakeStub());
  testutil::writeFile(dir + "logo.bmp", art::artworkImage("LOGO"));
  testutil::writeFile(dir + "notes.part", textBytes("notes\n"));
  Bytes ini = testutil::readFile(manifest);
  std::string more = "notes.txt=notes.part\n[Artwork]\nLOGO=logo.bmp\n";
  ini.insert(ini.end(), more.begin(), more.end());
  testutil::writeFile(manifest, ini);
  return dir;
}

}  // namespace

TEST(BuildOutput, AnOutputThatIsAnInputIsRefused) {
  const std::string dir = product("outputs");
  ASSERT_EQ(link((dir + "readme.txt").c_str(), (dir + "hard-link").c_str()), 0);
  ASSERT_EQ(symlink("sample.ini", (dir + "soft-link").c_str()), 0);
  const std::vector<mksetup::BuildInput> inputs = {{"the manifest", dir + "sample.ini"},
                                                   {"the setup program", dir + "setupstub.exe"},
                                                   {"the source of Sample.exe", dir + "app/app.exe"},
                                                   {"the source of readme.txt", dir + "readme.txt"},
                                                   {"the source of notes.txt", dir + "notes.part"},
                                                   {"an artwork image", dir + "logo.bmp"}};
  const struct {
    const char* output;
    const char* expected;  // empty: allowed
  } cases[] = {
      {"sample.ini", "is the manifest"},
      {"./app/../sample.ini", "is the manifest"},
      {"soft-link", "is the manifest"},
      {"app/app.exe", "is the source of Sample.exe"},
      {"hard-link", "is the source of readme.txt"},
      {"setupstub.exe", "is the setup program"},
      {"logo.bmp", "is an artwork image"},
      {"notes", "the build writes " /* notes.part */},
      {"app", "is a folder"},
      {"Sample-Setup.exe", ""},
      {"readme", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::string problem = mksetup::checkOutputPath(dir + c.output, inputs);
    if (*c.expected == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.expected), std::string::npos) << problem;
    }
  }

  // The command refuses before it writes anything, with the status of a usage error.
  const std::vector<std::string> before = folderNames(dir);
  const Bytes manifest = testutil::readFile(dir + "sample.ini"), readme = testutil::readFile(dir + "readme.txt");
  // A depfile may not overwrite an input either, nor be the installer.
  const struct {
    const char* output;
    const char* depfile;  // empty: none
    const char* expected;
  } refusals[] = {
      {"hard-link", "", "is the source of readme.txt"},
      {"Out.exe", "sample.ini", "the depfile"},
      {"Out.exe", "soft-link", "is the manifest"},
      {"Out.exe", "logo.bmp", "is an artwork image"},
      {"Out.exe", "./Out.exe", "would be one file"},
      {"Out.exe", "Out.exe.part", "would be one file"},
      {"Out.d.part", "Out.d", "would be one file"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(std::string(c.output) + " " + c.depfile);
    const std::string err = dir + "../outputs-err.txt";
    std::vector<std::string> args = {"build", dir + "sample.ini", "--stub", dir + "setupstub.exe", "-q", "-o",
                                     dir + c.output};
    if (*c.depfile) args.insert(args.end(), {"--depfile", dir + c.depfile});
    int status = waitFor(startTool(args, err));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(text(err).find("; nothing was written"), std::string::npos) << text(err);
    EXPECT_NE(text(err).find(c.expected), std::string::npos) << text(err);
    EXPECT_EQ(folderNames(dir), before);
    EXPECT_EQ(testutil::readFile(dir + "sample.ini"), manifest);
    EXPECT_EQ(testutil::readFile(dir + "readme.txt"), readme);
  }
}

TEST(BuildOutput, AnInterruptedBuildLeavesNothingBehind) {
  // Long enough to be caught at work: a few megabytes to compress.
  const std::string dir = product("interrupted");
  testutil::writeFile(dir + "app/app.exe", someBytes(2u << 20, 11));
  const std::vector<std::string> before = folderNames(dir);
  const struct {
    int signal;
    const char* waitFor;  // a name the build has made: its scratch folder, or the installer's partial file
    bool exact;
  } cases[] = {
      {SIGINT, "Out.exe.part-", false},  // compressing on trial
      {SIGTERM, "Out.exe.part", true},   // assembling the installer, reading it back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    pid_t pid = startTool({"build", dir + "sample.ini", "--stub", dir + "setupstub.exe", "-q", "-o", dir + "Out.exe",
                           "--depfile", dir + "Out.d"},
                          dir + "../interrupted-err.txt");
    bool seen = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         !seen && std::chrono::steady_clock::now() < until;) {
      for (const std::string& n : folderNames(dir))
        seen = seen || (c.exact ? n == c.waitFor : n.compare(0, strlen(c.waitFor), c.waitFor) == 0);
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(seen);
    kill(pid, c.signal);
    int status = waitFor(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status << " " << text(dir + "../interrupted-err.txt");
    EXPECT_EQ(folderNames(dir), before);
  }
}

TEST(BuildOutput, TheFileSizeLimitLeavesNothingBehind) {
  const std::string dir = product("size-limit");
  testutil::writeFile(dir + "app/app.exe", testutil::randomBytes(3u << 20, 12));
  const std::vector<std::string> before = folderNames(dir);
  const std::string err = dir + "../size-limit-err.txt";
  int status = waitFor(startTool({"build", dir + "sample.ini", "--stub", dir + "setupstub.exe", "-q", "-o", dir + "Out.exe",
                                  "--depfile", dir + "Out.d"},
                                 err, 1u << 20));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(text(err).find("the file size limit (ulimit -f) was reached"), std::string::npos) << text(err);
  EXPECT_EQ(folderNames(dir), before);
}

// The depfile names an installer only once that installer is written: a build that
// fails leaves neither.
TEST(BuildOutput, ADepfileComesOnlyWithItsInstaller) {
  const std::string dir = product("depfile-build");
  testutil::writeFile(dir + "broken-stub.exe", textBytes("not a program"));
  const std::vector<std::string> before = folderNames(dir);
  const std::string err = dir + "../depfile-build-err.txt";
  int status = waitFor(startTool({"build", dir + "sample.ini", "--stub", dir + "broken-stub.exe", "-q", "-o",
                                  dir + "Out.exe", "--depfile", dir + "Out.d"}, err));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1) << text(err);
  EXPECT_EQ(folderNames(dir), before);

  status = waitFor(startTool({"build", dir + "sample.ini", "--stub", dir + "setupstub.exe", "-q", "-o",
                              dir + "Out.exe", "--depfile", dir + "Out.d"}, err));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text(err);
  std::vector<std::string> after = before;
  after.insert(after.end(), {"Out.d", "Out.exe"});
  std::sort(after.begin(), after.end());
  EXPECT_EQ(folderNames(dir), after);
  EXPECT_EQ(text(dir + "Out.d").rfind(dir + "Out.exe: \\\n  " + dir + "sample.ini \\\n", 0), 0u) << text(dir + "Out.d");
}

// Extracting, the disk fills up just as the uninstaller's directory is written: the
// file is no uninstaller, and the command must say so rather than keep it.
TEST(BuildOutput, AnExtractedUninstallerWithoutItsDirectoryIsNoSuccess) {
  const std::string dir = product("extract-full");
  const std::string err = dir + "../extract-full-err.txt";
  int status = waitFor(startTool({"build", dir + "sample.ini", "--stub", dir + "setupstub.exe", "-q", "-o",
                                  dir + "Out.exe"}, err));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text(err);
  status = waitFor(startTool({"extract", dir + "Out.exe", "-o", dir + "whole"}, err));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text(err);
  const size_t uninstaller = testutil::readFile(dir + "whole/uninst.exe").size();
  for (const std::string& name : folderNames(dir + "whole")) {  // the limit cuts no other file
    if (name != "uninst.exe" && name != "Samples") {
      ASSERT_LT(testutil::readFile(dir + "whole/" + name).size(), uninstaller - 1) << name;
    }
  }

  status = waitFor(startTool({"extract", dir + "Out.exe", "-o", dir + "cut"}, err, uninstaller - 1, true));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1) << text(err);
  EXPECT_NE(text(err).find("uninst.exe"), std::string::npos) << text(err);
  EXPECT_FALSE(testutil::fileExists(dir + "cut/uninst.exe"));
  EXPECT_FALSE(testutil::fileExists(dir + "cut/uninst.exe.part"));
}
