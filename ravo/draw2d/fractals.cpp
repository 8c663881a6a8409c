// Fractals: the plasma by random midpoint displacement, and Mandelbrot and Julia sets.
#include "ravo/draw2d/detail.h"

#include <cmath>

using namespace ravo::draw2d;

// Refines a grid in place, starting from the values the image already holds. Each round averages
// four neighbours at distance step / 2, adds a random offset, and halves the step. Coordinates
// wrap at the borders, so opposite edges match up. Each slice and channel is made separately, and
// pixels are overwritten, not blended.
template <typename T> Ravo<T> &Ravo<T>::draw_plasma_fractal(float alpha, float beta, unsigned scale) {
  if (has_no_pixels()) return *this;
  const long long W = width, H = height;
  const auto wrap = [](long long v, long long n) {
    // The remainder of a negative number is negative or zero in C++: -1 % 5 is -1, which becomes
    // 4.
    const long long r = v % n;
    return r < 0 ? r + n : r;
  };
  for (unsigned c = 0; c < spectrum; ++c)
    for (unsigned z = 0; z < depth; ++z) {
      T *const plane = buffer + offset(0, 0, z, c);
      const auto at = [&](long long x, long long y) -> T & { return plane[wrap(x, W) + W * wrap(y, H)]; };
      // The step is 2^min(scale, 31) as a signed 32-bit value: 2^31 wraps negative, so scales of
      // 31 and more do nothing.
      const std::int32_t start = scale >= 31 ? INT32_MIN : (std::int32_t)(1U << scale);
      // A scale of 0 starts at step 1 and leaves the image unchanged.
      for (std::int32_t d = start; d > 1; d /= 2) {
        const std::int32_t h = d / 2;
        // The alpha part halves with the step, which gives finer detail less height; beta is the
        // same at each step.
        const float r = (float)d * alpha + beta;
        const auto update = [&](long long xc, long long yc, float a, float b, float e, float f) {
          const float s = (((a + b) + e) + f) * 0.25f;
          const double n = ravo::rand();
          // n = 0 adds r and n = 32767 subtracts it. Each update takes one random number, so
          // changing the order of the loops changes the picture even for the same random sequence.
          float v = (float)(s + r * (1 - 2 * (n / 32767)));
          v = v < -value_max ? -value_max : v > value_max ? value_max : v;
          at(xc, yc) = v;
        };
        // The four passes depend on their order. The cell centres come first, from the corners;
        // the next two passes set the edge midpoints from corners and centres; the last recomputes
        // the corners from those midpoints.
        for (long long y0 = 0; y0 < H; y0 += d)
          for (long long x0 = 0; x0 < W; x0 += d)
            update(x0 + h, y0 + h, at(x0, y0), at(x0, y0 + d), at(x0 + d, y0), at(x0 + d, y0 + d));
        for (long long y = -h; y < H; y += d)
          for (long long x0 = 0; x0 < W; x0 += d) {
            const long long xc = x0 + h, yc = y + h;
            update(xc, yc, at(xc, y), at(x0, yc), at(xc, y + d), at(x0 + d, yc));
          }
        for (long long y0 = 0; y0 < H; y0 += d)
          for (long long x = -h; x < W; x += d) {
            const long long xc = x + h, yc = y0 + h;
            update(xc, yc, at(xc, y0), at(x, yc), at(xc, y0 + d), at(x + d, yc));
          }
        for (long long y = -h; y < H; y += d)
          for (long long x = -h; x < W; x += d) {
            const long long xc = x + h, yc = y + h;
            update(xc, yc, at(xc, y), at(x, yc), at(xc, y + d), at(x + d, yc));
          }
      }
    }
  return *this;
}

// Iterates z = z^2 + c for each pixel of the first slice and blends in a colour chosen by the
// escape count. Without a colormap the count itself is the colour; with one, its channels must
// match the image's, which is checked before any pixel changes.
template <typename T>
Ravo<T> &Ravo<T>::draw_mandelbrot(const Ravo<float> &colormap, float opacity, double z0r, double z0i, double z1r,
                                  double z1i, unsigned iteration_max, bool is_normalized, bool is_julia, double c0r,
                                  double c0i) {
  if (has_no_pixels()) return *this;
  const bool palette = colormap.buffer && !colormap.has_no_pixels();
  if (palette && colormap.spectrum != spectrum)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_mandelbrot(): Instance and specified colormap (%u,%u,%u,%u,%p) "
                                                  "have incompatible dimensions.",
                                RAVO_IMAGE_ARGS(*this), colormap.width, colormap.height, colormap.depth,
                                colormap.spectrum, (void *)colormap.buffer);
  const Blend blend(opacity);
  // N is the number of colormap entries per channel; channel c starts at N * c.
  const std::uint64_t N = palette ? colormap.size() / spectrum : 0, wh = (std::uint64_t)width * height,
                      whd = wh * depth;
  const double W = width, H = height;
  const unsigned S = spectrum;
  T *const img = buffer;
  const float *const pal = colormap.buffer;
#pragma omp parallel for schedule(static) if (wh >= 2048)
  // Pixels do not depend on each other, so rows may be split among threads; images below 2048
  // pixels stay on one.
  for (std::int64_t k = 0; k < (std::int64_t)wh; ++k) {
    const double px = (double)(k % width), py = (double)(k / width);
    // Pixel 0 lies on the first corner, but the second is not reached: with a width of 400 and a
    // range of -2 to 2, column 100 gives -1 and column 399 gives 1.99.
    const double x = px * (z1r - z0r) / W + z0r, y = py * (z1i - z0i) / H + z0i;
    // For a Julia set the pixel is the start of z and c is fixed; otherwise the pixel is c and z
    // starts at c0.
    double zr = is_julia ? x : c0r, zi = is_julia ? y : c0i;
    const double cr = is_julia ? c0r : x, ci = is_julia ? c0i : y;
    double zr2 = zr * zr, zi2 = zi * zi;
    // 64 bits let n pass even the largest iteration_max, so the loop ends. For c = 2 and z
    // starting at 0, z becomes 2, then 6, and n stops at 3.
    std::uint64_t n = 1;
    while (zr2 + zi2 <= 4 && n <= iteration_max) {
      // zi is updated first because it needs the old zr; zr then uses the saved squares, which the
      // new zi has not touched.
      zi = (zr + zr) * zi + ci;
      zr = zr2 - zi2 + cr;
      zr2 = zr * zr;
      zi2 = zi * zi;
      ++n;
    }
    T *const ptr = img + k;
    const auto write = [&](unsigned c, float value) { ptr[whd * c] = blend.mix(ptr[whd * c], value); };
    // A point that escapes only on the last permitted pass also counts as inside, and so does each
    // pixel when iteration_max is 0.
    if (n > iteration_max) {
      for (unsigned c = 0; c < S; ++c) write(c, palette ? pal[N * c] : 0.f);
    } else if (is_normalized) {
      const float m = (float)std::fabs(zr2 + zi2);
      // Subtracts the base-2 logarithm of ln(m) to smooth the steps between counts. With n = 3 and
      // m = 36, t is about 4 - 1.84 = 2.16.
      const float t = (float)(n + 1) - std::log(std::log(m)) / 0.6931472f;
      if (!palette)
        for (unsigned c = 0; c < S; ++c) write(c, t);
      else
        for (unsigned c = 0; c < S; ++c) {
          const float *const e = pal + N * c;
          if (!(t >= 0)) write(c, e[0]);  // a NaN count (an escape through NaN values) reads entry 0 too
          else {
            const float u = std::min(t, (float)(N - 1));
            const std::uint64_t i = (std::uint64_t)u;
            const float g = u - (float)i;
            // At the last entry g is 0, and i2 stays on i so that nothing past the channel is
            // read. For t = 2.25 the colour is three quarters of entry 2 and one quarter of entry
            // 3.
            const std::uint64_t i2 = g > 0 ? i + 1 : i;
            write(c, e[i] + g * (e[i2] - e[i]));
          }
        }
    } else {
      // Counts beyond the colormap use its last entry: with 256 entries, n = 300 reads entry 255.
      for (unsigned c = 0; c < S; ++c) write(c, palette ? pal[N * c + std::min<std::uint64_t>(n, N - 1)] : (float)n);
    }
  }
  return *this;
}

template <typename T>
Ravo<T> Ravo<T>::get_draw_mandelbrot(const Ravo<float> &colormap, float opacity, double z0r, double z0i, double z1r,
                                     double z1i, unsigned iteration_max, bool is_normalized, bool is_julia,
                                     double c0r, double c0i) const {
  Ravo<T> copy(*this, false);
  copy.draw_mandelbrot(colormap, opacity, z0r, z0i, z1r, z1i, iteration_max, is_normalized, is_julia, c0r, c0i);
  return copy;
}

template Ravo<float> &Ravo<float>::draw_plasma_fractal(float, float, unsigned);
template Ravo<float> &Ravo<float>::draw_mandelbrot(const Ravo<float> &, float, double, double, double, double,
                                                   unsigned, bool, bool, double, double);
template Ravo<float> Ravo<float>::get_draw_mandelbrot(const Ravo<float> &, float, double, double, double, double,
                                                      unsigned, bool, bool, double, double) const;
