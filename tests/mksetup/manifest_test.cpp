// The manifest reader: what a good manifest puts into the record, and a table of
// bad manifests with the error each must produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <cstring>

#include "mksetup_fixture.h"
#include "tools/artgen/artwork.h"
#include "tools/mksetup/builder/manifest.h"

using namespace mksetuptest;
using mksetup::Manifest;
using mksetup::ManifestError;

namespace {

const char* const baseManifest =
    "[Product]\n"                          // 1
    "Name=Sample\n"                        // 2
    "Version=1.0\n"                        // 3
    "Title1=Sample Setup\n"                // 4
    "InstallFolder=SampleCo\n"             // 5
    "CloseWindowClass=SampleMainWindow\n"  // 6
    "SamplesText=samples\n"                // 7
    "UninstallLinkFormat=Uninstall %s\n"   // 8
    "ProgressCaption=Installing %s\n"      // 9
    "BackgroundColor=#102030\n"            // 10
    "ProgressTotal=auto\n"                 // 11
    "[Files]\n"                            // 12
    "uninst.exe=@uninstaller\n"            // 13
    "app.exe=app.exe\n"                    // 14
    "readme.txt=readme.txt, stored\n"      // 15
    "[Artwork]\n";                         // 16

// A folder with the files the base manifest names, and some artwork variants.
std::string productFolder() {
  // The static path makes the folder get built once per test process, and later calls return it at
  // once. Every test shares these files, so none may change them.
  static std::string dir;
  if (!dir.empty()) return dir;
  dir = testutil::tempPath("product") + "/";
  makeFolder(dir);
  makeFolder(dir + "art");
  // 5000 bytes, which is the progressTotal of the base manifest because readme.txt is stored.
  testutil::writeFile(dir + "app.exe", someBytes(5000, 1));
  testutil::writeFile(dir + "readme.txt", textBytes("read me\n"));
  testutil::writeFile(dir + "a.txt", textBytes("a\n"));
  Bytes logo = art::artworkImage("LOGO");
  testutil::writeFile(dir + "art/logo.bmp", logo);
  Bytes recoloured = logo;
  // 54 is the 14-byte file header plus the 40-byte info header, where the colour table starts. 54
  // + 4 * 3 is the first byte of the fourth 4-byte entry, so the size and layout stay valid and
  // only the palette comparison fails.
  recoloured[54 + 4 * 3] ^= 0x40;  // one colour of the table
  testutil::writeFile(dir + "art/recoloured.bmp", recoloured);
  Bytes compressed = logo;
  // Offset 30 is 14 + 16, the low byte of the info header's compression field.
  compressed[30] = 1;  // BI_RLE8
  testutil::writeFile(dir + "art/compressed.bmp", compressed);
  Bytes gap = logo;
  // Offset 10 is the low byte of the pixel data offset; adding 4 leaves four unused bytes after
  // the colour table.
  gap[10] += 4;
  testutil::writeFile(dir + "art/gap.bmp", gap);
  // The first half of the bytes, enough for the headers but not for all the pixels.
  Bytes cut(logo.begin(), logo.begin() + long(logo.size() / 2));
  testutil::writeFile(dir + "art/cut.bmp", cut);
  testutil::writeFile(dir + "art/text.bmp", textBytes("not a picture at all: a text file that is long enough to hold a bitmap's headers\n"));
  // A 24-bit image needs no colour table and may stand beside the others.
  Bytes rgb = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
  // 62 bytes are 54 of header plus one row of a 2 by 1 24-bit image: 2 * 3 = 6 pixel bytes padded
  // to 8. The memset zeroes offsets 30 to 53, the compression field and the rest of the info
  // header.
  rgb.resize(54 + 8, 0x80);
  memset(&rgb[30], 0, 24);
  testutil::writeFile(dir + "art/rgb.bmp", rgb);
  // A picture one byte over the limit that verify holds in memory: sparse too.
  FILE* huge = fopen((dir + "art/huge.bmp").c_str(), "wb");
  if (huge) {
    // (64 << 20) + 1 = 67108865, the size the "artwork over 64 MiB" case expects in its error.
    // ftruncate extends the file without writing data. A failure is printed and the folder is
    // still returned.
    if (ftruncate(fileno(huge), off_t((64 << 20) + 1)) != 0) perror("ftruncate");
    fclose(huge);
  }
  // A file of 2 GiB: sparse, so it costs nothing.
  FILE* big = fopen((dir + "big.bin").c_str(), "wb");
  if (big) {
    // off_t(1) << 31 = 2147483648 bytes, the exact size the "file of 2 GiB" case must see refused.
    if (ftruncate(fileno(big), off_t(1) << 31) != 0) perror("ftruncate");
    fclose(big);
  }
  return dir;
}

// Sources resolve against the manifest's folder, so app.exe becomes productFolder() + "app.exe".
// Messages start with the manifest's name, setup.ini.
Manifest parse(const std::string& text) { return mksetup::parseManifest(text, productFolder() + "setup.ini"); }

// Replaces the first occurrence only. When from is missing, it records a failure and returns the
// text unchanged, so the case still runs and its own expectation shows what went wrong.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "the base manifest lacks " << from;
  else text.replace(at, from.size(), to);
  return text;
}

// A full fixed-size field has no NUL, so strnlen stops at its size. FIELD passes a record field
// together with its sizeof.
std::string fieldOf(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
#define FIELD(r, f) fieldOf((r).f, sizeof (r).f)

}  // namespace

TEST(Manifest, FillsTheRecordFromAGoodManifest) {
  Manifest m = parse(baseManifest);
  const ConfigRecord& r = m.record;
  EXPECT_EQ(FIELD(r, productName), "Sample");
  EXPECT_EQ(FIELD(r, titleLine1), "Sample Setup");
  EXPECT_EQ(FIELD(r, titleLine2), "");
  EXPECT_EQ(FIELD(r, startupArgs), "|");  // no Startup shortcut unless asked for
  EXPECT_EQ(r.backgroundColor, 0x302010u);  // #RRGGBB becomes a COLORREF, red lowest
  EXPECT_EQ(r.gradientColor, 0u);
  EXPECT_EQ(r.fileCount, 3);
  // 29 bytes cover the three names and the two NULs between them; the NUL after readme.txt is left
  // out.
  EXPECT_EQ(std::string(r.fileNames, 29), std::string("uninst.exe\0app.exe\0readme.txt\0", 29));
  EXPECT_EQ(r.progressTotal, 5000);  // the compressed files only; readme.txt is stored
  ASSERT_EQ(m.files.size(), 3u);
  EXPECT_TRUE(m.files[2].stored);
  EXPECT_EQ(m.files[1].source, productFolder() + "app.exe");
  // Eight artwork slots are always present; slot 0 holds the built-in BLUE image when the manifest
  // gives none.
  ASSERT_EQ(m.artwork.size(), 8u);
  EXPECT_EQ(m.artwork[0].bytes, art::artworkImage("BLUE"));  // built in unless replaced
}

// The method of every file: [Product] Compression= for all, a file's own option for it.
TEST(Manifest, CompressionMethodOfEachFile) {
  // Each case names the method expected for the product, app.exe and readme.txt, plus readme.txt's
  // stored and alwaysCompressed flags. A stored file still reports the product's method.
  // "compressed METHOD" sets alwaysCompressed, while a bare method does not. The Title1 line
  // serves as the slot for the Compression key, and its loss is accepted.
  struct Case {
    const char* what;
    std::string text;
    mksetup::Compression product, app, readme;
    bool readmeStored, readmeAlways;
  };
  const mksetup::Compression hufs = mksetup::Compression::lzhuf, lzma = mksetup::Compression::lzma,
                            fast = mksetup::Compression::lzmaFast;
  const std::vector<Case> cases = {
      {"no key", baseManifest, hufs, hufs, hufs, true, false},
      {"lzma for all", replaced(baseManifest, "Title1=Sample Setup", "compression=LZMA"), lzma, lzma, lzma, true, false},
      {"lzma/max, lzma's other name", replaced(baseManifest, "Title1=Sample Setup", "Compression=lzma/max"), lzma,
       lzma, lzma, true, false},
      {"lzma/fast for all", replaced(baseManifest, "Title1=Sample Setup", "Compression=LZMA/Fast"), fast, fast, fast,
       true, false},
      {"one file's own fast", replaced(baseManifest, "readme.txt, stored", "readme.txt, compressed lzma/fast"), hufs,
       hufs, fast, false, true},
      {"one file's own max under fast",
       replaced(replaced(baseManifest, "Title1=Sample Setup", "Compression=lzma/fast"), "readme.txt, stored",
                "readme.txt, lzma/max"),
       fast, fast, lzma, false, false},
      {"lzhuf named", replaced(baseManifest, "Title1=Sample Setup", "Compression=lzhuf"), hufs, hufs, hufs, true, false},
      {"one file's own", replaced(baseManifest, "readme.txt, stored", "readme.txt, lzma"), hufs, hufs, lzma, false, false},
      {"kept compressed, its own", replaced(replaced(baseManifest, "Title1=Sample Setup", "Compression=lzma"),
                                             "readme.txt, stored", "readme.txt, compressed lzhuf"),
       lzma, lzma, hufs, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Manifest m = parse(c.text);
    EXPECT_EQ(c.product, m.compression);
    ASSERT_EQ(3u, m.files.size());
    EXPECT_EQ(c.app, m.files[1].method);
    EXPECT_EQ(c.readme, m.files[2].method);
    EXPECT_EQ(c.readmeStored, m.files[2].stored);
    EXPECT_EQ(c.readmeAlways, m.files[2].alwaysCompressed);
  }
}

// Shows keys and section names matched regardless of case, spaces around '=' dropped, and quotes
// keeping inner spaces and ';'. Comments follow values and headers or stand alone, and CRLF
// endings are read. The LOGO key fills artwork slot 2, and WHITEBLUE fills slot 7 with the 62-byte
// 2 by 1 picture.
TEST(Manifest, AcceptsCommentsQuotesCaseAndLineEndings) {
  std::string text = replaced(baseManifest, "Title1=Sample Setup\n", "TITLE1 = \"  Setup; the best \" ; comment\r\n");
  text = replaced(text, "[Files]", "[files]   ; in order");
  text = replaced(text, "[Artwork]\n", "[Artwork]\nlogo=art/logo.bmp\nWHITEBLUE=art/rgb.bmp\n; the end\n");
  Manifest m = parse(text);
  EXPECT_EQ(FIELD(m.record, titleLine1), "  Setup; the best ");
  EXPECT_EQ(m.artwork[2].source, productFolder() + "art/logo.bmp");
  EXPECT_EQ(m.artwork[7].bytes.size(), 62u);
  EXPECT_TRUE(m.warnings.size() == 1 && m.warnings[0].find("WHITEBLUE") != std::string::npos)
      << "a 2 by 1 image where 64 by 10 is laid out is worth a warning";
}

// A 32-bit installer on 64-bit Windows installs under "C:\Program Files (x86)", the
// longest usual folder: a path that would not fit the program's 255 characters
// there is worth a warning. With the folder SampleCo the path is 32 characters plus
// the name, 40 plus the name for a file in "\Samples".
TEST(Manifest, WarnsAboutPathsTooLongUnderProgramFilesX86) {
  const struct {
    const char* what;
    bool inSamples;
    size_t nameLength;
    const char* warning;  // null: none
  } cases[] = {
      {"255 characters", false, 223, nullptr},
      {"256 characters", false, 224, "installed under C:\\Program Files (x86) its path is 256 characters; the program's paths hold 255"},
      {"255 characters in Samples", true, 215, nullptr},
      {"256 characters in Samples", true, 216, "its path is 256 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The name is nameLength characters: nameLength - 4 letters plus ".txt". Outside Samples 32 +
    // 223 = 255 passes and 32 + 224 = 256 warns; in Samples the base is 40, so 215 and 216 sit on
    // the limit.
    std::string name = std::string(c.nameLength - 4, 'n') + ".txt";
    // In the Samples rows the long name is added as a fourth file sourced from a.txt, after
    // readme.txt and a.txt. Otherwise it takes readme.txt's place as the third file.
    std::string files = c.inSamples ? "readme.txt=readme.txt, stored\na.txt=a.txt\n" + name + "=a.txt\n"
                                    : name + "=readme.txt, stored\n";
    Manifest m = parse(replaced(baseManifest, "readme.txt=readme.txt, stored\n", files));
    if (c.warning == nullptr) {
      // gtest evaluates the streamed message only when the check fails, so warnings[0] is read
      // only when a warning exists.
      EXPECT_TRUE(m.warnings.empty()) << m.warnings[0];
    } else {
      ASSERT_EQ(m.warnings.size(), 1u);
      EXPECT_NE(m.warnings[0].find(c.warning), std::string::npos) << m.warnings[0];
    }
  }
}

// A number given for ProgressTotal is stored as it is instead of the sum of the compressed sizes.
TEST(Manifest, NumberForProgressTotal) {
  EXPECT_EQ(parse(replaced(baseManifest, "ProgressTotal=auto", "ProgressTotal=123456")).record.progressTotal, 123456);
}

// from is swapped for to in the base manifest by replaced, and expected is a substring that must
// occur in some problem.
struct BadCase {
  const char* what;
  const char* from;  // text of the base manifest to replace
  const char* to;
  const char* expected;  // must appear in one of the problems
};

const BadCase badCases[] = {
    // Longer than the record's field, a name or version goes whole to the PRODUCT entry, up to these.
    {"name one character too long", "Name=Sample", "Name=NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
     "setup.ini:2: [Product] Name: 'NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN' is 101 characters; at most 100 are allowed"},
    {"version too long", "Version=1.0", "Version=12.4.0-beta.3+build.1234567890123",
     "setup.ini:3: [Product] Version: '12.4.0-beta.3+build.1234567890123' is 33 characters; at most 32"},
    {"title too long", "Title1=Sample Setup", "Title1=0123456789012345678901234567890123456789012345678901234567890123",
     "[Product] Title1: '0123456789012345678901234567890123456789012345678901234567890123' is 64 characters; at most 63"},
    {"name with a separator", "Name=Sample", "Name=Sam\\ple", "[Product] Name: 'Sam\\ple' contains '\\'"},
    {"folder that climbs", "InstallFolder=SampleCo", "InstallFolder=..", "[Product] InstallFolder: '..' is '..'"},
    {"folder with a colon", "InstallFolder=SampleCo", "InstallFolder=C:Sample", "InstallFolder: 'C:Sample' contains ':'"},
    {"folder that is a device", "InstallFolder=SampleCo", "InstallFolder=aux.dir", "is the name of a Windows device (AUX)"},
    {"required key missing", "Name=Sample\n", "", "setup.ini: [Product] Name: missing; this key is required"},
    {"required version empty", "Version=1.0", "Version=", "setup.ini:3: [Product] Version: '' is empty; this key is required"},
    {"unknown key", "Title1=Sample Setup", "Colour=#FFFFFF", "setup.ini:4: [Product] Colour: unknown key; the keys of [Product] are Name, Version"},
    {"key twice", "Title1=Sample Setup", "Version=2.0", "setup.ini:4: [Product] Version: is given twice (first on line 3)"},
    {"format with %d", "Uninstall %s", "Remove %d", "[Product] UninstallLinkFormat: 'Remove %d' contains '%d'; the only conversion allowed is one %s"},
    {"format without %s", "Uninstall %s", "Uninstall", "UninstallLinkFormat: 'Uninstall' has 0 %s; exactly one %s is needed"},
    {"format with two %s", "Installing %s", "%s for %s", "ProgressCaption: '%s for %s' has 2 %s"},
    {"format with a width", "Installing %s", "Installing %20s", "contains '%2'"},
    {"format ending in %", "Installing %s", "Installing %s 5%", "ends in a lone '%'; write %% for a percent sign"},
    {"link name Windows refuses", "Uninstall %s", "Remove: %s", "UninstallLinkFormat: gives the shortcut name 'Remove: Sample', which contains ':'"},
    {"colour by name", "BackgroundColor=#102030", "BackgroundColor=blue", "setup.ini:10: [Product] BackgroundColor: 'blue' is not a colour; write #RRGGBB"},
    {"short colour", "BackgroundColor=#102030", "BackgroundColor=#FFF", "'#FFF' is not a colour"},
    {"negative progress", "ProgressTotal=auto", "ProgressTotal=-5", "ProgressTotal: '-5' is not allowed; write auto"},
    {"progress too large", "ProgressTotal=auto", "ProgressTotal=2147483648", "a whole number from 0 to 2147483647"},
    {"text that is not ASCII", "SamplesText=samples", "SamplesText=Sch\xC3\xB6n", "SamplesText: 'Sch\xC3\xB6n' contains a character outside printable ASCII"},
    {"unterminated quote", "Title1=Sample Setup", "Title1=\"Sample", "Title1: has an opening quote without a closing one"},
    {"first file not the uninstaller", "uninst.exe=@uninstaller", "remove.exe=@uninstaller", "setup.ini:13: [Files] remove.exe: the first file is the uninstaller; its name must contain \"uninst\""},
    {"uninstaller not a program", "uninst.exe=@uninstaller", "UnInstall.dat=@uninstaller", "its name must end in .exe"},
    {"uninstaller from a file", "uninst.exe=@uninstaller", "uninst.exe=app.exe", "its source must be @uninstaller"},
    {"uninstaller twice", "app.exe=app.exe", "app.exe=@uninstaller", "[Files] app.exe: @uninstaller is the source of the first file only"},
    {"name with a folder", "app.exe=app.exe", "bin/app.exe=app.exe", "[Files] bin/app.exe: the name contains '/'"},
    {"name that is a device", "app.exe=app.exe", "CON.exe=app.exe", "is the name of a Windows device (CON)"},
    {"name with a trailing dot", "app.exe=app.exe", "app.=app.exe", "ends in a dot or a space"},
    {"same name twice", "readme.txt=readme.txt, stored", "APP.EXE=readme.txt", "setup.ini:15: [Files] APP.EXE: is listed twice (first on line 14)"},
    {"missing source", "app.exe=app.exe", "app.exe=missing.exe", "missing.exe' does not exist"},
    {"source is a folder", "app.exe=app.exe", "app.exe=art", "is not a regular file"},
    {"unknown option", "readme.txt, stored", "readme.txt, packed", "unknown option 'packed'; allowed: stored, compressed"},
    {"stored with a method", "readme.txt, stored", "readme.txt, stored lzma", "unknown option 'stored lzma'; allowed: stored, compressed"},
    {"two methods", "readme.txt, stored", "readme.txt, lzma lzhuf", "unknown option 'lzma lzhuf'"},
    {"unknown method", "Title1=Sample Setup", "Compression=zip",
     "setup.ini:4: [Product] Compression: 'zip' is not a method; write lzhuf (the default), lzma (also lzma/max) or "
     "lzma/fast"},
    {"unknown lzma setting", "Title1=Sample Setup", "Compression=lzma/9", "Compression: 'lzma/9' is not a method"},
    {"a setting without lzma", "Title1=Sample Setup", "Compression=fast", "Compression: 'fast' is not a method"},
    {"unknown setting of a file", "readme.txt, stored", "readme.txt, lzma/best",
     "unknown option 'lzma/best'; allowed: stored, compressed, lzma, lzma/fast, lzma/max, lzhuf"},
    // Shortcuts of the same name would replace one another in the Start Menu group.
    {"two programs", "readme.txt=readme.txt, stored", "tool.exe=app.exe",
     "setup.ini:15: [Files] tool.exe: files 1 (app.exe) and 2 (tool.exe) would both get the Start Menu shortcut 'Sample'"},
    {"uninstaller's shortcut named as the product", "Uninstall %s", "%s",
     "[Files] app.exe: files 0 (uninst.exe) and 1 (app.exe) would both get the Start Menu shortcut 'Sample'"},
    {"two help files", "readme.txt=readme.txt, stored", "a.hlp=a.txt\nB.HLP=a.txt",
     "setup.ini:16: [Files] B.HLP: files 2 (a.hlp) and 3 (B.HLP) would both get the Start Menu shortcut 'Sample Help'"},
    {"file of 2 GiB", "readme.txt=readme.txt, stored", "big.bin=big.bin", "is 2147483648 bytes; each file must be below 2 GiB"},
    {"only the uninstaller", "app.exe=app.exe\nreadme.txt=readme.txt, stored\n", "", "[Files]: lists 1 file(s); at least two are needed"},
    {"unknown section", "[Artwork]", "[Extras]", "setup.ini:16: [Extras]: unknown section; the sections are [Product], [Files] and [Artwork]"},
    {"line without =", "Title1=Sample Setup", "Title1 Sample Setup", "setup.ini:4: [Product]: 'Title1 Sample Setup' is not a KEY=VALUE line"},
    {"key before any section", "[Product]\n", "Name=Sample\n[Product]\n", "setup.ini:1: [?] Name: comes before any section"},
    {"unknown artwork", "[Artwork]\n", "[Artwork]\nSUN=art/logo.bmp\n", "[Artwork] SUN: is not an artwork name; the names are BLUE, DIZOZEZER"},
    {"artwork twice", "[Artwork]\n", "[Artwork]\nLOGO=art/logo.bmp\nlogo=art/logo.bmp\n", "[Artwork] logo: is given twice (first on line 17)"},
    {"artwork missing", "[Artwork]\n", "[Artwork]\nLOGO=art/none.bmp\n", "art/none.bmp' does not exist"},
    {"artwork is a folder", "[Artwork]\n", "[Artwork]\nLOGO=art\n", "art' is not a regular file"},
    {"artwork is a device", "[Artwork]\n", "[Artwork]\nLOGO=/dev/zero\n", "'/dev/zero' is not a regular file"},
    {"artwork not a BMP", "[Artwork]\n", "[Artwork]\nLOGO=art/text.bmp\n", "is not a BMP file (it does not start with \"BM\")"},
    {"artwork compressed", "[Artwork]\n", "[Artwork]\nLOGO=art/compressed.bmp\n", "is compressed; only uncompressed (BI_RGB) images are drawn"},
    {"artwork with a gap", "[Artwork]\n", "[Artwork]\nLOGO=art/gap.bmp\n", "not right after its colour table"},
    {"artwork cut short", "[Artwork]\n", "[Artwork]\nLOGO=art/cut.bmp\n", "is cut short"},
    {"artwork over 64 MiB", "[Artwork]\n", "[Artwork]\nLOGO=art/huge.bmp\n", "is 67108865 bytes; at most 67108864 are allowed"},
    {"artwork with its own palette", "[Artwork]\n", "[Artwork]\nLOGO=art/recoloured.bmp\n",
     "recoloured.bmp' has a colour table that differs from that of BLUE (built in)"},
};

// Each case must throw ManifestError. The problems are joined with newlines, so expected may match
// any one of them. When parse returns, the case is marked as accepted and the loop goes on to the
// next.
TEST(Manifest, BadManifestsAreRefusedWithAClearError) {
  for (const BadCase& c : badCases) {
    SCOPED_TRACE(c.what);
    std::string text = replaced(baseManifest, c.from, c.to);
    try {
      parse(text);
      ADD_FAILURE() << "accepted";
    } catch (const ManifestError& e) {
      std::string all;
      for (const std::string& p : e.problems) all += p + "\n";
      EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    }
  }
}

// Unlike the table case, this requires exactly one problem: the differing palette is not reported
// a second time in another form.
TEST(Manifest, ArtworkWithItsOwnPaletteNamesTheImageItDiffersFrom) {
  try {
    parse(replaced(baseManifest, "[Artwork]\n", "[Artwork]\nLOGO=art/recoloured.bmp\n"));
    FAIL() << "accepted";
  } catch (const ManifestError& e) {
    ASSERT_EQ(e.problems.size(), 1u);
    EXPECT_NE(e.problems[0].find("has a colour table that differs from that of BLUE (built in)"), std::string::npos)
        << e.problems[0];
  }
}

TEST(Manifest, EveryProblemIsReportedAtOnce) {
  std::string text = replaced(baseManifest, "Name=Sample", "Name=" + std::string(101, 'N'));
  text = replaced(text, "#102030", "#10203");
  text = replaced(text, "app.exe=app.exe", "app.exe=nothing.exe");
  try {
    parse(text);
    FAIL() << "accepted";
  } catch (const ManifestError& e) {
    EXPECT_EQ(e.problems.size(), 3u);
  }
}

// loadManifest reads from disk. A missing file throws ManifestError, whose what() names the path.
TEST(Manifest, UnreadableManifest) {
  try {
    mksetup::loadManifest(productFolder() + "no-such.ini");
    FAIL() << "accepted";
  } catch (const ManifestError& e) {
    EXPECT_NE(std::string(e.what()).find("no-such.ini: cannot read the manifest"), std::string::npos);
  }
}

namespace {

// text as UTF-16 with a byte order mark (or without, when mark is false).
std::string utf16(const std::string& text, bool big, bool mark = true) {
  // FE FF marks big-endian UTF-16 and FF FE little-endian.
  std::string out = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = (unsigned char)text[i];
    // Only two-byte sequences are decoded, and a lead byte is assumed to have its continuation
    // byte next. For C3 B6: (0x03 << 6) | 0x36 = 0xF6, giving U+00F6.
    if (c >= 0xC0) {  // a two-byte UTF-8 sequence is all these texts hold
      c = (c & 0x1F) << 6 | ((unsigned char)text[i + 1] & 0x3F);
      ++i;
    }
    // Each code unit becomes two bytes in the chosen order; 'N' (0x4E) gives 00 4E big-endian or
    // 4E 00 little-endian.
    char hi = char(c >> 8), lo = char(c & 0xFF);
    out += big ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

}  // namespace

TEST(Manifest, EncodingsAndLineEndsOfEditors) {
  const Manifest plain = parse(baseManifest);
  // Turns every LF into a CR, so the only line ends are lone CRs.
  std::string crOnly = baseManifest;
  for (char& c : crOnly)
    if (c == '\n') c = '\r';
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"UTF-16, little end first (Notepad's Unicode)", utf16(baseManifest, false)},
      {"UTF-16, big end first", utf16(baseManifest, true)},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + std::string(baseManifest)},
      {"CR line ends", crOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Manifest m = parse(c.text);
    // memcmp over the whole record requires every byte, unused tail bytes included, to match the
    // plain parse, not just the visible texts.
    EXPECT_EQ(memcmp(&m.record, &plain.record, sizeof m.record), 0);
    EXPECT_EQ(m.files.size(), plain.files.size());
  }
}

TEST(Manifest, WhatIsNotTextIsRefusedInOneLine) {
  // SamplesText stays in the record alone (no PRODUCT entry carries it), so it stays ASCII.
  const std::string twoByteNames = replaced(baseManifest, "SamplesText=samples", "SamplesText=Sch\xC3\xB6n");
  const struct {
    const char* what;
    std::string text;
    const char* expected;
  } cases[] = {
      {"UTF-16 without its mark", utf16(baseManifest, false, false), "setup.ini: looks like UTF-16 saved without its byte order mark"},
      {"UTF-16 cut in a character", utf16(baseManifest, false).substr(0, 101), "setup.ini: is UTF-16 but ends in half a character"},
      {"UTF-16 with half a surrogate pair", utf16(baseManifest, false) + std::string("\x00\xD8\x41\x00", 4),
       "setup.ini: is UTF-16 with a broken character (half of a surrogate pair) on line 17"},
      {"UTF-32", std::string("\xFF\xFE\0\0[\0\0\0", 8), "setup.ini: is saved as UTF-32, which is not read"},
      {"a NUL byte", replaced(baseManifest, "Version=1.0", std::string("Version=1\0.0", 12)), "setup.ini: has a NUL byte on line 3"},
      // Not ASCII where the record needs it: the character is named, however saved.
      {"UTF-16 with a letter beyond ASCII", utf16(twoByteNames, false),
       "setup.ini:7: [Product] SamplesText: 'Sch\xC3\xB6n' contains a character outside printable ASCII ('\xC3\xB6', U+00F6)"},
      {"ANSI with a letter beyond ASCII", replaced(baseManifest, "Title1=Sample Setup", "Title1=Sch\xF6n"),
       "contains a character outside printable ASCII (byte 0xF6)"},
      {"a control character", replaced(baseManifest, "Title1=Sample Setup", "Title1=Sample\x07Setup"),
       "setup.ini:4: [Product] Title1: 'Sample\\x07Setup' contains a character outside printable ASCII (a control character, byte 0x07)"},
      {"a control character in a key", replaced(baseManifest, "Title1=Sample Setup", "Tit\x1Ble1=Sample"),
       "setup.ini:4: [Product] Tit\\x1Ble1: unknown key"},
  };
  // Each text must fail with exactly one problem. An ASSERT failure ends the test, so the
  // remaining rows do not run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      parse(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const ManifestError& e) {
      ASSERT_EQ(e.problems.size(), 1u) << e.problems.front() << "\n" << e.problems.back();
      EXPECT_NE(e.problems[0].find(c.expected), std::string::npos) << e.problems[0];
    }
  }
}

// The uninstall entry's maker, links and key name go whole to the product texts,
// and only there: a product that gives one takes the file table; one that gives
// none builds exactly as before.
TEST(Manifest, EntryTextsGoToTheProductTexts) {
  // With none of the entry keys given, the manifest takes no extension, and no Publisher or AppId
  // text is kept.
  Manifest plain = parse(baseManifest);
  EXPECT_FALSE(plain.extension);
  EXPECT_TRUE(plain.texts.empty() || std::none_of(plain.texts.begin(), plain.texts.end(), [](const auto& t) {
    return t.first == "Publisher" || t.first == "AppId";
  }));
  // The keys go after the Version line. Publisher holds a two-byte UTF-8 letter, which these texts
  // accept, unlike SamplesText.
  Manifest m = parse(replaced(baseManifest, "Version=1.0\n",
                              "Version=1.0\nPublisher=Exemple S\xC3\xA0rl\nURL=https://example.com/\n"
                              "HelpURL=https://example.com/help\nAppId={Sample-1}\n"));
  EXPECT_TRUE(m.extension);
  EXPECT_NE(std::string::npos, m.extensionReason.find("Publisher"));
  const std::vector<std::pair<std::string, std::string>> wanted = {
      {"Publisher", "Exemple S\xC3\xA0rl"}, {"URL", "https://example.com/"},
      {"HelpURL", "https://example.com/help"}, {"AppId", "{Sample-1}"}};
  // std::find on the pairs needs both key and value to match exactly.
  for (const auto& w : wanted)
    EXPECT_NE(m.texts.end(), std::find(m.texts.begin(), m.texts.end(), w)) << w.first;
  // No control character, no byte that is no UTF-8.
  for (const char* bad : {"Publisher=a\x01z\n", "AppId=\xFF\n"}) {
    try {
      parse(replaced(baseManifest, "Version=1.0\n", std::string("Version=1.0\n") + bad));
      ADD_FAILURE() << bad << " was taken";
    } catch (const ManifestError& e) {
      EXPECT_EQ(e.problems.size(), 1u) << bad;
    }
  }
}
