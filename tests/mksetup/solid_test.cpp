// [Product] Solid=yes: the key's values, how files are cut into solid groups under
// each set of rules (sizes around the limits, without files that large), and
// products built with it: larger files grouped, the same bytes on any number of
// threads, streamed and in-memory packing alike, and no key building as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "codec/lzma_entry.h"
#include "mksetup_fixture.h"
#include "tools/mksetup/builder/builder.h"
#include "tools/mksetup/builder/manifest.h"
#include "tools/mksetup/builder/table_pack.h"
#include "tools/mksetup/examine/extract.h"
#include "tools/mksetup/examine/verify.h"

using namespace mksetuptest;
using namespace mksetup;

namespace {

Bytes peImage(size_t size, unsigned seed) {
  Bytes program = someBytes(size, seed);
  program[0] = 'M', program[1] = 'Z', program[0x3C] = 0x80, program[0x3D] = program[0x3E] = program[0x3F] = 0;
  memcpy(&program[0x80], "PE\0\0\x4c\x01", 6);
  return program;
}

// A product folder: dist/ with two programs and two texts each over 256 KB (the
// second program a near copy of the first, so that packing them together pays),
// and manifest.ini with the given [Product] lines and files.
std::string solidProduct(const std::string& name, const std::string& product, const std::string& files = "\\=dist/\n") {
  std::string dir = testutil::tempPath(name) + "/";
  std::filesystem::remove_all(dir);
  for (const char* f : {"", "dist", "dist/bin", "dist/doc"}) makeFolder(dir + f);
  Bytes a = peImage(300000, 3);
  Bytes b = a;
  for (size_t i = 1000; i < b.size(); i += 997) b[i] ^= 0x5A;
  testutil::writeFile(dir + "dist/bin/a.dll", a);
  testutil::writeFile(dir + "dist/bin/b.dll", b);
  testutil::writeFile(dir + "dist/doc/one.txt", someBytes(280000, 11));
  testutil::writeFile(dir + "dist/doc/two.txt", someBytes(290000, 12));
  testutil::writeFile(dir + "dist/doc/empty.txt", {});
  testutil::writeFile(dir + "manifest.ini", textBytes("[Product]\nName=Solid\nVersion=1.0\nInstallFolder=Solid\n" + product +
                                                       "\n[Files]\nuninst.exe=@uninstaller\n" + files));
  return dir + "manifest.ini";
}

const FileTableRecord* recordOf(const Inspection& in, const std::string& path) {
  for (const FileTableRecord& r : in.table.records)
    if (path == r.path) return &r;
  return nullptr;
}

}  // namespace

TEST(SolidManifest, TakesYesOrNoAndYesTakesTheTable) {
  const struct {
    const char* line;  // the whole [Product] line, or "" for none
    bool ok, solid;
  } cases[] = {
      {"", true, false},           {"Solid=no", true, false},        {"Solid=No", true, false},
      {"Solid=yes", true, true},   {"Solid = YES ; smallest", true, true},
      {"Solid=", false, false},    {"Solid=true", false, false},     {"Solid=1", false, false},
      {"Solid=yes please", false, false},
  };
  const std::string flat = "app.exe=dist/bin/a.dll\nreadme.txt=dist/doc/one.txt\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Line 5 of the manifest: [Product], Name, Version, InstallFolder, then this one.
    const std::string path = solidProduct("solid-key", c.line, flat);
    try {
      Manifest m = loadManifest(path);
      EXPECT_TRUE(c.ok) << "accepted";
      EXPECT_EQ(m.solid, c.solid);
      EXPECT_EQ(m.extension, c.solid) << m.extensionReason;
      if (c.solid) {
        EXPECT_NE(m.extensionReason.find("Solid=yes"), std::string::npos) << m.extensionReason;
        EXPECT_NE(m.extensionReason.find("line 5"), std::string::npos) << m.extensionReason;
        EXPECT_EQ(m.tableFiles.size(), 2u);
        EXPECT_EQ(m.compression, Compression::lzmaFast);  // the table's default stays
      }
    } catch (const ManifestError& e) {
      EXPECT_FALSE(c.ok) << problemsOf(e.problems);
      EXPECT_NE(problemsOf(e.problems).find("manifest.ini:5: [Product] Solid: "), std::string::npos)
          << problemsOf(e.problems);
      EXPECT_NE(problemsOf(e.problems).find("write yes"), std::string::npos) << problemsOf(e.problems);
    }
  }
}

// Which files go together, under the real rules at their limits and under small
// rules: runs written as their lengths, "g" before a group's.
TEST(SolidPlan, RunsFollowTheRules) {
  const uint64_t MB = 1u << 20, KB = 1u << 10;
  const TablePackRules tiny = {100, 100, 100, 1u << 30, 100};
  struct F {
    const char* path;
    uint64_t size;
    char how;  // 'l' LZMA max, 'f' LZMA fast, 's' stored, 'h' the block codec
  };
  const struct {
    const char* what;
    const TablePackRules& rules;
    std::vector<F> files;
    const char* runs;
  } cases[] = {
      {"solid: two halves fill a group exactly", tablePackSolid, {{"a.txt", 8 * MB, 'l'}, {"b.txt", 8 * MB, 'l'}}, "g2"},
      {"solid: a byte more and each is alone", tablePackSolid, {{"a.txt", 8 * MB, 'l'}, {"b.txt", 8 * MB + 1, 'l'}}, "1 1"},
      {"solid: 16 MB alone is no group", tablePackSolid, {{"a.txt", 16 * MB, 'l'}}, "1"},
      {"solid: over 16 MB stays alone between groups", tablePackSolid,
       {{"a.txt", MB, 'l'}, {"b.txt", MB, 'l'}, {"c.txt", 16 * MB + 1, 'l'}, {"d.txt", 3 * MB, 'l'}, {"e.txt", 5 * MB, 'l'}},
       "g2 1 g2"},
      {"solid: a group closes at 16 MB and the next begins", tablePackSolid,
       {{"a.dll", 6 * MB, 'l'}, {"b.dll", 6 * MB, 'l'}, {"c.dll", 6 * MB, 'l'}, {"d.dll", 4 * MB, 'l'}}, "g2 g2"},
      {"solid: programs apart from the others", tablePackSolid,
       {{"a.dll", 5 * MB, 'l'}, {"b.exe", 5 * MB, 'l'}, {"c.txt", 2 * MB, 'l'}, {"d.txt", 2 * MB, 'l'}}, "g2 g2"},
      {"solid: each level apart", tablePackSolid,
       {{"a.txt", MB, 'l'}, {"b.txt", MB, 'f'}, {"c.txt", MB, 'f'}}, "1 g2"},
      {"solid: a stored file and a block-codec file split runs", tablePackSolid,
       {{"a.txt", MB, 'l'}, {"b.txt", MB, 's'}, {"c.txt", MB, 'l'}, {"d.txt", MB, 'h'}, {"e.txt", MB, 'l'}}, "1 1 1 1 1"},
      {"solid: empty files join, but alone make no group", tablePackSolid,
       {{"a.txt", 0, 'l'}, {"b.txt", 0, 'l'}, {"c.dll", 0, 'l'}, {"d.dll", 2 * MB, 'l'}}, "1 1 g2"},
      {"default: 256 KB files group, a byte more does not", tablePackDefault,
       {{"a.txt", 256 * KB, 'l'}, {"b.txt", 256 * KB, 'l'}, {"c.txt", 256 * KB + 1, 'l'}, {"d.txt", 10, 'l'}}, "g2 1 1"},
      {"default: a group holds 2 MB", tablePackDefault,
       {{"a", 256 * KB, 'l'}, {"b", 256 * KB, 'l'}, {"c", 256 * KB, 'l'}, {"d", 256 * KB, 'l'}, {"e", 256 * KB, 'l'},
        {"f", 256 * KB, 'l'}, {"g", 256 * KB, 'l'}, {"h", 256 * KB, 'l'}, {"i", 1, 'l'}},
       "g8 1"},
      {"default: a 3 MB file stays alone", tablePackDefault, {{"a.txt", 10, 'l'}, {"b.txt", 3 * MB, 'l'}}, "1 1"},
      {"tiny rules at their limit", tiny,
       {{"a", 40, 'l'}, {"b", 60, 'l'}, {"c", 40, 'l'}, {"d", 61, 'l'}, {"e", 101, 'l'}, {"f", 50, 'l'}, {"g", 50, 'l'}},
       "g2 1 1 1 g2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TablePackFile> files;
    for (const F& f : c.files) {
      TablePackFile t;
      t.path = f.path;
      t.size = f.size;
      t.stored = f.how == 's';
      t.lzma = f.how != 'h';
      t.level = f.how == 'f' ? LzmaLevel::fast : LzmaLevel::max;
      files.push_back(t);
    }
    std::string runs;
    size_t next = 0;
    for (const TablePackRun& r : planTablePack(files, c.rules)) {
      EXPECT_EQ(r.first, next);
      next = r.first + r.count;
      runs += std::string(runs.empty() ? "" : " ") + (r.group ? "g" : "") + std::to_string(r.count);
    }
    EXPECT_EQ(next, files.size());
    EXPECT_EQ(runs, c.runs);
  }
}

// Files over 256 KB go into groups only with Solid=yes; the product is smaller for
// it, builds the same on one thread or four, and verifies and extracts whole.
TEST(SolidBuild, LargeFilesJoinGroupsTheSameOnAnyThreads) {
  std::map<std::string, Bytes> built;
  std::map<std::string, Inspection> seen;
  for (const char* product : {"Compression=lzma/fast", "Compression=lzma/fast\nSolid=yes"}) {
    SCOPED_TRACE(product);
    const std::string manifest = solidProduct("solid-build", product);
    const std::string src = manifest.substr(0, manifest.rfind('/') + 1);
    const Manifest m = loadManifest(manifest);
    ASSERT_TRUE(m.extension);
    const std::string one = testutil::tempPath("solid-1.exe"), many = testutil::tempPath("solid-4.exe");
    BuildSummary summary = buildInstaller(m, fakeStubFile(), one, nullptr, 1);
    buildInstaller(m, fakeStubFile(), many, nullptr, 4);
    built[product] = testutil::readFile(one);
    EXPECT_EQ(built[product], testutil::readFile(many));
    EXPECT_EQ(summary.solidGroups, m.solid ? 2 : 0);
    seen[product] = inspectInstaller(one);
    const Inspection& in = seen[product];
    ASSERT_TRUE(in.problems.empty()) << problemsOf(in.problems);
    const std::string out = testutil::tempPath("solid-extracted");
    std::filesystem::remove_all(out);
    extractInstaller(one, out, false);
    for (const char* f : {"bin/a.dll", "bin/b.dll", "doc/one.txt", "doc/two.txt", "doc/empty.txt"}) {
      SCOPED_TRACE(f);
      EXPECT_EQ(testutil::readFile(out + "/" + f), testutil::readFile(src + "dist/" + f));
    }
  }
  const Inspection& solid = seen["Compression=lzma/fast\nSolid=yes"];
  const Inspection& plain = seen["Compression=lzma/fast"];
  const struct {
    const char* path;
    uint8_t plain, solid;
  } methods[] = {
      {"bin\\a.dll", fileMethodLzma, fileMethodSolidStart}, {"bin\\b.dll", fileMethodLzma, fileMethodSolidNext},
      {"doc\\empty.txt", fileMethodStored, fileMethodSolidStart}, {"doc\\one.txt", fileMethodLzma, fileMethodSolidNext},
      {"doc\\two.txt", fileMethodLzma, fileMethodSolidNext},
  };
  for (const auto& c : methods) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(recordOf(plain, c.path) && recordOf(solid, c.path));
    EXPECT_EQ(recordOf(plain, c.path)->method, c.plain);
    EXPECT_EQ(recordOf(solid, c.path)->method, c.solid);
  }
  EXPECT_LT(built["Compression=lzma/fast\nSolid=yes"].size() + 30000, built["Compression=lzma/fast"].size());
}

// A job packed from one buffer gives the bytes the streamed encoder gives, solid
// groups and single files, at each level, for data that is no text: whichever a
// job's size chooses, the output is the same; so does a memory budget too small
// for any job.
TEST(SolidPack, StreamedAndInMemoryPackingGiveTheSameBytes) {
  const std::string manifest = solidProduct("solid-pack", "");
  const std::string src = manifest.substr(0, manifest.rfind('/') + 1);
  for (LzmaLevel level : {LzmaLevel::fast, LzmaLevel::max}) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE(std::string(level == LzmaLevel::max ? "max" : "fast") + (solid ? ", solid" : ""));
      std::vector<TablePackFile> files;
      for (const char* f : {"bin/a.dll", "bin/b.dll", "doc/empty.txt", "doc/one.txt", "doc/two.txt"}) {
        TablePackFile t;
        t.path = f;
        std::replace(t.path.begin(), t.path.end(), '/', '\\');
        t.source = src + "dist/" + f;
        t.size = testutil::readFile(t.source).size();
        t.level = level;
        files.push_back(t);
      }
      // As the product's rules say; every job streamed; and a budget that no job fits,
      // where each still runs, alone.
      TablePackRules streamed = tablePackRules(solid), starved = tablePackRules(solid);
      streamed.inMemoryBytes = 0;
      starved.memoryBudget = 1;
      std::vector<Bytes> data, table;
      for (const TablePackRules* rules : std::vector<const TablePackRules*>{&tablePackRules(solid), &streamed, &starved}) {
        TablePackResult result;
        const std::string path = testutil::tempPath("solid-pack.data");
        ASSERT_EQ(packTable({}, files, path, testutil::tempPath("solid-pack-"), 2, result, nullptr, *rules), "");
        EXPECT_EQ(result.groups, solid ? 2 : 0);
        data.push_back(testutil::readFile(path));
        table.push_back(result.table);
      }
      for (size_t i = 1; i < data.size(); ++i) {
        EXPECT_EQ(data[0], data[i]) << i;
        EXPECT_EQ(table[0], table[i]) << i;
      }
    }
  }
}

// Solid=no is the default: a product within today's limits builds byte for byte
// as without the key.
TEST(SolidBuild, SolidNoBuildsAsWithoutTheKey) {
  const std::string files = "app.exe=dist/bin/a.dll\nreadme.txt=dist/doc/one.txt\n";
  const std::string plain = testutil::tempPath("solid-plain.exe"), no = testutil::tempPath("solid-no.exe");
  buildInstaller(loadManifest(solidProduct("solid-plain", "", files)), fakeStubFile(), plain, nullptr, 1);
  const Manifest m = loadManifest(solidProduct("solid-no", "Solid=no", files));
  ASSERT_FALSE(m.extension);
  buildInstaller(m, fakeStubFile(), no, nullptr, 1);
  EXPECT_EQ(testutil::readFile(plain), testutil::readFile(no));
}

// A solid group of prose, packed from one buffer, goes through the text transform
// when that makes it smaller, the same on any number of threads, and comes back
// byte for byte.
TEST(SolidBuild, AGroupOfProseTakesTheTextTransform) {
  const std::string dir = testutil::tempPath("solid-prose") + "/";
  std::filesystem::remove_all(dir);
  for (const char* f : {"", "dist"}) makeFolder(dir + f);
  const char* words[] = {"installer", "the", "folder", "program", "files", "of", "and", "window", "setup", "a"};
  for (int file = 0; file < 2; ++file) {
    std::string text;
    unsigned x = 7u + unsigned(file);
    while (text.size() < 200000) {
      x = x * 1103515245u + 12345u;
      text += words[(x >> 16) % 10];
      text += (x >> 8) % 13 == 0 ? ".\r\n" : " ";
    }
    testutil::writeFile(dir + "dist/text" + std::to_string(file) + ".txt", textBytes(text));
  }
  testutil::writeFile(dir + "manifest.ini",
                      textBytes("[Product]\nName=Prose\nVersion=1.0\nInstallFolder=Prose\nSolid=yes\n[Files]\n"
                                "uninst.exe=@uninstaller\n\\=dist/\n"));
  const Manifest m = loadManifest(dir + "manifest.ini");
  const std::string one = testutil::tempPath("prose-1.exe"), many = testutil::tempPath("prose-4.exe");
  buildInstaller(m, fakeStubFile(), one, nullptr, 1);
  buildInstaller(m, fakeStubFile(), many, nullptr, 4);
  const Bytes built = testutil::readFile(one);
  EXPECT_EQ(built, testutil::readFile(many));
  const Inspection in = inspectInstaller(one);
  ASSERT_TRUE(in.problems.empty()) << problemsOf(in.problems);
  const FileTableRecord* first = recordOf(in, "text0.txt");
  ASSERT_TRUE(first && recordOf(in, "text1.txt"));
  EXPECT_EQ(first->method, fileMethodSolidStart);
  EXPECT_EQ(recordOf(in, "text1.txt")->method, fileMethodSolidNext);
  const uint32_t data = in.directory.entries[size_t(in.tableAt.data)].dataOffset;
  EXPECT_EQ(built[data + first->dataOffset + 4], lzmaFilterText);
  const std::string out = testutil::tempPath("solid-prose-extracted");
  std::filesystem::remove_all(out);
  extractInstaller(one, out, false);
  for (const char* f : {"text0.txt", "text1.txt"}) EXPECT_EQ(testutil::readFile(out + "/" + f), testutil::readFile(dir + "dist/" + f)) << f;
}
