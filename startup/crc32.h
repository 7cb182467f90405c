// CRC-32 (the polynomial of zip, PNG and Ethernet: reflected 0xEDB88320, initial
// and final value 0xFFFFFFFF), taken in pieces. Unlike the additive image checksum
// it sees every change confined to 32 consecutive bits, every exchange of two
// unequal bytes and every pair of flipped bits in a file below 512 MiB, and misses
// any other damage with a chance of 2^-32.
#pragma once

#include <cstdint>

// The CRC so far of nothing.
uint32_t crc32Start(void);
// The CRC so far after count more bytes.
uint32_t crc32Add(uint32_t crc, const unsigned char* bytes, uint32_t count);
// The CRC of everything added.
uint32_t crc32End(uint32_t crc);
// The CRC of the bytes as a whole.
uint32_t crc32Of(const unsigned char* bytes, uint32_t count);
