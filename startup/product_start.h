// The product's texts at start, in UTF-8 for the wide API (platform/utf8_api.h).
//
// The configuration record's text fields are in the ANSI code page of the system the
// installer was built for; the program takes them as the running system's code page
// spells them, so that an old record's texts keep their meaning, and then lets the
// PRODUCT entry (startup/product_text.h) override them with its whole values.
// Windows only; module state is product_text's.
#pragma once

// Sets the product texts from the record (config must be set) and, with withEntry
// (the program's archive is open) when it carries one, the PRODUCT entry. AppId defaults to the name, the name
// of the uninstall key. Returns 0 when the entry is there but damaged (the record's
// texts then stay).
int productTextsLoad(int withEntry);

// A field of the record (fieldSize bytes, NUL-padded, ANSI) as UTF-8 in out; "" when
// it does not fit.
void recordFieldText(const char* field, unsigned fieldSize, char* out, unsigned outSize);
