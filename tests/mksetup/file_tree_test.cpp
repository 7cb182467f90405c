// [Files] lines that copy folders and put files into sub-folders, expanded over a
// small tree made for each test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"
#include "tools/mksetup/builder/file_tree.h"

namespace {

namespace fs = std::filesystem;
using mksetup::FileLine;
using mksetup::FileTree;

class FileTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    base = testutil::tempPath("tree");
    for (const char* folder : {"dist", "dist/bin", "dist/bin/plugins", "dist/bin/plugins/empty", "src",
                               "dist/\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B"})
      fs::create_directories(base + "/" + folder);
    write("dist/bin/app.exe", "MZ program");
    write("dist/bin/app.pdb", "symbols");
    write("dist/bin/zero.txt", "");
    write("dist/readme.txt", "read me");
    write("dist/\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B/\xCE\xB1\xCF\x81\xCF\x87\xCE\xB5\xCE\xAF\xCE\xBF.txt", "12345");
    write("src/guide.txt", "guide");
  }
  void write(const std::string& path, const std::string& text) {
    testutil::writeFile(base + "/" + path, testutil::Bytes(text.begin(), text.end()));
  }
  // Each FileLine is {line number, destination, source}, and sources are resolved against base.
  FileTree expand(const std::vector<FileLine>& lines, const std::vector<std::string>& excludes = {}) {
    return mksetup::expandFileLines(lines, excludes, base);
  }
  // "path" for a file, "path\" for a folder, with the size of a non-empty file.
  static std::vector<std::string> listing(const FileTree& tree) {
    std::vector<std::string> out;
    for (const auto& e : tree.entries)
      out.push_back(e.path + (e.folder ? "\\" : "") + (e.size ? " " + std::to_string(e.size) : ""));
    return out;
  }
  std::string base;
};

TEST_F(FileTreeTest, CopiesAFolderIntoASubFolderKeepingEmptyOnesAndLeavingExcludes) {
  FileTree tree = expand({{4, "bin\\", "dist/bin/"}}, {"*.PDB"});
  EXPECT_TRUE(tree.problems.empty()) << tree.problems[0];
  std::vector<std::string> expected = {"bin\\", "bin\\app.exe 10", "bin\\plugins\\", "bin\\plugins\\empty\\",
                                       "bin\\zero.txt"};
  EXPECT_EQ(listing(tree), expected);
  for (const auto& e : tree.entries) EXPECT_EQ(e.line, 4);
  // An excluded folder is skipped whole; a pattern with '/' matches below the walked folder.
  tree = expand({{1, "bin\\", "dist/bin/"}}, {"plugins", "app.*"});
  EXPECT_EQ(listing(tree), (std::vector<std::string>{"bin\\", "bin\\zero.txt"}));
  tree = expand({{1, "\\", "dist/"}}, {"bin/app.???", "*/plugins/*"});
  EXPECT_EQ(listing(tree)[1], "bin\\plugins\\");
  EXPECT_EQ(listing(tree)[2], "bin\\zero.txt");
}

TEST_F(FileTreeTest, CopiesAFolderIntoTheRootWithNamesInAnyScript) {
  // With "\\" as the destination the paths carry no prefix folder, and the non-ASCII folder and
  // its file come after every ASCII name.
  FileTree tree = expand({{1, "\\", "dist/"}});
  EXPECT_TRUE(tree.problems.empty()) << tree.problems[0];
  std::vector<std::string> expected = {
      "bin\\", "bin\\app.exe 10", "bin\\app.pdb 7", "bin\\plugins\\", "bin\\plugins\\empty\\", "bin\\zero.txt",
      "readme.txt 7",
      "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B\\",
      "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B\\\xCE\xB1\xCF\x81\xCF\x87\xCE\xB5\xCE\xAF\xCE\xBF.txt 5"};
  EXPECT_EQ(listing(tree), expected);
}

TEST_F(FileTreeTest, PutsOneFileIntoASubFolder) {
  FileTree tree = expand({{2, "docs\\guide.txt", "src/guide.txt"}, {3, "manual\\", "src/guide.txt"},
                          {4, "docs\\Guide2.txt", "src/guide.txt"}});
  EXPECT_TRUE(tree.problems.empty()) << tree.problems[0];
  std::vector<std::string> expected = {"docs\\", "docs\\guide.txt 5", "manual\\", "manual\\guide.txt 5",
                                       "docs\\Guide2.txt 5"};
  EXPECT_EQ(listing(tree), expected);
}

TEST_F(FileTreeTest, RefusesTwoSourcesOnOnePathNamingBothLines) {
  // Each case needs exactly one problem, and it must start with the given text and name both
  // lines. The cases are: a folder copy against a file of the same name in another case, a file
  // against a folder of the same name, and a case-folded non-ASCII name. The last expected text
  // stops after "install ", so the name itself is not compared.
  const struct {
    std::vector<FileLine> lines;
    std::string problem;
  } cases[] = {
      {{{3, "\\", "dist/"}, {9, "BIN\\APP.EXE", "src/guide.txt"}}, "line 3 and line 9 both install BIN\\APP.EXE"},
      {{{2, "readme.txt", "src/guide.txt"}, {5, "README.TXT", "dist/readme.txt"}}, "line 2 and line 5 both install README.TXT"},
      {{{2, "docs", "src/guide.txt"}, {6, "docs\\guide.txt", "src/guide.txt"}}, "line 2 and line 6 both install docs"},
      {{{2, "docs\\x\\guide.txt", "src/guide.txt"}, {6, "DOCS\\X", "src/guide.txt"}}, "line 2 and line 6 both install DOCS\\X"},
      {{{1, "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B\\\xCE\x91\xCE\xA1\xCE\xA7\xCE\x95\xCE\x8A\xCE\x9F.TXT", "src/guide.txt"},
        {7, "\\", "dist/"}}, "line 1 and line 7 both install "},
  };
  for (const auto& c : cases) {
    FileTree tree = expand(c.lines);
    ASSERT_EQ(tree.problems.size(), 1u) << c.problem;
    // rfind with position 0 can only match at the start, so this tests that the problem begins
    // with the expected text.
    EXPECT_EQ(tree.problems[0].rfind(c.problem, 0), 0u) << tree.problems[0];
  }
  // One folder reached by two lines is one folder.
  FileTree tree = expand({{1, "bin\\", "dist/bin/"}, {2, "BIN\\extra.txt", "src/guide.txt"}});
  EXPECT_TRUE(tree.problems.empty()) << tree.problems[0];
  EXPECT_EQ(tree.entries.size(), 7u);  // six from the folder, and the one file
}

TEST_F(FileTreeTest, RefusesLinksSpecialFilesAndMismatchedSources) {
  // A link inside dist/bin, a named pipe in dist, and a link to dist at the top of the tree. Each
  // must be reported rather than followed or copied.
  ASSERT_EQ(symlink("../readme.txt", (base + "/dist/bin/link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((base + "/dist/pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("dist", (base + "/linked").c_str()), 0);
  const struct {
    FileLine line;
    std::string problem;
  } cases[] = {
      {{1, "\\", "dist/"}, "/dist/bin/link.txt is a symbolic link"},
      {{2, "bin\\", "dist/bin/"}, "/dist/bin/link.txt is a symbolic link"},
      {{3, "\\", "linked/"}, "/linked is a symbolic link"},
      {{4, "p", "dist/pipe"}, "/dist/pipe is not a regular file or folder"},
      {{5, "bin\\", "dist/bin"}, "/dist/bin is a folder; end the source with '/'"},
      {{6, "x\\", "src/guide.txt/"}, "/src/guide.txt is not a folder"},
      {{7, "bin", "dist/bin/"}, "a folder source needs a destination ending in '\\'"},
      {{8, "x.txt", "src/missing.txt"}, "/src/missing.txt does not exist"},
      {{9, "..\\x.txt", "src/guide.txt"}, "a component of the path is '.' or '..'"},
      {{10, "\\", "/"}, "no source folder or file"},
  };
  // One line can raise several problems, since dist/ holds both the link and the pipe. So the loop
  // looks for any problem that starts with "line N:" and contains the expected text.
  for (const auto& c : cases) {
    FileTree tree = expand({c.line});
    ASSERT_FALSE(tree.problems.empty()) << c.problem;
    bool found = false;
    for (const std::string& problem : tree.problems)
      found = found || (problem.rfind("line " + std::to_string(c.line.line) + ":", 0) == 0 &&
                        problem.find(c.problem) != std::string::npos);
    EXPECT_TRUE(found) << c.problem << "\nfirst problem: " << tree.problems[0];
  }
}

// The whole name must match. '*' matches any run of characters, including none, and '?' matches
// exactly one. Case is ignored. An empty pattern matches only the empty name.
TEST(FilePatternTest, MatchesStarsAndQuestionMarks) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {{"*.pdb", "app.pdb", true}, {"*.pdb", "app.PDB", true}, {"*.pdb", "app.pdbx", false},
               {"a?c", "abc", true},      {"a?c", "ac", false},         {"*", "", true},
               {"*a*b*", "xxaybz", true}, {"*a*b*", "xxbya", false},    {"", "x", false}};
  for (const auto& c : cases) EXPECT_EQ(mksetup::matchesPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
