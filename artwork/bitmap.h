// Device-independent bitmaps drawn straight from their file image in memory, with the
// one logical palette that all artwork shares on palette-based displays.
#pragma once

#include <windows.h>

// How one image is repeated when drawn.
enum TilingMode {
  tileNone = 0,    // once at its position
  tileRow = 1,     // leftwards along its row until a copy starts at or left of x 0
  tileRowsUp = 2,  // as tileRow, then rows upwards, the last one pinned at y 97
};

// 100 on a display of 8 bits per pixel or fewer, else 0.
extern int paletteMode;

// The image being tested or drawn (a movable global block holding the whole .bmp
// file), the size of its data within the block, and its bits offset: the distance
// from the info header (14 bytes in) to the first pixel byte.
extern HGLOBAL currentImage;
extern DWORD currentImageSize;
extern DWORD currentBitsOffset;

extern HPALETTE sharedPalette;
extern HGLOBAL sharedIndexTable;

// Tests and normalises the bitmap in currentImage with checkBitmapImage, within
// currentImageSize bytes (the whole block when 0), and sets currentBitsOffset.
// Returns 1 when the image can be drawn.
int parseBitmapHeader(void);

HPALETTE createArtworkPalette(const BITMAPINFOHEADER* infoHeader);
HGLOBAL createPaletteIndexTable(const BITMAPINFOHEADER* infoHeader);

// Draws currentImage at client (x, y) with its tiling; first is set for slot 0 only.
void drawArtwork(HWND window, HDC dc, int x, int y, int tilingMode, int first);

// Sets paletteMode from the window's display.
void detectPaletteDisplay(HWND window);

// Repaints mainWindow when the system palette changes hands (palette displays only).
void handlePaletteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Frees currentImage and the shared index table.
void releaseArtworkBlocks(void);

void bitmapReset(void);
