// mksetup winget: the digest, the three manifest files read by a YAML reader and
// checked against winget's formats (winget_check.py), the switches and return codes
// taken back through the setup program's own command-line parser and exit-code
// table, and the refusals that leave nothing written.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "mksetup_fixture.h"
#include "startup/command_line.h"
#include "startup/exit_codes.h"
#include "tools/mksetup/builder/builder.h"
#include "tools/mksetup/publish/sha256.h"

using namespace mksetuptest;
using namespace mksetup;

namespace {

std::string shellWord(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int run(const std::string& command) {
  int status = system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

std::string freshFolder(const std::string& name) {
  std::string dir = testutil::tempPath(name);
  run("rm -rf " + shellWord(dir));
  makeFolder(dir);
  return dir;
}

// An installer of the sample built with the stand-in setup program, its name and
// version set to texts that YAML would misread unquoted.
struct WingetSample {
  std::string installer;
  std::string name = "Q\"x: #\\y - z";
  std::string version = "1-b #3";
  WingetSample() {
    std::string stub = testutil::tempPath("winget-stub.exe");
    testutil::writeFile(stub, fakeStub());
    Manifest m = loadManifest(sampleProduct("winget-sample"));
    memset(m.record.productName, 0, sizeof m.record.productName);
    memcpy(m.record.productName, name.data(), name.size());
    memset(m.record.productVersion, 0, sizeof m.record.productVersion);
    memcpy(m.record.productVersion, version.data(), std::min(version.size(), sizeof m.record.productVersion));
    version = version.substr(0, sizeof m.record.productVersion);
    installer = testutil::tempPath("Winget-Setup.exe");
    buildInstaller(m, stub, installer);
  }
};

const std::string tool = MKSETUP_PATH;
const char url[] = "https://example.com/download/Winget-Setup.exe";

std::string wingetCommand(const WingetSample& s, const std::string& folder, const std::string& extra) {
  return tool + " winget " + shellWord(s.installer) + " -o " + shellWord(folder) + " " + extra;
}

// The double-quoted scalar after "key: " on the first line that has it, unescaped
// as YAML does for the escapes mksetup writes.
std::string scalarAfter(const std::string& yaml, const std::string& key) {
  std::istringstream lines(yaml);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find(key + ": \"");
    if (at == std::string::npos || line.find_first_not_of(" -") != at) continue;
    std::string out;
    for (size_t i = at + key.size() + 3; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      out += line[i];
    }
    return out;
  }
  return "(no " + key + ")";
}

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The exit codes as startup/exit_codes.h declares them, read from the header itself:
// a code added there must be placed in the manifest or left out on purpose.
std::map<std::string, int> declaredExitCodes() {
  std::ifstream in(std::string(SETUP_SOURCE_DIR) + "/startup/exit_codes.h");
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  std::map<std::string, int> codes;
  const std::regex member(R"((exit[A-Za-z]+) = (\d+),)");
  for (std::sregex_iterator it(all.begin(), all.end(), member), end; it != end; ++it)
    codes[(*it)[1]] = std::stoi((*it)[2]);
  return codes;
}

}  // namespace

TEST(Winget, Sha256KnownDigests) {
  const struct {
    std::string in;
    const char* digest;
  } cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      // The padding's three cases: the length fits after the 0x80, just does not, a whole block.
      {std::string(55, 'a'), "9F4390F8D30C2DD92EC9F095B65E2B9AE9B0A925A5258E241C9F1E910F734318"},
      {std::string(56, 'a'), "B35439A4AC6F0948B6D6F9E3C6AF0F5F590CE20F1BDE7090EF7970686EC6738A"},
      {std::string(64, 'a'), "FFE054FE7AE0CB6DC65C3AF9B61D5209F439851DB43D0BA5997337DF154668EB"},
      {std::string(1000000, 'a'), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
  };
  for (const auto& c : cases) {
    Sha256 whole;
    whole.update(c.in.data(), c.in.size());
    EXPECT_EQ(whole.finishHex(), c.digest) << c.in.size() << " bytes";
    // Fed in uneven pieces, as a file is read.
    Sha256 pieces;
    for (size_t at = 0, step = 1; at < c.in.size(); at += step, step = step * 3 % 97 + 1)
      pieces.update(c.in.data() + at, std::min(step, c.in.size() - at));
    EXPECT_EQ(pieces.finishHex(), c.digest) << c.in.size() << " bytes in pieces";
  }
  const std::string file = testutil::tempPath("sha.bin");
  testutil::writeFile(file, Bytes(100000, 'a'));
  EXPECT_EQ(fileSha256(file), "6D1CF22D7CC09B085DFC25EE1A1F3AE0265804C607BC2074AD253BCC82FD81EE");
}

TEST(Winget, ManifestsPassTheSchemaChecksAndDescribeTheInstaller) {
  WingetSample s;
  const std::string folder = freshFolder("winget-out");
  ASSERT_EQ(run(wingetCommand(s, folder, std::string("--id Example.Winget --url ") + url +
                                             " --license MIT --publisher 'Example Ltd'")),
            0);
  const std::string check = "python3 " + shellWord(std::string(SETUP_SOURCE_DIR) + "/tests/mksetup/winget_check.py");
  // The uninstall key's name is the product's name when the product names no AppId;
  // the product names no publisher, so the entry the manifest describes has none.
  EXPECT_EQ(system((check + " " + shellWord(folder) + " " + shellWord(s.installer) + " Example.Winget " + shellWord(s.name) +
                    " " + shellWord(s.version) + " 'Example Ltd' " + shellWord(s.name) + " ''")
                       .c_str()),
            0);
}

// The command line with only what must be given: the package's publisher is the
// identifier's first part, no License is written, and a warning says each.
TEST(Winget, OnlyTheIdentifierAndTheUrlAreNeeded) {
  WingetSample s;
  const std::string folder = freshFolder("winget-plain");
  const std::string err = testutil::tempPath("winget-plain.err");
  EXPECT_EQ(system((wingetCommand(s, folder, std::string("--id Example.Plain --url ") + url) + " >/dev/null 2>" +
                    shellWord(err)).c_str()),
            0);
  const testutil::Bytes warned = testutil::readFile(err);
  const std::string warnings(warned.begin(), warned.end());
  EXPECT_NE(warnings.find("from the identifier"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("no License written"), std::string::npos) << warnings;
  const testutil::Bytes bytes = testutil::readFile(folder + "/Example.Plain.locale.en-US.yaml");
  const std::string locale(bytes.begin(), bytes.end());
  EXPECT_EQ(scalarAfter(locale, "Publisher"), "Example");
  EXPECT_EQ(locale.find("License:"), std::string::npos) << locale;
  const testutil::Bytes inst = testutil::readFile(folder + "/Example.Plain.installer.yaml");
  const std::string installer(inst.begin(), inst.end());
  // The installed entry names no publisher: neither does the manifest's description of it.
  EXPECT_EQ(installer.find("  Publisher:"), std::string::npos) << installer;
}

// A product that names its publisher and AppId: the entry the manifest describes is
// the one the installer writes, under the key the AppId names.
TEST(Winget, APublisherAndAppIdOfTheProductReachTheEntry) {
  const std::string ini = sampleProduct("winget-maker");
  const testutil::Bytes bytes = testutil::readFile(ini);
  std::string text(bytes.begin(), bytes.end());
  const size_t at = text.find("[Product]\n");
  ASSERT_NE(at, std::string::npos);
  text.insert(at + 10, "Publisher=Maker Ltd\nAppId=Maker.Sample\n");
  testutil::writeFile(ini, testutil::Bytes(text.begin(), text.end()));
  const std::string stub = testutil::tempPath("winget-stub.exe");
  testutil::writeFile(stub, fakeStub());
  const std::string installer = testutil::tempPath("Maker-Setup.exe");
  buildInstaller(loadManifest(ini), stub, installer);
  const std::string folder = freshFolder("winget-maker-out");
  ASSERT_EQ(run(tool + " winget " + shellWord(installer) + " -o " + shellWord(folder) + " --id Maker.Sample --url " +
                url + " --license MIT"),
            0);
  const std::string check = "python3 " + shellWord(std::string(SETUP_SOURCE_DIR) + "/tests/mksetup/winget_check.py");
  EXPECT_EQ(system((check + " " + shellWord(folder) + " " + shellWord(installer) +
                    " Maker.Sample Sample 1.0 'Maker Ltd' Maker.Sample 'Maker Ltd'")
                       .c_str()),
            0);
}

TEST(Winget, SwitchesAndCodesAreTheOnesTheSetupProgramTakes) {
  WingetSample s;
  const std::string folder = freshFolder("winget-switches");
  ASSERT_EQ(run(wingetCommand(s, folder, std::string("--id A.B --license MIT --publisher Pub --url ") + url)), 0);
  std::ifstream in(folder + "/A.B.installer.yaml");
  std::stringstream text;
  text << in.rdbuf();
  const std::string yaml = text.str();

  // Each switch read back by the setup program's own parser, with the path winget
  // puts in place of the token (blanks and all).
  const std::string path = "C:\\Program Files\\My App";
  const struct {
    const char* key;
    int display;
    bool folder, log;
  } switches[] = {
      {"Silent", displayNone, false, false},
      {"SilentWithProgress", displayProgress, false, false},
      {"InstallLocation", displayFull, true, false},
      {"Log", displayFull, false, true},
  };
  for (const auto& sw : switches) {
    std::string value = scalarAfter(yaml, sw.key);
    for (const char* token : {"<INSTALLPATH>", "<LOGPATH>"})
      if (value.find(token) != std::string::npos) value.replace(value.find(token), strlen(token), path);
    CommandLine line;
    ASSERT_EQ(parseCommandLine(wide(value).c_str(), &line), 1) << sw.key << ": " << value;
    EXPECT_EQ(line.display, sw.display) << sw.key;
    EXPECT_EQ(std::wstring(line.folder), sw.folder ? wide(path) : L"") << sw.key;
    EXPECT_EQ(std::wstring(line.log), sw.log ? wide(path) : L"") << sw.key;
  }

  // Every code written is one the program declares, each once; every declared
  // failure code is there but fatal (winget reports it by number) and the
  // uninstaller's "not installed".
  const std::map<std::string, int> declared = declaredExitCodes();
  ASSERT_EQ(declared.at("exitCancelled"), exitCancelled);  // the header was read
  std::set<int> declaredValues, written;
  for (const auto& d : declared) declaredValues.insert(d.second);
  const std::regex code(R"(- InstallerReturnCode: (-?\d+)\n  ReturnResponse: (\w+))");
  for (std::sregex_iterator it(yaml.begin(), yaml.end(), code), end; it != end; ++it) {
    const int value = std::stoi((*it)[1]);
    EXPECT_TRUE(declaredValues.count(value)) << value << " is no exit code of the setup program";
    EXPECT_TRUE(written.insert(value).second) << value << " twice";
  }
  for (const auto& d : declared) {
    const bool left = d.first == "exitSuccess" || d.first == "exitFatal" || d.first == "exitNotInstalled";
    EXPECT_EQ(written.count(d.second), left ? 0u : 1u) << d.first;
  }
  // The responses that fit, by code.
  const std::map<int, std::string> responses = {{exitCancelled, "cancelledByUser"},
                                                {exitAlreadyRunning, "installInProgress"},
                                                {exitDiskFull, "diskFull"},
                                                {exitProgramInUse, "packageInUse"},
                                                {exitBadOption, "invalidParameter"}};
  for (const auto& r : responses)
    EXPECT_NE(yaml.find("InstallerReturnCode: " + std::to_string(r.first) + "\n  ReturnResponse: " + r.second + "\n"),
              std::string::npos)
        << r.first;
}

TEST(Winget, RefusalsWriteNothing) {
  WingetSample s;
  const std::string damaged = testutil::tempPath("Winget-Damaged.exe");
  Bytes bytes = testutil::readFile(s.installer);
  bytes[bytes.size() / 2] ^= 0x10;
  testutil::writeFile(damaged, bytes);
  const std::string good = std::string("--license MIT --publisher Pub --url ") + url;
  const struct {
    const char* what;
    std::string args;
    const char* installer;  // null: the sound one
    int status;
  } cases[] = {
      {"one part", "--id Winget " + good, nullptr, 2},
      {"an empty part", "--id A..B " + good, nullptr, 2},
      {"a blank", "--id 'A.B C' " + good, nullptr, 2},
      {"a part of 33", "--id A." + std::string(33, 'b') + " " + good, nullptr, 2},
      {"nine parts", "--id A.B.C.D.E.F.G.H.I " + good, nullptr, 2},
      {"an ftp URL", "--id A.B --license MIT --publisher Pub --url ftp://example.com/x.exe", nullptr, 2},
      {"a licence of two characters", std::string("--id A.B --license GP --publisher Pub --url ") + url, nullptr, 2},
      {"a damaged installer", "--id A.B " + good, "damaged", 1},
  };
  for (const auto& c : cases) {
    const std::string folder = freshFolder("winget-refused");
    WingetSample copy = s;
    if (c.installer) copy.installer = damaged;
    EXPECT_EQ(run(wingetCommand(copy, folder, c.args)), c.status) << c.what;
    EXPECT_EQ(folderNames(folder), std::vector<std::string>()) << c.what;
  }
}
