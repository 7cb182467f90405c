// The product's texts as the program shows and records them: its name, version,
// publisher, links, the uninstall key's name, the title lines and the folders.
//
// They come from two places. The configuration record (startup/config_record.h)
// holds each in a short fixed field in the system's code page; a product whose
// texts do not fit there, or hold characters outside ASCII, also carries a PRODUCT
// entry with the whole values. At start the program takes the record's fields
// (converted to UTF-8, so the old texts keep their meaning) and then lets the
// entry override them.
//
// The PRODUCT entry (UTF-8, no byte-order mark):
//
//   Name=Пример Studio\n
//   Version=12.4.0-beta.3\n
//   Publisher=Example Software Ltd.\n
//   ...
//
//   one "Key=Value" line per text, each ending in "\n" (no "\r"); keys as in
//   productKeyName, each at most once; a value is well-formed UTF-8 of at most
//   productTextMaxBytes bytes with no control characters. A reader ignores a line
//   whose key it does not know (a later version may add texts), but refuses an entry
//   with a malformed line, a repeated key or a value it cannot hold.
//
// Module state: one set of texts for the process, used by one thread at a time.
// Functions return 1 for success and 0 for failure.
#pragma once

#include <cstdint>

enum ProductKey {
  productName = 0,      // the product's name (at most 100 characters when built)
  productVersion,       // its version (at most 32)
  productPublisher,
  productUrl,           // the product's web page
  productHelpUrl,
  productAppId,         // the uninstall key's name; stays the same from version to version
  productTitle1,
  productTitle2,
  productTitle3,
  productInstallFolder, // under Program Files; also the Start Menu group
  productMenuFolder,
  productProgram,       // with the file table: the main program's path in it ("bin\app.exe",
                        // as the table spells it); the links, the Startup link, the
                        // uninstall entry's icon and the finish dialog's check box use it
  productKeyCount
};

// The longest value in bytes (without a terminator).
const uint32_t productTextMaxBytes = 1024;

// The key's name in the entry ("Name", "Version", "Publisher", "URL", "HelpURL",
// "AppId", "Title1".."Title3", "InstallFolder", "MenuFolder", "Program"); null for
// no key.
const char* productKeyName(int key);

// The key whose name is the length bytes at name (compared exactly), or -1.
int productKeyFind(const char* name, uint32_t length);

// 1 when the length bytes at value are a value the entry may hold: well-formed UTF-8,
// at most productTextMaxBytes, no character below U+0020 and no U+007F.
int productTextValid(const char* value, uint32_t length);

// The text of key: UTF-8, "" when it was never set or the key is out of range.
const char* productText(int key);

// Sets the text of key from length bytes. 0 (the text unchanged) for an unknown key
// or a value productTextValid refuses.
int productTextSet(int key, const char* value, uint32_t length);

// Reads a PRODUCT entry of length bytes and sets each text it holds. Checks the whole
// entry first: 0, with no text changed, when any line is malformed (no "=", no final
// "\n", an empty key), a known key appears twice, or a value is not valid.
int productTextParse(const char* bytes, uint32_t length);

// Writes a PRODUCT entry holding every text that is set and not empty, in key order.
// Returns its length, or 0 when nothing is set or it does not fit in size bytes
// (out is then left unspecified). A value set here always passes productTextParse.
uint32_t productTextWrite(char* out, uint32_t size);

// Forgets every text, as at process start.
void productTextReset(void);
