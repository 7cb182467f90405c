/*
 * Checks an installer's archive in passes and collects what is wrong in the returned Inspection.
 * It reads the directory, checks each entry's bounds and that the entries lie back to back, then
 * takes MAIN, the first entry, as a program image: its MZ mark and PE checksum are tested and the
 * record is read from it. The remaining entries are then checked by name and order: eight artwork
 * images, expanded and tested as bitmaps with one shared colour table, followed by the files.
 * Problems are collected rather than thrown; an unreadable directory, a missing MAIN or unreadable
 * MAIN data end the inspection early, and haveDirectory and haveRecord tell what was filled.
 */
#include "tools/mksetup/verify.h"

#include <cstring>

#include "tools/artgen/artwork.h"
#include "tools/mksetup/builder.h"
#include "tools/mksetup/checks.h"

namespace mksetup {

std::string recordFileName(const ConfigRecord& record, int index) {
  // The buffer is as large as the record's whole fileNames field, so any name fits; a failed
  // lookup gives "".
  char name[sizeof record.fileNames];
  if (!configFileName(&record, index, name, sizeof name)) return "";
  return name;
}

Inspection inspectInstaller(const std::string& path) {
  Inspection r;
  auto problem = [&](const std::string& what) { r.problems.push_back(what); };
  std::string error = readDirectory(path, r.directory);
  if (!error.empty()) {
    problem("directory: " + error);
    return r;
  }
  r.haveDirectory = true;
  const std::vector<ArchiveEntry>& entries = r.directory.entries;

  // Bounds and layout: the entries lie one after another from offset 0 up to the
  // directory, in the order they were added.
  uint64_t expectedOffset = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& e = entries[i];
    std::string name = "entry " + std::to_string(i) + " (" + entryName(e) + ")";
    if (e.kind == entryInline) {
      problem(name + ": is an inline entry; an installer holds none");
      continue;
    }
    if (e.magic != archiveEntryMagic || e.recordSize != sizeof(ArchiveEntry))
      problem(name + ": its record is damaged (magic or record size)");
    if (e.storedSize < 0 || e.extractedSize < 0) {
      problem(name + ": has a negative size");
      continue;
    }
    // Summed in 64 bits, so a large offset plus size cannot wrap.
    uint64_t end = uint64_t(e.dataOffset) + uint64_t(e.storedSize);
    if (end > r.directory.directoryStart)
      problem(name + ": its data (" + std::to_string(e.dataOffset) + " + " + std::to_string(e.storedSize) +
              ") runs into the directory at " + std::to_string(r.directory.directoryStart));
    else if (e.dataOffset != expectedOffset)
      problem(name + ": its data starts at " + std::to_string(e.dataOffset) + ", not right after the previous "
              "entry at " + std::to_string(expectedOffset));
    expectedOffset = end;
  }
  // Checked only when nothing else is wrong, so that a fault already reported is not reported
  // again as a gap.
  if (r.problems.empty() && expectedOffset != r.directory.directoryStart)
    problem("the entries end at " + std::to_string(expectedOffset) + " but the directory starts at " +
            std::to_string(r.directory.directoryStart));

  // MAIN and its record.
  if (entries.empty() || upperAscii(entryName(entries[0])) != "MAIN") {
    problem("the first entry is not MAIN");
    return r;
  }
  const ArchiveEntry& main = entries[0];
  if (main.kind != entryStored || main.maskByte != 0) problem("MAIN: is not stored unmasked");
  std::vector<uint8_t> image;
  const int32_t mainSize = main.storedSize;  // a copy: the record is packed
  // A negative size is read as zero bytes.
  if (!readBytes(path, main.dataOffset, uint64_t(mainSize > 0 ? mainSize : 0), image)) {
    problem("MAIN: its data cannot be read");
    return r;
  }
  if (image.size() < 2 || image[0] != 'M' || image[1] != 'Z') problem("MAIN: is not a Windows program");
  // A checksum field is looked for only when the image has one; the four bytes are little-endian,
  // and a stored 0 means no checksum and is accepted.
  if (size_t field = peChecksumField(image)) {
    uint32_t stored = uint32_t(image[field]) | uint32_t(image[field + 1]) << 8 |
                      uint32_t(image[field + 2]) << 16 | uint32_t(image[field + 3]) << 24;
    if (stored != 0 && stored != peChecksum(image, field))
      problem("MAIN: the program image is damaged (its checksum does not match)");
  }
  error = readRecord(path, main, r.record);
  if (!error.empty()) {
    problem("record: " + error);
  } else {
    r.haveRecord = true;
    for (const std::string& p : checkRecord(r.record)) problem("record: " + p);
  }

  // The artwork and the files, by name and order.
  size_t expectedCount = r.haveRecord && r.problems.empty() ? size_t(9 + r.record.fileCount - 1) : 0;
  if (expectedCount && entries.size() != expectedCount)
    problem("the directory has " + std::to_string(entries.size()) + " entries; the record's " +
            std::to_string(r.record.fileCount) + " files need " + std::to_string(expectedCount));
  std::vector<uint8_t> firstTable;
  int firstBits = 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    const ArchiveEntry& e = entries[i];
    // Indices 1 to 8 take their names from art::artworkInfo, later ones File1, File2 and so on;
    // names are compared without regard to case.
    std::string want = i <= 8 ? art::artworkInfo[i - 1].name : "File" + std::to_string(i - 8);
    std::string name = entryName(e);
    if (upperAscii(name) != upperAscii(want)) problem("entry " + std::to_string(i) + " is " + name + ", not " + want);
    if (e.kind == entryInline || e.storedSize < 0) continue;
    std::vector<uint8_t> bytes;
    bool isImage = i <= 8;
    // Only bounds were checked for a stored file; a compressed file is expanded without output, to
    // test it, and an image is expanded into bytes.
    if (e.kind == entryStored && !isImage) continue;  // bounds only: no checksum to test
    error = expandEntry(path, e, "", isImage ? &bytes : nullptr);
    if (!error.empty()) {
      problem(name + ": " + error);
      continue;
    }
    if (!isImage) continue;
    BitmapInfo info;
    error = checkBitmap(bytes, &info);
    if (!error.empty()) {
      problem(name + ": the image " + error);
      continue;
    }
    // An image with no colour table is not compared.
    if (info.colours == 0) continue;
    // The first image with a colour table sets the table and bit depth that every later one must
    // match.
    if (firstTable.empty() && firstBits == 0) {
      firstTable = info.colourTable;
      firstBits = info.bitCount;
    } else if (info.colourTable != firstTable || info.bitCount != firstBits) {
      problem(name + ": its colour table or bit depth differs from the first image's");
    }
  }
  return r;
}

}  // namespace mksetup
