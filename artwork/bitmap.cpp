/*
 * Keeps the image being tested or drawn in globals that callers set before each call.
 * parseBitmapHeader checks currentImage and stores its bits offset, and drawArtwork draws it with
 * that offset. On palette displays, the first paletted image drawn builds sharedPalette from its
 * colour table. It also builds sharedIndexTable, a copy of its info header followed by identity
 * indices. Later images reuse both, so paletted artwork of the same depth is shown through the
 * first image's colours. detectPaletteDisplay sets paletteMode, which decides whether slot 0 is
 * drawn and whether palette messages repaint mainWindow.
 */
#include "artwork/bitmap.h"

#include <string.h>

#include "artwork/bitmap_check.h"
#include "desktop/desktop_window.h"

int paletteMode = 0;
HGLOBAL currentImage = nullptr;
DWORD currentImageSize = 0;
DWORD currentBitsOffset = 0;
HPALETTE sharedPalette = nullptr;
HGLOBAL sharedIndexTable = nullptr;

namespace {

const DWORD fileHeaderSize = 14;
const DWORD infoHeaderSize = 40;

}  // namespace

int parseBitmapHeader(void) {
  unsigned char* image = (unsigned char*)GlobalLock(currentImage);
  if (image == nullptr) return 0;
  DWORD size = (DWORD)GlobalSize(currentImage);
  // GlobalSize can exceed the requested size, and the loader asks for 256 extra bytes. Clamping
  // keeps rows that lie past the entry from passing the check.
  if (currentImageSize != 0 && currentImageSize < size) size = currentImageSize;
  uint32_t offset = 0;
  int ok = checkBitmapImage(image, size, &offset);
  // On failure the previous bits offset is kept.
  if (ok) currentBitsOffset = offset;
  GlobalUnlock(currentImage);
  return ok;
}

HPALETTE createArtworkPalette(const BITMAPINFOHEADER* infoHeader) {
  DWORD count = infoHeader->biClrUsed;
  // After checkBitmapImage, biClrUsed is 0 only for 24-bit images, which get the stock default
  // palette.
  if (count == 0) return (HPALETTE)GetStockObject(DEFAULT_PALETTE);
  // A LOGPALETTE's two WORDs take 4 bytes, plus 4 bytes per entry. For 256 colours that is 1032
  // bytes, one entry more than needed.
  LOGPALETTE* record = (LOGPALETTE*)LocalAlloc(LMEM_FIXED, 4 * count + 8);
  if (record == nullptr) return nullptr;
  record->palVersion = 0x300;
  record->palNumEntries = (WORD)count;
  // The colour table follows the info header, at biSize bytes (40 once checked).
  const RGBQUAD* colours = (const RGBQUAD*)((const unsigned char*)infoHeader + infoHeader->biSize);
  for (DWORD i = 0; i < count; ++i) {
    record->palPalEntry[i].peRed = colours[i].rgbRed;
    record->palPalEntry[i].peGreen = colours[i].rgbGreen;
    record->palPalEntry[i].peBlue = colours[i].rgbBlue;
    record->palPalEntry[i].peFlags = 0;
  }
  HPALETTE palette = CreatePalette(record);
  LocalFree(record);
  return palette;
}

HGLOBAL createPaletteIndexTable(const BITMAPINFOHEADER* infoHeader) {
  DWORD count = infoHeader->biClrUsed;
  if (count == 0) return nullptr;
  // The layout is the info header followed by one WORD per colour. For 256 colours that is 40 +
  // 512 = 552 bytes.
  HGLOBAL table = GlobalAlloc(GMEM_MOVEABLE, infoHeader->biSize + 2 * count);
  if (table == nullptr) return nullptr;
  unsigned char* p = (unsigned char*)GlobalLock(table);
  if (p == nullptr) {
    GlobalFree(table);
    return nullptr;
  }
  memcpy(p, infoHeader, infoHeaderSize);
  WORD* indices = (WORD*)(p + infoHeader->biSize);
  // Identity indices map pixel value i to entry i of sharedPalette when drawing with
  // DIB_PAL_COLORS.
  for (DWORD i = 0; i < count; ++i) indices[i] = (WORD)i;
  GlobalUnlock(table);
  return table;
}

void drawArtwork(HWND, HDC dc, int x, int y, int tilingMode, int first) {
  unsigned char* image = (unsigned char*)GlobalLock(currentImage);
  if (image == nullptr) return;
  // The info header follows the 14-byte file header.
  BITMAPINFOHEADER* info = (BITMAPINFOHEADER*)(image + fileHeaderSize);
  BITMAPINFOHEADER* header = info;
  UINT colourUse = DIB_RGB_COLORS;
  HPALETTE previous = nullptr;
  int paletteSelected = 0;
  BITMAPINFOHEADER* table = nullptr;

  // 24-bit images skip the palette and draw with DIB_RGB_COLORS from their own pixels.
  if (info->biClrUsed != 0) {
    if (sharedPalette == nullptr) sharedPalette = createArtworkPalette(info);
    if (sharedPalette == nullptr) {
      GlobalUnlock(currentImage);
      return;
    }
    previous = SelectPalette(dc, sharedPalette, FALSE);
    paletteSelected = 1;
    // Only slot 0, the first in paint order, realizes the palette into the device context.
    if (first) RealizePalette(dc);
    if (sharedIndexTable == nullptr) sharedIndexTable = createPaletteIndexTable(info);
    if (sharedIndexTable == nullptr) {
      SelectPalette(dc, previous, FALSE);
      GlobalUnlock(currentImage);
      return;
    }
    table = (BITMAPINFOHEADER*)GlobalLock(sharedIndexTable);
    // The index table describes the image it was built from. An image of another
    // depth would be read with the wrong row length, past its block; it is drawn
    // with its own colour table instead.
    if (table != nullptr && table->biBitCount == info->biBitCount) {
      header = table;
      colourUse = DIB_PAL_COLORS;
    }
  }
  // When header is the shared table, it otherwise carries the first image's size. When header is
  // info, this changes nothing.
  header->biWidth = info->biWidth;
  header->biHeight = info->biHeight;

  // On a display of more than 8 bits, slot 0 is not drawn. Every other slot is always drawn.
  if (paletteMode != 0 || !first) {
    const unsigned char* bits = (const unsigned char*)info + currentBitsOffset;
    DWORD width = (DWORD)info->biWidth & 0xFFFF;
    DWORD height = (DWORD)info->biHeight & 0xFFFF;
    int x0 = x;
    for (;;) {
      SetDIBitsToDevice(dc, x, y, width, height, 0, 0, 0, height, bits, (BITMAPINFO*)header,
                        colourUse);
      if (tilingMode == tileRow) {
        if (x <= 0) break;
        // For an image 64 wide starting at 414, copies go at 414, 350, ..., 30 and -34, then the
        // loop stops: 8 copies.
        x -= info->biWidth;
      } else if (tilingMode == tileRowsUp) {
        if (x > 0) {
          x -= info->biWidth;
        } else {
          // For an image 128 high starting at y 291, rows go at 291, 163 and 97 (35 raised to 97).
          // Each row restarts at x0 and tiles leftwards.
          if (y <= 97) break;
          y -= info->biHeight;
          if (y < 97) y = 97;
          x = x0;
        }
      } else {
        break;
      }
    }
  }

  if (paletteSelected) SelectPalette(dc, previous, FALSE);
  if (table != nullptr) GlobalUnlock(sharedIndexTable);
  GlobalUnlock(currentImage);
}

void detectPaletteDisplay(HWND window) {
  HDC dc = GetDC(window);
  int depth = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  // Depth is planes times bits per pixel. At 8 or fewer, palette mode (100) is used.
  paletteMode = depth <= 8 ? 100 : 0;
  ReleaseDC(window, dc);
}

void handlePaletteMessage(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (paletteMode == 0) return;
  int invalidate = 0;
  switch (message) {
    case WM_ACTIVATE: invalidate = LOWORD(wParam) != WA_INACTIVE; break;
    case WM_QUERYNEWPALETTE: invalidate = 1; break;
    // The change mainWindow itself caused is ignored, so realizing the palette does not set off
    // another repaint.
    case WM_PALETTECHANGED: invalidate = (HWND)wParam != mainWindow; break;
    default: break;
  }
  if (invalidate) InvalidateRect(mainWindow, nullptr, FALSE);
}

void releaseArtworkBlocks(void) {
  if (currentImage) GlobalFree(currentImage);
  if (sharedIndexTable) GlobalFree(sharedIndexTable);
  currentImage = nullptr;
  sharedIndexTable = nullptr;
}

// Forgets the handles without freeing any block or the palette.
void bitmapReset(void) {
  paletteMode = 0;
  currentImage = nullptr;
  currentImageSize = 0;
  currentBitsOffset = 0;
  sharedPalette = nullptr;
  sharedIndexTable = nullptr;
}
