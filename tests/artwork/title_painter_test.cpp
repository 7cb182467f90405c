#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "artwork/title_painter.h"
#include "startup/config_record.h"
#include "startup/product_start.h"
#include "startup/product_text.h"

namespace {

const COLORREF unpainted = RGB(255, 0, 255);

// A hidden borderless window whose client area is width x height, and a memory
// device context over a top-down 32-bit section of the same size.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TitlePainterTest";
    RegisterClassA(&wc);  // fails harmlessly when already registered
    window_ = CreateWindowExA(0, "TitlePainterTest", "", WS_POPUP, 0, 0, width, height,
                              nullptr, nullptr, wc.hInstance, nullptr);

    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels_ = static_cast<uint32_t*>(bits);
    previous_ = SelectObject(dc_, bitmap_);
    for (int i = 0; pixels_ && i < width * height; ++i) pixels_[i] = toDib(unpainted);
  }
  ~Canvas() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    DestroyWindow(window_);
  }

  bool ready() const {
    RECT client;
    return window_ && pixels_ && GetClientRect(window_, &client) && client.right == width_ &&
           client.bottom == height_;
  }
  int paint() {
    int result = paintTitleBackground(window_, dc_);
    GdiFlush();
    return result;
  }
  COLORREF at(int x, int y) const {
    uint32_t v = pixels_[y * width_ + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  static uint32_t toDib(COLORREF c) {
    return (uint32_t)GetRValue(c) << 16 | (uint32_t)GetGValue(c) << 8 | GetBValue(c);
  }
  int width_, height_;
  HWND window_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
  uint32_t* pixels_ = nullptr;
};

// The smallest rectangle holding every pixel of one colour within rows [top, bottom).
struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // inclusive
  bool empty() const { return right < 0; }
};

Box boxOf(const Canvas& canvas, COLORREF color, int top, int bottom) {
  Box box;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      if (canvas.at(x, y) != color) continue;
      if (x < box.left) box.left = x;
      if (x > box.right) box.right = x;
      if (y < box.top) box.top = y;
      if (y > box.bottom) box.bottom = y;
    }
  }
  return box;
}

// Whether every pure black pixel in rows [top, bottom) lies at (dx, dy) from a pure
// white one. A pixel the shadow covers fully is one the glyph covers fully, so the
// text drawn over it at the true offset shows pure white there, whether or not the
// font engine smooths edges; another offset fails somewhere on a real glyph.
// Returns the number of black pixels, or -1 when one of them breaks the rule.
int shadowPixelsAt(const Canvas& canvas, int dx, int dy, int top, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      if (canvas.at(x, y) != RGB(0, 0, 0)) continue;
      if (x - dx < 0 || y - dy < 0 || canvas.at(x - dx, y - dy) != RGB(255, 255, 255)) return -1;
      ++count;
    }
  }
  return count;
}

void putText(char* field, size_t size, const char* text) {
  memset(field, 0, size);
  strncpy(field, text, size - 1);
}

class TitlePainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&record_, 0, sizeof record_);
    saved_ = config;
    config = &record_;
  }
  void TearDown() override {
    config = saved_;
    productTextReset();
  }
  void colours(COLORREF background, COLORREF gradient) {
    record_.backgroundColor = background;
    record_.gradientColor = gradient;
  }
  void titles(const char* line1, const char* line2, const char* line3) {
    putText(record_.titleLine1, sizeof record_.titleLine1, line1);
    putText(record_.titleLine2, sizeof record_.titleLine2, line2);
    putText(record_.titleLine3, sizeof record_.titleLine3, line3);
    productTextsLoad(0);  // the record's texts as the program takes them at start
  }
  // The colour of gradient step i as the painter should compose it.
  static COLORREF step(int i) {
    return RGB(blendChannel(0, i, 255), blendChannel(1, i, 255), blendChannel(2, i, 255));
  }

  ConfigRecord record_;
  ConfigRecord* saved_;
};

TEST_F(TitlePainterTest, BlendChannel) {
  colours(RGB(0, 10, 255), RGB(255, 20, 0));
  struct Case {
    int channel, step, steps, value;
  } cases[] = {
      {0, 128, 255, 128}, {1, 128, 255, 15}, {2, 128, 255, 127},  // 127.5 truncates
      {0, 0, 255, 0},     {1, 0, 255, 10},   {2, 0, 255, 255},
      {0, 255, 255, 255}, {1, 255, 255, 20}, {2, 255, 255, 0},
      {0, 1, 255, 1},     {2, 1, 255, 254},  {1, 1, 3, 13},
      {2, 2, 3, 85},      {0, 7, 0, 0},      {2, 7, 0, 255},  // no steps: the start colour
      {3, 128, 255, 0},   {-1, 128, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channel << " " << c.step << "/" << c.steps);
    EXPECT_EQ(c.value, blendChannel(c.channel, c.step, c.steps));
  }
}

TEST_F(TitlePainterTest, EqualColoursFillTheClientAreaSolid) {
  colours(RGB(12, 34, 56), RGB(12, 34, 56));
  Canvas canvas(120, 90);
  ASSERT_TRUE(canvas.ready());
  SetBkMode(canvas.dc(), OPAQUE);
  EXPECT_EQ(TRANSPARENT, canvas.paint());
  EXPECT_EQ(OPAQUE, GetBkMode(canvas.dc()));
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      ASSERT_EQ(RGB(12, 34, 56), canvas.at(x, y)) << x << "," << y;
    }
  }
}

TEST_F(TitlePainterTest, Height255GivesOneRowPerStep) {
  colours(RGB(10, 200, 30), RGB(250, 3, 131));
  Canvas canvas(40, 255);
  ASSERT_TRUE(canvas.ready());
  canvas.paint();
  for (int y = 0; y < 255; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(step(y + 1), canvas.at(0, y));
    EXPECT_EQ(step(y + 1), canvas.at(39, y));
  }
  EXPECT_EQ(RGB(10, 199, 30), canvas.at(0, 0));
  EXPECT_EQ(RGB(250, 3, 131), canvas.at(20, 254));
}

TEST_F(TitlePainterTest, BlueToRedBand128) {
  colours(RGB(0, 0, 255), RGB(255, 0, 0));
  Canvas canvas(16, 255);
  ASSERT_TRUE(canvas.ready());
  canvas.paint();
  EXPECT_EQ(RGB(128, 0, 127), canvas.at(8, 127));
  EXPECT_EQ(RGB(1, 0, 254), canvas.at(8, 0));
  EXPECT_EQ(RGB(255, 0, 0), canvas.at(8, 254));
}

TEST_F(TitlePainterTest, Height100ShowsOnlyTheStepsWhereARowBegins) {
  colours(RGB(0, 0, 255), RGB(255, 0, 0));
  Canvas canvas(30, 100);
  ASSERT_TRUE(canvas.ready());
  canvas.paint();
  // Row r belongs to the band i with (i - 1) * 100 / 255 <= r < i * 100 / 255.
  struct Case {
    int row, step;
  } cases[] = {{0, 3},    {1, 6},    {2, 8},    {38, 100}, {39, 102},
               {49, 128}, {50, 131}, {98, 253}, {99, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(step(c.step), canvas.at(0, c.row));
    EXPECT_EQ(step(c.step), canvas.at(29, c.row));
  }
  EXPECT_EQ(RGB(128, 0, 127), canvas.at(15, 49));
  // Every row is painted, each in exactly one colour.
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) ASSERT_EQ(canvas.at(0, y), canvas.at(x, y));
    ASSERT_NE(unpainted, canvas.at(0, y));
  }
}

TEST_F(TitlePainterTest, TitleLinesStandAtTheirPlacesWithShadows) {
  // A plain background leaves every pure white pixel to the text and every pure
  // black one to a shadow. Glyph shapes vary between font engines, so the checks
  // are on where the lit and dark pixels lie, not on the glyphs themselves.
  const COLORREF background = RGB(40, 90, 160);
  colours(background, background);
  titles("Title One", "", "Third line");
  int line1Top[2], line3Top[2], round = 0;
  for (int height : {200, 300}) {
    SCOPED_TRACE(height);
    Canvas canvas(400, height);
    ASSERT_TRUE(canvas.ready());
    canvas.paint();
    int b = height;

    Box text1 = boxOf(canvas, RGB(255, 255, 255), 0, 110);
    Box shadow1 = boxOf(canvas, RGB(0, 0, 0), 0, 110);
    ASSERT_FALSE(text1.empty());
    ASSERT_FALSE(shadow1.empty());
    EXPECT_GE(text1.left, 20);
    EXPECT_GE(text1.top, 20);
    EXPECT_LT(text1.bottom, 60);
    EXPECT_GE(shadow1.top, 24);
    EXPECT_GT(shadowPixelsAt(canvas, 4, 4, 0, 110), 20);
    EXPECT_EQ(-1, shadowPixelsAt(canvas, 3, 3, 0, 110));
    EXPECT_GT(text1.bottom - text1.top, 15);  // a 40-pixel font

    // Line 2 is empty: nothing between line 1's shadow and line 3.
    EXPECT_TRUE(boxOf(canvas, RGB(255, 255, 255), 65, b - 26).empty());
    EXPECT_TRUE(boxOf(canvas, RGB(0, 0, 0), 65, b - 26).empty());

    Box text3 = boxOf(canvas, RGB(255, 255, 255), 110, b);
    Box shadow3 = boxOf(canvas, RGB(0, 0, 0), 110, b);
    ASSERT_FALSE(text3.empty());
    ASSERT_FALSE(shadow3.empty());
    EXPECT_GE(text3.left, 20);
    EXPECT_GE(text3.top, b - 26);
    EXPECT_GE(shadow3.top, b - 25);
    EXPECT_LT(text3.bottom, b - 10);
    EXPECT_GT(shadowPixelsAt(canvas, 1, 1, 110, b), 10);
    EXPECT_EQ(-1, shadowPixelsAt(canvas, 2, 2, 110, b));
    EXPECT_LT(text3.bottom - text3.top, text1.bottom - text1.top);
    EXPECT_EQ(background, canvas.at(399, b - 1));
    line1Top[round] = text1.top;
    line3Top[round] = text3.top;
    ++round;
  }
  // Line 1 hangs from the top, line 3 moves with the bottom edge.
  EXPECT_EQ(line1Top[0], line1Top[1]);
  EXPECT_EQ(line3Top[0] + 100, line3Top[1]);
}

TEST_F(TitlePainterTest, SecondLineOnItsOwn) {
  const COLORREF background = RGB(160, 40, 40);
  colours(background, background);
  titles("", "Second", "");
  Canvas canvas(300, 150);
  ASSERT_TRUE(canvas.ready());
  canvas.paint();
  Box text = boxOf(canvas, RGB(255, 255, 255), 0, 150);
  Box shadow = boxOf(canvas, RGB(0, 0, 0), 0, 150);
  ASSERT_FALSE(text.empty());
  ASSERT_FALSE(shadow.empty());
  EXPECT_GE(text.left, 20);
  EXPECT_GE(text.top, 60);
  EXPECT_LT(text.bottom, 84);
  EXPECT_GT(shadowPixelsAt(canvas, 3, 3, 0, 150), 10);
  EXPECT_EQ(-1, shadowPixelsAt(canvas, 4, 4, 0, 150));
  // The painter leaves the text colour white.
  EXPECT_EQ(RGB(255, 255, 255), GetTextColor(canvas.dc()));
}

TEST_F(TitlePainterTest, TitleFieldsWithoutTerminatorStopAtTheirEnd) {
  const COLORREF background = RGB(0, 0, 0);
  colours(background, background);
  memset(record_.titleLine3, 'W', sizeof record_.titleLine3);
  memset(record_.installFolder, 'W', sizeof record_.installFolder);
  productTextsLoad(0);
  Canvas full(1400, 100);
  ASSERT_TRUE(full.ready());
  full.paint();
  Box line = boxOf(full, RGB(255, 255, 255), 0, 100);
  ASSERT_FALSE(line.empty());

  // The same 64 characters with a terminator after them end at the same place.
  memset(record_.installFolder, 0, sizeof record_.installFolder);
  productTextsLoad(0);
  Canvas bounded(1400, 100);
  ASSERT_TRUE(bounded.ready());
  bounded.paint();
  EXPECT_EQ(boxOf(bounded, RGB(255, 255, 255), 0, 100).right, line.right);
}

}  // namespace
