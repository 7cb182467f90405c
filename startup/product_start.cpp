/*
 * Fills the product texts at start from the record's fixed fields and then, when asked and
 * present, from the PRODUCT entry. Each field is copied up to its NUL into a bounded ANSI buffer
 * and converted to UTF-8. The entry is read whole into heap memory and parsed over those texts.
 * AppId takes the record's product name field.
 */
#include "startup/product_start.h"

#include <windows.h>

#include "archive/archive.h"
#include "platform/utf8_api.h"
#include "startup/config_record.h"
#include "startup/product_text.h"

namespace {

// The longest PRODUCT entry read: every key at its longest, with its name.
const int productEntryMaxBytes = productKeyCount * (productTextMaxBytes + 16);

// A value productTextSet refuses leaves the key empty, as productTextReset cleared it just before.
void setFromRecord(int key, const char* field, unsigned fieldSize) {
  char text[productTextMaxBytes + 1];
  recordFieldText(field, fieldSize, text, sizeof text);
  productTextSet(key, text, (uint32_t)lstrlenA(text));
}

}  // namespace

void recordFieldText(const char* field, unsigned fieldSize, char* out, unsigned outSize) {
  char ansi[130];
  unsigned n = 0;
  // At most 129 bytes are copied, so a longer field is cut before conversion; the loop also stops
  // at the field's first NUL.
  for (; n < fieldSize && n + 1 < sizeof ansi && field[n] != '\0'; ++n) ansi[n] = field[n];
  ansi[n] = '\0';
  if (ansiToUtf8(ansi, out, (int)outSize) < 0 && outSize > 0) out[0] = '\0';
}

int productTextsLoad(int withEntry) {
  productTextReset();
  setFromRecord(productName, config->productName, sizeof config->productName);
  setFromRecord(productVersion, config->productVersion, sizeof config->productVersion);
  setFromRecord(productAppId, config->productName, sizeof config->productName);
  setFromRecord(productTitle1, config->titleLine1, sizeof config->titleLine1);
  setFromRecord(productTitle2, config->titleLine2, sizeof config->titleLine2);
  setFromRecord(productTitle3, config->titleLine3, sizeof config->titleLine3);
  setFromRecord(productInstallFolder, config->installFolder, sizeof config->installFolder);
  setFromRecord(productMenuFolder, config->menuSubfolder, sizeof config->menuSubfolder);
  if (!withEntry || archiveFindEntry("PRODUCT", findAny) == nullptr) return 1;
  const int32_t size = archiveEntrySize("PRODUCT");
  // An empty entry counts as success with nothing to parse; a negative size is a failure.
  if (size <= 0) return size == 0;
  if (size > productEntryMaxBytes) return 0;
  char* entry = (char*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size);
  if (entry == nullptr) return 0;
  const int ok = archiveReadToMemory("PRODUCT", entry, size) && productTextParse(entry, (uint32_t)size);
  HeapFree(GetProcessHeap(), 0, entry);
  return ok;
}
