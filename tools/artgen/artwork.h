// The default artwork of an installer, drawn in code: the eight window images (one
// shared 8-bit colour table), the two side pictures of the dialogs and the two
// icons. A blue and white theme: the band colour of the installer window, white,
// navy for text, an orange accent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/artgen/raster.h"

namespace art {

// The window images in display order, with their sizes in pixels.
struct ArtworkInfo {
  const char* name;
  int width, height;
};
extern const ArtworkInfo artworkInfo[8];

// The colour table that every window image uses.
const Palette& artworkPalette();

// The BMP file of a window image, or an empty vector for an unknown name (ASCII
// case ignored).
std::vector<uint8_t> artworkImage(const std::string& name);

// The side picture of the welcome and finish dialogs: the rich one (204 colours)
// for true-colour displays, the plain one (8 colours) for palette displays.
std::vector<uint8_t> sidePicture(bool rich);

// A 32 by 32, 16-colour icon: the installer's or the uninstaller's.
std::vector<uint8_t> icon(bool uninstaller);

}  // namespace art
