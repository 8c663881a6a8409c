// Colour-space conversions of 3-channel images: HSV, HSL, HSI, XYZ, Lab, sRGB and 8-bit YCbCr.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <cmath>

namespace {

// Called first in each in-place conversion, so an image with another number of channels is refused
// before a pixel is changed. space only names the expected input in the message.
template <typename T> void check_spectrum(const Ravo<T> &img, const char *method, const char *space) {
  if (img.spectrum != 3)
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "%s(): Instance is not a %s image.", RAVO_IMAGE_ARGS(img), method,
                                space);
}

// Calls f(c0, c1, c2) with references to the three components of every pixel, in buffer order.
template <typename T, typename F> void for_each_pixel(Ravo<T> &img, F f) {
  // Channels are stored as three consecutive planes of N values, so one index reaches all
  // components of a pixel.
  const std::uint64_t N = (std::uint64_t)img.width * img.height * img.depth;
  T *const p0 = img.buffer, *const p1 = p0 + N, *const p2 = p1 + N;
  // f writes through its references, so it must read all three components before it assigns the
  // first.
  for (std::uint64_t i = 0; i < N; ++i) f(p0[i], p1[i], p2[i]);
}

// Clamps as well as scales: -10 gives 0 and 300 gives 1.
inline float unit(float v) { return v < 0 ? 0.f : v > 255 ? 1.f : v / 255; }
// The way back from [0, 1]; the result stays a float and is not rounded, so 0.5 gives 127.5.
inline float byte_range(float v) {
  const float s = v * 255;
  return s < 0 ? 0.f : s > 255 ? 255.f : s;
}
// Brings an angle into one turn: -30 becomes 330 and 725 becomes 5. A tiny negative hue can round
// to exactly 360 when narrowed to float, so callers must cope with that value.
inline float reduce_hue(float H) { return (float)((double)H - 360 * std::floor((double)H / 360)); }

// Hue of HSV and HSL from components in [0, 1].
inline float hue(float R, float G, float B, float m, float M) {
  // A grey has no hue; returning 0 also avoids dividing by zero below.
  if (m == M) return 0;
  float f, i;
  // The smallest component selects a third of the circle. Pure green has R smallest, so f = 1, i =
  // 3 and h = 2, or 120 degrees.
  if (R == m) f = G - B, i = 3;
  else if (G != m) f = R - G, i = 1;
  else f = B - R, i = 5;
  const float h = i - f / (M - m);
  // Pure red takes the last branch with f = -1 and i = 5, so h = 6, which wraps to 0.
  return h >= 6 ? 60 * (h - 6) : 60 * h;
}

constexpr double degrees_per_radian = 180 / 3.141592653589793, radians_per_degree = 3.141592653589793 / 180;

} // namespace

// Writes hue in degrees and saturation and value in [0, 1], the ranges HSVtoRGB reads.
template <typename T> Ravo<T> &Ravo<T>::RGBtoHSV() RAVO_FLOAT_ONLY {
  check_spectrum(*this, "RGBtoHSV", "RGB");
  for_each_pixel(*this, [](float &c0, float &c1, float &c2) {
    const float R = unit(c0), G = unit(c1), B = unit(c2);
    const float m = std::fmin(std::fmin(R, G), B), M = std::fmax(std::fmax(R, G), B);
    c0 = hue(R, G, B, m, M);
    // The equality test also covers black, where M is 0.
    c1 = m == M ? 0.f : (M - m) / M;
    c2 = M;
  });
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::HSVtoRGB() RAVO_FLOAT_ONLY {
  check_spectrum(*this, "HSVtoRGB", "HSV");
  for_each_pixel(*this, [](float &c0, float &c1, float &c2) {
    const float H = reduce_hue(c0), S = c1, V = c2;
    float R, G, B;
    // Other hues with zero saturation go through the switch and give the same grey, since p and q
    // then equal V.
    if (H == 0 && S == 0) R = G = B = V;
    else {
      const float h = H / 60;
      const std::int32_t i = ravo::truncate_to_int32(std::floor(h));
      // Measures the distance within the sector, reversed in even ones so that q serves both
      // directions. H = 90 with S = V = 1 gives h = 1.5, i = 1, f = 0.5 and q = 0.5: R 127.5, G
      // 255, B 0.
      const float f = (i & 1) ? h - (float)i : 1 - h + (float)i;
      const float p = V * (1 - S), q = V * (1 - S * f);
      switch (i) {
      // Sector 6 occurs when the reduced hue rounds to 360; f is then 1 and q equals p, the same
      // colour as hue 0.
      case 0: case 6: R = V, G = q, B = p; break;
      case 1: R = q, G = V, B = p; break;
      case 2: R = p, G = V, B = q; break;
      case 3: R = p, G = q, B = V; break;
      case 4: R = q, G = p, B = V; break;
      case 5: R = V, G = p, B = q; break;
      // Gives the components a value when i is outside sectors 0 to 6.
      default: R = G = B = 0;
      }
    }
    c0 = byte_range(R);
    c1 = byte_range(G);
    c2 = byte_range(B);
  });
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::RGBtoHSL() RAVO_FLOAT_ONLY {
  check_spectrum(*this, "RGBtoHSL", "RGB");
  for_each_pixel(*this, [](float &c0, float &c1, float &c2) {
    const float R = unit(c0), G = unit(c1), B = unit(c2);
    const float m = std::fmin(std::fmin(R, G), B), M = std::fmax(std::fmax(R, G), B);
    const float L = (m + M) / 2;
    c0 = hue(R, G, B, m, M);
    // The divisor is the largest spread possible at this lightness, which keeps saturation within
    // [0, 1]. Black and white would make it zero, but the m == M test catches them first.
    c1 = m == M ? 0.f : 2 * L <= 1 ? (M - m) / (M + m) : (M - m) / (2 - M - m);
    c2 = L;
  });
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::HSLtoRGB() RAVO_FLOAT_ONLY {
  check_spectrum(*this, "HSLtoRGB", "HSL");
  for_each_pixel(*this, [](float &c0, float &c1, float &c2) {
    const float h = reduce_hue(c0) / 360, S = c1, L = c2;
    // p and q are the lowest and highest component levels, and their mean is L. With S = 0 both
    // equal L, which gives grey.
    const float q = 2 * L < 1 ? (1 + S) * L : L + S - L * S, p = 2 * L - q;
    const auto component = [p, q](float t) {
      // h lies within one turn and the offsets are a third, so one correction is enough.
      if (t < 0) t += 1;
      else if (t > 1) t -= 1;
      // Over one turn a component rises for a sixth, holds q until a half, falls until two thirds
      // and then stays at p.
      return 6 * t < 1 ? p + (q - p) * 6 * t : 2 * t < 1 ? q : 3 * t < 2 ? p + (q - p) * 6 * (0.6666667f - t) : p;
    };
    // The same curve serves all three: red reads it a third of a turn ahead, blue a third behind.
    // At hue 0 red gets q, green and blue p.
    const float R = component(h + 0.33333334f), G = component(h), B = component(h - 0.33333334f);
    c0 = byte_range(R);
    c1 = byte_range(G);
    c2 = byte_range(B);
  });
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::RGBtoHSI() RAVO_FLOAT_ONLY {
  check_spectrum(*this, "RGBtoHSI", "RGB");
  for_each_pixel(*this, [](float &c0, float &c1, float &c2) {
    const float R = unit(c0), G = unit(c1), B = unit(c2);
    const float m = std::fmin(std::fmin(R, G), B);
    const double r = R, g = G, b = B;
    // acos covers only half the circle, 0 to 180 degrees. For a grey the quotient is 0 / 0, so
    // theta is NaN.
    const double theta =
        std::acos(0.5 * ((r - g) + (r - b)) / std::sqrt((r - g) * (r - g) + (r - b) * (g - b))) * degrees_per_radian;
    const float s = R + G + B;
    // B above G selects the other half of the circle. NaN fails theta > 0, so greys get hue 0.
    c0 = theta > 0 ? (float)(G >= B ? theta : 360 - theta) : 0.f;
    // Tests the sum first, because black would divide by zero.
    c1 = s > 0 ? 1 - m * (3 / s) : 0.f;
    c2 = s / 3;
  });
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::HSItoRGB() RAVO_FLOAT_ONLY {
  check_spectrum(*this, "HSItoRGB", "HSI");
  for_each_pixel(*this, [](float &c0, float &c1, float &c2) {
    const float H = reduce_hue(c0), S = c1, I = c2;
    const float a = (1 - S) * I;
    // u is the angle inside a 120-degree sector, so cos(60 - u) is at least about 0.5 and the
    // division is well behaved.
    const auto c = [S, I](float u) {
      return (float)((1 + (double)S * std::cos((double)u * radians_per_degree) /
                              std::cos((double)(60 - u) * radians_per_degree)) *
                     (double)I);
    };
    float R, G, B;
    // Each sector sets its smallest component to a, computes the leading one with c and takes the
    // last from the sum 3 * I. H = 0, S = 1, I = 1/3 gives R = 1 and G = B = 0, up to rounding.
    if (H < 120) {
      B = a;
      R = c(H);
      G = 3 * I - (R + B);
    } else if (H < 240) {
      R = a;
      G = c(H - 120);
      B = 3 * I - (R + G);
    } else {
      G = a;
      B = c(H - 240);
      R = 3 * I - (G + B);
    }
    c0 = byte_range(R);
    c1 = byte_range(G);
    c2 = byte_range(B);
  });
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::RGBtoXYZ() RAVO_FLOAT_ONLY {
  check_spectrum(*this, "RGBtoXYZ", "RGB");
  for_each_pixel(*this, [](float &c0, float &c1, float &c2) {
    // No clamping here, unlike the HSV, HSL and HSI conversions: values outside 0 to 255 carry
    // through.
    const float R = c0 / 255, G = c1 / 255, B = c2 / 255;
    // The rows sum to 0.950456, 1 and 1.088754, so white maps to exactly the divisors XYZtoLab
    // uses; change them together.
    c0 = 0.412453f * R + 0.357580f * G + 0.180423f * B;
    c1 = 0.212671f * R + 0.715160f * G + 0.072169f * B;
    c2 = 0.019334f * R + 0.119193f * G + 0.950227f * B;
  });
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::XYZtoLab() RAVO_FLOAT_ONLY {
  check_spectrum(*this, "XYZtoLab", "XYZ");
  // A cube root with a straight line near zero, where the root would be too steep. The pieces meet
  // at about 0.206893, the threshold LabtoXYZ tests.
  const auto f = [](float t) { return t >= 0.008856f ? std::pow(t, 0.33333334f) : 7.787f * t + 0.13793103f; };
  for_each_pixel(*this, [f](float &c0, float &c1, float &c2) {
    // White gives 1 for all three, hence L = 100 and both other channels 0.
    const float fx = f(c0 / 0.950456f), fy = f(c1), fz = f(c2 / 1.088754f);
    const float L = 116 * fy - 16;
    // For black the rounded constants can leave L a hair below zero.
    c0 = L > 0 ? L : 0.f;
    c1 = 500 * (fx - fy);
    c2 = 200 * (fy - fz);
  });
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::LabtoXYZ() RAVO_FLOAT_ONLY {
  check_spectrum(*this, "LabtoXYZ", "Lab");
  // Inverts f of XYZtoLab piece by piece; the constants in both must agree.
  const auto g = [](float c) { return c >= 0.206893f ? c * c * c : (c - 0.13793103f) / 7.787f; };
  for_each_pixel(*this, [g](float &c0, float &c1, float &c2) {
    // Recovers fy from L first, since the other two channels hold differences from it.
    const float cy = (c0 + 16) / 116, cx = c1 / 500 + cy, cz = cy - c2 / 200;
    c0 = 0.950456f * g(cx);
    c1 = g(cy);
    c2 = 1.088754f * g(cz);
  });
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::XYZtoRGB() RAVO_FLOAT_ONLY {
  check_spectrum(*this, "XYZtoRGB", "XYZ");
  // Many XYZ triples have no RGB equivalent and give components outside the byte range; these are
  // cut off here.
  const auto clamp = [](float v) { return v < 0 ? 0.f : v > 255 ? 255.f : v; };
  for_each_pixel(*this, [clamp](float &c0, float &c1, float &c2) {
    const float X = c0 * 255, Y = c1 * 255, Z = c2 * 255;
    c0 = clamp(3.240479f * X - 1.53715f * Y - 0.498535f * Z);
    c1 = clamp(-0.969256f * X + 1.875992f * Y + 0.041556f * Z);
    c2 = clamp(0.055648f * X - 0.204043f * Y + 1.057311f * Z);
  });
  return *this;
}

// The first step returns this same image, so both work in place. The intermediate XYZ values are
// not clamped.
template <typename T> Ravo<T> &Ravo<T>::rgb2lab() RAVO_FLOAT_ONLY { return RGBtoXYZ().XYZtoLab(); }
template <typename T> Ravo<T> &Ravo<T>::lab2rgb() RAVO_FLOAT_ONLY { return LabtoXYZ().XYZtoRGB(); }

// Defines a copying get_ variant of an in-place conversion and instantiates it for float, so these
// need no line in the list at the end of the file.
#define RAVO_COLOUR_COPY_(NAME)                                                                    \
  template <typename T> Ravo<T> Ravo<T>::get_##NAME() const RAVO_FLOAT_ONLY {                      \
    Ravo<T> res(*this, false);                                                                     \
    res.NAME();                                                                                    \
    return res;                                                                                    \
  }                                                                                                \
  template Ravo<float> Ravo<float>::get_##NAME() const;
RAVO_COLOUR_COPY_(RGBtoHSV)
RAVO_COLOUR_COPY_(HSVtoRGB)
RAVO_COLOUR_COPY_(RGBtoHSL)
RAVO_COLOUR_COPY_(RGBtoHSI)
RAVO_COLOUR_COPY_(HSItoRGB)
RAVO_COLOUR_COPY_(rgb2lab)
RAVO_COLOUR_COPY_(lab2rgb)

template <typename T> Ravo<T> Ravo<T>::get_rgb2srgb() const RAVO_FLOAT_ONLY {
  // Treats all values alike, whatever the number of channels, so there is no spectrum check.
  Ravo<T> res(*this, false);
  float *const values = res.buffer;
  const std::uint64_t n = res.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    const float v = values[i];
    if (v < 0) {
      values[i] = 0;
      continue;
    }
    const float x = v > 255 ? 1.f : v / 255;
    // Linear near black, a power curve above: 51 gives x = 0.2 and a result of about 123.6.
    values[i] = x <= 0.0031308f ? 255 * (12.92f * x) : 255 * (1.055f * std::pow(x, 0.416667f) - 0.055f);
  }
  return res;
}

template <typename T> Ravo<T> Ravo<T>::get_srgb2rgb() const RAVO_FLOAT_ONLY {
  Ravo<T> res(*this, false);
  float *const values = res.buffer;
  const std::uint64_t n = res.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    const float v = values[i];
    if (v < 0) values[i] = 0;
    else if (v > 255) values[i] = 255;
    else {
      const float x = v / 255;
      // The reverse curve; its threshold 0.04045 is 12.92 times the 0.0031308 used in the other
      // direction, rounded.
      values[i] = x <= 0.04045f ? 255 * (x / 12.92f) : 255 * std::pow((x + 0.055f) / 1.055f, 2.4f);
    }
  }
  return res;
}

namespace {
// Clamping must come before the cast, since converting an out-of-range float is undefined. The
// cast truncates: 127.9 becomes 127.
inline unsigned char to_byte(float v) { return (unsigned char)(v < 0 ? 0.f : v > 255 ? 255.f : v); }
} // namespace

template <typename T> Ravo<T> &Ravo<T>::RGBtoYCbCr() requires std::is_same_v<T, unsigned char> {
  check_spectrum(*this, "RGBtoYCbCr", "RGB");
  for_each_pixel(*this, [](unsigned char &c0, unsigned char &c1, unsigned char &c2) {
    const float R = c0, G = c1, B = c2;
    // The 128 adds one half after the division, so the truncation in to_byte rounds to nearest.
    // White gives 235.64, stored as 235, and black 16.5, stored as 16.
    const float Y = (66 * R + 129 * G + 25 * B + 128) / 256 + 16;
    // The weights sum to zero here and in Cr, so every grey gives 128.5, stored as 128.
    const float Cb = (-38 * R - 74 * G + 112 * B + 128) / 256 + 128;
    const float Cr = (112 * R - 94 * G - 18 * B + 128) / 256 + 128;
    c0 = to_byte(Y);
    c1 = to_byte(Cb);
    c2 = to_byte(Cr);
  });
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::YCbCrtoRGB() requires std::is_same_v<T, unsigned char> {
  check_spectrum(*this, "YCbCrtoRGB", "YCbCr");
  for_each_pixel(*this, [](unsigned char &c0, unsigned char &c1, unsigned char &c2) {
    // Removes the offset of 16 and scales by 298 / 256, the division coming later. Y = 235 with
    // neutral chroma gives 255.4, which to_byte clamps to 255.
    const float Y = c0, Cb = c1, Cr = c2, y = 298 * (Y - 16);
    const float R = (y + 409 * (Cr - 128) + 128) / 256;
    const float G = (y - 100 * (Cb - 128) - 208 * (Cr - 128) + 128) / 256;
    const float B = (y + 516 * (Cb - 128) + 128) / 256;
    c0 = to_byte(R);
    c1 = to_byte(G);
    c2 = to_byte(B);
  });
  return *this;
}

template Ravo<float> &Ravo<float>::RGBtoHSV();
template Ravo<float> &Ravo<float>::HSVtoRGB();
template Ravo<float> &Ravo<float>::RGBtoHSL();
template Ravo<float> &Ravo<float>::HSLtoRGB();
template Ravo<float> &Ravo<float>::RGBtoHSI();
template Ravo<float> &Ravo<float>::HSItoRGB();
template Ravo<float> &Ravo<float>::RGBtoXYZ();
template Ravo<float> &Ravo<float>::XYZtoLab();
template Ravo<float> &Ravo<float>::LabtoXYZ();
template Ravo<float> &Ravo<float>::XYZtoRGB();
template Ravo<float> &Ravo<float>::rgb2lab();
template Ravo<float> &Ravo<float>::lab2rgb();
template Ravo<float> Ravo<float>::get_rgb2srgb() const;
template Ravo<float> Ravo<float>::get_srgb2rgb() const;
// The YCbCr pair exists only for unsigned char images, as its requires clauses demand.
template Ravo<unsigned char> &Ravo<unsigned char>::RGBtoYCbCr();
template Ravo<unsigned char> &Ravo<unsigned char>::YCbCrtoRGB();
