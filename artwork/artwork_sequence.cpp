/*
 * Shows the eight artwork images one call at a time and paints them from a table of slots.
 * showNextArtwork opens the archive at index 0 and closes it at index 7. For each index it loads
 * the named entry into a new global block, checks its header, records the block, position and bits
 * offset in the slot of that index, and invalidates the area the image will cover. The file-scope
 * flag `loaded` pairs each successful load with the next record call, so a load must be recorded
 * before the next one. paintArtwork walks the slots in index order and points the shared
 * currentImage and currentBitsOffset at each slot's block before drawing it.
 */
#include "artwork/artwork_sequence.h"

#include <string.h>

#include "archive/archive.h"
#include "artwork/bitmap.h"
#include "desktop/desktop_window.h"

const char* const artworkNames[9] = {"BLUE",      "DIZOZEZER", "LOGO",      "MARROWICK", "TOPSHADOW",
                                     "ORANGE",    "BLUEWHITE", "WHITEBLUE", nullptr};

ArtworkSlot artworkSlots[16];
HANDLE artworkArchive = INVALID_HANDLE_VALUE;

namespace {

int loaded = 0;  // set by a load whose header test passed, taken by recordArtworkSlot

}  // namespace

// An index outside 0 to 7 gets the all-zero place with tileNone. With a 640 by 480 client, index 0
// lands at (384, 291).
ArtworkPlace artworkPlacement(int index, int w, int h) {
  ArtworkPlace p = {0, 0, 0, 0, tileNone};
  switch (index) {
    case 0: p = {w - 256, h - 189, 256, 128, tileRowsUp}; break;
    case 1: p = {10, 12, 466, 80, tileNone}; break;
    case 2: p = {w - 175, h - 153, 226, 153, tileNone}; break;
    case 3: p = {10, h - 45, 205, 32, tileNone}; break;
    // The top row stops short of the orange corner: its last copy ends at 478.
    case 4: p = {w - 64 < 478 ? 414 : w - 64, 0, 64, 11, tileRow}; break;
    // With w 640, w - 220 is 420, which is below 478, so x becomes 478.
    case 5: p = {w - 220 < 478 ? 478 : w - 220, 0, 220, 96, tileNone}; break;
    case 6: p = {w - 239, h - 71, 64, 10, tileRow}; break;
    case 7: p = {w - 64, 96, 64, 10, tileRow}; break;
    default: break;
  }
  return p;
}

int loadArtworkImage(HANDLE archive, const char* name) {
  if (archive == INVALID_HANDLE_VALUE) return 0;
  int32_t size = archiveEntrySize(name);
  // A negative size is taken as failure before anything is allocated.
  if (size < 0) return 0;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)size + 256);
  if (block == nullptr) return 0;
  // parseBitmapHeader reads these globals rather than taking arguments. currentImageSize limits
  // the check to the entry's own bytes, not the larger block.
  currentImage = block;
  currentImageSize = (DWORD)size;
  void* bytes = GlobalLock(block);
  int read = 0;
  if (bytes != nullptr) {
    memset(bytes, 0, (size_t)size);
    read = archiveReadToMemory(name, bytes, size);
    GlobalUnlock(block);
  }
  // A read of 0, whether from a failed lock or a failed read, fails without testing the header.
  loaded = read && parseBitmapHeader();
  if (!loaded) {
    // A block that no slot records would only be lost; give it back at once.
    GlobalFree(block);
    currentImage = nullptr;
  }
  return loaded;
}

void recordArtworkSlot(int index, int x, int y, int tilingMode) {
  // After a failed load `loaded` is 0, so the slot stays unused and that artwork is never painted.
  if (!loaded || index < 0 || index >= 16) return;
  ArtworkSlot& slot = artworkSlots[index];
  slot.used = 1;
  slot.x = x;
  slot.y = y;
  slot.bitsOffset = currentBitsOffset;
  slot.tilingMode = tilingMode;
  slot.imageBlock = currentImage;
  loaded = 0;
}

int showNextArtwork(int index) {
  RECT client;
  GetClientRect(mainWindow, &client);
  const int more = index < 7;
  // An out-of-range index loads nothing but still reports whether more follows: index -1 returns
  // 1, index 8 returns 0.
  if (index < 0 || index >= artworkCount) return more;
  const char* name = artworkNames[index];
  ArtworkPlace place = artworkPlacement(index, client.right, client.bottom);

  // The archive only opens at index 0. A sequence that starts later loads from
  // INVALID_HANDLE_VALUE, and each load returns 0.
  if (index == 0) artworkArchive = archiveOpen(nullptr);
  loadArtworkImage(artworkArchive, name);
  recordArtworkSlot(index, place.x, place.y, place.tilingMode);
  if (index == 7) {
    archiveClose(artworkArchive);
    artworkArchive = INVALID_HANDLE_VALUE;
  }

  RECT area = {place.x, place.y, place.x + place.width, place.y + place.height};
  // Tiled images repeat leftwards to x 0. tileRowsUp also stacks rows upwards, so its area reaches
  // up to y 96.
  if (place.tilingMode != tileNone) area.left = 0;
  if (place.tilingMode == tileRowsUp) area.top = 96;
  InvalidateRect(mainWindow, &area, FALSE);
  return more;
}

int paintArtwork(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  for (int i = 0; i < 16; ++i) {
    const ArtworkSlot& slot = artworkSlots[i];
    if (!slot.used) continue;
    // drawArtwork reads these globals, so they are set per slot. After the loop they hold the last
    // used slot's values.
    currentImage = slot.imageBlock;
    currentBitsOffset = slot.bitsOffset;
    drawArtwork(window, dc, slot.x, slot.y, slot.tilingMode, i == 0);
  }
  EndPaint(window, &paint);
  return 1;
}

void artworkReset(void) {
  // Zeroing `used` hides every slot from paintArtwork. The block handles are forgotten, not freed.
  memset(artworkSlots, 0, sizeof artworkSlots);
  artworkArchive = INVALID_HANDLE_VALUE;
  loaded = 0;
}
