// The scan-line walker shared by the renderer's triangle rasterisers: vertex order, edge and span
// stepping of integer quantities with error terms, float quantities (1/z first, then whatever a
// rasteriser interpolates with it, such as texture coordinates divided by z) carried along edges
// and spans, and the depth test.  The per-pixel work is a functor that receives the pixel offset,
// the integer quantities and the float quantities of the pixel.
#pragma once
#include "ravo/draw2d/detail.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace ravo::render3d {

// The largest value of a colour type, reached at brightness 2.
template <typename tc> constexpr float colour_max() {
  if constexpr (std::is_same_v<tc, unsigned char>) return 255.f;
  else return ravo::draw2d::value_max;
}

// A flat brightness clamped to [0, 2]; NaN counts as 0.
inline float clamp_brightness(float b) { return b > 0 ? (b < 2 ? b : 2.f) : 0.f; }
// A Gouraud brightness as an integer level 0..512 (256 leaves the colour unchanged).
inline long long brightness_level(float b) {
  if (!(b >= 0)) return 0;
  if (b > 2) return 512;
  return (long long)(b * 256);
}

// The value of one colour component at a flat brightness already clamped.
template <typename tc> inline float flat_value(tc component, float b) {
  const float c = (float)component;
  if (b == 1) return c;
  if (b < 1) return c * b;
  return c * (2 - b) + colour_max<tc>() * (b - 1);
}

// The value of one colour component at a brightness level 0..512.
template <typename tc> inline float level_value(tc component, long long level) {
  if (level < 256) {
    if constexpr (std::is_same_v<tc, unsigned char>) return (float)(((unsigned)component * (unsigned)level) >> 8);
    else return (float)component * (float)level / 256.f;
  }
  return (float)component * ((float)(512 - level) / 256.f) + colour_max<tc>() * ((float)(level - 256) / 256.f);
}

inline float slope(float from, float to, long long rows) { return rows ? (to - from) / (float)rows : 0.f; }

// One integer quantity walked over dy steps: quotient, remainder, sign and error term.
struct IntStep {
  long long r = 0, e = 0, s = 1, err = 0, dy = 0;
  void init(long long from, long long to, long long steps) {
    dy = steps;
    const long long d = to - from, ad = d < 0 ? -d : d;
    r = steps ? d / steps : 0;
    e = steps ? ad - steps * (ad / steps) : ad;
    s = to > from ? 1 : -1;
    err = steps / 2;
  }
  void step(long long &a) {
    err -= e;
    if (err < 0) {
      err += dy;
      a += r + s;
    } else a += r;
  }
};

// a + ((b - a)*num)/den with exact wide products, truncated toward zero.
inline long long intercept(long long a, long long b, long long num, long long den) {
  return a + (long long)((__int128)(b - a) * num / den);
}

// A triangle corner: position, NQ integer quantities, NF float quantities of which f[0] is 1/z.
template <int NQ, int NF = 1> struct Corner {
  long long x, y;
  long long q[NQ > 0 ? NQ : 1];
  float f[NF];
};

// One side of the walk: the column, the quantities and their steppers.
template <int NQ, int NF = 1> struct Side {
  long long x;
  long long q[NQ > 0 ? NQ : 1];
  float f[NF], df[NF];
  IntStep sx, sq[NQ > 0 ? NQ : 1];
  // Starts the walk of the edge a -> b from the values already stored.
  void walk(const Corner<NQ, NF> &a, const Corner<NQ, NF> &b) {
    const long long dy = b.y - a.y;
    sx.init(a.x, b.x, dy);
    for (int k = 0; k < NQ; ++k) sq[k].init(a.q[k], b.q[k], dy);
  }
  void set(const Corner<NQ, NF> &c) {
    x = c.x;
    for (int k = 0; k < NQ; ++k) q[k] = c.q[k];
  }
  void set_intercept(const Corner<NQ, NF> &a, const Corner<NQ, NF> &b, long long num, long long den) {
    x = intercept(a.x, b.x, num, den);
    for (int k = 0; k < NQ; ++k) q[k] = intercept(a.q[k], b.q[k], num, den);
  }
  void advance() {
    sx.step(x);
    for (int k = 0; k < NQ; ++k) sq[k].step(q[k]);
    for (int k = 0; k < NF; ++k) f[k] += df[k];
  }
  // The float quantities of the row ys on the edge a -> b, which starts at row a.y <= ys, and
  // their per-row slopes.
  void set_floats(const Corner<NQ, NF> &a, const Corner<NQ, NF> &b) {
    const long long rows = b.y - a.y;
    for (int k = 0; k < NF; ++k) {
      df[k] = slope(a.f[k], b.f[k], rows);
      f[k] = a.y >= 0 ? a.f[k] : a.f[k] - ((b.f[k] - a.f[k]) * (float)a.y) / (float)rows;
    }
  }
};

// "...::draw_triangle(): Instance and specified Z-buffer (...) have different dimensions."
inline void check_zbuffer(const Ravo<float> &img, const Ravo<float> &zbuffer) {
  if (zbuffer.width != img.width || zbuffer.height != img.height)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX
                                "draw_triangle(): Instance and specified Z-buffer (%u,%u,%u,%u,%p) have different "
                                "dimensions.",
                                RAVO_IMAGE_ARGS(img), zbuffer.width, zbuffer.height, zbuffer.depth, zbuffer.spectrum,
                                (void *)zbuffer.buffer);
}

// "...::draw_triangle(): Invalid specified light texture (...)." unless the light texture has one
// slice and at least the target's channels.
inline void check_light(const Ravo<float> &img, const Ravo<float> &light) {
  if (light.depth > 1 || light.spectrum < img.spectrum || light.has_no_pixels())
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_triangle(): Invalid specified light texture (%u,%u,%u,%u,%p).",
                                RAVO_IMAGE_ARGS(img), light.width, light.height, light.depth, light.spectrum,
                                (void *)light.buffer);
}

// "...::draw_triangle(): Invalid specified texture (...)." unless the texture has one slice and at
// least the target's channels (an empty texture fails).
template <typename tt> void check_texture(const Ravo<float> &img, const Ravo<tt> &texture) {
  if (texture.depth > 1 || texture.spectrum < img.spectrum || texture.has_no_pixels())
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_triangle(): Invalid specified texture (%u,%u,%u,%u,%p).",
                                RAVO_IMAGE_ARGS(img), texture.width, texture.height, texture.depth,
                                texture.spectrum, (void *)texture.buffer);
}

// A texture or light-texture coordinate clamped to [0, n - 1]: outside, the border repeats.
inline long long clamp_coordinate(long long v, long long n) { return v < 0 ? 0 : v >= n ? n - 1 : v; }

// Whether the values of two images share memory.
template <typename A, typename B> bool overlaps(const Ravo<A> &a, const Ravo<B> &b) {
  const std::uintptr_t a0 = (std::uintptr_t)a.buffer, a1 = a0 + a.size() * sizeof(A);
  const std::uintptr_t b0 = (std::uintptr_t)b.buffer, b1 = b0 + b.size() * sizeof(B);
  return a0 < b1 && b0 < a1;
}

// The image a rasteriser reads while drawing into `img`: `source` itself, or a snapshot of it in
// `copy` when it shares the target's memory, so that drawing an image into itself reads the values
// as they were before the call.
template <typename tt> const Ravo<tt> &unaliased(const Ravo<float> &img, const Ravo<tt> &source, Ravo<tt> &copy) {
  if (!overlaps(img, source)) return source;
  copy.assign(source, false);
  return copy;
}

// A colour component shaded by a factor of a light texture: darkened toward 0 below 1, brightened
// toward the largest value above; the factor is not clamped.
template <typename tc> inline float light_value(float L, tc component) {
  const float col = (float)component;
  return L < 1 ? L * col : (L - 1) * colour_max<tc>() + (2 - L) * col;
}

// Rasterises the triangle (a, b, c) into a W x H grid: pix(offset, quantities, floats) for every
// pixel drawn.  With a depth buffer (the first plane, W x H), a pixel is drawn when its 1/z (float
// quantity 0) is at least the stored one, which it then replaces.  Hidden pixels advance every
// quantity like drawn ones.
template <int NQ, int NF, typename Pix>
void raster_triangle(int W, int H, Corner<NQ, NF> a, Corner<NQ, NF> b, Corner<NQ, NF> c, float *zbuffer,
                     Pix &&pix) {
  if (a.y > b.y) std::swap(a, b);
  if (a.y > c.y) std::swap(a, c);
  if (b.y > c.y) std::swap(b, c);
  const Corner<NQ, NF> &T = a, &M = b, &B = c;
  if (T.y >= H || B.y < 0) return;
  const long long ys = std::max(T.y, 0LL), ye = std::min(B.y, (long long)H - 1);

  Side<NQ, NF> lng, sht;
  if (T.y >= 0) lng.set(T);
  else lng.set_intercept(T, B, T.y, T.y - B.y);
  lng.walk(T, B);
  lng.set_floats(T, B);

  if (T.y >= 0) {
    if (T.y == M.y) sht.set(M);
    else sht.set(T);
  } else if (M.y >= 0) sht.set_intercept(T, M, T.y, T.y - M.y);
  else sht.set_intercept(M, B, M.y, M.y - B.y);
  if (T.y != M.y && M.y > 0) sht.walk(T, M);
  else sht.walk(M, B);
  if (T.y >= 0 || M.y >= 0) sht.set_floats(T, M);
  else sht.set_floats(M, B);

  for (long long y = ys;; ++y) {
    if (y == M.y)
      for (int k = 0; k < NF; ++k) {
        sht.f[k] = M.f[k];
        sht.df[k] = slope(M.f[k], B.f[k], B.y - M.y);
      }
    // The span, left end first.
    const Side<NQ, NF> &L = sht.x <= lng.x ? sht : lng, &R = sht.x <= lng.x ? lng : sht;
    long long xl = L.x;
    const long long xr = R.x, dx = xr - xl, xe = std::min(xr, (long long)W - 1);
    if (xl < W && xr >= 0) {
      long long q[NQ > 0 ? NQ : 1];
      IntStep st[NQ > 0 ? NQ : 1];
      for (int k = 0; k < NQ; ++k) {
        q[k] = L.q[k];
        st[k].init(L.q[k], R.q[k], dx);
      }
      float f[NF], df[NF];
      for (int k = 0; k < NF; ++k) {
        f[k] = L.f[k];
        df[k] = dx ? (R.f[k] - L.f[k]) / (float)dx : 0.f;
      }
      if (xl < 0) {
        if (dx) {
          for (int k = 0; k < NQ; ++k) q[k] = L.q[k] - (long long)((__int128)(R.q[k] - L.q[k]) * xl / dx);
          for (int k = 0; k < NF; ++k) f[k] = L.f[k] - ((R.f[k] - L.f[k]) * (float)xl) / (float)dx;
        }
        xl = 0;
      }
      std::uint64_t off = (std::uint64_t)y * (unsigned)W + (std::uint64_t)xl;
      for (long long x = xl; x <= xe; ++x, ++off) {
        if (!zbuffer) pix(off, (const long long *)q, (const float *)f);
        else if (f[0] >= zbuffer[off]) {
          zbuffer[off] = f[0];
          pix(off, (const long long *)q, (const float *)f);
        }
        for (int k = 0; k < NQ; ++k) st[k].step(q[k]);
        for (int k = 0; k < NF; ++k) f[k] += df[k];
      }
    }
    if (y >= ye) break;
    lng.advance();
    if (y + 1 == M.y) {
      sht.set(M);
      sht.walk(M, B);
    } else sht.advance();
  }
}

} // namespace ravo::render3d
