// The test that every artwork image passes before it is drawn. Portable, so that the
// host tool checks artwork with the very rules the program applies.
#pragma once

#include <cstdint>

// Tests the .bmp file image of `size` bytes and normalises its info header in place:
// biClrUsed becomes the number of colours used (0 for 24 bits) and a biSizeImage of 0
// the size of the padded rows. Rejects what cannot be drawn safely: no "BM", an info
// header other than the 40-byte one, width or height not positive, a depth other than
// 1, 4, 8 or 24 bits, compression, more colours than the depth allows, or a colour
// table and pixel rows that do not fit in `size`. Returns 1 and the bits offset (from
// the info header, 14 bytes in, to the first pixel byte) when the image can be drawn.
int checkBitmapImage(unsigned char* image, uint32_t size, uint32_t* bitsOffset);
