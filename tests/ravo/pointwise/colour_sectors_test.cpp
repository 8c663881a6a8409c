// The colour conversions over a grid that visits every hue sector: HSV and HSL against the
// textbook formulas (written here in double precision), and every conversion's round trip.
#include "helpers.h"

#include <cmath>
#include <vector>

namespace {

// Builds reference colours from hue, saturation and level in double precision, then checks the
// float image conversions against them in both directions. grid() stores each sample's hue,
// saturation and level beside the RGB colour computed from them; pixels() and hsx() pack the two
// sides into one-row, three-channel images, so index i names the same sample everywhere. The first
// two tests compare each direction with the reference separately. The last one only asks that
// going there and back returns the input.
struct Rgb {
  double r, g, b;  // 0..255
};

// The hexcone: chroma C at hue H (degrees) with the sector of H/60, plus the offset m.
Rgb hexcone(double H, double C, double m) {
  // X is the second largest channel: 0 at even h and C at odd h. H = 90 gives h = 1.5 and X = C/2,
  // so case 1 yields red C/2 and green C.
  const double h = std::fmod(H, 360) / 60, X = C * (1 - std::fabs(std::fmod(h, 2) - 1));
  double r = 0, g = 0, b = 0;
  switch ((int)h) {
  case 0: r = C, g = X; break;
  case 1: r = X, g = C; break;
  case 2: g = C, b = X; break;
  case 3: g = X, b = C; break;
  case 4: r = X, b = C; break;
  default: r = C, b = X; break;
  }
  return {255 * (r + m), 255 * (g + m), 255 * (b + m)};
}
Rgb from_hsv(double H, double S, double V) { return hexcone(H, V * S, V - V * S); }
Rgb from_hsl(double H, double S, double L) {
  // L = 0.8 with S = 1 gives C = 0.4 and an offset of 0.6, so the channels span 0.6 to 1.
  const double C = (1 - std::fabs(2 * L - 1)) * S;
  return hexcone(H, C, L - C / 2);
}

double hue_distance(double a, double b) {
  // fmod keeps the sign of its argument, so 720 is added first. Hues 359.99 and 0 then come out
  // 0.01 apart, not 359.99.
  const double d = std::fabs(std::fmod(a - b + 720, 360));
  return d > 180 ? 360 - d : d;
}

Ravo<float> pixels(const std::vector<Rgb> &colours) {
  Ravo<float> img((unsigned)colours.size(), 1, 1, 3);
  for (unsigned i = 0; i < colours.size(); ++i) {
    img(i, 0, 0, 0) = (float)colours[i].r;
    img(i, 0, 0, 1) = (float)colours[i].g;
    img(i, 0, 0, 2) = (float)colours[i].b;
  }
  return img;
}

struct Grid {
  std::vector<double> hue, saturation, level;
  std::vector<Rgb> rgb;
};
// Hues every 7.5 degrees (each sector is crossed at several points, borders included).
template <typename F> Grid grid(F to_rgb) {
  Grid g;
  // The step 7.5 is exact in binary, so multiples of 60 are hit exactly. No saturation is 0 and no
  // level is 0 or 1, because hue is undefined for greys.
  for (double H = 0; H < 360; H += 7.5)
    for (const double S : {0.3, 0.75, 1.0})
      for (const double level : {0.25, 0.5, 0.8}) {
        g.hue.push_back(H);
        g.saturation.push_back(S);
        g.level.push_back(level);
        g.rgb.push_back(to_rgb(H, S, level));
      }
  return g;
}

void expect_forward(const Grid &g, Ravo<float> converted, const char *name) {
  for (unsigned i = 0; i < g.rgb.size(); ++i) {
    EXPECT_LT(hue_distance(converted(i, 0, 0, 0), g.hue[i]), 0.05) << name << " hue at " << g.hue[i];
    EXPECT_NEAR(converted(i, 0, 0, 1), g.saturation[i], 1e-4) << name << " saturation at hue " << g.hue[i];
    EXPECT_NEAR(converted(i, 0, 0, 2), g.level[i], 1e-4) << name << " level at hue " << g.hue[i];
  }
}

void expect_backward(const Grid &g, const Ravo<float> &rgb, const char *name) {
  for (unsigned i = 0; i < g.rgb.size(); ++i) {
    EXPECT_NEAR(rgb(i, 0, 0, 0), g.rgb[i].r, 0.02) << name << " red at hue " << g.hue[i];
    EXPECT_NEAR(rgb(i, 0, 0, 1), g.rgb[i].g, 0.02) << name << " green at hue " << g.hue[i];
    EXPECT_NEAR(rgb(i, 0, 0, 2), g.rgb[i].b, 0.02) << name << " blue at hue " << g.hue[i];
  }
}

Ravo<float> hsx(const Grid &g) {
  Ravo<float> img((unsigned)g.hue.size(), 1, 1, 3);
  for (unsigned i = 0; i < g.hue.size(); ++i) {
    img(i, 0, 0, 0) = (float)g.hue[i];
    img(i, 0, 0, 1) = (float)g.saturation[i];
    img(i, 0, 0, 2) = (float)g.level[i];
  }
  return img;
}

} // namespace

TEST(ColourSectors, HsvMatchesTheHexconeInEverySector) {
  const Grid g = grid(from_hsv);
  expect_forward(g, pixels(g.rgb).get_RGBtoHSV(), "RGBtoHSV");
  expect_backward(g, hsx(g).get_HSVtoRGB(), "HSVtoRGB");
}

TEST(ColourSectors, HslMatchesTheHexconeInEverySector) {
  const Grid g = grid(from_hsl);
  expect_forward(g, pixels(g.rgb).get_RGBtoHSL(), "RGBtoHSL");
  expect_backward(g, hsx(g).HSLtoRGB(), "HSLtoRGB");
}

TEST(ColourSectors, EveryConversionReturnsInEverySector) {
  const Grid g = grid(from_hsv);
  const Ravo<float> rgb = pixels(g.rgb);
  const struct {
    const char *name;
    Ravo<float> (*round_trip)(const Ravo<float> &);
  } conversions[] = {
      {"HSV", [](const Ravo<float> &c) { return c.get_RGBtoHSV().get_HSVtoRGB(); }},
      {"HSL", [](const Ravo<float> &c) { return Ravo<float>(c.get_RGBtoHSL().HSLtoRGB(), false); }},
      {"HSI", [](const Ravo<float> &c) { return c.get_RGBtoHSI().get_HSItoRGB(); }},
      {"Lab", [](const Ravo<float> &c) { return c.get_rgb2lab().get_lab2rgb(); }},
  };
  for (const auto &c : conversions) {
    const Ravo<float> back = c.round_trip(rgb);
    // Values lie channel after channel: with 432 samples, i = 433 is sample 1 of channel 1.
    for (std::uint64_t i = 0; i < rgb.size(); ++i)
      ASSERT_NEAR(back[i], rgb[i], 0.05) << c.name << " at hue " << g.hue[i % g.hue.size()] << ", channel "
                                         << i / g.hue.size();
  }
}
