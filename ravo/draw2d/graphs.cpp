// Graphs: the samples of a function image drawn across the image as lines, a spline or bars,
// with markers.
#include "ravo/draw2d/detail.h"

#include <algorithm>
#include <vector>

using namespace ravo::draw2d;

namespace {

// One marker of the vertex table at (X, Y); solid lines restart the pattern.
void draw_marker(Ravo<float> &img, int kind, int X, int Y, const float *color, float opacity) {
  const auto line = [&](long long a, long long b, long long c, long long d) {
    img.draw_line(clamp_int(a), clamp_int(b), clamp_int(c), clamp_int(d), color, opacity, ~0U, true);
  };
  // Widened before the marker offsets are added, so a position near the int limits cannot
  // overflow.
  const long long x = X, y = Y;
  switch (kind) {
  case 1: img.draw_point(X, Y, color, opacity); break;
  case 2: line(x - 3, y, x + 3, y), line(x, y - 3, x, y + 3); break;
  case 3: line(x - 3, y - 3, x + 3, y + 3), line(x - 3, y + 3, x + 3, y - 3); break;
  case 4: img.draw_circle(X, Y, 3, color, opacity); break;
  case 5: img.draw_circle(X, Y, 3, color, opacity, 0U); break;
  case 6: img.draw_box_outline(clamp_int(x - 3), clamp_int(y - 3), clamp_int(x + 3), clamp_int(y + 3), color, opacity); break;
  case 7: line(x, y - 4, x + 4, y), line(x + 4, y, x, y + 4), line(x, y + 4, x - 4, y), line(x - 4, y, x, y - 4); break;
  default: break;
  }
}

} // namespace

// Samples are mapped to rows by row_of and to columns by column_of; the plot goes first and the
// markers on top. A plot_type outside 1 to 3 leaves just the markers.
template <typename T>
template <typename t>
Ravo<T> &Ravo<T>::draw_graph(const Ravo<t> &function_image, const float *color, float opacity, unsigned plot_type,
                             int vertex_type, double ymin, double ymax, unsigned pattern) {
  // The row scale divides by H - 1, so a single row cannot hold a graph.
  if (has_no_pixels() || height < 2) return *this;
  if (!color) throw_null_color(*this, "draw_graph");
  const std::uint64_t N = function_image.has_no_pixels() ? 0 : function_image.size();
  const t *const f = function_image.buffer;
  const std::uint64_t W = width, H = height;
  std::vector<float> bright, dark;
  if (plot_type == 3) {
    bright.resize(spectrum);
    dark.resize(spectrum);
    for (unsigned c = 0; c < spectrum; ++c) {
      // Edge shades of a bar: a component of 100 gives 120 and 40, the bright one capped at
      // value_max.
      bright[c] = std::min(color[c] * 1.2f, value_max);
      dark[c] = color[c] * 0.4f;
    }
  }
  // The value drawn on row 0 (m) and on row H - 1 (M).
  double m = ymin, M = ymax;
  // Equal limits ask for the data's own range, with the maximum on row 0. A maximum of 8 and a
  // minimum of 2 over 4 rows give ca = -2, so the value 4 lands on row 2.
  if (ymin == ymax) {
    t lowest = 0;
    m = (double)function_image.max_min(lowest);
    M = (double)lowest;
    // A constant function would make ca zero; widening the range by 1 each way puts it on the
    // middle row.
    if (m == M) --m, ++M;
  }
  if (!N) return *this;
  const float ca = (float)(M - m) / (float)(H - 1);
  const auto row_of = [&](double v) { return clamp_int(trunc_wide((v - m) / (double)ca)); };
  const bool bars = plot_type == 3;
  // Lines and splines have N - 1 intervals between samples, bars have N slots. One is the least,
  // as cb divides by K.
  std::uint64_t K = bars ? N : N - 1;
  if (!K) K = 1;
  const std::uint64_t L = bars ? W : W - 1;
  // Five samples over 9 columns give cb = 2, so sample 3 sits in column 6. For 4 bars over 40
  // columns cb is 10 and dx is 5, which puts the marker of bar 1 in column 15, the middle of its
  // slot.
  const float cb = (float)L / (float)K, dx = bars ? (float)(W / (2 * N)) : 0.f;
  const auto column_of = [&](std::uint64_t i) { return clamp_int(trunc_wide((float)i * cb + dx)); };

  if (plot_type == 1) {
    // One sample has no segment to draw, so it becomes a level line over the full width.
    if (N == 1) {
      const int y = row_of((double)f[0]);
      draw_line(0, y, (int)W - 1, y, color, opacity, pattern, true);
    } else
      for (std::uint64_t i = 1; i < N; ++i)
        draw_line(column_of(i - 1), row_of((double)f[i - 1]), column_of(i), row_of((double)f[i]), color, opacity,
                  pattern, i == 1);
  } else if (plot_type == 2) {
    const float Lp = L ? (float)L : 1.f, last = (float)(N - 1);
    int previous = 0;
    for (std::uint64_t x = 0; x < W; ++x) {
      float p = (float)x * (float)K / Lp;
      // With a single sample K is 1 while the last index is 0, so p must be held back to stay
      // inside f.
      p = std::min(p, last);
      const std::uint64_t i1 = (std::uint64_t)p;
      const float tt = p - (float)i1, t2 = tt * tt, t3 = t2 * tt;
      // Neighbours are repeated at both ends. When p falls exactly on a sample, i2 stays at i1,
      // which keeps the last sample from reading past the end.
      const std::uint64_t i0 = i1 ? i1 - 1 : 0, i2 = tt > 0 ? i1 + 1 : i1, i3 = std::min(i1 + 2, N - 1);
      const t p0 = f[i0], p1 = f[i1], p2 = f[i2], p3 = f[i3];
      // A cubic that equals p1 at tt = 0 and reaches p2 at tt = 1, so the curve passes through the
      // samples. It can overshoot them: 0, 1, 1, 0 gives 1.125 halfway.
      const t u = p1 + (t)0.5 * ((t)tt * (p2 - p0) + (t)t2 * ((t)2 * p0 - (t)5 * p1 + (t)4 * p2 - p3) +
                                 (t)t3 * ((t)3 * p1 - p0 - (t)3 * p2 + p3));
      const int r = row_of((double)u);
      if (x) draw_line((int)x - 1, previous, (int)x, r, color, opacity, pattern, x == 1);
      previous = r;
    }
  } else if (bars) {
    // The row of value 0, where bars start; it may lie outside the image.
    const int Y0 = clamp_int(trunc_wide(-m / (double)ca));
    const float slot = (float)W / (float)N;
    const Blend blend(opacity);
    const std::uint64_t wh = W * H, whd = wh * depth;
    long long X0 = 0;
    for (std::uint64_t i = 0; i < N; ++i) {
      // Each edge is computed from i rather than summed, so rounding does not build up. Four bars
      // over 10 columns end at 2, 5, 7 and 10. With more bars than columns X0 can exceed X1, hence
      // the min and max below.
      const long long X1 = trunc_wide((float)(i + 1) * slot);
      const int Y = row_of((double)f[i]);
      // The filled bar on every slice, clipped before the loop.
      const long long xa = std::max(std::min(X0, X1), 0LL), xb = std::min(std::max(X0, X1), (long long)W - 1),
                      ya = std::max((long long)std::min(Y0, Y), 0LL),
                      yb = std::min((long long)std::max(Y0, Y), (long long)H - 1);
      for (unsigned c = 0; c < spectrum; ++c)
        for (unsigned z = 0; z < depth; ++z)
          for (long long y = ya; y <= yb; ++y) {
            T *const row = buffer + whd * c + wh * z + W * (std::uint64_t)y;
            for (long long x = xa; x <= xb; ++x) row[x] = blend.mix(row[x], color[c]);
          }
      const int x0 = clamp_int(X0), x1 = clamp_int(X1);
      // The edge higher on the screen is bright and the lower one dark, whether the bar rises from
      // the zero row or hangs below it.
      const float *const zero_edge = Y <= Y0 ? dark.data() : bright.data(), *const value_edge = Y <= Y0 ? bright.data() : dark.data();
      draw_line(x0, Y, x0, Y0, dark.data(), opacity, ~0U, true);
      draw_line(x0, Y0, x1, Y0, zero_edge, opacity, ~0U, true);
      draw_line(x1, Y, x1, Y0, bright.data(), opacity, ~0U, true);
      draw_line(x0, Y, x1, Y, value_edge, opacity, ~0U, true);
      X0 = X1 + 1;
    }
  }
  // Types repeat every 8, so 9 draws the same marker as 1. A negative type leaves a remainder of
  // zero or less and draws none.
  const int kind = vertex_type % 8;
  if (kind > 0)
    for (std::uint64_t i = 0; i < N; ++i) draw_marker(*this, kind, column_of(i), row_of((double)f[i]), color, opacity);
  return *this;
}

template Ravo<float> &Ravo<float>::draw_graph(const Ravo<float> &, const float *, float, unsigned, int, double, double,
                                              unsigned);
template Ravo<float> &Ravo<float>::draw_graph(const Ravo<double> &, const float *, float, unsigned, int, double,
                                              double, unsigned);
