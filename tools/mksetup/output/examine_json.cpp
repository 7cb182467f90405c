/*
 * Renders an Inspection of an installer as the JSON documents of `list --json` and `verify
 * --json`, each built in one pass through a JsonWriter and returned by finish(). The helpers in
 * the anonymous namespace write shared pieces: signature and problems go into both documents, and
 * record goes only into the list. A part that could not be read is written as null rather than
 * dropped, but the table member appears only when a file table was read. Texts taken from the
 * installer are written eightBit, while paths, messages and fixed names are written utf8.
 */
#include "tools/mksetup/output/examine_json.h"

#include "tools/mksetup/output/json_writer.h"

namespace mksetup {

namespace {

// Written first in both documents.
const int formatVersion = 1;

void signature(JsonWriter& w, const Inspection& in) {
  // A signatureStart of 0 means no signature, so a signature is never reported at offset 0, and
  // none is reported without a directory.
  if (!in.haveDirectory || in.directory.signatureStart == 0) {
    w.null("signature");
    return;
  }
  w.beginObject("signature", true);
  w.number("offset", in.directory.signatureStart);
  w.number("size", in.directory.signatureSize);
  w.endObject();
}

void problems(JsonWriter& w, const Inspection& in) {
  w.beginArray("problems");
  for (const std::string& p : in.problems) w.text(nullptr, p);
  w.endArray();
  // The "unchecked" member follows the problems array and appears only when the environment text
  // is non-empty.
  if (!in.environment.empty()) w.text("unchecked", in.environment);
}

void record(JsonWriter& w, const ConfigRecord& r) {
  w.beginObject("record");
  w.number("offset", r.configOffset);
  // One member per entry of recordTextFields, named by the field, so the member set follows that
  // table; the bytes map one to one onto U+0000 to U+00FF.
  for (const RecordTextField& field : recordTextFields) w.text(field.name, recordText(r, field), TextBytes::eightBit);
  w.text("backgroundColor", colourText(r.backgroundColor));
  w.text("gradientColor", colourText(r.gradientColor));
  w.number("progressTotal", r.progressTotal);
  w.number("fileCount", r.fileCount);
  w.beginArray("files");
  // The slots come from configFileCount, which is counted apart from the fileCount written just
  // above.
  for (int i = 0; i < configFileCount(&r); ++i) {
    w.beginObject(nullptr, true);
    w.number("index", i);
    w.text("name", recordFileName(r, i), TextBytes::eightBit);
    // Slots from index 4 up are placed in "Samples"; slots 0 to 3 get an empty folder.
    w.text("folder", i >= 4 ? "Samples" : "");
    // The uninstaller has no entry: the installer assembles it from MAIN and the images.
    if (i == 0) w.null("entry");
    else w.text("entry", "File" + std::to_string(i));
    // Slot 0 is the uninstaller and slot 1 the program; for example slot 3 becomes entry "File3"
    // with role "file".
    w.text("role", i == 0 ? "uninstaller" : i == 1 ? "program" : "file");
    w.endObject();
  }
  w.endArray();
  w.endObject();
}

// A cover of none, or any value the switch does not name, falls through to "none".
const char* coverName(ChecksumCover cover) {
  switch (cover) {
    case ChecksumCover::wholeFile: return "wholeFile";
    case ChecksumCover::imageOnly: return "imageOnly";
    case ChecksumCover::none: break;
  }
  return "none";
}

}  // namespace

std::string listJson(const std::string& path, const Inspection& in) {
  JsonWriter w;
  w.beginObject();
  w.number("formatVersion", formatVersion);
  w.text("file", path);
  // The size is written from directory.fileSize even when haveDirectory is false.
  w.number("size", int64_t(in.directory.fileSize));
  if (in.haveDirectory) {
    w.beginObject("directory", true);
    w.number("offset", int64_t(in.directory.directoryStart));
    w.number("count", in.directory.count);
    w.endObject();
  } else {
    w.null("directory");
  }
  signature(w, in);
  w.beginArray("entries");
  // Testing haveDirectory in the loop condition writes an empty entries array, not null, when no
  // directory was read.
  for (size_t i = 0; in.haveDirectory && i < in.directory.entries.size(); ++i) {
    const ArchiveEntry& e = in.directory.entries[i];
    w.beginObject(nullptr, true);
    w.number("index", int64_t(i));
    w.text("name", entryName(e), TextBytes::eightBit);
    w.text("kind", entryKindName(e));
    w.number("mask", e.maskByte);
    w.number("offset", e.dataOffset);
    w.number("storedSize", e.storedSize);
    w.number("extractedSize", e.extractedSize);
    // A negative configPosition marks an entry that the record does not place, and it becomes
    // null.
    if (e.configPosition >= 0) w.number("configPosition", e.configPosition);
    else w.null("configPosition");
    w.endObject();
  }
  w.endArray();
  if (in.haveRecord) record(w, in.record);
  else w.null("record");
  if (in.haveTable) {
    // Only with the file table, so that other installers' lists stay as they were.
    const FileTableHeader& h = in.table.header;
    w.beginObject("table");
    w.number("files", h.fileCount);
    w.number("folders", h.folderCount);
    w.number("totalBytes", int64_t(h.totalBytes));
    w.number("dataBytes", h.dataBytes);
    w.beginObject("texts", true);
    // One member per table text, keyed by its own name, in the order the texts are held.
    for (const auto& t : in.table.texts) w.text(t.first.c_str(), t.second);
    w.endObject();
    w.beginArray("records");
    for (const FileTableRecord& r : in.table.records) {
      w.beginObject(nullptr, true);
      w.text("path", r.path);
      // Any kind other than fileKindFolder is written as "file".
      w.text("kind", r.kind == fileKindFolder ? "folder" : "file");
      w.text("method", tableMethodName(r.method));
      w.number("size", r.size);
      w.number("storedSize", r.storedSize);
      w.number("dataOffset", r.dataOffset);
      w.number("crc", r.crc);
      w.endObject();
    }
    w.endArray();
    w.endObject();
  }
  problems(w, in);
  w.endObject();
  return w.finish();
}

std::string verifyJson(const std::string& path, const Inspection& in) {
  JsonWriter w;
  w.beginObject();
  w.number("formatVersion", formatVersion);
  w.text("file", path);
  // ok needs both an empty problem list and an empty environment note, so a file with no problems
  // but an "unchecked" note is not ok.
  w.boolean("ok", in.problems.empty() && in.environment.empty());
  w.number("size", int64_t(in.directory.fileSize));
  if (in.haveDirectory) w.number("entries", in.directory.count);
  else w.null("entries");
  if (in.haveRecord) {
    // With a file table the count is the header's fileCount plus one, widened to 64 bits before
    // adding; a header of 5 gives 6. Without a table it is the record's fileCount.
    w.number("files", in.haveTable ? int64_t(in.table.header.fileCount) + 1 : in.record.fileCount);
    w.beginObject("product", true);
    w.text("name", fieldText(in.record.productName), TextBytes::eightBit);
    w.text("version", fieldText(in.record.productVersion), TextBytes::eightBit);
    w.endObject();
  } else {
    w.null("files");
    w.null("product");
  }
  // The checksum was judged when a line about it was checked; otherwise it is damaged
  // or the file could not be read as a program.
  bool judged = false;
  // The prefix "checksum " is 9 characters including its blank, so a line starting "checksums"
  // does not count, and a shorter line compares unequal.
  for (const std::string& line : in.checked) judged = judged || line.compare(0, 9, "checksum ") == 0;
  w.beginObject("checksum", true);
  // The stored checksum is always written; its cover is null unless a checksum line was checked.
  w.number("stored", in.checksum);
  if (judged) w.text("cover", coverName(in.cover));
  else w.null("cover");
  w.endObject();
  // The crc object needs crcRead; otherwise it is null and no computed value is shown.
  if (in.crcRead) {
    w.beginObject("crc", true);
    w.number("stored", in.crcStored);
    w.number("computed", in.crcComputed);
    w.number("end", int64_t(in.crcEnd));
    w.endObject();
  } else {
    w.null("crc");
  }
  signature(w, in);
  // Each line of what was checked is its part's name, blanks, and the details.
  w.beginArray("checked");
  for (const std::string& line : in.checked) {
    // "checksum   ok 1234" splits into part "checksum" and detail "ok 1234"; a line with no blank
    // is all part, and one ending in blanks gets an empty detail.
    size_t blank = line.find(' ');
    size_t detail = blank == std::string::npos ? line.size() : line.find_first_not_of(' ', blank);
    w.beginObject(nullptr, true);
    w.text("part", line.substr(0, blank));
    w.text("detail", detail == std::string::npos ? "" : line.substr(detail));
    w.endObject();
  }
  w.endArray();
  problems(w, in);
  w.endObject();
  return w.finish();
}

}  // namespace mksetup
