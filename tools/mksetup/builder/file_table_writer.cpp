/*
 * Serializes a file table in memory: each accepted record is appended little-endian to records_ in
 * the order added, after checks on its path, attributes, the record count, its method and
 * solid-group order, and the 2 GiB totals. A file's data offset is the running dataBytes_, so
 * files must be added in the order of the data stream. finish puts the header, with counts and
 * totals, before the records. pathKey and findPathCollisions compare paths as upper-cased UTF-16,
 * so two manifest paths that Windows would take for one are found before a table is written.
 */
#include "tools/mksetup/builder/file_table_writer.h"

#include <algorithm>
#include <numeric>

namespace mksetup {

namespace {

// Low byte first, and the value is cut to 16 bits; 0x1234 is written as 0x34, 0x12.
void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back((uint8_t)value);
  out.push_back((uint8_t)(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
void put64(std::vector<uint8_t>& out, uint64_t value) {
  put32(out, (uint32_t)value);
  put32(out, (uint32_t)(value >> 32));
}

std::u16string toUtf16(const std::string& path) {
  // One unit per UTF-8 byte (plus one) is enough, since a UTF-8 sequence of n bytes never gives
  // more than n UTF-16 units.
  std::u16string wide(path.size() + 1, u'\0');
  uint32_t units = 0;
  if (!utf8ToUtf16(path.data(), (uint32_t)path.size(), (uint16_t*)&wide[0], (uint32_t)wide.size(), &units)) {
    // Not UTF-8: each byte as a unit of its own, so that it still compares exactly.
    wide.assign(path.begin(), path.end());
    for (char16_t& unit : wide) unit = (char16_t)(unsigned char)unit;
    return wide;
  }
  wide.resize(units);
  return wide;
}

}  // namespace

std::u16string pathKey(const std::string& path) {
  std::u16string key = toUtf16(path);
  // Each unit is upper-cased on its own by pathUpcase, with no folding of surrogate pairs as a
  // whole.
  for (char16_t& unit : key) unit = (char16_t)pathUpcase(unit);
  return key;
}

std::string FileTableWriter::addRecord(uint8_t kind, const std::string& path, uint8_t method,
                                       uint16_t attributes, uint64_t size, uint64_t storedSize,
                                       uint32_t crc) {
  // The length is clamped only so the cast cannot wrap; anything longer than pathMaxBytes is
  // refused just below anyway.
  PathProblem problem = pathCheck(path.data(), (uint32_t)std::min<size_t>(path.size(), UINT32_MAX));
  if (path.size() > pathMaxBytes) problem = pathTooLong;
  if (problem != pathOk) return std::string(pathProblemText(problem)) + ": " + path;
  if (attributes & ~fileAttributesKnown) return "unknown attributes: " + path;
  // Checked before appending, so files_ plus folders_ never passes fileTableMaxRecords.
  if (files_ + folders_ >= fileTableMaxRecords) return "more files and folders than a table holds";
  if (kind == fileKindFile) {
    if (method > fileMethodSolidNext) return "unknown method: " + path;
    if (method == fileMethodStored && storedSize != size) return "stored size differs from size: " + path;
    // inGroup_ holds only after a solid start or next file, so a next file right after a folder or
    // a plain file is refused.
    if (method == fileMethodSolidNext && (!inGroup_ || storedSize != 0))
      return "a solid group's next file must follow its group and carry no data: " + path;
    if (method == fileMethodSolidStart && storedSize == 0) return "a solid group without data: " + path;
    // Written as subtractions so the sum cannot overflow; addRecord keeps both totals at most
    // fileTableMaxBytes, so the subtraction cannot wrap either.
    if (size > fileTableMaxBytes - totalBytes_ || storedSize > fileTableMaxBytes - dataBytes_)
      return "the files together exceed the 2 GiB limit at " + path;
  }
  // The record's length, fixed part plus path bytes, lets a reader step from record to record.
  put16(records_, fileTableRecordBytes + (uint32_t)path.size());
  records_.push_back(kind);
  records_.push_back(method);
  put16(records_, attributes);
  put16(records_, (uint32_t)path.size());
  put64(records_, size);
  // The file's offset is all the data before it: after stored sizes 100 and 50 the next file's
  // offset is 150; folders get 0.
  put64(records_, kind == fileKindFile ? dataBytes_ : 0);
  put64(records_, storedSize);
  put32(records_, crc);
  records_.insert(records_.end(), path.begin(), path.end());
  if (kind == fileKindFile) {
    ++files_;
    totalBytes_ += size;
    dataBytes_ += storedSize;
    // A solid start or next keeps the group open; any other file, or a folder, ends it.
    inGroup_ = method >= fileMethodSolidStart;
  } else {
    ++folders_;
    inGroup_ = false;
  }
  return "";
}

std::string FileTableWriter::addFolder(const std::string& path, uint16_t attributes) {
  return addRecord(fileKindFolder, path, fileMethodStored, attributes, 0, 0, 0);
}

std::string FileTableWriter::addFile(const std::string& path, uint64_t size, uint8_t method,
                                     uint64_t storedSize, uint32_t crc, uint16_t attributes) {
  return addRecord(fileKindFile, path, method, attributes, size, storedSize, crc);
}

std::vector<uint8_t> FileTableWriter::finish() const {
  std::vector<uint8_t> out;
  out.reserve(fileTableHeaderBytes + records_.size());
  put32(out, fileTableMagic);
  put16(out, fileTableVersion);
  put16(out, fileTableHeaderBytes);
  put32(out, files_);
  put32(out, folders_);
  put64(out, totalBytes_);
  put32(out, (uint32_t)(fileTableHeaderBytes + records_.size()));
  // addRecord keeps dataBytes_ at most fileTableMaxBytes, so this cast to 32 bits keeps the value
  // whole as long as that limit fits in 32 bits.
  put32(out, (uint32_t)dataBytes_);
  out.insert(out.end(), records_.begin(), records_.end());
  return out;
}

std::vector<std::pair<size_t, size_t>> findPathCollisions(const std::vector<std::string>& paths) {
  std::vector<std::u16string> keys;
  keys.reserve(paths.size());
  for (const std::string& path : paths) keys.push_back(pathKey(path));
  std::vector<size_t> order(paths.size());
  std::iota(order.begin(), order.end(), 0);
  // A stable sort keeps equal keys in index order, so the first of each run is the smallest index
  // holding that key.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<std::pair<size_t, size_t>> collisions;
  for (size_t i = 0; i < order.size();) {
    size_t j = i + 1;
    while (j < order.size() && keys[order[j]] == keys[order[i]]) ++j;
    // Each later member is paired only with the first of its run: equal paths at 0, 2 and 5 give
    // (0, 2) and (0, 5).
    for (size_t k = i + 1; k < j; ++k) collisions.emplace_back(order[i], order[k]);
    i = j;
  }
  // Ordered by the second index, then the first, so problems come in manifest order of the later
  // path.
  std::sort(collisions.begin(), collisions.end(),
            [](const auto& a, const auto& b) { return a.second < b.second || (a.second == b.second && a.first < b.first); });
  return collisions;
}

}  // namespace mksetup
