// mksetup on installers from strangers: extract never replaces or writes through
// what is there, claimed sizes are checked before anything is read or allocated
// (under a memory limit), bytes from the file reach the terminal escaped, and the
// messages for files that are no installer say so, with their reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "mksetup_fixture.h"
#include "startup/cipher.h"
#include "tools/mksetup/builder/builder.h"
#include "tools/mksetup/examine/extract.h"
#include "tools/mksetup/examine/verify.h"
#include "tools/mksetup/output/terminal_text.h"
#include "tools/mksetup/test/test_report.h"
#include "tools/mksetup/test/test_wine.h"

using namespace mksetuptest;
using namespace mksetup;

namespace {

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Outcome {
  int status;
  std::string out, err;
};

// Runs `mksetup ARGS` through bash in folder, after the shell lines in before
// (limits, environment); collects both outputs.
Outcome runTool(const std::string& args, const std::string& folder, const std::string& before = "") {
  const std::string out = testutil::tempPath("run.out"), err = testutil::tempPath("run.err");
  std::string script = "cd " + shellQuote(folder) + " && " + before + (before.empty() ? "" : "; ") + "exec " +
                       shellQuote(MKSETUP_PATH) + " " + args;
  int status = system(("bash -c " + shellQuote(script) + " >" + out + " 2>" + err).c_str());
  auto text = [](const std::string& path) {
    Bytes b = testutil::readFile(path);
    return std::string(b.begin(), b.end());
  };
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text(out), text(err)};
}

std::string freshFolder(const std::string& name) {
  static int n = 0;
  std::string dir = testutil::tempPath(name + "-" + std::to_string(++n));
  makeFolder(dir);
  return dir;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string contents(const std::string& path) {
  Bytes b = testutil::readFile(path);
  return std::string(b.begin(), b.end());
}

// The sample product, built once with a stand-in setup program (about 110 KB).
const std::string& sample() {
  static std::string installer;
  if (!installer.empty()) return installer;
  std::string stub = testutil::tempPath("stranger-stub.exe");
  testutil::writeFile(stub, fakeStub());
  installer = testutil::tempPath("Sample-Setup.exe");
  buildInstaller(loadManifest(sampleProduct("stranger-sample")), stub, installer);
  return installer;
}

// A copy of the sample whose directory record index was changed by change, the
// directory enciphered again and the checksum made right for the new bytes: the
// file is sound but for what the record claims.
std::string withRecord(const std::string& name, int index, const std::function<void(ArchiveEntry&)>& change) {
  Inspection in = inspectInstaller(sample());
  Bytes bytes = testutil::readFile(sample());
  const size_t start = size_t(in.directory.directoryStart), end = size_t(in.directory.archiveEnd);
  Bytes span(bytes.begin() + long(start), bytes.begin() + long(end));
  cipherSetKey(directoryKey);
  cipherApply(span.data(), uint32_t(span.size()), 0);
  ArchiveEntry e;
  const size_t at = span.size() - size_t(index + 1) * sizeof e;  // the first record added ends the file
  memcpy(&e, &span[at], sizeof e);
  change(e);
  memcpy(&span[at], &e, sizeof e);
  cipherSetKey(directoryKey);
  cipherApply(span.data(), uint32_t(span.size()), 1);
  std::copy(span.begin(), span.end(), bytes.begin() + long(start));
  testutil::writeChecksum(bytes);
  std::string path = testutil::tempPath(name);
  testutil::writeFile(path, bytes);
  return path;
}

}  // namespace

// What is in the output folder before extract runs, and what must hold after.
TEST(Stranger, ExtractReplacesNothingAndFollowsNoLink) {
  const std::string installer = sample();
  const std::string victim = testutil::tempPath("victim.txt");
  const struct Case {
    const char* what;
    std::string args;  // after "extract INSTALLER"
    std::function<void(const std::string& dir)> plant;
    int status;
    const char* said;  // in standard error, or "" for none expected
    std::function<void(const std::string& dir)> check;
  } cases[] = {
      {"no -o: a new folder named after the product, not the current one", "", nullptr, 0, "",
       [](const std::string& dir) {
         EXPECT_TRUE(exists(dir + "/Sample-1.0/readme.txt"));
         EXPECT_TRUE(exists(dir + "/Sample-1.0/Samples/first.txt"));
         EXPECT_FALSE(exists(dir + "/readme.txt"));
       }},
      {"no -o, the product's folder there already", "",
       [](const std::string& dir) { makeFolder(dir + "/Sample-1.0"); }, 2, "Sample-1.0 is there already",
       [](const std::string& dir) { EXPECT_FALSE(exists(dir + "/Sample-1.0/readme.txt")); }},
      {"a file of the user's where one goes", "-o out",
       [](const std::string& dir) {
         makeFolder(dir + "/out");
         testutil::writeFile(dir + "/out/readme.txt", textBytes("mine"));
       },
       2, "out/readme.txt is there already",
       [](const std::string& dir) {
         EXPECT_EQ(contents(dir + "/out/readme.txt"), "mine");
         EXPECT_FALSE(exists(dir + "/out/uninst.exe")) << "something was written before the refusal";
       }},
      {"a link where a file goes", "-o out",
       [&](const std::string& dir) {
         makeFolder(dir + "/out");
         testutil::writeFile(victim, textBytes("victim"));
         EXPECT_EQ(symlink(victim.c_str(), (dir + "/out/readme.txt").c_str()), 0);
       },
       2, "out/readme.txt is there already", [&](const std::string&) { EXPECT_EQ(contents(victim), "victim"); }},
      {"a link where a file goes, --force: the link is replaced, not written through", "-o out --force",
       [&](const std::string& dir) {
         makeFolder(dir + "/out");
         testutil::writeFile(victim, textBytes("victim"));
         EXPECT_EQ(symlink(victim.c_str(), (dir + "/out/readme.txt").c_str()), 0);
       },
       0, "",
       [&](const std::string& dir) {
         EXPECT_EQ(contents(victim), "victim");
         struct stat st;
         ASSERT_EQ(lstat((dir + "/out/readme.txt").c_str(), &st), 0);
         EXPECT_TRUE(S_ISREG(st.st_mode));
       }},
      {"a link where the partial file went", "-o out",
       [&](const std::string& dir) {
         makeFolder(dir + "/out");
         testutil::writeFile(victim, textBytes("victim"));
         EXPECT_EQ(symlink(victim.c_str(), (dir + "/out/readme.txt.part").c_str()), 0);
       },
       0, "", [&](const std::string& dir) {
         EXPECT_EQ(contents(victim), "victim");
         EXPECT_TRUE(exists(dir + "/out/readme.txt"));
       }},
      {"Samples a link to another folder, even with --force", "-o out --force",
       [](const std::string& dir) {
         makeFolder(dir + "/out");
         makeFolder(dir + "/elsewhere");
         EXPECT_EQ(symlink("../elsewhere", (dir + "/out/Samples").c_str()), 0);
       },
       2, "out/Samples is a symbolic link",
       [](const std::string& dir) {
         EXPECT_FALSE(exists(dir + "/elsewhere/first.txt"));
         EXPECT_FALSE(exists(dir + "/out/uninst.exe"));
       }},
      {"-o given empty", "-o ''", nullptr, 2, "-o needs a folder name",
       [](const std::string& dir) { EXPECT_FALSE(exists(dir + "/readme.txt")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = freshFolder("extract");
    if (c.plant) c.plant(dir);
    Outcome r = runTool("extract " + shellQuote(installer) + " " + c.args, dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.said) {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    c.check(dir);
    // Never a partial file or the private folder left behind.
    std::string left;
    FILE* p = popen(("find " + shellQuote(dir) + " -type f -name '*.part' -o -name '.mksetup-*'").c_str(), "r");
    char line[512];
    while (p && fgets(line, sizeof line, p)) left += line;
    if (p) pclose(p);
    EXPECT_EQ(left, "");
  }
}

// An installer that carries a dot file: it lands in the new folder under a name
// that shows, and the user's own dot file of that name stays as it was.
TEST(Stranger, ADotFileOfTheInstallerReplacesNoDotFileOfTheUser) {
  std::string manifest = sampleProduct("dotfile");
  std::string text = contents(manifest);
  text.replace(text.find("readme.txt=readme.txt"), 21, ".bashrc=readme.txt");
  testutil::writeFile(manifest, textBytes(text));
  std::string stub = testutil::tempPath("dotfile-stub.exe");
  testutil::writeFile(stub, fakeStub());
  std::string installer = testutil::tempPath("Dot-Setup.exe");
  buildInstaller(loadManifest(manifest), stub, installer);

  const std::string home = freshFolder("home");
  testutil::writeFile(home + "/.bashrc", textBytes("the user's own"));
  Outcome r = runTool("extract " + shellQuote(installer), home);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contents(home + "/.bashrc"), "the user's own");
  EXPECT_FALSE(exists(home + "/Sample-1.0/.bashrc"));
  EXPECT_TRUE(exists(home + "/Sample-1.0/_.bashrc"));
  EXPECT_NE(r.err.find("'.bashrc' in the installer"), std::string::npos) << r.err;
  EXPECT_EQ(localName("..."), "_...");
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a\x1b"}) EXPECT_THROW(localName(bad), ExtractError) << bad;
}

TEST(Stranger, TheDefaultFolderIsAPlainNameMadeFromTheRecord) {
  const struct {
    const char* name;
    const char* version;
    const char* folder;
  } cases[] = {
      {"Sample", "1.0", "Sample-1.0"},
      {"My Tool", "2.1 b", "My_Tool-2.1_b"},
      {"../../etc", "1", "_.._etc-1"},
      {".hidden", "", "hidden"},
      {"-rf", "1", "rf-1"},
      {"\x1b[2J", "", "__2J"},
      {"..", "", "installer"},
  };
  for (const auto& c : cases) {
    ConfigRecord r;
    memset(&r, 0, sizeof r);
    strcpy(r.productName, c.name);
    strcpy(r.productVersion, c.version);
    EXPECT_EQ(defaultExtractFolder(r), c.folder) << c.name;
  }
}

// A full disk (here the file size limit, its signal ignored, so that writes fail
// with EFBIG) while the uninstaller is written: the reason is given, and nothing is
// left, not even the folder made for the run.
TEST(Stranger, ExtractOnAFullDiskSaysWhyAndLeavesNothing) {
  const std::string dir = freshFolder("full");
  Outcome r = runTool("extract " + shellQuote(sample()) + " -o out", dir, "ulimit -f 40; trap '' XFSZ");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("uninst.exe: File too large"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir + "/out")) << "the folder made for the run is left";
}

// Records that claim more than the file holds: reported, skipped, never allocated.
// Outcome under a memory limit far below the claims, so that an allocation of a claimed
// size ends the run (std::bad_alloc, exit status 134).
TEST(Stranger, ClaimedSizesAreCheckedBeforeAnythingIsAllocated) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a memory limit does not combine with the address sanitizer's shadow memory";
#endif
  const int32_t claim = 0x7FFFFFF0;
  const struct {
    const char* what;
    int index;  // 0 MAIN, 3 LOGO (compressed), 11 File3 (stored)
    std::function<void(ArchiveEntry&)> change;
    const char* said;
  } cases[] = {
      {"MAIN's stored size", 0, [&](ArchiveEntry& e) { e.storedSize = e.extractedSize = claim; },
       "entry 0 (MAIN): its data (0 + 2147483632) runs into the directory"},
      {"LOGO's expanded size", 3, [&](ArchiveEntry& e) { e.extractedSize = claim; },
       "LOGO: claims 2147483632 bytes, more than the 64 MiB a picture may take"},
      {"LOGO's stored size", 3, [&](ArchiveEntry& e) { e.storedSize = claim; }, "entry 3 (LOGO): its data"},
      {"a stored file's sizes", 11, [&](ArchiveEntry& e) { e.storedSize = e.extractedSize = claim; },
       "entry 11 (File3): its data"},
  };
  const std::string limit = "ulimit -v 600000";  // KiB: far below 2 GiB, far above what a run needs
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = withRecord("claims.exe", c.index, c.change);
    const std::string dir = freshFolder("claims");
    for (const char* command : {"verify --json", "list --json"}) {
      SCOPED_TRACE(command);
      Outcome r = runTool(std::string(command) + " " + shellQuote(path), dir, limit);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    }
    Outcome r = runTool("extract " + shellQuote(path) + " -o out", dir, limit);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("is damaged"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir + "/out"));
  }
  // The entries after a MAIN that claims too much are still checked: a flipped byte
  // in File1 is named too.
  Inspection in = inspectInstaller(sample());
  const ArchiveEntry& file1 = in.directory.entries[9];
  std::string path = withRecord("claims-and-flip.exe", 0, [&](ArchiveEntry& e) { e.storedSize = claim; });
  Bytes bytes = testutil::readFile(path);
  bytes[file1.dataOffset + uint32_t(file1.storedSize) / 2] ^= 0x10;
  testutil::writeFile(path, bytes);
  std::string all;
  for (const std::string& p : inspectInstaller(path).problems) all += p + "\n";
  EXPECT_NE(all.find("File1: its compressed data is damaged"), std::string::npos) << all;
}

// Entry names and record texts with escape sequences: list, verify and extract show
// them as \xNN, never as the bytes themselves.
TEST(Stranger, BytesFromTheFileReachTheTerminalEscaped) {
  std::string stub = testutil::tempPath("escape-stub.exe");
  testutil::writeFile(stub, fakeStub());
  Manifest m = loadManifest(sampleProduct("escape-sample"));
  const std::string title = "\x1b]0;owned\x07\x9b" "2J";
  memset(m.record.productVersion, 0, sizeof m.record.productVersion);
  memcpy(m.record.productVersion, "\x1b[2J", 4);
  memcpy(m.record.titleLine1, title.c_str(), title.size() + 1);
  std::string installer = testutil::tempPath("Escape-Setup.exe");
  buildInstaller(m, stub, installer);
  // An entry renamed so that verify names it in a problem.
  const std::string renamed = withRecord("renamed.exe", 9, [](ArchiveEntry& e) { memcpy(e.name, "\x1b[31mX", 7); });

  const std::string dir = freshFolder("escape");
  const struct {
    std::string args;
    int status;
    const char* shown;
  } runs[] = {
      {"verify " + shellQuote(installer), 0, "record of Sample \\x1B[2J"},
      {"list " + shellQuote(installer), 0, "\\x1B]0;owned\\x07\\x9B2J"},
      {"list " + shellQuote(renamed), 1, "\\x1B[31mX"},
      {"verify " + shellQuote(renamed), 1, "entry 9 is \\x1B[31mX, not File1"},
      {"extract " + shellQuote(renamed), 1, "\\x1B[31mX"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.args);
    Outcome run = runTool(r.args, dir);
    EXPECT_EQ(run.status, r.status) << run.err;
    const std::string both = run.out + run.err;
    EXPECT_EQ(both.find('\x1b'), std::string::npos) << both;
    EXPECT_EQ(both.find('\x9b'), std::string::npos) << both;
    EXPECT_NE(both.find(r.shown), std::string::npos) << both;
  }
}

// Files that are no installer, and the machine's faults: each said as what it is.
TEST(Stranger, WhatIsNoInstallerOrNotTheFilesFaultIsSaidSo) {
  const std::string dir = freshFolder("messages");
  Bytes program = someBytes(20000, 9);
  program[0] = 'M';
  program[1] = 'Z';
  testutil::makePe32Header(program);
  testutil::writeFile(dir + "/plain.exe", program);
  Bytes cut = testutil::readFile(sample());
  cut.resize(cut.size() - 1);
  testutil::writeFile(dir + "/cut.exe", cut);
  makeFolder(dir + "/folder.exe");
  const std::string manifest = sampleProduct("messages-product");
  const std::string stub = testutil::tempPath("messages-stub.exe");
  testutil::writeFile(stub, fakeStub());
  const std::string build = "build " + shellQuote(manifest) + " -q --stub " + shellQuote(stub);
  const struct {
    std::string args;
    std::string before;
    int status;
    const char* said;
    const char* notSaid;
  } runs[] = {
      {"verify missing.exe", "", 1, "mksetup: cannot open missing.exe: No such file or directory", "damaged"},
      {"list missing.exe", "", 1, "mksetup: cannot open missing.exe: No such file or directory", "damaged"},
      {"extract missing.exe", "", 1, "mksetup: cannot open missing.exe: No such file or directory", "damaged"},
      {"verify folder.exe", "", 1, "folder.exe is a folder, not an installer", "too large"},
      {"list plain.exe", "", 1, "not an installer: plain.exe is a Windows program", "truncated"},
      {"verify plain.exe", "", 1, "not an installer: plain.exe is a Windows program", "truncated"},
      {"list cut.exe", "", 1, "mksetup: cut.exe: damaged: directory: no directory", "not an installer"},
      {"verify " + shellQuote(sample()), "export TMPDIR=/nonexistent", 0, "", "damaged"},
      {build + " -o ''", "", 2, "the output is an empty name", ""},
      {build + " -o 'missing dir/x.exe'", "", 2, "the folder missing dir of the output", "XXXXXX"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.args);
    Outcome run = runTool(r.args, dir, r.before);
    EXPECT_EQ(run.status, r.status) << run.err;
    EXPECT_NE(run.err.find(r.said), std::string::npos) << run.err;
    if (*r.notSaid) {
      EXPECT_EQ(run.err.find(r.notSaid), std::string::npos) << run.err;
    }
  }
  EXPECT_FALSE(exists(dir + "/Sample-Setup.exe")) << "build -o '' wrote the default name";
}

// The throwaway prefix of `mksetup test` keeps drive C only: the root folder of this
// machine (Z:) and any other drive Wine mapped are gone, devices stay.
TEST(Stranger, TheTestPrefixKeepsDriveCOnly) {
  const std::string dos = freshFolder("dosdevices");
  makeFolder(dos + "/../drive_c");
  for (const char* link : {"c:", "z:", "d:", "Y:", "d::", "com1"}) EXPECT_EQ(symlink("/", (dos + "/" + link).c_str()), 0);
  EXPECT_EQ(removeHostDrives(dos), "");
  for (const char* gone : {"z:", "d:", "Y:", "d::"}) EXPECT_FALSE(exists(dos + "/" + gone)) << gone;
  for (const char* kept : {"c:", "com1"}) EXPECT_TRUE(exists(dos + "/" + kept)) << kept;
  EXPECT_NE(removeHostDrives(dos + "/missing"), "");
}

// mksetup test's table shows the record's texts and what the windows said: escaped
// too, its own line ends kept.
TEST(Stranger, TheTestTableEscapesWhatTheInstallerSaid) {
  TestReport r;
  r.file = "x.exe";
  r.haveProduct = true;
  r.product = "\x1b]0;owned\x07";
  r.version = "\x9b" "2J";
  r.steps.push_back({"welcome dialog", StepResult::failed, 10, "a box said \x1b[31mred", ""});
  const std::string table = reportTable(r);
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  EXPECT_EQ(table.find('\x9b'), std::string::npos) << table;
  EXPECT_NE(table.find("x.exe: \\x1B]0;owned\\x07 \\x9B2J, in a 32-bit Wine prefix\n"), std::string::npos) << table;
  EXPECT_NE(table.find("\\x1B[31mred"), std::string::npos) << table;
  EXPECT_EQ(terminalLines("a\nb\x01\n"), "a\nb\\x01\n");
  EXPECT_EQ(terminalText("caf\xc3\xa9 \xe2\x80\xae \xc2\x9b \xff"), "caf\xc3\xa9 \\u{202E} \\u{009B} \\xFF");
  EXPECT_EQ(terminalText("caf\xc3\xa9", TextBytes::eightBit), "caf\\xC3\\xA9");
}
