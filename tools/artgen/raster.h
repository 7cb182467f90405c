// A small software rasteriser for the default artwork: floating-point RGB images,
// coverage masks rendered by supersampling, blur for soft shadows and glows, a
// stroke font, quantisation to a fixed colour table and the BMP and ICO encoders.
//
// Everything here is deterministic: the same build renders the same bytes, so the
// artwork (and the installers that carry it) can be rebuilt bit for bit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace art {

struct Rgb {
  double r, g, b;
};

inline Rgb rgb(int r, int g, int b) { return {double(r), double(g), double(b)}; }
Rgb mix(const Rgb& a, const Rgb& b, double t);  // a at t = 0, b at t = 1
double clamp01(double v);
double smoothstep(double edge0, double edge1, double v);

// A colour as a function of the pixel centre (x + 0.5, y + 0.5).
typedef std::function<Rgb(double x, double y)> Paint;
Paint solid(const Rgb& colour);

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // row 0 is the top row
  Image(int w, int h, const Rgb& fill);
  Rgb& at(int x, int y) { return pixels[size_t(y) * width + x]; }
  const Rgb& at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  void fill(const Paint& paint);
};

// Coverage in 0..1 per pixel.
struct Mask {
  int width = 0, height = 0;
  std::vector<double> alpha;
  Mask(int w, int h) : width(w), height(h), alpha(size_t(w) * h, 0.0) {}
  double& at(int x, int y) { return alpha[size_t(y) * width + x]; }
  double at(int x, int y) const { return alpha[size_t(y) * width + x]; }
};

// A shape: true when the point (in pixel units, y down) lies inside.
typedef std::function<bool(double x, double y)> Shape;

Shape circle(double cx, double cy, double r);
Shape ellipse(double cx, double cy, double rx, double ry);
Shape ring(double cx, double cy, double inner, double outer);
Shape polygon(std::vector<std::pair<double, double>> points);
Shape roundedRect(double x0, double y0, double x1, double y1, double radius);
Shape unite(Shape a, Shape b);
Shape subtract(Shape a, Shape b);

// A set of line segments drawn with round ends, thickness in pixels.
struct Strokes {
  struct Segment {
    double x0, y0, x1, y1;
  };
  std::vector<Segment> segments;
  void line(double x0, double y0, double x1, double y1);
  // An arc from angle a0 to a1 in degrees (0 = +x, counter-clockwise with y up).
  void arc(double cx, double cy, double rx, double ry, double a0, double a1);
  Shape shape(double thickness) const;
};

// Renders a shape with samples x samples points per pixel.
Mask render(int width, int height, const Shape& shape, int samples = 4);
// Three box blurs of the given radius: close to a Gaussian.
void blur(Mask& mask, int radius);
void offset(Mask& mask, int dx, int dy);
// Paints through the mask: pixel = mix(pixel, paint, coverage * opacity).
void composite(Image& image, const Mask& mask, const Paint& paint, double opacity = 1.0);
void draw(Image& image, const Shape& shape, const Paint& paint, double opacity = 1.0);

// Text in a geometric stroke font. The letters known are those the artwork uses.
// xHeight is in pixels; the baseline is at y; returns the text's advance width.
double textWidth(const std::string& text, double xHeight);
Strokes text(const std::string& text, double x, double baseline, double xHeight);

// A colour table and the nearest-colour mapping onto it. With dither > 0 an
// ordered 4x4 pattern of that amplitude (in colour levels) is added before the
// choice, which keeps gradients smooth on short tables.
typedef std::vector<Rgb> Palette;
std::vector<uint8_t> quantise(const Image& image, const Palette& palette, double dither = 0.0);
// Appends colours from a to b in `steps` equal steps (both ends included), skipping
// colours the table already holds.
void addRamp(Palette& palette, const Rgb& a, const Rgb& b, int steps);
int paletteIndex(const Palette& palette, const Rgb& colour);  // -1 when absent

// A bottom-up, uncompressed 8-bit BMP file with the whole table as its colours.
std::vector<uint8_t> encodeBmp8(int width, int height, const std::vector<uint8_t>& indices,
                                const Palette& palette);
// The same in run-length form (BI_RLE8), for pictures that travel inside the program.
std::vector<uint8_t> encodeBmp8Rle(int width, int height, const std::vector<uint8_t>& indices,
                                   const Palette& palette);
// An ICO file holding one 4-bit image; pixels whose coverage is below one half
// are transparent.
std::vector<uint8_t> encodeIco4(int size, const std::vector<uint8_t>& indices,
                                const Mask& coverage, const Palette& palette);

}  // namespace art
