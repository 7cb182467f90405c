// The eight artwork images: loaded from the payload archive one per tick of the
// window's artwork timer, placed against the client size, and painted from a table
// of slots on every WM_PAINT.
#pragma once

#include <windows.h>

// The artwork entry names in display order, followed by a null entry. The index is
// the artwork index and slot number; the installer copies the entries into the
// uninstaller in this order too.
extern const char* const artworkNames[9];
const int artworkCount = 8;

struct ArtworkSlot {
  int used;
  int x;
  int y;
  DWORD bitsOffset;
  int tilingMode;
  HGLOBAL imageBlock;
};

extern ArtworkSlot artworkSlots[16];
extern HANDLE artworkArchive;

// Loads, places and records artwork `index` and invalidates its area. Returns 1 while
// more artwork follows (index below 7).
int showNextArtwork(int index);

// Reads one entry into a new image block and tests its header.
int loadArtworkImage(HANDLE archive, const char* name);

// Records the last successful load in slot `index`.
void recordArtworkSlot(int index, int x, int y, int tilingMode);

// The WM_PAINT handler of both top-level windows. Returns 1.
int paintArtwork(HWND window);

// Where artwork `index` goes in a client area of width w and height h: its position,
// the size of the area it is expected to cover, and its tiling.
struct ArtworkPlace {
  int x, y, width, height, tilingMode;
};
ArtworkPlace artworkPlacement(int index, int w, int h);

void artworkReset(void);
