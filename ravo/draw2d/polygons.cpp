// Polygons: the even-odd scanline fill with boundary pixels, its mask path for translucent
// fills, and the patterned outline.
#include "ravo/draw2d/detail.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace ravo::draw2d;

namespace {

template <typename T> [[noreturn, gnu::cold]] void throw_point_set(const Ravo<T> &img) {
  throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_polygon(): Invalid specified point set.", RAVO_IMAGE_ARGS(img));
}

// Crossings of the image rows ystart..ylast, recorded as (row, x) and sorted at the end.
struct Crossings {
  long long ystart, ylast;
  std::vector<std::pair<int, int>> at;
  bool covers(long long y) const { return y >= ystart && y <= ylast; }
  void add(long long x, long long y) {
    if (covers(y)) at.emplace_back((int)y, clamp_int(x));
  }
};

// Records the crossings of a slanted edge from (cx, cy) to (xb, yb): dy + 1 - skip rows, one x
// per row by the integer walk.  Rows outside the table are jumped over in closed form, so huge
// coordinates cost no more than the rows inside the image.
void walk_edge(Crossings &table, long long cx, long long cy, long long xb, long long yb, int skip) {
  const long long dy = yb > cy ? yb - cy : cy - yb, sy = yb > cy ? 1 : -1;
  const long long dx = xb - cx, sx = xb > cx ? 1 : -1;
  const long long q = dx / dy, r = (dx < 0 ? -dx : dx) % dy, e0 = r / 2;
  const long long steps = dy + 1 - skip;
  // The steps whose rows fall inside the table.
  long long j0 = sy > 0 ? table.ystart - cy : cy - table.ylast, j1 = sy > 0 ? table.ylast - cy : cy - table.ystart;
  j0 = std::max(j0, 0LL);
  j1 = std::min(j1, steps - 1);
  if (j0 > j1) return;
  // After j steps: x = cx + j*q + sx*carries, the error staying in [0, dy).
  const __int128 jr = (__int128)j0 * r;
  const long long carries = jr > e0 ? (long long)((jr - e0 + dy - 1) / dy) : 0;
  long long x = (long long)((__int128)cx + (__int128)j0 * q + (__int128)sx * carries);
  long long e = (long long)((__int128)e0 - jr + (__int128)carries * dy);
  long long y = cy + sy * j0;
  for (long long j = j0; j <= j1; ++j) {
    table.add(x, y);
    y += sy;
    e -= r;
    if (e < 0) {
      x += sx + q;
      e += dy;
    } else x += q;
  }
}

} // namespace

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_polygon(const Ravo<int> &points, const tc *color, float opacity) {
  if (has_no_pixels() || !points.buffer) return *this;
  if (!color) throw_null_color(*this, "draw_polygon");
  if (points.height < 2) throw_point_set(*this);
  const unsigned N = points.width;
  const int *const px = points.buffer, *const py = points.buffer + N;
  // Vertices without consecutive repetitions, and without the closing repetition of vertex 0.
  std::vector<int> X, Y;
  X.reserve(N);
  Y.reserve(N);
  X.push_back(px[0]);
  Y.push_back(py[0]);
  for (unsigned i = 1; i < N; ++i)
    if (px[i] != X.back() || py[i] != Y.back()) X.push_back(px[i]), Y.push_back(py[i]);
  std::size_t n = X.size();
  if (px[N - 1] == px[0] && py[N - 1] == py[0]) --n;
  if (n <= 1) return draw_point(px[0], py[0], 0, color, opacity);
  if (n == 2) return draw_line(X[0], Y[0], X[1], Y[1], color, opacity, ~0U, true);
  if (n == 3) return draw_triangle(X[0], Y[0], X[1], Y[1], X[2], Y[2], color, opacity);
  X.resize(n);
  Y.resize(n);
  // Start where the closing edge is not horizontal.
  if (Y[0] == Y[n - 1]) {
    std::size_t j = 1;
    while (j < n && Y[j] == Y[0]) ++j;
    if (j < n) {
      std::rotate(X.begin(), X.begin() + (long)j, X.end());
      std::rotate(Y.begin(), Y.begin() + (long)j, Y.end());
    }
  }
  const int xmin = *std::min_element(X.begin(), X.end()), xmax = *std::max_element(X.begin(), X.end()),
            ymin = *std::min_element(Y.begin(), Y.end()), ymax = *std::max_element(Y.begin(), Y.end());
  const long long W = width, H = height;
  if (xmax < 0 || xmin >= W || ymax < 0 || ymin >= H) return *this;
  const std::uint64_t whd = (std::uint64_t)width * height * depth;

  if (opacity != 1) {
    if (ymin == ymax) {
      const Blend blend(opacity);
      return _draw_span(xmin, xmax, ymin, color, opacity, blend.p, blend.q, whd);
    }
    // The polygon's pixels as a 0/1 mask over its clipped bounding box, blended in one blit.
    const int x0 = std::max(xmin, 0), y0 = std::max(ymin, 0);
    const unsigned mw = (unsigned)(std::min<long long>(xmax, W - 1) - x0 + 1),
                   mh = (unsigned)(std::min<long long>(ymax, H - 1) - y0 + 1);
    Ravo<int> shifted((unsigned)n, 2, 1, 1);
    for (std::size_t i = 0; i < n; ++i) {
      shifted[i] = clamp_int((long long)X[i] - x0);
      shifted[i + n] = clamp_int((long long)Y[i] - y0);
    }
    Ravo<unsigned char> mask(mw, mh, 1, 1, (unsigned char)0);
    const unsigned char one[1] = {1};
    mask.draw_polygon(shifted, one, 1.f);
    Ravo<T> sprite(mw, mh, 1, spectrum);
    for (unsigned c = 0; c < spectrum; ++c)
      std::fill_n(sprite.buffer + (std::size_t)mw * mh * c, (std::size_t)mw * mh, store<T>((float)color[c]));
    return draw_image(x0, y0, 0, 0, sprite, mask, opacity, 1.f);
  }

  if (ymin == ymax) return _draw_span(xmin, xmax, ymin, color, whd);
  Crossings table{std::max<long long>(ymin, 0), std::min<long long>(ymax, H - 1), {}};
  long long cx = X[0], cy = Y[0];
  std::size_t s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const long long xb = X[(i + 1) % n], yb = Y[(i + 1) % n], yc = Y[(i + 2) % n];
    if (cy != yb) {
      // The end row is left to the next edge when the outline passes straight through it.
      const int skip = (cy < yb && yb < yc) || (cy > yb && yb > yc);
      walk_edge(table, cx, cy, xb, yb, skip);
      cx = xb;
      cy = yb;
      s = i + 1;
    } else {
      const long long yp = Y[s ? s - 1 : n - 1];
      if (table.covers(cy)) {
        _draw_span(clamp_int(std::min(cx, xb)), clamp_int(std::max(cx, xb)), (int)cy, color, whd);
        if ((yp < cy && cy < yc) || (yc < cy && cy < yp)) table.add(cx, cy);
      }
      if (yc != cy) {
        cx = xb;
        cy = yb;
        s = i + 1;
      }
    }
  }
  // Rows filled between pairs of sorted crossings.
  std::sort(table.at.begin(), table.at.end());
  for (std::size_t k = 0; k + 1 < table.at.size();) {
    if (table.at[k + 1].first != table.at[k].first) {
      ++k;
      continue;
    }
    _draw_span(table.at[k].second, table.at[k + 1].second, table.at[k].first, color, whd);
    k += 2;
  }
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_polygon(const Ravo<int> &points, const tc *color, float opacity, unsigned pattern) {
  if (has_no_pixels() || !points.buffer || points.width <= 2) return *this;
  if (points.height < 2) throw_point_set(*this);
  const unsigned N = points.width, rows = points.height >= 3 ? 3 : 2;
  const int *const p = points.buffer;
  // Vertices that differ from their predecessor.
  std::vector<unsigned> kept{0};
  for (unsigned i = 1; i < N; ++i) {
    bool same = true;
    for (unsigned r = 0; r < rows; ++r) same = same && p[i + N * r] == p[i - 1 + N * r];
    if (!same) kept.push_back(i);
  }
  const auto segment = [&](unsigned a, unsigned b, bool restart) {
    if (rows == 2) draw_line(p[a], p[a + N], p[b], p[b + N], color, opacity, pattern, restart);
    else draw_line(p[a], p[a + N], p[a + 2 * N], p[b], p[b + N], p[b + 2 * N], color, opacity, pattern, restart);
  };
  // One pattern runs around the whole outline, from the first line to the closing one.
  for (std::size_t j = 1; j < kept.size(); ++j) segment(kept[j - 1], kept[j], j == 1);
  segment(kept.back(), kept[0], false);
  return *this;
}

template Ravo<float> &Ravo<float>::draw_polygon(const Ravo<int> &, const float *, float);
template Ravo<float> &Ravo<float>::draw_polygon(const Ravo<int> &, const float *, float, unsigned);
template Ravo<unsigned char> &Ravo<unsigned char>::draw_polygon(const Ravo<int> &, const unsigned char *, float);
