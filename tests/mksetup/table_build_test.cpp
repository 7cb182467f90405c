// Products beyond the directory's limits: when the manifest takes the file table,
// what it refuses, and a tree built, verified, damaged and extracted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "archive/signed_file.h"
#include "mksetup_fixture.h"
#include "tools/mksetup/builder/builder.h"
#include "tools/mksetup/builder/manifest.h"
#include "tools/mksetup/builder/table_pack.h"
#include "tools/mksetup/examine/extract.h"
#include "tools/mksetup/examine/verify.h"

using namespace mksetuptest;
using namespace mksetup;

namespace {

// A product folder: dist/ with a nested tree (small texts, a program, an empty file
// and an empty folder), src/guide.txt, and manifest.ini from the given lines.
std::string treeProduct(const std::string& name, const std::string& product, const std::string& files) {
  // Builds the product under a fresh temp folder; every test that calls this gets the same tree
  // and differs only in the manifest it writes or loads.
  std::string dir = testutil::tempPath(name) + "/";
  // The empty string makes the product folder itself first, so parents always exist before their
  // children; dist/empty is never written to, so it stays an empty folder for the extraction
  // checks.
  for (const char* f : {"", "dist", "dist/bin", "dist/bin/sub", "dist/empty", "dist/doc", "src"}) makeFolder(dir + f);
  Bytes program = someBytes(30000, 5);
  // Gives the bytes an MZ header whose offset at 0x3C points to 0x80, where the next line puts a
  // PE signature and machine field, so the builder sees tool.dll as an x86 program; the tree test
  // expects it compressed on its own with LZMA.
  program[0] = 'M', program[1] = 'Z', program[0x3C] = 0x80, program[0x3D] = program[0x3E] = program[0x3F] = 0;
  memcpy(&program[0x80], "PE\0\0\x4c\x01", 6);
  testutil::writeFile(dir + "dist/bin/tool.dll", program);
  // Twelve small texts in a third-level folder, sizes 900 to 1450 bytes (i = 11 gives 900 + 550),
  // enough for the builder to group them; the tree test expects at least 12 grouped files.
  for (int i = 0; i < 12; ++i)
    testutil::writeFile(dir + "dist/bin/sub/note" + std::to_string(i) + ".txt", someBytes(900 + 50 * size_t(i), unsigned(i)));
  // A Cyrillic file name and text exercise non-ASCII paths, which the Program= cases also match
  // case-insensitively.
  testutil::writeFile(dir + "dist/doc/Пример.txt", textBytes("Привет\n"));
  testutil::writeFile(dir + "dist/doc/zero.dat", {});
  // The file the Exclude=random.* lines leave out; tests check it is neither counted nor
  // extracted.
  testutil::writeFile(dir + "dist/bin/random.bin", testutil::randomBytes(5000, 9));
  testutil::writeFile(dir + "src/guide.txt", textBytes("the guide\n"));
  // A product line that already starts with Name= must replace the default, since a Name given
  // twice is refused.
  const std::string nameLine = product.compare(0, 5, "Name=") == 0 ? "" : "Name=Tree\n";
  testutil::writeFile(dir + "manifest.ini", textBytes("[Product]\n" + nameLine + "Version=1.0\nInstallFolder=Tree\n" + product +
                                                       "\n[Files]\nuninst.exe=@uninstaller\n" + files));
  return dir + "manifest.ini";
}

}  // namespace

// Each case rewrites the manifest and checks whether loadManifest moves the product into the file
// table (extension) and which reason it names; a null reason means the directory record still
// holds everything.
TEST(TableManifest, UsesTheTableOnlyWhenTheProductNeedsIt) {
  const std::string flat = "app.exe=src/guide.txt\nreadme.txt=src/guide.txt\n";
  const struct {
    const char* what;
    std::string product, files;
    // The text the case expects inside extensionReason; when null, the product must stay in the
    // directory record.
    const char* reason;  // null: today's directory
  } cases[] = {
      {"flat files", "", flat, nullptr},
      {"six flat files", "", flat + "a=src/guide.txt\nb=src/guide.txt\nc=src/guide.txt\nd=src/guide.txt\n", nullptr},
      {"names and texts at their fields' ends", "Title1=" + std::string(63, 't'), flat, nullptr},
      {"seven flat files", "",
       flat + "a=src/guide.txt\nb=src/guide.txt\nc=src/guide.txt\nd=src/guide.txt\ne=src/guide.txt\n", "more than"},
      {"a sub-folder destination", "", "app.exe=src/guide.txt\ndocs\\guide.txt=src/guide.txt\n", "sub-folder"},
      {"a folder line", "", "bin\\=dist/bin/\n", "a folder line"},
      {"the root folder line", "", "\\=dist/\n", "a folder line"},
      {"an exclude", "", flat + "Exclude=*.pdb\n", "Exclude="},
      {"names beyond 512 bytes", "",
       std::string(160, 'a') + "=src/guide.txt\n" + std::string(160, 'b') + "=src/guide.txt\n" + std::string(160, 'c') +
           "=src/guide.txt\n" + std::string(40, 'd') + "=src/guide.txt\n",
       "past the record's 512 bytes"},
      {"a name outside ASCII", "", "Пример.txt=src/guide.txt\n", "outside ASCII"},
      {"a long name", "Name=" + std::string(16, 'n'), flat, "Name longer"},
      {"a long version", "Version=12.4.0-beta.3", flat, "Version longer"},
      {"a name in Greek", "Name=Ωμέγα", flat, "Name outside ASCII"},
      {"Program= naming the first file after the uninstaller", "Program=APP.EXE", flat, nullptr},
      {"Program= naming another file", "Program=readme.txt", flat, "Program= naming another file"},
  };
  // Six product files plus the uninstaller still fit the directory, a seventh does not; the four
  // long names total 160 + 160 + 160 + 40 = 520 characters, past the record's 512; a 63-character
  // Title1 still fits its field.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Name and Version given twice would be refused: the case's own replace the defaults.
    std::string product = c.product;
    // treeProduct is used only for the tree; its manifest is overwritten two lines below with the
    // case's own.
    std::string path = treeProduct("tb-case", "", c.files);
    // Name= and Version= cases replace the defaults instead of adding a second line; Title1 and
    // Program lines are appended after InstallFolder, and any other product text is dropped.
    std::string manifest = "[Product]\n" +
                           std::string(product.compare(0, 5, "Name=") == 0 ? product : "Name=Tree") + "\n" +
                           std::string(product.compare(0, 8, "Version=") == 0 ? product : "Version=1.0") + "\n" +
                           "InstallFolder=Tree\n" +
                           (product.compare(0, 6, "Title1") == 0 || product.compare(0, 7, "Program") == 0
                                ? product + "\n"
                                : "") +
                           "[Files]\nuninst.exe=@uninstaller\n" + c.files;
    testutil::writeFile(path, textBytes(manifest));
    Manifest m;
    try {
      // Every case here must load; a ManifestError fails the test and prints all its problems.
      m = loadManifest(path);
    } catch (const ManifestError& e) {
      FAIL() << problemsOf(e.problems);
    }
    // Extension must be on exactly when the case gives a reason; the reason text is printed to
    // explain a mismatch.
    EXPECT_EQ(m.extension, c.reason != nullptr) << m.extensionReason;
    if (!c.reason) {
      // Without the table nothing is listed for it and the compression keeps the directory's
      // default.
      EXPECT_TRUE(m.tableFiles.empty());
      EXPECT_EQ(m.compression, Compression::lzhuf);  // today's default stays
      continue;
    }
    EXPECT_NE(m.extensionReason.find(c.reason), std::string::npos) << m.extensionReason;
    // Once the table takes the files, the directory record keeps the uninstaller as its single
    // file.
    EXPECT_EQ(m.record.fileCount, 1);  // the uninstaller alone
    EXPECT_STREQ(m.record.fileNames, "uninst.exe");
    EXPECT_EQ(m.compression, Compression::lzmaFast);  // the table's default
  }
}

// Long and non-ASCII texts: the record keeps a cut ASCII copy, while the PRODUCT entry keeps them
// whole in UTF-8.
TEST(TableManifest, TextsGoWholeToProductAndCutToTheRecord) {
  std::string path = treeProduct("tb-texts", "", "bin\\=dist/bin/\n");
  // 6 Cyrillic letters, a space, "Studio", a space and 86 x's: 100 characters, the most the
  // refused-name test allows.
  const std::string name = "Пример Studio " + std::string(86, 'x');  // 100 characters
  testutil::writeFile(path, textBytes("[Product]\nName=" + name + "\nVersion=12.4.0-beta.3+build.77777777\n"
                                      "InstallFolder=Пример\n[Files]\nuninst.exe=@uninstaller\nbin\\=dist/bin/\n"));
  Manifest m = loadManifest(path);
  ASSERT_TRUE(m.extension);
  // Each Cyrillic letter becomes one '_' (6 letters, 6 underscores, though 12 bytes in UTF-8), and
  // the name is cut to 15 characters.
  EXPECT_EQ(std::string(m.record.productName), "______ Studio x");  // ASCII, cut at the field
  // The version keeps its first 7 characters.
  EXPECT_EQ(std::string(m.record.productVersion), "12.4.0-");
  EXPECT_EQ(std::string(m.record.installFolder), "______");
  // productEntry gives the PRODUCT entry's bytes: one Key=value line each, the texts untouched.
  std::vector<uint8_t> entry = productEntry(m);
  EXPECT_EQ(std::string(entry.begin(), entry.end()),
            "Name=" + name + "\nVersion=12.4.0-beta.3+build.77777777\nInstallFolder=Пример\n");
}

// The program is the file Program= names, matched as Windows compares names and re-spelled as the
// table holds it; without Program= it is the first line's file only if that line names a program
// file, not a folder line or a plain text file.
TEST(TableManifest, TheMainProgramIsTheFileProgramNamesOrTheFirstLinesProgram) {
  const struct {
    const char* what;
    std::string product, files;
    // Empty string means the product has no main program and PRODUCT has no Program line.
    const char* program;  // as the table spells it; "" none
  } cases[] = {
      {"a folder line first, no Program=", "", "\\=dist/\n", ""},
      {"named", "Program=bin\\tool.dll", "\\=dist/\n", "bin\\tool.dll"},
      {"named as Windows compares names, with '/'", "Program=BIN/TOOL.DLL", "\\=dist/\n", "bin\\tool.dll"},
      {"named in Cyrillic, other case", "Program=doc\\пример.TXT", "\\=dist/\n", "doc\\Пример.txt"},
      {"the first line's program", "", "app.exe=src/guide.txt\ndocs\\guide.txt=src/guide.txt\n", "app.exe"},
      {"the first line's program in a sub-folder", "", "Программа\\app.EXE=src/guide.txt\n", "Программа\\app.EXE"},
      {"the first line is no program", "", "docs\\guide.txt=src/guide.txt\napp.exe=src/guide.txt\n", ""},
      {"the first line is a folder line", "", "bin\\=dist/bin/\napp.exe=src/guide.txt\n", ""},
      {"named over the first line's", "Program=docs\\guide.txt",
       "app.exe=src/guide.txt\ndocs\\guide.txt=src/guide.txt\n", "docs\\guide.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Manifest m;
    try {
      // Each case builds its own tree with the case's Program= line and files.
      m = loadManifest(treeProduct("tb-program", c.product, c.files));
    } catch (const ManifestError& e) {
      FAIL() << problemsOf(e.problems);
    }
    ASSERT_TRUE(m.extension);
    EXPECT_EQ(m.program, c.program);
    const std::vector<uint8_t> entry = productEntry(m);
    const std::string texts(entry.begin(), entry.end());
    // The Program line is searched with its leading newline so it must be a whole line of the
    // entry.
    const std::string line = "\nProgram=" + std::string(c.program) + "\n";
    // A Program line must appear exactly when the case expects a program.
    EXPECT_EQ(texts.find(line) != std::string::npos, *c.program != '\0') << texts;
    // The only "Program=" in the entry is the one in that line (found one past its newline); with
    // no program there is none at all.
    EXPECT_EQ(texts.find("Program="), *c.program ? texts.find(line) + 1 : std::string::npos) << texts;
  }
}

// Program= must name a file the product installs; each case is refused with the line and the
// reason.
TEST(TableManifest, AProgramThatIsNoFileOfTheProductIsRefusedNamingTheLine) {
  const struct {
    const char* what;
    std::string program;
    const char* problem;
  } cases[] = {
      {"no such file", "bin\\nothing.exe", "manifest.ini:5: [Product] Program: 'bin\\nothing.exe' is no file"},
      {"a folder", "bin\\sub", "'bin\\sub' is a folder"},
      {"the root", "\\", "is no file"},
      {"a path ending in '\\'", "bin\\tool.dll\\", "is no file"},
      {"the uninstaller", "uninst.exe", "is no file"},
      {"a file the exclude leaves out", "bin\\random.bin", "is no file"},
      {"a link named as the uninstaller's", "bin\\tool.dll\nUninstallLinkFormat=%s", "the name of the main program's"},
  };
  // The files install all of dist/ except random.*, so bin\random.bin exists on disk but is no
  // file of the product.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // The last case's value holds a newline, so the manifest also gains an UninstallLinkFormat
      // line from it.
      loadManifest(treeProduct("tb-program-refused", "Program=" + c.program, "\\=dist/\nExclude=random.*\n"));
      // Reached only if loadManifest returned, which no case may do.
      ADD_FAILURE() << "accepted";
    } catch (const ManifestError& e) {
      EXPECT_NE(problemsOf(e.problems).find(c.problem), std::string::npos) << problemsOf(e.problems);
    }
  }
}

// The manifest is padded so the file lines fall at known numbers, and each problem must name those
// lines or the reason.
TEST(TableManifest, RefusesWhatCannotBeInstalledNamingTheLines) {
  const struct {
    const char* what;
    std::string product, files;
    const char* problem;
  } cases[] = {
      {"a name of 101 characters", "Name=" + std::string(101, 'n'), "bin\\=dist/bin/\n", "at most 100"},
      {"a version of 33 characters", "Version=" + std::string(33, 'v'), "bin\\=dist/bin/\n", "at most 32"},
      {"a control character", "Name=a\x01" "b", "bin\\=dist/bin/\n", "control character"},
      {"two sources on one path", "", "docs\\a.txt=src/guide.txt\nDOCS\\A.TXT=dist/doc/zero.dat\n",
       "line 10 and line 11 both install DOCS\\A.TXT"},
      {"a folder line over a file", "", "bin\\tool.dll=src/guide.txt\nbin\\=dist/bin/\n", "both install bin\\tool.dll"},
      {"the uninstaller's path", "", "uninst.exe\\=dist/bin/\nUNINST.EXE=src/guide.txt\n", "uninstaller"},
      {"a folder without its slash", "", "bin\\=dist/bin\n", "end the source with '/'"},
      {"a file with a slash", "", "bin\\=src/guide.txt/\n", "is not a folder"},
      {"a missing folder", "", "bin\\=dist/nothing/\n", "does not exist"},
      {"an empty exclude", "", "bin\\=dist/bin/\nExclude=\n", "has no pattern"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = treeProduct("tb-refused", "", c.files);
    std::string product = c.product;
    testutil::writeFile(path, textBytes("[Product]\n" +
                                        std::string(product.compare(0, 5, "Name=") == 0 ? product : "Name=Tree") + "\n" +
                                        std::string(product.compare(0, 8, "Version=") == 0 ? product : "Version=1.0") +
                                        "\nInstallFolder=Tree\n\n\n\n[Files]\nuninst.exe=@uninstaller\n" + c.files));
    try {
      loadManifest(path);
      ADD_FAILURE() << "accepted";
    } catch (const ManifestError& e) {
      EXPECT_NE(problemsOf(e.problems).find(c.problem), std::string::npos) << problemsOf(e.problems);
    }
  }
}

// A symbolic link inside a folder the folder line installs is refused rather than followed, here
// one pointing at /etc.
TEST(TableManifest, ASymbolicLinkInATreeIsRefused) {
  std::string path = treeProduct("tb-link", "", "\\=dist/\n");
  std::string dir = path.substr(0, path.rfind('/') + 1);
  // The link is made after treeProduct, inside dist/bin, which the \=dist/ line walks.
  ASSERT_EQ(symlink("/etc", (dir + "dist/bin/outside").c_str()), 0);
  try {
    loadManifest(path);
    ADD_FAILURE() << "accepted";
  } catch (const ManifestError& e) {
    EXPECT_NE(problemsOf(e.problems).find("symbolic link"), std::string::npos) << problemsOf(e.problems);
  }
}

// The tree built, read back and extracted; one thread and several give one file.
TEST(TableBuild, ATreeBuildsVerifiesAndExtractsByteForByte) {
  // Installs all of dist/ except random.*, plus src/guide.txt at docs\guide.txt, under a Cyrillic
  // product name.
  std::string manifest = treeProduct("tb-tree", "Name=Дерево", "\\=dist/\ndocs\\guide.txt=src/guide.txt\nExclude=random.*\n");
  std::string src = manifest.substr(0, manifest.rfind('/') + 1);
  Manifest m = loadManifest(manifest);
  ASSERT_TRUE(m.extension);
  const std::string one = testutil::tempPath("tree-1.exe"), many = testutil::tempPath("tree-4.exe");
  // The last argument is the thread count; one and four threads must write identical bytes.
  BuildSummary summary = buildInstaller(m, fakeStubFile(), one, nullptr, 1);
  buildInstaller(m, fakeStubFile(), many, nullptr, 4);
  EXPECT_EQ(testutil::readFile(one), testutil::readFile(many));
  // tool.dll, 12 notes, Пример.txt, zero.dat and docs\guide.txt: 1 + 12 + 2 + 1 = 16; the
  // uninstaller stays in the record.
  EXPECT_EQ(summary.tableFiles, 16u);  // random.bin excluded
  EXPECT_GE(summary.solidGroups, 1);
  EXPECT_GE(summary.groupedFiles, 12);

  Inspection in = inspectInstaller(one);
  ASSERT_TRUE(in.problems.empty()) << problemsOf(in.problems);
  ASSERT_TRUE(in.haveTable);
  // Twelve directory entries, of which the last three (indexes 9 to 11) hold the table, the
  // product texts and the file data, in that order.
  ASSERT_EQ(in.directory.count, 12);
  const char* names[] = {"FTBL", "PRODUCT", "FDATA"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(entryName(in.directory.entries[9 + size_t(i)]), names[i]);
  EXPECT_EQ(in.record.fileCount, 1);
  // The inspection reads back only the three texts the manifest gave.
  ASSERT_EQ(in.table.texts.size(), 3u);  // Name, Version, InstallFolder
  EXPECT_EQ(in.table.texts[0], std::make_pair(std::string("Name"), std::string("Дерево")));
  int solid = 0, lzma = 0, stored = 0;
  // Counts file records by method; folder records are skipped. Any method from
  // fileMethodSolidStart up counts as a solid-group member.
  for (const FileTableRecord& r : in.table.records) {
    if (r.kind != fileKindFile) continue;
    solid += r.method >= fileMethodSolidStart;
    lzma += r.method == fileMethodLzma;
    stored += r.method == fileMethodStored;
    if (std::string(r.path) == "bin\\tool.dll") {
      EXPECT_EQ(r.method, fileMethodLzma);  // its own, x86 filtered
    }
  }
  EXPECT_GE(solid, 12);
  // zero.dat has no bytes to compress, so at least one file is stored as is.
  EXPECT_GE(stored, 1);  // the empty file

  std::string out = testutil::tempPath("tb-tree-extracted");
  // The false argument is passed to each extraction in this file; the output folder is made fresh
  // by extraction.
  extractInstaller(one, out, false);
  for (const char* f : {"bin/tool.dll", "bin/sub/note0.txt", "bin/sub/note11.txt", "doc/Пример.txt", "doc/zero.dat"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(testutil::readFile(out + "/" + f), testutil::readFile(src + "dist/" + f));
  }
  EXPECT_EQ(testutil::readFile(out + "/docs/guide.txt"), testutil::readFile(src + "src/guide.txt"));
  struct stat st;
  // The empty folder is recreated though it holds no file.
  EXPECT_EQ(stat((out + "/empty").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(testutil::fileExists(out + "/bin/random.bin"));
  EXPECT_TRUE(testutil::fileExists(out + "/uninst.exe"));
  // A second extraction into the same folder replaces nothing.
  EXPECT_THROW(extractInstaller(one, out, false), ExtractError);
  EXPECT_EQ(testutil::readFile(out + "/bin/tool.dll"), testutil::readFile(src + "dist/bin/tool.dll"));
}

// Each Compression= value of a table product: the same bytes on one thread or four,
// verified and extracted whole; no key means lzma/fast, lzma and lzma/max are one
// setting, and the two settings differ.
TEST(TableBuild, EachCompressionSettingBuildsTheSameOnAnyThreads) {
  // Each case's line goes into the manifest as its product line.
  const struct {
    const char* what;
    const char* line;
  } cases[] = {
      {"no key", ""},
      {"lzma/fast", "Compression=lzma/fast"},
      {"lzma", "Compression=lzma"},
      {"lzma/max", "Compression=LZMA/max"},
      {"lzhuf", "Compression=lzhuf"},
  };
  // Keeps each case's one-thread output by case name, to compare the settings after the loop.
  std::map<std::string, Bytes> built;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string manifest = treeProduct("tb-method", c.line, "\\=dist/\n");
    const std::string src = manifest.substr(0, manifest.rfind('/') + 1);
    const Manifest m = loadManifest(manifest);
    ASSERT_TRUE(m.extension);
    const std::string one = testutil::tempPath("method-1.exe"), many = testutil::tempPath("method-4.exe");
    buildInstaller(m, fakeStubFile(), one, nullptr, 1);
    buildInstaller(m, fakeStubFile(), many, nullptr, 4);
    built[c.what] = testutil::readFile(one);
    EXPECT_EQ(built[c.what], testutil::readFile(many));
    const Inspection in = inspectInstaller(one);
    ASSERT_TRUE(in.problems.empty()) << problemsOf(in.problems);
    for (const FileTableRecord& r : in.table.records)
      if (std::string(r.path) == "bin\\tool.dll") {
        // Only the lzhuf setting stores tool.dll with lzhuf; every lzma setting uses LZMA for it.
        EXPECT_EQ(r.method, std::string(c.what) == "lzhuf" ? fileMethodLzhuf : fileMethodLzma);
      }
    const std::string out = testutil::tempPath("tb-method-extracted");
    // Every case extracts to the same folder, and extracting into a folder already holding these
    // files throws, so it is emptied first.
    std::filesystem::remove_all(out);
    extractInstaller(one, out, false);
    // No Exclude here, so random.bin must come out too.
    for (const char* f : {"bin/tool.dll", "bin/sub/note0.txt", "bin/sub/note11.txt", "bin/random.bin"}) {
      SCOPED_TRACE(f);
      EXPECT_EQ(testutil::readFile(out + "/" + f), testutil::readFile(src + "dist/" + f));
    }
  }
  // No key and lzma/fast give the same bytes, as do lzma and lzma/max (spelled LZMA/max, so the
  // name is matched in any case); fast and max must differ.
  EXPECT_EQ(built["no key"], built["lzma/fast"]);
  EXPECT_EQ(built["lzma"], built["lzma/max"]);
  EXPECT_NE(built["lzma"], built["lzma/fast"]);
}

// The main program the setup program would link and start must be a file of the table.
TEST(TableBuild, VerifyRefusesAProgramThatIsNoFileOfTheTable) {
  // This manifest is valid; the bad build below changes it after loading, bypassing loadManifest's
  // check.
  Manifest m = loadManifest(treeProduct("tb-verify-program", "Program=bin\\tool.dll", "\\=dist/\n"));
  const std::string good = testutil::tempPath("program-good.exe"), bad = testutil::tempPath("program-bad.exe");
  buildInstaller(m, fakeStubFile(), good, nullptr, 1);
  EXPECT_TRUE(inspectInstaller(good).problems.empty()) << problemsOf(inspectInstaller(good).problems);
  for (auto& text : m.texts)
    if (text.first == "Program") text.second = "bin";  // a folder of the table
  buildInstaller(m, fakeStubFile(), bad, nullptr, 1);
  EXPECT_NE(problemsOf(inspectInstaller(bad).problems).find("PRODUCT: Program names bin, which is no file of the table"),
            std::string::npos)
      << problemsOf(inspectInstaller(bad).problems);
}

// Naming today's main program changes nothing in a product within today's limits.
TEST(TableBuild, ProgramNamingFileTwoBuildsAProductWithinTodaysLimitsByteForByte) {
  // Two files and the uninstaller stay within the directory; Program=App.exe names the first file
  // after the uninstaller in another case, which must not switch to the table.
  const std::string files = "app.exe=src/guide.txt\nreadme.txt=src/guide.txt\n";
  const std::string plain = testutil::tempPath("flat-plain.exe"), named = testutil::tempPath("flat-program.exe");
  Manifest a = loadManifest(treeProduct("tb-flat-plain", "", files));
  Manifest b = loadManifest(treeProduct("tb-flat-program", "Program=App.exe", files));
  ASSERT_FALSE(b.extension) << b.extensionReason;
  buildInstaller(a, fakeStubFile(), plain, nullptr, 1);
  BuildSummary summary = buildInstaller(b, fakeStubFile(), named, nullptr, 1);
  EXPECT_FALSE(summary.extension);
  // The Program= line leaves no trace: both installers are byte-for-byte equal.
  EXPECT_EQ(testutil::readFile(plain), testutil::readFile(named));
}

// Damage inside FDATA that the whole-file sums no longer see (resealed): each file's
// check finds it, naming the file.
TEST(TableBuild, VerifyFindsEachDamagedFile) {
  // The ", stored" option keeps the dist/doc files uncompressed, so each case finds a stored, a
  // solid and an LZMA file.
  std::string manifest = treeProduct("tb-damage", "", "bin\\=dist/bin/\nplain\\=dist/doc/, stored\n");
  const std::string installer = testutil::tempPath("damage.exe");
  buildInstaller(loadManifest(manifest), fakeStubFile(), installer, nullptr, 2);
  Inspection in = inspectInstaller(installer);
  ASSERT_TRUE(in.haveTable) << problemsOf(in.problems);
  // Offset of the FDATA entry in the installer; a record's dataOffset counts from there.
  const uint32_t data = in.directory.entries[size_t(in.tableAt.data)].dataOffset;
  const struct {
    const char* what;
    std::function<bool(const FileTableRecord&)> pick;
    uint32_t into;  // bytes into the file's data
    const char* problem;
  } cases[] = {
      {"a stored file", [](const FileTableRecord& r) { return std::string(r.path) == "plain\\Пример.txt"; }, 2,
       "plain\\Пример.txt: its bytes have the CRC-32"},
      {"a solid group", [](const FileTableRecord& r) { return r.method == fileMethodSolidStart; }, 40,
       "solid data is damaged"},
      {"an LZMA file", [](const FileTableRecord& r) { return r.method == fileMethodLzma; }, 60,
       "bin\\tool.dll: its lzma data is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FileTableRecord* record = nullptr;
    for (const FileTableRecord& r : in.table.records)
      if (!record && r.kind == fileKindFile && c.pick(r)) record = &r;
    ASSERT_TRUE(record);
    // Rereads the undamaged installer each time, so every case carries exactly one damaged byte.
    Bytes bytes = testutil::readFile(installer);
    // Flipping one bit, 2, 40 or 60 bytes into that file's data.
    bytes[data + record->dataOffset + c.into] ^= 0x10;
    const std::string bad = testutil::tempPath("damaged.exe");
    testutil::writeFile(bad, bytes);
    // Resealing makes the whole-file sums match again, so only the per-file checks can see the
    // damage.
    ASSERT_TRUE(sealProgramFile(bad.c_str()));
    Inspection damaged = inspectInstaller(bad);
    EXPECT_NE(problemsOf(damaged.problems).find(c.problem), std::string::npos) << problemsOf(damaged.problems);
    // And extract writes nothing.
    const std::string out = testutil::tempPath("damaged-extracted");
    // Extraction checks before writing: it throws and the output folder gets no bin folder.
    EXPECT_THROW(extractInstaller(bad, out, false), ExtractError);
    EXPECT_FALSE(testutil::fileExists(out + "/bin"));
  }
}

// An explicit thread count wins; zero reads MKSETUP_JOBS, and a value that is not a number still
// gives at least one thread.
TEST(TableBuild, ThreadsComeFromTheOptionThenTheEnvironment) {
  EXPECT_EQ(buildThreads(3), 3u);
  setenv("MKSETUP_JOBS", "5", 1);
  EXPECT_EQ(buildThreads(0), 5u);
  EXPECT_EQ(buildThreads(2), 2u);
  setenv("MKSETUP_JOBS", "five", 1);
  EXPECT_GE(buildThreads(0), 1u);
  // Removed so later tests in the same process see no MKSETUP_JOBS.
  unsetenv("MKSETUP_JOBS");
}

// The benchmarks' generated product (bench/make_big_product.py), scaled down: nested
// folders twelve deep, paths of 240 characters, Unicode and empty files, one larger
// file that goes through a scratch file; built, verified and extracted whole.
TEST(TableBuild, TheGeneratedProductScaledDownRoundTrips) {
  const std::string dir = testutil::tempPath("tb-generated");
  // SETUP_SOURCE_DIR is the source tree given at build time; the script writes 400 files and a 6
  // MB one, with product.ini describing them.
  const std::string command = "python3 '" + std::string(SETUP_SOURCE_DIR) + "/bench/make_big_product.py' '" + dir +
                              "' --files 400 --big-mb 6 2>/dev/null";
  // A nonzero exit from the script stops the test and prints the command.
  ASSERT_EQ(system(command.c_str()), 0) << command;
  Manifest m = loadManifest(dir + "/product.ini");
  ASSERT_TRUE(m.extension);
  ASSERT_EQ(m.tableFiles.size(), 400u);
  const std::string installer = dir + "/setup.exe";
  // Uses buildInstaller's default arguments, unlike the other builds here.
  buildInstaller(m, fakeStubFile(), installer);
  Inspection in = inspectInstaller(installer);
  ASSERT_TRUE(in.problems.empty()) << problemsOf(in.problems);
  ASSERT_TRUE(in.haveTable);
  EXPECT_EQ(in.table.header.fileCount, 400u);
  size_t longest = 0;
  // pathBytes of the longest record must reach the 240-character paths the script makes.
  for (const FileTableRecord& r : in.table.records) longest = std::max<size_t>(longest, r.pathBytes);
  EXPECT_GE(longest, 240u);

  const std::string out = dir + "/extracted";
  extractInstaller(installer, out, false);
  namespace fs = std::filesystem;
  size_t files = 0, folders = 0;
  // Walks the generated source tree and checks each file and folder exists at the same relative
  // path in the extraction.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir + "/files")) {
    const fs::path there = out / fs::relative(e.path(), dir + "/files");
    SCOPED_TRACE(there.string());
    if (e.is_directory()) {
      ++folders;
      EXPECT_TRUE(fs::is_directory(there));
      continue;
    }
    ++files;
    ASSERT_TRUE(fs::is_regular_file(there));
    EXPECT_EQ(fs::file_size(there), e.file_size());
    // Files from 1 MiB up are compared by size only; the big payload is compared whole at the end.
    if (e.file_size() < (1u << 20)) {
      EXPECT_EQ(testutil::readFile(there.string()), testutil::readFile(e.path().string()));
    }
  }
  EXPECT_EQ(files, 400u);
  // Every source folder, including empty ones, must be a folder record of the table.
  EXPECT_EQ(folders, in.table.header.folderCount);
  EXPECT_EQ(testutil::readFile(out + "/big/payload.bin"), testutil::readFile(dir + "/files/big/payload.bin"));
}
