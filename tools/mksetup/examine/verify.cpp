#include "tools/mksetup/examine/verify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/signed_file.h"
#include "tools/artgen/artwork.h"
#include "tools/mksetup/builder/builder.h"
#include "tools/mksetup/checks.h"

namespace mksetup {

std::string recordFileName(const ConfigRecord& record, int index) {
  char name[sizeof record.fileNames];
  if (!configFileName(&record, index, name, sizeof name)) return "";
  return name;
}

namespace {

std::string hex32(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// The checksum in the header of the file's program image: over the whole file, as
// mksetup writes it now and a signing tool rewrites it, or over the program image
// alone, as earlier versions of mksetup wrote it. image is MAIN's data when it could
// be read, else empty.
void checkChecksum(const std::string& path, const std::vector<uint8_t>& image, Inspection& r) {
  uint32_t stored = 0, computed = 0;
  if (!wholeFileChecksum(path, stored, computed)) {
    r.problems.push_back("the file is no Windows program, or cannot be read whole for its checksum");
    return;
  }
  r.checksum = stored;
  const std::string size = std::to_string(r.directory.fileSize) + " bytes";
  const size_t field = peChecksumField(image);
  if (stored == 0) {
    r.checked.push_back("checksum   none written: only the compressed blocks carry sums of their own");
  } else if (stored == computed) {
    r.cover = ChecksumCover::wholeFile;
    r.checked.push_back("checksum   " + hex32(stored) + " over every byte of the file (" + size + ")");
  } else if (field != 0 && stored == peChecksum(image, field)) {
    r.cover = ChecksumCover::imageOnly;
    r.checked.push_back("checksum   " + hex32(stored) +
                        " over the program image only (an installer of an earlier mksetup)");
  } else {
    r.problems.push_back("checksum: the file is damaged: its bytes sum to " + hex32(computed) +
                         ", its header says " + hex32(stored));
  }
}

// The CRC-32 in the program image's header, over every byte up to the archive's end
// (archive/signed_file.h). Every installer this mksetup writes carries one, and so
// does every uninstaller that one assembles; a file without it is refused, since a
// damaged tag would otherwise turn the check off.
void checkCrc(const std::string& path, Inspection& r) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    r.problems.push_back("crc: the file cannot be read");
    return;
  }
  const uint64_t end = r.directory.archiveEnd;
  r.crcRead = end <= 0xFFFFFFFFu && fileCrc(file, uint32_t(end), &r.crcStored, &r.crcComputed);
  CloseHandle(file);
  if (!r.crcRead) {
    r.problems.push_back("crc: the file carries no CRC-32 in its header (damaged, or written by an mksetup "
                         "before CRCs: rebuild it)");
    return;
  }
  r.crcEnd = end;
  if (r.crcStored != r.crcComputed) {
    r.problems.push_back("crc: the file is damaged: its bytes up to the archive's end have the CRC-32 " +
                         hex32(r.crcComputed) + ", its header says " + hex32(r.crcStored));
    return;
  }
  r.checked.push_back("crc        " + hex32(r.crcStored) + " (CRC-32) over every byte from the start to the " +
                      "archive's end (" + std::to_string(end) + " bytes: program image, entries, directory)");
}

// True when the bytes from offset to end are fewer than the signature alignment
// and all zero: what mksetup writes so that a signature can follow the directory.
bool alignmentPadding(const std::string& path, uint64_t offset, uint64_t end) {
  if (end < offset || end - offset >= signatureAlignment) return false;
  std::vector<uint8_t> gap;
  return readBytes(path, offset, end - offset, gap) &&
         std::all_of(gap.begin(), gap.end(), [](uint8_t b) { return b == 0; });
}

// What a sound installer was checked for, after the checksum line.
void describeChecks(Inspection& r) {
  const InstallerDirectory& d = r.directory;
  if (d.signatureStart != 0)
    r.checked.push_back("signature  a certificate table of " + std::to_string(d.signatureSize) + " bytes at " +
                        std::to_string(d.signatureStart) +
                        " ends the file; the archive ends before it (the signature itself: osslsigncode verify)");
  r.checked.push_back("directory  " + std::to_string(d.count) + " records at " + std::to_string(d.directoryStart) +
                      ": deciphered, count, names and order, every entry's data inside the archive");
  r.checked.push_back("MAIN       the setup program, its enciphered record deciphered and its fields checked");
  r.checked.push_back("images     8 pictures expanded: every block's frame and sum, the expanded sizes, drawable "
                      "bitmaps sharing one palette");
  if (r.haveTable) {
    const FileTableHeader& h = r.table.header;
    r.checked.push_back("table      " + std::to_string(h.fileCount) + " files and " + std::to_string(h.folderCount) +
                        " folders in FTBL: every record, path and data span; PRODUCT's texts");
    r.checked.push_back("files      " + std::to_string(h.totalBytes) + " bytes from FDATA (" +
                        std::to_string(h.dataBytes) + " stored) expanded: every file's size and CRC-32, " +
                        std::to_string(r.table.groups) + " solid groups' expanded sizes");
    return;
  }
  std::string files = "files      ";
  // Without LZMA files the line reads as it always has.
  if (r.compressedFiles > 0 || r.lzmaFiles == 0)
    files += std::to_string(r.compressedFiles) + " compressed expanded: every block's frame and sum, the expanded sizes";
  if (r.lzmaFiles > 0)
    files += std::string(r.compressedFiles > 0 ? "; " : "") + std::to_string(r.lzmaFiles) +
             " LZMA expanded: header, CRC-32, the stream ending with the expanded size";
  if (r.storedFiles > 0)
    files += "; " + std::to_string(r.storedFiles) + " stored: their bounds" +
             (r.crcRead ? " (their bytes: the CRC)" : " only");
  r.checked.push_back(files);
}

}  // namespace

Inspection inspectInstaller(const std::string& path) {
  Inspection r;
  auto problem = [&](const std::string& what) { r.problems.push_back(what); };
  // A file that is no installer at all (missing, a folder, an ordinary program) is
  // said to be so, not "damaged".
  std::string error = unreadableInstaller(path);
  bool noInstaller = !error.empty();
  if (!noInstaller) {
    error = readDirectory(path, r.directory);
    noInstaller = error.compare(0, 17, "not an installer:") == 0;
  }
  if (noInstaller) {
    r.unreadable = error;
    problem(error);
    return r;
  }
  if (!error.empty()) {
    problem("directory: " + error);
    checkChecksum(path, {}, r);
    return r;
  }
  r.haveDirectory = true;
  const std::vector<ArchiveEntry>& entries = r.directory.entries;

  // Bounds and layout: the entries lie one after another from offset 0 up to the
  // directory, in the order they were added.
  // Nothing of an entry is read until its bounds hold: an entry whose record
  // claims more than the file has is reported and skipped.
  uint64_t expectedOffset = 0;
  std::vector<bool> inBounds(entries.size(), false);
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
    uint64_t end = uint64_t(e.dataOffset) + uint64_t(e.storedSize);
    inBounds[i] = end <= r.directory.directoryStart;
    if (!inBounds[i])
      problem(name + ": its data (" + std::to_string(e.dataOffset) + " + " + std::to_string(e.storedSize) +
              ") runs into the directory at " + std::to_string(r.directory.directoryStart) +
              "; it is not read");
    else if (e.dataOffset != expectedOffset)
      problem(name + ": its data starts at " + std::to_string(e.dataOffset) + ", not right after the previous "
              "entry at " + std::to_string(expectedOffset));
    expectedOffset = end;
  }
  if (r.problems.empty() && expectedOffset != r.directory.directoryStart &&
      !alignmentPadding(path, expectedOffset, r.directory.directoryStart))
    problem("the entries end at " + std::to_string(expectedOffset) + " but the directory starts at " +
            std::to_string(r.directory.directoryStart));

  // MAIN and its record.
  if (entries.empty() || upperAscii(entryName(entries[0])) != "MAIN") {
    problem("the first entry is not MAIN");
    checkChecksum(path, {}, r);
    return r;
  }
  const ArchiveEntry& main = entries[0];
  if (main.kind != entryStored || main.maskByte != 0) problem("MAIN: is not stored unmasked");
  std::vector<uint8_t> image;
  const int32_t mainSize = main.storedSize;  // a copy: the record is packed
  // A MAIN that cannot be read is reported; the entries after it are checked all
  // the same.
  bool mainRead = false;
  if (inBounds[0] && uint64_t(mainSize) > entryMemoryLimit)
    problem("MAIN: is " + std::to_string(mainSize) + " bytes; a setup program is far smaller, and more than " +
            std::to_string(entryMemoryLimit >> 20) + " MiB is not read");
  else if (inBounds[0] && !readBytes(path, main.dataOffset, uint64_t(mainSize), image))
    problem("MAIN: its data cannot be read");
  else
    mainRead = inBounds[0];
  if (mainRead && (image.size() < 2 || image[0] != 'M' || image[1] != 'Z')) problem("MAIN: is not a Windows program");
  checkChecksum(path, image, r);
  checkCrc(path, r);
  error = mainRead ? readRecord(path, main, r.record) : "";
  if (!error.empty()) {
    problem("record: " + error);
  } else if (mainRead) {
    r.haveRecord = true;
    for (const std::string& p : checkRecord(r.record, findTableEntries(r.directory).present())) problem("record: " + p);
  }

  // The artwork and the files, by name and order.
  r.tableAt = findTableEntries(r.directory);
  const bool withTable = r.tableAt.present();
  // With the table: the images, then FTBL, PRODUCT and FDATA.
  const char* const tableNames[] = {"FTBL", "PRODUCT", "FDATA"};
  size_t expectedCount = r.haveRecord && r.problems.empty() ? size_t(9 + r.record.fileCount - 1) : 0;
  if (withTable && expectedCount) expectedCount = 12;
  if (expectedCount && entries.size() != expectedCount)
    problem("the directory has " + std::to_string(entries.size()) + " entries; the record's " +
            std::to_string(r.record.fileCount) + " files need " + std::to_string(expectedCount));
  std::vector<uint8_t> firstTable;
  int firstBits = 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    const ArchiveEntry& e = entries[i];
    std::string want = i <= 8      ? art::artworkInfo[i - 1].name
                       : withTable ? (i <= 11 ? tableNames[i - 9] : "nothing")
                                   : "File" + std::to_string(i - 8);
    std::string name = entryName(e);
    if (upperAscii(name) != upperAscii(want)) problem("entry " + std::to_string(i) + " is " + name + ", not " + want);
    if (e.kind == entryInline || !inBounds[i]) continue;
    std::vector<uint8_t> bytes;
    bool isImage = i <= 8;
    if (withTable && !isImage) continue;  // read with the table below
    if (!isImage) ++(e.kind == entryStored ? r.storedFiles : e.kind == entryLzma ? r.lzmaFiles : r.compressedFiles);
    if (e.kind == entryStored && !isImage) continue;  // bounds only: the file's checksum covers it
    bool environment = false;
    error = expandEntry(path, e, "", isImage ? &bytes : nullptr, &environment);
    if (environment) {
      if (r.environment.empty()) r.environment = name + ": " + error;
      continue;
    }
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
    if (info.colours == 0) continue;
    if (firstTable.empty() && firstBits == 0) {
      firstTable = info.colourTable;
      firstBits = info.bitCount;
    } else if (info.colourTable != firstTable || info.bitCount != firstBits) {
      problem(name + ": its colour table or bit depth differs from the first image's");
    }
  }
  if (withTable && r.problems.empty()) {
    error = readTable(path, r.directory, r.tableAt, r.table);
    if (!error.empty()) {
      problem(error);
    } else {
      r.haveTable = true;
      bool environment = false;
      error = checkTableFiles(path, r.directory, r.tableAt, r.table, "", &environment);
      if (environment) r.environment = error;
      else if (!error.empty()) problem(error);
    }
  }
  describeChecks(r);
  return r;
}

}  // namespace mksetup
