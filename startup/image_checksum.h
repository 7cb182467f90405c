// The checksum field of a Windows program image. The host tool fills it in after
// patching the configuration record into the image, so that the installer can tell
// a flipped byte anywhere in its own program image, the enciphered record included.
#pragma once

#include <cstdint>

// The offset of the image's checksum field, or 0 when the bytes are no PE image.
uint32_t imageChecksumField(const unsigned char* image, uint32_t size);

// The image's checksum as Windows computes it: the 16-bit folded sum of its 16-bit
// words, the checksum field itself left out, plus the image's length.
uint32_t imageChecksum(const unsigned char* image, uint32_t size, uint32_t field);

// 1 when the image carries no checksum (0) or the right one.
int imageChecksumMatches(const unsigned char* image, uint32_t size);
