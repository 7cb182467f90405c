// The banded background and the artwork drawing, painted into memory and read back.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "artwork/artwork_sequence.h"
#include "artwork/bitmap.h"
#include "bitmap/bmp_builder.h"
#include "desktop/desktop_window.h"
#include "installer/installer_state.h"
#include "installer/win_fixture.h"

namespace {

using testutil::BmpShape;
using testutil::makeBmp;
using testutil::Surface;

const COLORREF white = RGB(255, 255, 255);
const COLORREF blue = RGB(86, 128, 170);

HGLOBAL toBlock(const std::vector<unsigned char>& image) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, image.size() + 256);
  void* p = GlobalLock(block);
  memcpy(p, image.data(), image.size());
  GlobalUnlock(block);
  return block;
}

// A 24-bit image of one colour.
std::vector<unsigned char> solid(int w, int h, unsigned char b, unsigned char g, unsigned char r) {
  auto image = makeBmp({w, h, 24});
  int stride = (w * 3 + 3) / 4 * 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &image[54 + y * stride + x * 3];
      p[0] = b, p[1] = g, p[2] = r;
    }
  return image;
}

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sharedStateReset();
    bitmapReset();
    artworkReset();
  }
  void TearDown() override {
    if (mainWindow) DestroyWindow(mainWindow);
  }
  // Draws `image` with the given tiling into a w by h surface.
  void draw(Surface& s, const std::vector<unsigned char>& image, int x, int y, int tiling,
            int first = 0) {
    currentImage = toBlock(image);
    currentImageSize = (DWORD)image.size();
    ASSERT_TRUE(parseBitmapHeader());
    drawArtwork(nullptr, s.dc, x, y, tiling, first);
    GlobalFree(currentImage);
    currentImage = nullptr;
  }
};

TEST_F(DrawingTest, BackgroundBandsDependOnlyOnTheHeight) {
  for (int depth : {0, 100}) {
    SCOPED_TRACE(depth);
    paletteMode = depth;
    mainWindow = testutil::makeWindow(300, 200);
    Surface s(300, 200);
    paintSetupBackground(s.dc);
    for (int y = 0; y < 200; ++y) {
      COLORREF want = y < 96 ? white : y < 139 ? blue : white;
      ASSERT_EQ(want, s.pixel(150, y)) << "row " << y;
    }
    DestroyWindow(mainWindow);
    mainWindow = nullptr;
  }
}

TEST_F(DrawingTest, TileRowsUpAndTileRow) {
  Surface s(800, 600);
  const COLORREF mark = RGB(200, 10, 20);
  draw(s, solid(256, 128, 20, 10, 200), 384, 291, tileRowsUp);
  // Rows at 291, 163 and 97 (35 raised to 97); copies at 384, 128 and -128.
  for (int y : {291, 163, 97})
    for (int x : {384, 128, 0}) EXPECT_EQ(mark, s.pixel(x + 1, y + 1)) << x << "," << y;
  EXPECT_NE(mark, s.pixel(400, 96));   // nothing above the pinned row
  EXPECT_EQ(mark, s.pixel(639, 418));  // the first row's right end
  EXPECT_NE(mark, s.pixel(640, 300));  // nothing right of the starting copy

  Surface row(800, 50);
  draw(row, solid(64, 10, 0, 255, 0), 576, 5, tileRow);
  for (int x = 0; x < 640; x += 7) ASSERT_EQ(RGB(0, 255, 0), row.pixel(x, 6)) << x;
  EXPECT_NE(RGB(0, 255, 0), row.pixel(640, 6));

  Surface once(100, 100);
  draw(once, solid(10, 10, 0, 0, 255), 50, 50, tileNone);
  EXPECT_EQ(RGB(255, 0, 0), once.pixel(55, 55));
  EXPECT_NE(RGB(255, 0, 0), once.pixel(45, 55));
}

TEST_F(DrawingTest, PaletteImagesShareOnePalette) {
  // An 8-bit image whose pixels are colour 3 of its own table.
  BmpShape shape{8, 4, 8, 16};
  auto image = makeBmp(shape, 3);
  Surface s(64, 64);
  draw(s, image, 0, 0, tileNone);
  // Entry 3 of the test table: blue 3, green 252, red 9.
  EXPECT_EQ(RGB(9, 252, 3), s.pixel(1, 1));
  ASSERT_NE(nullptr, sharedPalette);
  ASSERT_NE(nullptr, sharedIndexTable);
  // The index table: the first image's header, then indices 0, 1, 2, ...
  auto* header = (BITMAPINFOHEADER*)GlobalLock(sharedIndexTable);
  EXPECT_EQ(16u, header->biClrUsed);
  const WORD* indices = (const WORD*)((const unsigned char*)header + header->biSize);
  for (WORD i = 0; i < 16; ++i) EXPECT_EQ(i, indices[i]);
  GlobalUnlock(sharedIndexTable);

  // A later image of the same depth is drawn through that palette, whatever its own
  // table says: its colour 3 shows as the first image's colour 3.
  auto second = makeBmp(shape, 3);
  for (int i = 0; i < 16; ++i) {
    second[54 + 4 * i] = 0x40;      // blue
    second[54 + 4 * i + 1] = 0x80;  // green
    second[54 + 4 * i + 2] = 0xC0;  // red
  }
  draw(s, second, 20, 20, tileNone);
  EXPECT_EQ(RGB(9, 252, 3), s.pixel(21, 21));

  // A later image of another depth is drawn with its own table, reading no more than
  // its own rows.
  auto four = makeBmp({8, 4, 4}, 0x22);
  draw(s, four, 10, 10, tileNone);
  EXPECT_EQ(RGB(6, 253, 2), s.pixel(11, 11));
}

TEST_F(DrawingTest, SlotZeroIsPreparedButNotDrawnOnTrueColour) {
  Surface s(64, 64, 0);
  paletteMode = 0;
  draw(s, solid(8, 8, 255, 255, 255), 0, 0, tileNone, 1);
  EXPECT_EQ(RGB(0, 0, 0), s.pixel(1, 1));
  paletteMode = 100;
  draw(s, solid(8, 8, 255, 255, 255), 0, 0, tileNone, 1);
  EXPECT_EQ(white, s.pixel(1, 1));
}

TEST_F(DrawingTest, PaletteMessagesRepaintOnlyOnPaletteDisplays) {
  mainWindow = testutil::makeWindow(100, 100);
  ShowWindow(mainWindow, SW_SHOWNA);
  ValidateRect(mainWindow, nullptr);
  auto invalidated = [] {
    RECT r;
    bool dirty = GetUpdateRect(mainWindow, &r, FALSE) != 0;
    ValidateRect(mainWindow, nullptr);
    return dirty;
  };
  HWND other = testutil::makeWindow(10, 10);
  struct Case {
    int mode;
    UINT message;
    WPARAM wParam;
    bool repaint;
  } cases[] = {
      {0, WM_QUERYNEWPALETTE, 0, false},
      {100, WM_QUERYNEWPALETTE, 0, true},
      {100, WM_ACTIVATE, WA_ACTIVE, true},
      {100, WM_ACTIVATE, WA_INACTIVE, false},
      {100, WM_PALETTECHANGED, (WPARAM)other, true},
      {100, WM_PALETTECHANGED, 0, true},
      {100, WM_PALETTEISCHANGING, 0, false},
  };
  for (const Case& c : cases) {
    paletteMode = c.mode;
    handlePaletteMessage(other, c.message, c.wParam, 0);
    EXPECT_EQ(c.repaint, invalidated()) << c.message;
  }
  paletteMode = 100;
  handlePaletteMessage(other, WM_PALETTECHANGED, (WPARAM)mainWindow, 0);
  EXPECT_FALSE(invalidated());
  DestroyWindow(other);
}

TEST_F(DrawingTest, ImageBlocksAreTestedWithinTheirEntry) {
  auto image = makeBmp({129, 190, 8, 204});
  currentImage = toBlock(image);
  currentImageSize = (DWORD)image.size();
  ASSERT_TRUE(parseBitmapHeader());
  EXPECT_EQ(40u + 4 * 204, currentBitsOffset);
  GlobalFree(currentImage);
  // The same image cut short: the block still has room, but the entry ends early.
  currentImage = toBlock(image);
  currentImageSize = (DWORD)image.size() - 1;
  EXPECT_FALSE(parseBitmapHeader());
  GlobalFree(currentImage);
  currentImage = nullptr;
}

}  // namespace
