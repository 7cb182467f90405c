// Damaged installers, run for real: a half-downloaded file, flipped bytes, bytes
// appended, an artwork entry that is no picture. None may crash, none may report
// success for damaged data, and a damaged download writes nothing at all.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <utility>

#include "archive/archive.h"
#include "archive/signed_file.h"
#include "e2e/driver.h"
#include "e2e/outcome.h"
#include "e2e/product.h"

using namespace e2e;

namespace {

typedef std::vector<unsigned char> Bytes;

std::string data(const std::string& name) { return env("E2E_DATA") + "\\" + name; }

struct Layout {
  uint32_t directoryStart;  // the directory is the file's last bytes
  uint32_t compressedAt;    // a byte inside the first block of File1's stream
  uint32_t recordAt;        // the enciphered configuration record inside MAIN
  uint32_t storedAt;        // a byte of the first stored file
};

Layout layoutOf(const std::string& path, const Bytes& file) {
  Layout l = {0, 0, 0, 0};
  HANDLE h = archiveOpen(path.c_str());
  if (h == INVALID_HANDLE_VALUE) return l;
  const ArchiveEntry* file1 = archiveFindEntry("File1", 1);
  if (file1 && file1->kind != 0) l.compressedAt = file1->dataOffset + 16 + 20;
  char name[16];
  for (int i = 1; i < 16 && l.storedAt == 0; ++i) {
    wsprintfA(name, "File%d", i);
    const ArchiveEntry* e = archiveFindEntry(name, 1);
    if (e && e->kind == 0 && e->storedSize > 10) l.storedAt = e->dataOffset + 10;
  }
  archiveClose(h);
  // The directory: every entry but MAIN, eight pictures and the files.
  Product p;
  if (loadProduct(path, &p)) {
    uint32_t records = 1 + 8 + (uint32_t)p.files.size() - 1;
    l.directoryStart = (uint32_t)file.size() - 40 * records;
  }
  for (uint32_t at = 0; at + 8 < file.size(); ++at) {
    uint32_t magic, length;
    memcpy(&magic, &file[at], 4);
    memcpy(&length, &file[at + 4], 4);
    if (magic == 0x47335533 && length == 1028) {
      l.recordAt = at + 8 + 600;  // well inside the record: its texts
      break;
    }
  }
  return l;
}

// An installer whose LOGO entry holds bytes that are no picture.
bool withGarbageArtwork(const std::string& from, const std::string& to) {
  if (archiveOpen(from.c_str()) == INVALID_HANDLE_VALUE) return false;
  HANDLE out = archiveCreate(to.c_str());
  bool ok = out != INVALID_HANDLE_VALUE && archiveCopyEntry("MAIN", 0);
  const char* names[] = {"BLUE", "DIZOZEZER", "LOGO", "MARROWICK", "TOPSHADOW", "ORANGE",
                         "BLUEWHITE", "WHITEBLUE"};
  Bytes garbage(5000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = (unsigned char)(i * 37 + 11);
  for (const char* name : names)
    ok = ok && (strcmp(name, "LOGO") == 0
                    ? archiveAddMemory(garbage.data(), (int32_t)garbage.size(), name, 0)
                    : archiveCopyEntry(name, 0));
  char entry[16];
  for (int i = 1; ok && archiveFindEntry((wsprintfA(entry, "File%d", i), entry), 1); ++i)
    ok = archiveCopyEntry(entry, 0);
  archiveClose(out);
  archiveClose(INVALID_HANDLE_VALUE);
  // A sound file with a bad picture in it, as a faulty build tool would write it:
  // its checksum is right for its bytes.
  return ok && sealProgramFile(to.c_str());
}

bool write(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

enum Outcome { truncatedBox, notStarted, installs };

struct Damage {
  const char* name;
  std::function<Bytes(Bytes, const Layout&)> make;  // empty result: use `special`
  Outcome outcome;
};

Bytes cut(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}

Bytes flip(Bytes b, size_t at) {
  if (at < b.size()) b[at] ^= 0x20;
  return b;
}

// Two unequal bytes exchanged, both at even or both at odd offsets: the 16-bit words
// keep their sum, so only the CRC can see it.
Bytes swapBytes(Bytes b, size_t at, size_t other) {
  while (other < b.size() && b[at] == b[other]) other += 2;
  if (other < b.size()) std::swap(b[at], b[other]);
  return b;
}

// One byte raised by one and another lowered by one, without a carry: the same sum.
Bytes compensatingFlips(Bytes b, size_t at, size_t other) {
  while (other + 2 < b.size() && (b[at] == 0xFF || b[other] == 0)) at += 2, other += 2;
  if (at < b.size() && other < b.size()) {
    b[at] = (unsigned char)(b[at] + 1);
    b[other] = (unsigned char)(b[other] - 1);
  }
  return b;
}

TEST(DamageTest, DamagedInstallersUnderWine) {
  const std::string original = data("Sample-Setup.exe");
  Product sample;
  ASSERT_TRUE(loadProduct(original, &sample));
  const Bytes file = readAll(original);
  const Layout l = layoutOf(original, file);
  ASSERT_NE(0u, l.directoryStart);
  ASSERT_NE(0u, l.compressedAt);
  ASSERT_NE(0u, l.recordAt);
  ASSERT_NE(0u, l.storedAt);

  const Damage table[] = {
      {"cut by 1 byte (the directory's end)", [](Bytes b, const Layout&) { return cut(b, 1); },
       truncatedBox},
      {"cut inside the directory", [](Bytes b, const Layout& at) {
         return cut(b, (b.size() - at.directoryStart) / 2); }, truncatedBox},
      {"cut inside an entry", [](Bytes b, const Layout& at) {
         return cut(b, b.size() - at.directoryStart + 3000); }, truncatedBox},
      {"cut inside the program's record", [](Bytes b, const Layout& at) {
         b.resize(at.recordAt); return b; }, notStarted},
      {"a flipped byte in a compressed block", [](Bytes b, const Layout& at) {
         return flip(b, at.compressedAt); }, truncatedBox},
      {"a flipped byte in the directory", [](Bytes b, const Layout& at) {
         return flip(b, at.directoryStart + 45); }, truncatedBox},
      {"a flipped byte in the record", [](Bytes b, const Layout& at) {
         return flip(b, at.recordAt); }, truncatedBox},
      {"bytes appended", [](Bytes b, const Layout&) {
         b.insert(b.end(), {'x', 'y', 'z'}); return b; }, truncatedBox},
      {"an artwork entry replaced by garbage", nullptr, installs},
      // Stored entries carry no checksum of their own, but the file's covers them.
      {"a flipped byte in a stored file", [](Bytes b, const Layout& at) {
         return flip(b, at.storedAt); }, truncatedBox},
      // In the text of the image's DOS stub: a byte that Windows never looks at.
      {"a flipped byte in the program image", [](Bytes b, const Layout&) {
         return flip(b, 0x50); }, truncatedBox},
      // Damage that keeps the checksum: the file's CRC sees it.
      {"two bytes swapped in a stored file", [](Bytes b, const Layout& at) {
         return swapBytes(b, at.storedAt, at.storedAt + 40); }, truncatedBox},
      {"compensating flips in a stored file", [](Bytes b, const Layout& at) {
         return compensatingFlips(b, at.storedAt, at.storedAt + 60); }, truncatedBox},
      {"two bytes swapped in a compressed block", [](Bytes b, const Layout& at) {
         return swapBytes(b, at.compressedAt, at.compressedAt + 20); }, truncatedBox},
      {"compensating flips in a compressed block", [](Bytes b, const Layout& at) {
         return compensatingFlips(b, at.compressedAt, at.compressedAt + 30); }, truncatedBox},
      {"two bytes swapped in the program image", [](Bytes b, const Layout&) {
         return swapBytes(b, 0x50, 0x56); }, truncatedBox},
      {"compensating flips in the program image", [](Bytes b, const Layout&) {
         return compensatingFlips(b, 0x50, 0x58); }, truncatedBox},
  };
  FILE* report = fopen((env("E2E_SHOTS") + "\\..\\robustness.txt").c_str(), "w");
  for (const Damage& d : table) {
    SCOPED_TRACE(d.name);
    removeInstallation(sample);
    std::string path = env("E2E_WORK") + "\\Damaged-Setup.exe";
    DeleteFileA(path.c_str());
    if (d.make)
      ASSERT_TRUE(write(path, d.make(file, l)));
    else
      ASSERT_TRUE(withGarbageArtwork(original, path));

    const std::string seen = runAsUser(path);
    bool wrote = exists(sample.installDir);
    if (report) fprintf(report, "%s\t%s\t%s\n", d.name, seen.c_str(), wrote ? "files written" : "nothing written");
    switch (d.outcome) {
      case truncatedBox:
        EXPECT_EQ("the truncated message, exit code 1603", seen);
        EXPECT_FALSE(wrote);
        break;
      case notStarted:
        EXPECT_EQ("Windows refuses to start the program", seen);
        EXPECT_FALSE(wrote);
        break;
      case installs:
        EXPECT_EQ("installs and finishes", seen);
        for (size_t i = 1; i < sample.files.size(); ++i)
          EXPECT_TRUE(exists(installedPath(sample, i))) << sample.files[i];
        break;
    }
  }
  if (report) fclose(report);
  removeInstallation(sample);
}

// Damaged LZMA entries: a flipped byte that the file's checksum finds, and one that
// only the entry's own CRC-32 finds (the file's checksum made to match, as a faulty
// tool or a deliberate change would leave it), in the DLL's entry and in the text
// transform's (its stream, and its filtered size). None installs anything.
TEST(DamageTest, DamagedLzmaEntriesUnderWine) {
  const std::string original = data("Lzma-Setup.exe");
  Product lzma;
  ASSERT_TRUE(loadProduct(original, &lzma));
  const Bytes file = readAll(original);
  uint32_t lzmaAt = 0, headerAt = 0, textAt = 0, filteredAt = 0;
  ASSERT_NE(INVALID_HANDLE_VALUE, archiveOpen(original.c_str()));
  const ArchiveEntry* dll = archiveFindEntry("File2", 1);
  if (dll && dll->kind == entryLzma && dll->storedSize > 1000) {
    lzmaAt = dll->dataOffset + (uint32_t)dll->storedSize / 2;
    headerAt = dll->dataOffset + 5;  // the LZMA properties
  }
  const ArchiveEntry* text = archiveFindEntry("File6", 1);
  if (text && text->kind == entryLzma && text->storedSize > 1000 && file[text->dataOffset + 4] == 2) {
    textAt = text->dataOffset + (uint32_t)text->storedSize / 2;
    filteredAt = text->dataOffset + 15;  // the filtered size
  }
  archiveClose(INVALID_HANDLE_VALUE);
  ASSERT_NE(0u, lzmaAt);
  ASSERT_NE(0u, textAt);
  struct Case {
    const char* name;
    uint32_t at;
    bool reseal;
  } table[] = {
      {"a flipped byte in an LZMA stream", lzmaAt, false},
      {"a flipped byte in an LZMA stream, the file's checksum made to match", lzmaAt, true},
      {"a flipped byte in an LZMA header, the file's checksum made to match", headerAt, true},
      {"a flipped byte in a text-transformed stream, the file's checksum made to match", textAt, true},
      {"a flipped filtered size, the file's checksum made to match", filteredAt, true},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    removeInstallation(lzma);
    std::string path = env("E2E_WORK") + "\\Damaged-Lzma-Setup.exe";
    DeleteFileA(path.c_str());
    ASSERT_TRUE(write(path, flip(file, c.at)));
    if (c.reseal) {
      ASSERT_TRUE(sealProgramFile(path.c_str()));
    }
    EXPECT_EQ("the truncated message, exit code 1603", runAsUser(path));
    EXPECT_FALSE(exists(lzma.installDir));
  }
  removeInstallation(lzma);
}

}  // namespace
