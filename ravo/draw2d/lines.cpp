// Lines: the clipped integer line with its pattern, the volume line and the rectangle outline.
#include "ravo/draw2d/detail.h"

using namespace ravo::draw2d;

namespace {

// Writes colour component c (converted to float) into every channel of the pixel at ptr.
template <typename T, typename tc>
inline void paint(T *ptr, std::uint64_t whd, unsigned spectrum, const tc *color, const Blend &blend) {
  if (blend.opaque)
    for (unsigned c = 0; c < spectrum; ++c, ptr += whd) *ptr = store<T>((float)color[c]);
  else
    for (unsigned c = 0; c < spectrum; ++c, ptr += whd) *ptr = store<T>(blend.mix((float)*ptr, (float)color[c]));
}

} // namespace

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_line(int x0, int y0, int x1, int y1, const tc *color, float opacity, unsigned pattern,
                            bool restart_pattern) {
  if (has_no_pixels()) return *this;
  if (!color) throw_null_color(*this, "draw_line");
  std::uint32_t &state = pattern_state<Line2dFamily<T, tc>>(restart_pattern);
  LineEnds ends{x0, y0, x1, y1};
  NoCarry none;
  if (!clip_line(ends, (int)width, (int)height, none)) return *this;
  const LineWalk walk(ends, (int)width);
  const Blend blend(opacity);
  const std::uint64_t whd = (std::uint64_t)width * height * depth;
  const unsigned S = spectrum;
  T *const base = buffer;
  if (pattern == ~0U) {
    // Solid lines skip the pattern and walk one channel plane at a time, so that each walk
    // touches a single plane.
    for (unsigned c = 0; c < S; ++c) {
      T *const plane = base + whd * c;
      const float k = (float)color[c];
      if (blend.opaque) {
        const T value = store<T>(k);
        if (walk.major_step == 1 || walk.major_step == -1) walk.run([&](int, long long off) { plane[off] = value; });
        else {
          // Steep lines touch a new row at every pixel: fetch the rows ahead of the walk.
          const long long ahead = 16 * walk.major_step;
          walk.run([&](int, long long off) {
            __builtin_prefetch(plane + off + ahead, 1);
            plane[off] = value;
          });
        }
      } else
        walk.run([&](int, long long off) { plane[off] = store<T>(blend.mix((float)plane[off], k)); });
    }
  } else
    walk.run([&](int, long long off) {
      if (pattern & state) paint(base + off, whd, S, color, blend);
      advance_pattern(state);
    });
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> Ravo<T>::get_draw_line(int x0, int y0, int x1, int y1, const tc *color, float opacity,
                               unsigned pattern) const {
  Ravo<T> copy(*this, false);
  copy.draw_line(x0, y0, x1, y1, color, opacity, pattern, true);
  return copy;
}

namespace {

// One clipping pass of the volume line along axis a (coordinates of A and B indexed 0, 1, 2):
// returns false when the line lies wholly outside [0, n).
bool clip_volume_axis(int (&A)[3], int (&B)[3], int a, int n) {
  if (B[a] < A[a]) std::swap(A, B);
  if (B[a] < 0 || A[a] >= n) return false;
  const int o1 = (a + 1) % 3, o2 = (a + 2) % 3;
  if (A[a] < 0) {
    const float num = (float)A[a], den = (float)B[a] + 1 - (float)A[a];
    A[o1] = clamp_int((long long)A[o1] - trunc_wide(((float)B[o1] + 1 - (float)A[o1]) * num / den));
    A[o2] = clamp_int((long long)A[o2] - trunc_wide(((float)B[o2] + 1 - (float)A[o2]) * num / den));
    A[a] = 0;
  }
  if (B[a] >= n) {
    const float num = (float)B[a] - (float)n, den = (float)B[a] + 1 - (float)A[a];
    B[o1] = clamp_int((long long)B[o1] + trunc_wide(((float)A[o1] + 1 - (float)B[o1]) * num / den));
    B[o2] = clamp_int((long long)B[o2] + trunc_wide(((float)A[o2] + 1 - (float)B[o2]) * num / den));
    B[a] = n - 1;
  }
  return true;
}

} // namespace

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_line(int x0, int y0, int z0, int x1, int y1, int z1, const tc *color, float opacity,
                            unsigned pattern, bool restart_pattern) {
  if (has_no_pixels()) return *this;
  if (!color) throw_null_color(*this, "draw_line");
  std::uint32_t &state = pattern_state<Line3dFamily>(restart_pattern);
  int A[3] = {x0, y0, z0}, B[3] = {x1, y1, z1};
  // The passes run in the order x (axis 0), y, z; each orders the ends along its own axis.
  if (!clip_volume_axis(A, B, 0, (int)width)) return *this;
  if (!clip_volume_axis(A, B, 1, (int)height)) return *this;
  if (!clip_volume_axis(A, B, 2, (int)depth)) return *this;
  // Start at the end with the smaller z, then y, then x (the first given on a full tie).
  const auto before = [](const int(&P)[3], const int(&Q)[3]) {
    return P[2] != Q[2] ? P[2] < Q[2] : P[1] != Q[1] ? P[1] < Q[1] : P[0] < Q[0];
  };
  if (before(B, A)) std::swap(A, B);
  const long long dx = (long long)B[0] - A[0], dy = (long long)B[1] - A[1], dz = (long long)B[2] - A[2];
  long long n = dx < 0 ? -dx : dx;
  n = std::max(n, dy < 0 ? -dy : dy);
  n = std::max(n, dz);
  const float fn = n ? (float)n : 1.f;
  const float sx = (float)dx / fn, sy = (float)dy / fn, sz = (float)dz / fn;
  float px = (float)A[0], py = (float)A[1], pz = (float)A[2];
  const Blend blend(opacity);
  const std::uint64_t whd = (std::uint64_t)width * height * depth;
  for (long long k = 0; k <= n; ++k) {
    const int X = trunc_int(px), Y = trunc_int(py), Z = trunc_int(pz);
    const bool drawn = pattern == ~0U || (pattern & state);
    // The clip rule can leave a visited position one step outside; such pixels are skipped.
    if (drawn && X >= 0 && Y >= 0 && Z >= 0 && (unsigned)X < width && (unsigned)Y < height && (unsigned)Z < depth)
      paint(buffer + offset((unsigned)X, (unsigned)Y, (unsigned)Z), whd, spectrum, color, blend);
    if (pattern) advance_pattern(state);
    px += sx;
    py += sy;
    pz += sz;
  }
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::draw_box_outline(int x0, int y0, int x1, int y1, const float *color, float opacity) {
  if (has_no_pixels()) return *this;
  if (y0 == y1) return draw_line(x0, y0, x1, y0, color, opacity, ~0U, true);
  if (x0 == x1) return draw_line(x0, y0, x0, y1, color, opacity, ~0U, true);
  const int xmin = std::min(x0, x1), xmax = std::max(x0, x1), ymin = std::min(y0, y1), ymax = std::max(y0, y1);
  if (ymax == ymin + 1)
    return draw_line(xmin, ymin, xmax, ymin, color, opacity, ~0U, true)
        .draw_line(xmax, ymax, xmin, ymax, color, opacity, ~0U, false);
  // Each outline pixel is drawn once, so a translucent outline has no darker corners.
  return draw_line(xmin, ymin, xmax, ymin, color, opacity, ~0U, true)
      .draw_line(xmax, ymin + 1, xmax, ymax - 1, color, opacity, ~0U, false)
      .draw_line(xmax, ymax, xmin, ymax, color, opacity, ~0U, false)
      .draw_line(xmin, ymax - 1, xmin, ymin + 1, color, opacity, ~0U, false);
}

#define RAVO_LINE_MEMBERS_(T, tc)                                                                  \
  template Ravo<T> &Ravo<T>::draw_line(int, int, int, int, const tc *, float, unsigned, bool);     \
  template Ravo<T> Ravo<T>::get_draw_line(int, int, int, int, const tc *, float, unsigned) const;
RAVO_LINE_MEMBERS_(float, float)
RAVO_LINE_MEMBERS_(float, unsigned char)
RAVO_LINE_MEMBERS_(unsigned char, unsigned char)
template Ravo<float> &Ravo<float>::draw_line(int, int, int, int, int, int, const float *, float, unsigned, bool);
template Ravo<float> &Ravo<float>::draw_box_outline(int, int, int, int, const float *, float);
