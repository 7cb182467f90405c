#include "tools/artgen/artwork.h"

#include <cctype>
#include <cmath>
#include <map>

namespace art {

namespace {

const double pi = 3.14159265358979323846;

// The theme. `band` is the colour the installer window paints its blue band with,
// so images that meet the band must use it exactly.
const Rgb white = rgb(255, 255, 255);
const Rgb band = rgb(86, 128, 170);
const Rgb navy = rgb(24, 46, 92);
const Rgb ink = rgb(10, 18, 40);
const Rgb azure = rgb(128, 190, 236);
const Rgb pale = rgb(210, 226, 243);
const Rgb silver = rgb(170, 186, 210);
const Rgb shadowGrey = rgb(140, 152, 174);
const Rgb darkGrey = rgb(70, 78, 94);
const Rgb gold = rgb(255, 208, 96);
const Rgb orange = rgb(244, 140, 36);
const Rgb ember = rgb(190, 80, 20);

// LOGO's rows where the window's band ends (the window's H - 71, as BLUEWHITE).
const int logoBandEnd = 82;

// The band's lower edge: blue fading into the white strip below over ten rows.
// The images that meet the band use its colour exactly: on a true-colour display
// the window's own band shows instead of BLUE, and any texture here would stand
// out against it as a patch.
Rgb bandToWhite(double row) { return mix(band, white, smoothstep(0.2, 1.05, row / 10.0)); }

// The soft shadow under the top edge of the window.
Rgb topShadow(double y) { return mix(white, shadowGrey, 0.5 * std::exp(-y / 2.6)); }

// A compact disc seen from the front: a silver face whose sheen turns with the
// angle, as light on its grooves does.
Paint discPaint(double cx, double cy) {
  return [=](double x, double y) {
    double a = std::atan2(y - cy, x - cx);
    double k = 0.5 + 0.5 * std::cos(2 * (a - 0.7));
    Rgb c = mix(silver, white, k);
    c = mix(c, azure, 0.45 * std::pow(std::max(0.0, std::cos(2 * (a + 0.35))), 4));
    c = mix(c, gold, 0.55 * std::pow(std::max(0.0, std::cos(2 * (a - 2.0))), 16));
    return c;
  };
}

void drawDisc(Image& image, double cx, double cy, double r, const Paint& background) {
  Mask shadow = render(image.width, image.height, circle(cx + r * 0.06, cy + r * 0.09, r));
  blur(shadow, std::max(1, int(r / 12)));
  composite(image, shadow, solid(navy), 0.35);
  draw(image, circle(cx, cy, r), discPaint(cx, cy));
  draw(image, ring(cx, cy, r - std::max(1.0, r / 40), r), solid(mix(silver, navy, 0.35)));
  draw(image, ring(cx, cy, r * 0.24, r * 0.38), solid(mix(pale, white, 0.5)), 0.8);
  draw(image, ring(cx, cy, r * 0.14, r * 0.19), solid(mix(silver, navy, 0.25)));
  draw(image, circle(cx, cy, r * 0.14), background);
  Strokes glint;
  glint.arc(cx, cy, r * 0.78, r * 0.78, 100, 160);
  draw(image, glint.shape(std::max(1.0, r / 22)), solid(white), 0.7);
}

// A sphere lit from the upper left.
Paint spherePaint(double cx, double cy, double r) {
  return [=](double x, double y) {
    double d = std::hypot(x - (cx - r * 0.35), y - (cy - r * 0.4)) / (r * 1.45);
    if (d < 0.45) return mix(azure, band, d / 0.45);
    return mix(band, navy, clamp01((d - 0.45) / 0.55));
  };
}

// An isometric box, open at the top, with an arrow going into it (installing) or
// out of it (removing). size is the length of one edge in pixels, arrowLength the
// arrow's in edges; coverage, when given, collects everything drawn.
void drawBox(Image& image, Mask* coverage, double cx, double cy, double size, bool arrowOut,
             double arrowLength, double outline) {
  const double c30 = std::cos(pi / 6), s30 = 0.5;
  auto p = [&](double X, double Y, double Z) {
    return std::make_pair(cx + (X - Y) * c30 * size, cy + (X + Y) * s30 * size - Z * size);
  };
  auto face = [&](std::vector<std::pair<double, double>> pts, const Paint& paint) {
    Shape s = polygon(pts);
    Mask m = render(image.width, image.height, s);
    composite(image, m, paint);
    if (coverage)
      for (size_t i = 0; i < m.alpha.size(); ++i)
        coverage->alpha[i] = std::max(coverage->alpha[i], m.alpha[i]);
  };
  double h = 0.8;
  // Inside of the box, seen through the opening.
  face({p(0, 0, h), p(1, 0, h), p(1, 1, h), p(0, 1, h)},
       [&](double, double y) { return mix(navy, band, clamp01((y - (cy - size)) / size)); });
  // Front faces.
  face({p(0, 1, 0), p(1, 1, 0), p(1, 1, h), p(0, 1, h)}, [&](double x, double) {
    return mix(white, pale, clamp01((x - (cx - size)) / size));
  });
  face({p(1, 0, 0), p(1, 1, 0), p(1, 1, h), p(1, 0, h)}, [&](double x, double) {
    return mix(silver, mix(silver, band, 0.5), clamp01((x - cx) / size));
  });
  // Flaps folded outwards.
  face({p(0, 1, h), p(1, 1, h), p(1.0, 1.35, h + 0.28), p(0, 1.35, h + 0.28)}, solid(pale));
  face({p(1, 0, h), p(1, 1, h), p(1.35, 1, h + 0.28), p(1.35, 0, h + 0.28)},
       solid(mix(silver, white, 0.3)));
  if (outline > 0) {
    Strokes edges;
    auto edge = [&](std::pair<double, double> a, std::pair<double, double> b) {
      edges.line(a.first, a.second, b.first, b.second);
    };
    edge(p(0, 1, 0), p(1, 1, 0));
    edge(p(1, 1, 0), p(1, 0, 0));
    edge(p(0, 1, 0), p(0, 1, h));
    edge(p(1, 0, 0), p(1, 0, h));
    edge(p(1, 1, 0), p(1, 1, h));
    edge(p(0, 1, h), p(0, 1.35, h + 0.28));
    edge(p(0, 1.35, h + 0.28), p(1, 1.35, h + 0.28));
    edge(p(1, 1.35, h + 0.28), p(1, 1, h));
    edge(p(1, 1, h), p(1.35, 1, h + 0.28));
    edge(p(1.35, 1, h + 0.28), p(1.35, 0, h + 0.28));
    edge(p(1.35, 0, h + 0.28), p(1, 0, h));
    edge(p(0, 0, h), p(1, 0, h));
    edge(p(0, 0, h), p(0, 1, h));
    draw(image, edges.shape(outline), solid(navy), 0.9);
  }
  // The arrow, centred over the opening.
  auto centre = p(0.5, 0.5, h);
  double ax = centre.first, w = size * 0.30, head = size * 0.62;
  double tip = arrowOut ? centre.second - size * (arrowLength + 0.05) : centre.second + size * 0.1;
  double tail = arrowOut ? centre.second - size * 0.1 : centre.second - size * arrowLength;
  double dir = arrowOut ? 1 : -1;  // from tip towards tail
  double neck = tip + dir * size * 0.6;
  std::vector<std::pair<double, double>> arrow = {
      {ax, tip},          {ax + head / 2, neck}, {ax + w / 2, neck}, {ax + w / 2, tail},
      {ax - w / 2, tail}, {ax - w / 2, neck},    {ax - head / 2, neck}};
  Paint arrowPaint = arrowOut ? Paint([&](double, double y) {
    return mix(white, azure, clamp01((y - tip) / (tail - tip)));
  })
                              : Paint([&](double, double y) {
                                  return mix(gold, ember, clamp01((y - tail) / (tip - tail)));
                                });
  face(arrow, arrowPaint);
  if (outline > 0) {
    Strokes edges;
    for (size_t i = 0; i < arrow.size(); ++i) {
      auto a = arrow[i], b = arrow[(i + 1) % arrow.size()];
      edges.line(a.first, a.second, b.first, b.second);
    }
    draw(image, edges.shape(outline), solid(arrowOut ? navy : ember), 0.9);
  }
}

// ---- The eight window images ----------------------------------------------------

Image drawBlue() {
  Image image(256, 128, band);
  return image;
}

Image drawTitle() {
  Image image(466, 80, white);
  // An emblem: a lit sphere with a white arrow going down.
  Mask shade = render(466, 80, ellipse(44, 73, 25, 3.5));
  blur(shade, 2);
  composite(image, shade, solid(shadowGrey), 0.6);
  draw(image, circle(40, 38, 30), spherePaint(40, 38, 30));
  draw(image, polygon({{40, 58}, {56, 40}, {46, 40}, {46, 19}, {34, 19}, {34, 40}, {24, 40}}),
       [](double, double y) { return mix(white, pale, clamp01((y - 19) / 40)); });
  // "Setup", navy fading to the band colour at the top, with a soft shadow.
  Strokes word = text("Setup", 88, 58, 30);
  Mask letters = render(466, 80, word.shape(7.0));
  Mask drop = letters;
  offset(drop, 2, 3);
  blur(drop, 2);
  composite(image, drop, solid(shadowGrey), 0.45);
  composite(image, letters, [](double, double y) { return mix(band, navy, clamp01((y - 12) / 46)); });
  // A swoosh under the word that fades out to the right.
  Strokes swoosh;
  for (int i = 0; i < 40; ++i) {
    auto curve = [](double t) { return std::make_pair(84 + 376 * t, 75 - 15 * t * (2 - t)); };
    auto a = curve(i / 40.0), b = curve((i + 1) / 40.0);
    swoosh.line(a.first, a.second, b.first, b.second);
  }
  Mask sweep = render(466, 80, swoosh.shape(3.0));
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 466; ++x) sweep.at(x, y) *= 1.0 - smoothstep(200, 460, x);
  composite(image, sweep, [](double x, double) { return mix(orange, gold, clamp01((x - 88) / 300)); });
  return image;
}

Image drawLogo() {
  Image image(226, 153, white);
  Paint background = [](double, double y) {
    if (y < logoBandEnd) return band;
    if (y < logoBandEnd + 10) return bandToWhite(y - logoBandEnd);
    return white;
  };
  image.fill(background);
  Mask shade = render(226, 153, ellipse(96, 146, 56, 5));
  blur(shade, 3);
  composite(image, shade, solid(shadowGrey), 0.55);
  drawDisc(image, 92, 82, 58, background);
  return image;
}

Image drawWordmark() {
  Image image(205, 32, white);
  drawDisc(image, 15, 16, 12, solid(white));
  Strokes word = text("Marrowick", 36, 25, 13);
  draw(image, word.shape(2.6), [](double, double y) { return mix(band, navy, clamp01((y - 6) / 16)); });
  return image;
}

Image drawTopShadow() {
  Image image(64, 11, white);
  image.fill([](double, double y) { return topShadow(y); });
  return image;
}

Image drawCorner() {
  Image image(220, 96, white);
  // Two sweeping bands that come in from the left and rise under the sun.
  for (int i = 0; i < 2; ++i) {
    Strokes arc;
    arc.arc(236, -64, 204 + i * 13, 134 + i * 13, 196, 272);
    Mask m = render(220, 96, arc.shape(i ? 3.0 : 6.0));
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 220; ++x) m.at(x, y) *= smoothstep(16, 96, x);
    composite(image, m, solid(i ? azure : band));
  }
  // The sun: a glow and a disc lit from the upper left.
  Mask glow = render(220, 96, circle(170, 36, 27));
  blur(glow, 9);
  composite(image, glow, solid(gold), 0.75);
  draw(image, circle(170, 36, 21), [](double x, double y) {
    double d = std::hypot(x - 163, y - 29) / 30;
    return d < 0.5 ? mix(gold, orange, d / 0.5) : mix(orange, ember, clamp01((d - 0.5) / 0.5));
  });
  // The same shadow as the strip along the top, so that the two meet cleanly.
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 220; ++x)
      image.at(x, y) = mix(image.at(x, y), shadowGrey, 0.5 * std::exp(-(y + 0.5) / 2.6));
  return image;
}

Image drawBandToWhite() {
  Image image(64, 10, white);
  image.fill([](double, double y) { return bandToWhite(y); });
  return image;
}

Image drawWhiteToBand() {
  Image image(64, 10, white);
  image.fill([](double, double y) { return mix(white, band, smoothstep(-0.1, 0.8, y / 10.0)); });
  return image;
}

// ---- Side pictures ------------------------------------------------------------

Image drawSideScene() {
  const int w = 129, h = 190;
  Image image(w, h, band);
  image.fill([](double, double y) {
    double t = y / 190;
    if (t < 0.55) return mix(mix(navy, band, 0.2), band, t / 0.55);
    return mix(band, pale, (t - 0.55) / 0.45);
  });
  // Soft out-of-focus lights.
  const struct { double x, y, r, a; } lights[] = {
      {24, 30, 16, 0.10}, {96, 18, 10, 0.12}, {108, 64, 22, 0.08}, {14, 92, 9, 0.12}, {70, 44, 6, 0.18}};
  for (const auto& l : lights) {
    Mask m = render(w, h, circle(l.x, l.y, l.r));
    blur(m, 2);
    composite(image, m, solid(white), l.a);
  }
  // A white hill along the bottom.
  Shape hill = [](double x, double y) { return y > 158 + 7 * std::sin(x / 21.0 + 0.6); };
  Mask hillMask = render(w, h, hill);
  Mask hillGlow = hillMask;
  blur(hillGlow, 3);
  composite(image, hillGlow, solid(pale), 0.6);
  composite(image, hillMask, [](double, double y) { return mix(white, pale, clamp01((y - 160) / 40)); });
  Mask shade = render(w, h, ellipse(66, 160, 40, 5));
  blur(shade, 3);
  composite(image, shade, solid(shadowGrey), 0.6);
  drawBox(image, nullptr, 64, 112, 36, false, 1.5, 1.2);
  // A few sparkles around the arrow.
  for (const auto& s : {std::make_pair(32.0, 56.0), std::make_pair(100.0, 70.0), std::make_pair(92.0, 34.0)}) {
    Strokes star;
    star.line(s.first - 4, s.second, s.first + 4, s.second);
    star.line(s.first, s.second - 4, s.first, s.second + 4);
    draw(image, star.shape(1.2), solid(white), 0.9);
  }
  return image;
}

Palette sidePalette(bool rich) {
  Palette p;
  if (!rich) {
    for (const Rgb& c : {white, ink, navy, band, pale, azure, orange, shadowGrey}) p.push_back(c);
    return p;
  }
  addRamp(p, mix(navy, band, 0.2), band, 48);
  addRamp(p, band, pale, 40);
  addRamp(p, pale, white, 20);
  addRamp(p, white, orange, 18);
  addRamp(p, gold, orange, 12);
  addRamp(p, orange, ember, 12);
  addRamp(p, band, azure, 14);
  addRamp(p, azure, white, 14);
  addRamp(p, white, shadowGrey, 16);
  addRamp(p, silver, navy, 16);
  addRamp(p, navy, ink, 8);
  // The table is exactly 204 colours.
  for (int steps = 3; p.size() < 204; ++steps) addRamp(p, ink, white, steps);
  p.resize(204);
  return p;
}

}  // namespace

const ArtworkInfo artworkInfo[8] = {
    {"BLUE", 256, 128},      {"DIZOZEZER", 466, 80}, {"LOGO", 226, 153},     {"MARROWICK", 205, 32},
    {"TOPSHADOW", 64, 11},   {"ORANGE", 220, 96},    {"BLUEWHITE", 64, 10},  {"WHITEBLUE", 64, 10},
};

const Palette& artworkPalette() {
  static const Palette palette = [] {
    Palette p;
    addRamp(p, white, band, 40);
    addRamp(p, band, navy, 24);
    addRamp(p, navy, ink, 6);
    addRamp(p, band, azure, 16);
    addRamp(p, azure, white, 16);
    addRamp(p, white, gold, 12);
    addRamp(p, gold, orange, 12);
    addRamp(p, orange, ember, 10);
    addRamp(p, white, orange, 16);
    addRamp(p, white, shadowGrey, 20);
    addRamp(p, shadowGrey, darkGrey, 10);
    addRamp(p, silver, navy, 12);
    addRamp(p, pale, silver, 8);
    return p;
  }();
  return palette;
}

std::vector<uint8_t> artworkImage(const std::string& name) {
  std::string upper;
  for (char c : name) upper += char(std::toupper((unsigned char)c));
  // Drawing takes a moment and always gives the same bytes: draw each image once.
  static std::map<std::string, std::vector<uint8_t>> drawn;
  auto known = drawn.find(upper);
  if (known != drawn.end()) return known->second;
  Image (*painter)() = nullptr;
  if (upper == "BLUE") painter = drawBlue;
  if (upper == "DIZOZEZER") painter = drawTitle;
  if (upper == "LOGO") painter = drawLogo;
  if (upper == "MARROWICK") painter = drawWordmark;
  if (upper == "TOPSHADOW") painter = drawTopShadow;
  if (upper == "ORANGE") painter = drawCorner;
  if (upper == "BLUEWHITE") painter = drawBandToWhite;
  if (upper == "WHITEBLUE") painter = drawWhiteToBand;
  if (!painter) return {};
  Image image = painter();
  return drawn[upper] = encodeBmp8(image.width, image.height, quantise(image, artworkPalette()), artworkPalette());
}

std::vector<uint8_t> sidePicture(bool rich) {
  Image image = drawSideScene();
  Palette palette = sidePalette(rich);
  // No dithering, not even for the eight colours: flat areas are what run-length
  // coding shortens, and the side pictures travel inside the program, in every
  // installer (the eight-colour one is 2.9 KB so, 19 KB dithered). Of the two
  // 8-bit forms the shorter is kept.
  std::vector<uint8_t> indices = quantise(image, palette);
  std::vector<uint8_t> plain = encodeBmp8(image.width, image.height, indices, palette);
  std::vector<uint8_t> packed = encodeBmp8Rle(image.width, image.height, indices, palette);
  return packed.size() < plain.size() ? packed : plain;
}

std::vector<uint8_t> icon(bool uninstaller) {
  const int size = 32;
  Palette palette = {rgb(0, 0, 0),  ink,   navy,  band,   azure,  pale,   white,          silver,
                     shadowGrey,    gold,  orange, ember, darkGrey, rgb(40, 80, 140), rgb(232, 240, 250),
                     rgb(128, 128, 128)};
  Image image(size, size, white);
  Mask coverage(size, size);
  drawBox(image, &coverage, 16, 19.5, 11.5, uninstaller, 1.05, 1.0);
  return encodeIco4(size, quantise(image, palette), coverage, palette);
}

}  // namespace art
