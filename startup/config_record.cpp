/*
 * Deciphers the configuration block in place, then reads names out of the record's packed
 * fileNames field without running past its 512 bytes. openConfigRecord restarts the shared cipher
 * stream under the default key, so no other cipher stream may be in progress around it.
 * findFileName is the one walker of the field. configFileNameAt, configFileCount and
 * configFileName all bound their answers by it. configText does the bounded copy that
 * configFileName and fieldText rely on.
 */
#include "startup/config_record.h"

#include <cstring>

#include "startup/cipher.h"

ConfigRecord* config = nullptr;

int openConfigRecord(ConfigBlock* block) {
  if (block->magic != configMagic) return 0;
  int32_t length = block->length;
  if (length <= 0 || length >= configLengthLimit) return 0;
  cipherSetKey(nullptr);
  cipherApply(block->room, (uint32_t)length, 0);
  return 1;
}

namespace {

const uint32_t fileNamesSize = sizeof(((ConfigRecord*)nullptr)->fileNames);

// Walks the names up to index; returns the offset of that name in the field and its
// length, or -1 when the list or the field ends first.
long findFileName(const ConfigRecord* record, int index, uint32_t* length) {
  if (index < 0 || index >= record->fileCount) return -1;
  uint32_t offset = 0;
  for (int i = 0;; ++i) {
    // Offsets step by len + 1, so once an unterminated name has run to the field's end the next
    // offset reaches 512 and the walk stops here. For example, the names "a" and "bc" lie at
    // offsets 0 and 2.
    if (offset >= fileNamesSize) return -1;
    const char* name = record->fileNames + offset;
    const void* end = memchr(name, '\0', fileNamesSize - offset);
    uint32_t len = end ? (uint32_t)((const char*)end - name) : fileNamesSize - offset;
    if (i == index) {
      *length = len;
      return (long)offset;
    }
    offset += len + 1;
  }
}

}  // namespace

int configFileNameAt(const ConfigRecord* record, int index, uint32_t* offset, uint32_t* length) {
  uint32_t len = 0;
  long at = findFileName(record, index, &len);
  if (at < 0) return 0;
  if (offset) *offset = (uint32_t)at;
  if (length) *length = len;
  return 1;
}

int configFileCount(const ConfigRecord* record) {
  int count = 0;
  uint32_t length;
  // The walk stops at whichever comes first, fileCount or the field's end.
  while (count < record->fileCount && findFileName(record, count, &length) >= 0) ++count;
  return count;
}

int configFileName(const ConfigRecord* record, int index, char* out, uint32_t outSize) {
  uint32_t length = 0;
  long offset = findFileName(record, index, &length);
  if (offset < 0) {
    if (outSize > 0) out[0] = '\0';
    return 0;
  }
  configText(record->fileNames + offset, length, out, outSize);
  return 1;
}

uint32_t configText(const char* field, uint32_t fieldSize, char* out, uint32_t outSize) {
  if (outSize == 0) return 0;
  uint32_t n = 0;
  // n + 1 < outSize keeps one byte for the terminator, so an outSize of 4 copies at most 3
  // characters.
  while (n < fieldSize && n + 1 < outSize && field[n] != '\0') {
    out[n] = field[n];
    ++n;
  }
  out[n] = '\0';
  return n;
}
