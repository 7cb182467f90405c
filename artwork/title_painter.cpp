#include "artwork/title_painter.h"

#include "platform/utf8_api.h"
#include "startup/config_record.h"
#include "startup/product_text.h"

namespace {

const int gradientSteps = 255;
const COLORREF shadowColor = 0x000000;
const COLORREF textColor = 0xFFFFFF;

struct TitleLine {
  int height;      // font height in pixels
  int italic;
  int shadowX, shadowY;
  int textX, textY;
  int fromBottom;  // 1: the y positions are offsets from the client bottom
};

// Lines 1 and 2 hang from the top with wide shadows; line 3 stands 10 pixels plus
// its own height above the bottom edge with a one-pixel shadow.
const TitleLine titleLines[3] = {
    {40, 1, 24, 24, 20, 20, 0},
    {24, 1, 23, 63, 20, 60, 0},
    {16, 0, 21, -10 - 16 + 1, 20, -10 - 16, 1},
};

int channelOf(COLORREF color, int channel) { return (int)((color >> (8 * channel)) & 0xFF); }

void fillSolid(HDC dc, const RECT* rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, rect, brush);
  DeleteObject(brush);
}

void paintGradient(HDC dc, const RECT* client) {
  int height = client->bottom - client->top;
  RECT band = *client;
  band.bottom = client->top;
  // Band 0 is empty; the last band ends on the client bottom in exactly the
  // gradient colour, whatever the height.
  for (int i = 0; i <= gradientSteps; ++i) {
    band.top = band.bottom;
    band.bottom = client->top + i * height / gradientSteps;
    COLORREF color = (COLORREF)((blendChannel(0, i, gradientSteps) & 0xFF) +
                                256 * (blendChannel(1, i, gradientSteps) & 0xFF) +
                                65536 * (blendChannel(2, i, gradientSteps) & 0xFF));
    fillSolid(dc, &band, color);
  }
}

void paintTitleLine(HDC dc, const TitleLine* line, const char* text, int length, int bottom) {
  LOGFONTA description;
  char* bytes = (char*)&description;
  for (unsigned i = 0; i < sizeof description; ++i) bytes[i] = 0;
  description.lfHeight = line->height;
  description.lfItalic = (BYTE)line->italic;
  const char face[] = "Arial";
  for (unsigned i = 0; i < sizeof face; ++i) description.lfFaceName[i] = face[i];

  // Without the font the line is still drawn, in whatever font dc holds.
  HFONT font = CreateFontIndirectA(&description);
  HGDIOBJ previous = nullptr;
  if (font != nullptr) previous = SelectObject(dc, font);

  int base = line->fromBottom ? bottom : 0;
  SetTextColor(dc, shadowColor);
  TextOutU(dc, line->shadowX, base + line->shadowY, text, length);
  SetTextColor(dc, textColor);
  TextOutU(dc, line->textX, base + line->textY, text, length);

  if (font != nullptr) {
    SelectObject(dc, previous);
    DeleteObject(font);
  }
}

}  // namespace

int blendChannel(int channel, int step, int steps) {
  if (config == nullptr || channel < 0 || channel > 2) return 0;
  int from = channelOf(config->backgroundColor, channel);
  if (steps <= 0) return from;
  int to = channelOf(config->gradientColor, channel);
  return (to * step + from * (steps - step)) / steps;
}

int paintTitleBackground(HWND window, HDC dc) {
  if (config == nullptr) return 0;
  RECT client = {0, 0, 0, 0};
  GetClientRect(window, &client);

  if (config->backgroundColor == config->gradientColor) {
    fillSolid(dc, &client, config->backgroundColor);
  } else {
    paintGradient(dc, &client);
  }

  int previousMode = SetBkMode(dc, TRANSPARENT);
  for (int i = 0; i < 3; ++i) {
    const char* text = productText(productTitle1 + i);
    int length = lstrlenA(text);
    if (length > 0) paintTitleLine(dc, &titleLines[i], text, length, client.bottom);
  }
  return SetBkMode(dc, previousMode);
}
