/*
 * Shapes are point predicates that render() supersamples into coverage masks, which blur() and
 * offset() can soften or move. composite() and draw() then mix a Paint into a floating-point Image
 * through such a mask. Text is built as Strokes from the glyph table, and a Strokes turns into a
 * Shape of thick, round-ended lines. A finished Image goes through quantise() against a Palette,
 * and the resulting indices go to the BMP or ICO encoders with that same Palette. All multi-byte
 * fields are written little-endian by put16 and put32.
 */
#include "tools/artgen/raster.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace art {

namespace {

const double pi = 3.14159265358979323846;

// Low byte first; the uint8_t casts keep only the low 16 bits, so 0x1234 is written as 34 12.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

// Low half then high half, so 0x11223344 comes out as 44 33 22 11.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Writes the 40-byte BITMAPINFOHEADER: size, width, height, one plane, bit count, compression,
// image size, resolution, then `colours` as both the used and the important count.
void putInfoHeader(std::vector<uint8_t>& out, int width, int height, int bits, uint32_t sizeImage,
                   uint32_t colours, uint32_t compression = 0 /* BI_RGB */) {
  put32(out, 40);
  put32(out, uint32_t(width));
  put32(out, uint32_t(height));
  put16(out, 1);
  put16(out, uint32_t(bits));
  put32(out, compression);
  put32(out, sizeImage);
  // 2835 pixels per metre is 72 / 0.0254, rounded.
  put32(out, 2835);  // 72 dots per inch
  put32(out, 2835);
  put32(out, colours);
  put32(out, colours);
}

// Writes exactly `entries` blue-green-red-zero quads; entries past the end of the palette are
// black, so a table shorter than 16 still fills the ICO's fixed table.
void putColourTable(std::vector<uint8_t>& out, const Palette& palette, size_t entries) {
  for (size_t i = 0; i < entries; ++i) {
    Rgb c = i < palette.size() ? palette[i] : Rgb{0, 0, 0};
    out.push_back(uint8_t(std::lround(c.b)));
    out.push_back(uint8_t(std::lround(c.g)));
    out.push_back(uint8_t(std::lround(c.r)));
    out.push_back(0);
  }
}

// Clamps to 0..255 and rounds half away from zero: 127.5 gives 128, 300 gives 255 and -3 gives 0.
// The result stays double so paletteIndex can compare it exactly.
Rgb rounded(const Rgb& c) {
  auto q = [](double v) { return double(std::lround(std::min(255.0, std::max(0.0, v)))); };
  return {q(c.r), q(c.g), q(c.b)};
}

// Squared distance from the point to the closest point of the segment. Clamping t to 0..1 picks an
// endpoint beyond either end, which gives strokes round caps. A zero-length segment measures to
// its start point, which is how the dot of 'i' becomes a disc.
double segmentDistance2(const Strokes::Segment& s, double x, double y) {
  double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((x - s.x0) * dx + (y - s.y0) * dy) / len2 : 0.0;
  t = std::min(1.0, std::max(0.0, t));
  double px = s.x0 + t * dx - x, py = s.y0 + t * dy - y;
  return px * px + py * py;
}

// The stroke font. Coordinates are in x-heights, x to the right, y up from the
// baseline; capitals and ascenders reach 1.4.
struct Glyph {
  // In x-heights; text() adds letterGap after each glyph, so 'i' and 'l' occupy only the gap.
  double advance;
  // Appends the glyph's strokes with its left edge at x, its baseline at base, u pixels per
  // x-height.
  void (*build)(Strokes& s, double x, double base, double u);
};

// Helpers that map font units to pixels.
void fline(Strokes& s, double x, double base, double u, double x0, double y0, double x1, double y1) {
  // Font y points up and pixel y points down, hence base - y * u.
  s.line(x + x0 * u, base - y0 * u, x + x1 * u, base - y1 * u);
}
void farc(Strokes& s, double x, double base, double u, double cx, double cy, double rx, double ry,
          double a0, double a1) {
  // Angles pass through unchanged because Strokes::arc already treats them as counter-clockwise
  // with y up.
  s.arc(x + cx * u, base - cy * u, rx * u, ry * u, a0, a1);
}

// Built once on first use and shared by textWidth and text; callers skip characters not in the
// map.
const std::map<char, Glyph>& font() {
  static const std::map<char, Glyph> glyphs = {
      {' ', {0.45, [](Strokes&, double, double, double) {}}},
      {'S', {0.84,
             [](Strokes& s, double x, double b, double u) {
               farc(s, x, b, u, 0.42, 1.05, 0.38, 0.35, 28, 270);
               farc(s, x, b, u, 0.42, 0.35, 0.42, 0.35, -152, 90);
             }}},
      {'M', {1.3,
             [](Strokes& s, double x, double b, double u) {
               fline(s, x, b, u, 0, 0, 0, 1.4);
               fline(s, x, b, u, 0, 1.4, 0.65, 0.4);
               fline(s, x, b, u, 0.65, 0.4, 1.3, 1.4);
               fline(s, x, b, u, 1.3, 1.4, 1.3, 0);
             }}},
      {'a', {1.0,
             [](Strokes& s, double x, double b, double u) {
               // Bowl as a full circle, with a stem on the right from the x-height to the
               // baseline.
               farc(s, x, b, u, 0.5, 0.5, 0.5, 0.5, 0, 360);
               fline(s, x, b, u, 1, 1, 1, 0);
             }}},
      {'c', {0.9,
             [](Strokes& s, double x, double b, double u) {
               farc(s, x, b, u, 0.5, 0.5, 0.5, 0.5, 42, 318);
             }}},
      {'d', {1.0,
             [](Strokes& s, double x, double b, double u) {
               farc(s, x, b, u, 0.5, 0.5, 0.5, 0.5, 0, 360);
               fline(s, x, b, u, 1, 1.45, 1, 0);
             }}},
      {'e', {1.0,
             [](Strokes& s, double x, double b, double u) {
               fline(s, x, b, u, 0.02, 0.5, 1, 0.5);
               farc(s, x, b, u, 0.5, 0.5, 0.5, 0.5, 0, 318);
             }}},
      {'i', {0.0,
             [](Strokes& s, double x, double b, double u) {
               fline(s, x, b, u, 0, 0, 0, 1);
               // A segment 0.01 long, drawn by the round stroke ends as a dot of stroke thickness.
               fline(s, x, b, u, 0, 1.36, 0, 1.37);
             }}},
      {'k', {0.78,
             [](Strokes& s, double x, double b, double u) {
               fline(s, x, b, u, 0, 0, 0, 1.45);
               fline(s, x, b, u, 0.72, 1, 0, 0.32);
               fline(s, x, b, u, 0.27, 0.57, 0.78, 0);
             }}},
      {'l', {0.0, [](Strokes& s, double x, double b, double u) { fline(s, x, b, u, 0, 0, 0, 1.45); }}},
      {'n', {1.0,
             [](Strokes& s, double x, double b, double u) {
               fline(s, x, b, u, 0, 0, 0, 1);
               farc(s, x, b, u, 0.5, 0.5, 0.5, 0.5, 0, 180);
               fline(s, x, b, u, 1, 0.5, 1, 0);
             }}},
      {'o', {1.0,
             [](Strokes& s, double x, double b, double u) {
               farc(s, x, b, u, 0.5, 0.5, 0.5, 0.5, 0, 360);
             }}},
      {'p', {1.0,
             [](Strokes& s, double x, double b, double u) {
               farc(s, x, b, u, 0.5, 0.5, 0.5, 0.5, 0, 360);
               // The stem runs 0.45 below the baseline as a descender.
               fline(s, x, b, u, 0, 1, 0, -0.45);
             }}},
      {'r', {0.62,
             [](Strokes& s, double x, double b, double u) {
               fline(s, x, b, u, 0, 0, 0, 1);
               farc(s, x, b, u, 0.48, 0.52, 0.48, 0.48, 68, 180);
             }}},
      {'t', {0.66,
             [](Strokes& s, double x, double b, double u) {
               fline(s, x, b, u, 0.22, 1.38, 0.22, 0.24);
               farc(s, x, b, u, 0.46, 0.24, 0.24, 0.24, 180, 300);
               fline(s, x, b, u, 0, 1, 0.62, 1);
             }}},
      {'u', {1.0,
             [](Strokes& s, double x, double b, double u) {
               fline(s, x, b, u, 0, 1, 0, 0.5);
               farc(s, x, b, u, 0.5, 0.5, 0.5, 0.5, 180, 360);
               fline(s, x, b, u, 1, 1, 1, 0);
             }}},
      {'w', {1.24,
             [](Strokes& s, double x, double b, double u) {
               fline(s, x, b, u, 0, 1, 0.31, 0);
               fline(s, x, b, u, 0.31, 0, 0.62, 0.78);
               fline(s, x, b, u, 0.62, 0.78, 0.93, 0);
               fline(s, x, b, u, 0.93, 0, 1.24, 1);
             }}},
  };
  return glyphs;
}

// Added after every glyph in text(), but only between glyphs in textWidth().
const double letterGap = 0.36;  // between letters, in x-heights

}  // namespace

Rgb mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Hermite easing of the clamped position: smoothstep(0, 10, 2.5) has t = 0.25 and returns 0.15625.
double smoothstep(double edge0, double edge1, double v) {
  double t = clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

Paint solid(const Rgb& colour) {
  return [colour](double, double) { return colour; };
}

// size_t for the product keeps large sizes from overflowing int.
Image::Image(int w, int h, const Rgb& fillColour)
    : width(w), height(h), pixels(size_t(w) * h, fillColour) {}

// Evaluates the paint at pixel centres, as the Paint convention states.
void Image::fill(const Paint& paint) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) at(x, y) = paint(x + 0.5, y + 0.5);
}

Shape circle(double cx, double cy, double r) {
  return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

Shape ellipse(double cx, double cy, double rx, double ry) {
  return [=](double x, double y) {
    double u = (x - cx) / rx, v = (y - cy) / ry;
    return u * u + v * v <= 1.0;
  };
}

// Inclusive at both radii; comparing squared distances avoids a square root.
Shape ring(double cx, double cy, double inner, double outer) {
  return [=](double x, double y) {
    double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return d <= outer * outer && d >= inner * inner;
  };
}

// Even-odd ray casting: each edge whose ends straddle y and that crosses to the right of x flips
// the state. j starts at the last vertex, so the closing edge is tested too. Horizontal edges
// never pass the straddle test, so the division is never by zero.
Shape polygon(std::vector<std::pair<double, double>> points) {
  return [points](double x, double y) {
    bool inside = false;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      double xi = points[i].first, yi = points[i].second;
      double xj = points[j].first, yj = points[j].second;
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  };
}

Shape roundedRect(double x0, double y0, double x1, double y1, double radius) {
  return [=](double x, double y) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    // Clamps the point into the rectangle shrunk by the radius. Along the straight sides the
    // distance is then zero, and only the corners test against a circle; radius 0 gives a plain
    // rectangle.
    double cx = std::min(std::max(x, x0 + radius), x1 - radius);
    double cy = std::min(std::max(y, y0 + radius), y1 - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  };
}

// Both shapes are captured by value and evaluated lazily at each query.
Shape unite(Shape a, Shape b) {
  return [a, b](double x, double y) { return a(x, y) || b(x, y); };
}

Shape subtract(Shape a, Shape b) {
  return [a, b](double x, double y) { return a(x, y) && !b(x, y); };
}

void Strokes::line(double x0, double y0, double x1, double y1) {
  segments.push_back({x0, y0, x1, y1});
}

void Strokes::arc(double cx, double cy, double rx, double ry, double a0, double a1) {
  // About one segment per 6 degrees, at least 8: 360 degrees gives 60 segments, 90 gives 15, 30
  // gives 8.
  int steps = std::max(8, int(std::fabs(a1 - a0) / 6));
  double px = 0, py = 0;
  for (int i = 0; i <= steps; ++i) {
    double a = (a0 + (a1 - a0) * i / steps) * pi / 180;
    // Subtracting the sine turns pixel y-down into counter-clockwise on screen.
    double x = cx + rx * std::cos(a), y = cy - ry * std::sin(a);
    if (i > 0) line(px, py, x, y);
    px = x;
    py = y;
  }
}

// The segments are copied, so lines added to this Strokes later do not change the returned shape.
Shape Strokes::shape(double thickness) const {
  double r = thickness / 2;
  std::vector<Segment> s = segments;
  return [s, r](double x, double y) {
    for (const Segment& seg : s) {
      // Cheap bounding-box rejection, widened by the radius, before the exact distance test.
      if (x < std::min(seg.x0, seg.x1) - r || x > std::max(seg.x0, seg.x1) + r) continue;
      if (y < std::min(seg.y0, seg.y1) - r || y > std::max(seg.y0, seg.y1) + r) continue;
      if (segmentDistance2(seg, x, y) <= r * r) return true;
    }
    return false;
  };
}

// Samples at sub-pixel centres; with samples 4 the points sit at offsets 0.125, 0.375, 0.625 and
// 0.875, and coverage comes in steps of 1/16.
Mask render(int width, int height, const Shape& shape, int samples) {
  Mask mask(width, height);
  double weight = 1.0 / (samples * samples);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int hits = 0;
      for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx)
          if (shape(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples)) ++hits;
      mask.at(x, y) = hits * weight;
    }
  return mask;
}

void blur(Mask& mask, int radius) {
  if (radius <= 0) return;
  std::vector<double> line;
  // Each pass box-blurs every row, then every column, with a window of 2 * radius + 1 cells.
  for (int pass = 0; pass < 3; ++pass) {
    for (int direction = 0; direction < 2; ++direction) {
      int outer = direction ? mask.width : mask.height;
      int inner = direction ? mask.height : mask.width;
      line.resize(size_t(inner));
      for (int o = 0; o < outer; ++o) {
        auto cell = [&](int i) -> double& {
          // Clamped indices repeat the edge values past the border, so edges do not darken.
          i = std::min(std::max(i, 0), inner - 1);
          return direction ? mask.at(o, i) : mask.at(i, o);
        };
        for (int i = 0; i < inner; ++i) {
          double sum = 0;
          for (int k = -radius; k <= radius; ++k) sum += cell(i + k);
          // Results go to a buffer first because later sums still read neighbours that an in-place
          // write would already have changed.
          line[size_t(i)] = sum / (2 * radius + 1);
        }
        for (int i = 0; i < inner; ++i) cell(i) = line[size_t(i)];
      }
    }
  }
}

// Moves the content dx right and dy down; uncovered cells are left at zero. A fresh mask is used
// so that reads are not disturbed by earlier writes.
void offset(Mask& mask, int dx, int dy) {
  Mask moved(mask.width, mask.height);
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x) {
      int sx = x - dx, sy = y - dy;
      if (sx >= 0 && sy >= 0 && sx < mask.width && sy < mask.height) moved.at(x, y) = mask.at(sx, sy);
    }
  mask = moved;
}

void composite(Image& image, const Mask& mask, const Paint& paint, double opacity) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      double a = mask.at(x, y) * opacity;
      // Zero coverage skips the paint call entirely, and clamping keeps opacity above 1 from
      // overshooting: coverage 0.5 at opacity 0.6 mixes in 30% of the paint.
      if (a <= 0) continue;
      image.at(x, y) = mix(image.at(x, y), paint(x + 0.5, y + 0.5), clamp01(a));
    }
}

void draw(Image& image, const Shape& shape, const Paint& paint, double opacity) {
  composite(image, render(image.width, image.height, shape), paint, opacity);
}

// With xHeight 10, "on" measures 10 + 3.6 + 10 = 23.6; no gap follows the last letter, unlike the
// pen advance in text().
double textWidth(const std::string& s, double xHeight) {
  double w = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    auto g = font().find(s[i]);
    if (g == font().end()) continue;
    w += g->second.advance * xHeight;
    if (i + 1 < s.size()) w += letterGap * xHeight;
  }
  return w;
}

Strokes text(const std::string& s, double x, double baseline, double xHeight) {
  Strokes strokes;
  for (char c : s) {
    auto g = font().find(c);
    if (g == font().end()) continue;
    g->second.build(strokes, x, baseline, xHeight);
    x += (g->second.advance + letterGap) * xHeight;
  }
  return strokes;
}

// Each Bayer cell gives an offset in -0.5..0.5 times dither, the same for all three channels; cell
// 0 gives -0.46875 * dither.
std::vector<uint8_t> quantise(const Image& image, const Palette& palette, double dither) {
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<uint8_t> out(image.pixels.size());
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      Rgb c = image.at(x, y);
      double d = dither * ((bayer[y & 3][x & 3] + 0.5) / 16.0 - 0.5);
      c = {c.r + d, c.g + d, c.b + d};
      size_t best = 0;
      double bestDistance = 1e300;
      for (size_t i = 0; i < palette.size(); ++i) {
        const Rgb& p = palette[i];
        double dr = p.r - c.r, dg = p.g - c.g, db = p.b - c.b;
        // Green differences weigh most and blue least; on equal distances the strict < keeps the
        // lower index.
        double distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (distance < bestDistance) {
          bestDistance = distance;
          best = i;
        }
      }
      out[size_t(y) * image.width + x] = uint8_t(best);
    }
  return out;
}

// Exact match after rounding; returns the first matching entry.
int paletteIndex(const Palette& palette, const Rgb& colour) {
  Rgb c = rounded(colour);
  for (size_t i = 0; i < palette.size(); ++i)
    if (palette[i].r == c.r && palette[i].g == c.g && palette[i].b == c.b) return int(i);
  return -1;
}

void addRamp(Palette& palette, const Rgb& a, const Rgb& b, int steps) {
  for (int i = 0; i < steps; ++i) {
    // With steps 3 from black to white this adds 0, 128 and 255; with steps 1 it adds just a.
    Rgb c = rounded(mix(a, b, steps > 1 ? double(i) / (steps - 1) : 0.0));
    if (paletteIndex(palette, c) < 0) palette.push_back(c);
  }
}

// A BMP file's headers and colour table, for pixels of `bits` bits that take
// `bitsSize` bytes and follow directly.
static std::vector<uint8_t> bmpHeaders(int width, int height, int bits, uint32_t bitsSize,
                                       const Palette& palette, uint32_t compression = 0 /* BI_RGB */) {
  uint32_t colours = uint32_t(palette.size());
  // 14-byte file header + 40-byte info header + 4 bytes per colour; 256 colours put the pixels at
  // 1078.
  uint32_t bitsOffset = 14 + 40 + 4 * colours;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  // Total file size, then the reserved field as zero.
  put32(out, bitsOffset + bitsSize);
  put32(out, 0);
  put32(out, bitsOffset);
  putInfoHeader(out, width, height, bits, bitsSize, colours, compression);
  putColourTable(out, palette, colours);
  return out;
}

std::vector<uint8_t> encodeBmp8(int width, int height, const std::vector<uint8_t>& indices,
                                const Palette& palette) {
  // Rows are padded to 4 bytes: width 150 becomes a stride of 152.
  uint32_t stride = (uint32_t(width) + 3) & ~3u;
  uint32_t bitsSize = stride * uint32_t(height);
  std::vector<uint8_t> out = bmpHeaders(width, height, 8, bitsSize, palette);
  // A positive height means bottom-up, so the last image row is written first.
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) out.push_back(indices[size_t(y) * width + x]);
    for (uint32_t pad = uint32_t(width); pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

// One row of 8-bit indices in run-length form: runs of equal bytes as (count, index),
// stretches of differing bytes in absolute mode (0, count, bytes, padded to a word).
static void encodeRleRow(std::vector<uint8_t>& out, const uint8_t* row, int width) {
  int x = 0;
  while (x < width) {
    int run = 1;
    while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
    // Encoded mode for runs of three or more, and also whenever fewer than three bytes remain,
    // since absolute mode needs at least three.
    if (run >= 3 || width - x < 3) {
      out.push_back(uint8_t(run));
      out.push_back(row[x]);
      x += run;
      continue;
    }
    // Differing bytes up to the next run of three.
    int n = 0;
    // Stops before the next three equal bytes, at the end of the row or at 255 bytes.
    while (x + n < width && n < 255 &&
           !(x + n + 2 < width && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2]))
      ++n;
    // A count below 3 after a zero would be read as an escape code (end of line, end of bitmap,
    // delta), so short stretches go out as runs of one.
    if (n < 3) {
      for (int i = 0; i < n; ++i) {
        out.push_back(1);
        out.push_back(row[x + i]);
      }
    } else {
      out.push_back(0);
      out.push_back(uint8_t(n));
      out.insert(out.end(), row + x, row + x + n);
      // Absolute data must end on a 16-bit boundary.
      if (n & 1) out.push_back(0);
    }
    x += n;
  }
  out.push_back(0);  // end of line
  out.push_back(0);
}

std::vector<uint8_t> encodeBmp8Rle(int width, int height, const std::vector<uint8_t>& indices,
                                   const Palette& palette) {
  std::vector<uint8_t> bits;
  for (int y = height - 1; y >= 0; --y) encodeRleRow(bits, &indices[size_t(y) * width], width);
  // Turns the final 0 0 into 0 1.
  bits.back() = 1;  // the last end of line becomes the end of the bitmap
  std::vector<uint8_t> out = bmpHeaders(width, height, 8, uint32_t(bits.size()), palette, 1 /* BI_RLE8 */);
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

std::vector<uint8_t> encodeIco4(int size, const std::vector<uint8_t>& indices, const Mask& coverage,
                                const Palette& palette) {
  // Both masks pad rows to 32 bits: at size 32 the 4-bit rows take 16 bytes and the 1-bit rows 4,
  // so the image is 40 + 64 + 20 * 32 = 744 bytes.
  uint32_t xorStride = ((uint32_t(size) * 4 + 31) / 32) * 4;
  uint32_t andStride = ((uint32_t(size) + 31) / 32) * 4;
  uint32_t imageSize = 40 + 16 * 4 + (xorStride + andStride) * uint32_t(size);
  std::vector<uint8_t> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // icon
  put16(out, 1);  // one image
  out.push_back(uint8_t(size));
  out.push_back(uint8_t(size));
  out.push_back(16);  // colours
  out.push_back(0);
  put16(out, 1);  // planes
  put16(out, 4);  // bits per pixel
  put32(out, imageSize);
  // Image data follows the 6-byte directory header and one 16-byte entry.
  put32(out, 6 + 16);
  // The image's height counts the colour bits and the transparency mask together.
  putInfoHeader(out, size, size * 2, 4, (xorStride + andStride) * uint32_t(size), 0);
  putColourTable(out, palette, 16);
  // Coverage below one half is transparent.
  auto transparent = [&](int x, int y) { return coverage.at(x, y) < 0.5; };
  for (int y = size - 1; y >= 0; --y) {
    std::vector<uint8_t> row(xorStride, 0);
    for (int x = 0; x < size; ++x) {
      // Transparent pixels get index 0 in the colour bits; the even x goes in the high nibble.
      uint8_t v = transparent(x, y) ? 0 : uint8_t(indices[size_t(y) * size + x] & 15);
      row[size_t(x) / 2] |= uint8_t(x & 1 ? v : v << 4);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<uint8_t> row(andStride, 0);
    for (int x = 0; x < size; ++x)
      if (transparent(x, y)) row[size_t(x) / 8] |= uint8_t(0x80 >> (x & 7));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace art
