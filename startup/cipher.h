// The key-stream cipher with plaintext feedback that protects the configuration
// record and the archive directory, and the one-byte XOR mask of masked entries.
//
// There is one cipher state for the process. A stream starts with cipherSetKey and
// may then be fed in any number of cipherApply calls; deciphering gives the right
// bytes only when it starts at the byte at which enciphering started.
#pragma once

#include <cstdint>

// Starts a new stream under key (NUL-terminated; null selects the default key).
void cipherSetKey(const char* key);

// Enciphers (encipher != 0) or deciphers length bytes of buffer in place,
// continuing the current stream.
void cipherApply(unsigned char* buffer, uint32_t length, int encipher);

// XORs length bytes with the low 8 bits of mask.
void maskBytes(unsigned char* buffer, uint32_t length, uint32_t mask);

// The key of the archive directory; the default key is used for the record.
extern const char* const directoryKey;

// Back to the zeroed state of process start.
void cipherReset(void);
