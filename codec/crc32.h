// CRC-32 (the polynomial of zip and PNG, reflected, 0xEDB88320), for the check value
// of an LZMA entry: a sum of bytes, as the block frame uses, misses two changes that
// cancel out; this does not.
#pragma once

#include "platform/win32file.h"

// Continues crc (0 for a first call) over count bytes; returns the new value. The
// result of one call over a run equals that of several calls over its pieces.
DWORD Crc32Update(DWORD crc, const unsigned char* bytes, DWORD count);
