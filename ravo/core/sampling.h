// The library's one sampler: linear and cubic (Catmull-Rom) interpolation on raw rows, planes,
// volumes and 4-D blocks, on clamped (Neumann) axes or free (Dirichlet) axes where a neighbour
// outside counts as an out value.  The image's interpolated readers, rotation and warp all read
// between pixels through these functions, so each expression exists once; they are inline so
// that a loop over many pixels pays no call per sample.
#pragma once
#include <cmath>
#include <cstdint>

namespace ravo::sampling {

// Integer part toward zero of a coordinate, saturated far outside any image (so that no
// conversion overflows); NaN counts as far before the start.
template <typename W> inline std::int64_t trunc_coord(W f) {
  constexpr W far = (W)1e12;
  if (f >= far) return (std::int64_t)far;
  if (!(f > -far)) return -(std::int64_t)far;
  return (std::int64_t)f;
}

// Free axis: i = f truncated, minus 1 when f is negative (or NaN); d = f - i.
template <typename W> inline void free_axis(W f, std::int64_t &i, W &d) {
  i = trunc_coord(f);
  if (!(f >= 0)) --i;
  d = f - (W)i;
}

// Clamped axis: i inside [0, n-1], the fraction 0 at and beyond either end.
template <typename W> inline void clamped_axis(W f, std::int64_t n, std::int64_t &i, W &d) {
  if (!(f >= 0)) {
    i = 0;
    d = 0;
  } else if (f > (W)(n - 1)) {
    i = n - 1;
    d = 0;
  } else {
    i = (std::int64_t)f;
    d = f - (W)i;
  }
}

// Wraps a coordinate into [0, n] (double precision, rounded to the work type).
template <typename W> inline W wrap_coord(W p, std::int64_t n) {
  const double dn = (double)n;
  return (W)((double)p - dn * std::floor((double)p / dn));
}

// Index reduced modulo n into [0, n).
inline std::int64_t wrap_index(std::int64_t k, std::int64_t n) {
  const std::int64_t r = k % n;
  return r < 0 ? r + n : r;
}

// Catmull-Rom through four samples at fraction t.
template <typename W> inline W cubic_kernel(W p0, W p1, W p2, W p3, W t) {
  const W t2 = t * t, t3 = t * t2;
  return p1 + (W)0.5 * ((p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (3 * p1 - p0 - 3 * p2 + p3) * t3);
}

// Two-axis linear expression over V00, V10, V01, V11.
template <typename W> inline W bilinear(W v00, W v10, W v01, W v11, W dx, W dy) {
  return ((v11 + v00 - v01 - v10) * dy + (v10 - v00)) * dx + v00 + dy * (v01 - v00);
}

// Mixed difference D[S] of the axes in `mask` (bit a: axis a) over corners v[bx | by<<1 | bz<<2
// | bc<<3] (bit set: next index): the alternating sum over the corners of the sub-cube spanned by
// S, from the corner with every axis of S at its next index (plus), each step back to the base
// index on one axis flipping the sign; the last axis of S varies fastest.
template <unsigned mask, typename W> inline W mixed_difference(const W *v) {
  constexpr unsigned m = (unsigned)__builtin_popcount(mask);
  unsigned axes[4] = {0, 0, 0, 0}, k = 0;
  // Fully unrolled, the corners and signs are constants and the difference is a few additions.
#pragma GCC unroll 4
  for (unsigned a = 0; a < 4; ++a)
    if (mask & (1U << a)) axes[k++] = a;
  W sum = v[mask];
#pragma GCC unroll 16
  for (unsigned step = 1; step < (1U << m); ++step) {
    unsigned corner = mask, flips = 0;
#pragma GCC unroll 4
    for (unsigned j = 0; j < m; ++j)
      if (step & (1U << (m - 1 - j))) {
        corner &= ~(1U << axes[j]);
        ++flips;
      }
    if (flips & 1) sum -= v[corner];
    else sum += v[corner];
  }
  return sum;
}
constexpr unsigned axis_x = 1, axis_y = 2, axis_z = 4, axis_c = 8;

// Three-axis linear expression: the nested expansion in mixed differences around v[0], corners
// indexed as in mixed_difference.
template <typename W> inline W trilinear(const W *v, W dx, W dy, W dz) {
  constexpr unsigned X = axis_x, Y = axis_y, Z = axis_z;
  const W Dx = mixed_difference<X>(v), Dy = mixed_difference<Y>(v), Dz = mixed_difference<Z>(v),
          Dxy = mixed_difference<X | Y>(v), Dxz = mixed_difference<X | Z>(v), Dyz = mixed_difference<Y | Z>(v),
          Dxyz = mixed_difference<X | Y | Z>(v);
  return v[0] + dx * (Dx + dy * (Dxy + dz * Dxyz) + dz * Dxz) + dy * (Dy + dz * Dyz) + dz * Dz;
}

// Four-axis linear expression, likewise over 16 corners.
template <typename W> inline W quadrilinear(const W *v, W dx, W dy, W dz, W dc) {
  constexpr unsigned X = axis_x, Y = axis_y, Z = axis_z, C = axis_c;
  const W Dx = mixed_difference<X>(v), Dy = mixed_difference<Y>(v), Dz = mixed_difference<Z>(v),
          Dc = mixed_difference<C>(v), Dxy = mixed_difference<X | Y>(v), Dxz = mixed_difference<X | Z>(v),
          Dxc = mixed_difference<X | C>(v), Dyz = mixed_difference<Y | Z>(v), Dyc = mixed_difference<Y | C>(v),
          Dzc = mixed_difference<Z | C>(v), Dxyz = mixed_difference<X | Y | Z>(v),
          Dxyc = mixed_difference<X | Y | C>(v), Dxzc = mixed_difference<X | Z | C>(v),
          Dyzc = mixed_difference<Y | Z | C>(v), Dxyzc = mixed_difference<X | Y | Z | C>(v);
  return v[0] +
         dx * (Dx + dy * (Dxy + dz * (Dxyz + dc * Dxyzc) + dc * Dxyc) + dz * (Dxz + dc * Dxzc) + dc * Dxc) +
         dy * (Dy + dz * (Dyz + dc * Dyzc) + dc * Dyc) + dz * (Dz + dc * Dzc) + dc * Dc;
}

// --- one dimension, on a row of n values
template <typename W, typename T> inline W linear_free_1d(const T *row, std::int64_t n, W f, W out = 0) {
  std::int64_t i;
  W d;
  free_axis(f, i, d);
  const W v0 = i >= 0 && i < n ? (W)row[i] : out, v1 = i + 1 >= 0 && i + 1 < n ? (W)row[i + 1] : out;
  return d * (v1 - v0) + v0;
}
template <typename W, typename T> inline W linear_clamped_1d(const T *row, std::int64_t n, W f) {
  std::int64_t i;
  W d;
  clamped_axis(f, n, i, d);
  const W v0 = (W)row[i], v1 = (W)row[d > 0 ? i + 1 : i];
  return d * (v1 - v0) + v0;
}
template <typename W, typename T> inline W cubic_free_1d(const T *row, std::int64_t n, W f, W out = 0) {
  std::int64_t i;
  W d;
  free_axis(f, i, d);
  const auto at = [&](std::int64_t k) { return k >= 0 && k < n ? (W)row[k] : out; };
  return cubic_kernel(at(i - 1), at(i), at(i + 1), at(i + 2), d);
}
template <typename W, typename T> inline W cubic_clamped_1d(const T *row, std::int64_t n, W f) {
  std::int64_t i;
  W d;
  clamped_axis(f, n, i, d);
  const std::int64_t p = i > 0 ? i - 1 : 0, q = d > 0 ? i + 1 : i, r = i + 2 < n ? i + 2 : n - 1;
  return cubic_kernel((W)row[p], (W)row[i], (W)row[q], (W)row[r], d);
}

// --- two dimensions, on a plane of w x h values
template <typename W, typename T>
inline W linear_free_2d(const T *plane, std::int64_t w, std::int64_t h, W fx, W fy, W out = 0) {
  if (fx >= 0 && fy >= 0 && fx < (W)(w - 1) && fy < (W)(h - 1)) {
    // All four neighbours inside: the same indices and fractions, without the tests.
    const std::int64_t i = (std::int64_t)fx, j = (std::int64_t)fy;
    const T *const r = plane + j * w + i;
    return bilinear((W)r[0], (W)r[1], (W)r[w], (W)r[w + 1], fx - (W)i, fy - (W)j);
  }
  std::int64_t i, j;
  W dx, dy;
  free_axis(fx, i, dx);
  free_axis(fy, j, dy);
  const bool x0 = i >= 0 && i < w, x1 = i + 1 >= 0 && i + 1 < w, y0 = j >= 0 && j < h, y1 = j + 1 >= 0 && j + 1 < h;
  const std::int64_t o0 = j * w + i, o1 = o0 + w; // offsets are only used when inside
  const W v00 = x0 && y0 ? (W)plane[o0] : out, v10 = x1 && y0 ? (W)plane[o0 + 1] : out,
          v01 = x0 && y1 ? (W)plane[o1] : out, v11 = x1 && y1 ? (W)plane[o1 + 1] : out;
  return bilinear(v00, v10, v01, v11, dx, dy);
}
template <typename W, typename T>
inline W linear_clamped_2d(const T *plane, std::int64_t w, std::int64_t h, W fx, W fy) {
  std::int64_t i, j;
  W dx, dy;
  clamped_axis(fx, w, i, dx);
  clamped_axis(fy, h, j, dy);
  const std::int64_t ni = dx > 0 ? i + 1 : i, nj = dy > 0 ? j + 1 : j;
  const T *const r0 = plane + j * w, *const r1 = plane + nj * w;
  return bilinear((W)r0[i], (W)r0[ni], (W)r1[i], (W)r1[ni], dx, dy);
}
template <typename W, typename T>
inline W cubic_free_2d(const T *plane, std::int64_t w, std::int64_t h, W fx, W fy, W out = 0) {
  std::int64_t i, j;
  W dx, dy;
  if (fx >= 1 && fy >= 1 && fx < (W)(w - 2) && fy < (W)(h - 2)) {
    // All sixteen neighbours inside: the same indices and fractions, without the tests.
    i = (std::int64_t)fx;
    j = (std::int64_t)fy;
    dx = fx - (W)i;
    dy = fy - (W)j;
    W rows[4];
    for (int k = 0; k < 4; ++k) {
      const T *const r = plane + (j - 1 + k) * w + i;
      rows[k] = cubic_kernel((W)r[-1], (W)r[0], (W)r[1], (W)r[2], dx);
    }
    return cubic_kernel(rows[0], rows[1], rows[2], rows[3], dy);
  }
  free_axis(fx, i, dx);
  free_axis(fy, j, dy);
  W rows[4];
  for (int k = 0; k < 4; ++k) {
    const std::int64_t y = j - 1 + k;
    if (y < 0 || y >= h) {
      rows[k] = cubic_kernel(out, out, out, out, dx);
      continue;
    }
    const T *const r = plane + y * w;
    const auto at = [&](std::int64_t x) { return x >= 0 && x < w ? (W)r[x] : out; };
    rows[k] = cubic_kernel(at(i - 1), at(i), at(i + 1), at(i + 2), dx);
  }
  return cubic_kernel(rows[0], rows[1], rows[2], rows[3], dy);
}
template <typename W, typename T>
inline W cubic_clamped_2d(const T *plane, std::int64_t w, std::int64_t h, W fx, W fy) {
  std::int64_t i, j;
  W dx, dy;
  clamped_axis(fx, w, i, dx);
  clamped_axis(fy, h, j, dy);
  const std::int64_t xs[4] = {i > 0 ? i - 1 : 0, i, dx > 0 ? i + 1 : i, i + 2 < w ? i + 2 : w - 1};
  const std::int64_t ys[4] = {j > 0 ? j - 1 : 0, j, dy > 0 ? j + 1 : j, j + 2 < h ? j + 2 : h - 1};
  W rows[4];
  for (int k = 0; k < 4; ++k) {
    const T *const r = plane + ys[k] * w;
    rows[k] = cubic_kernel((W)r[xs[0]], (W)r[xs[1]], (W)r[xs[2]], (W)r[xs[3]], dx);
  }
  return cubic_kernel(rows[0], rows[1], rows[2], rows[3], dy);
}

// --- three dimensions, on a volume of w x h x d values
template <typename W, typename T>
inline W linear_free_3d(const T *vol, std::int64_t w, std::int64_t h, std::int64_t d, W fx, W fy, W fz, W out = 0) {
  std::int64_t i, j, k;
  W dx, dy, dz;
  free_axis(fx, i, dx);
  free_axis(fy, j, dy);
  free_axis(fz, k, dz);
  W v[8];
  for (unsigned n = 0; n < 8; ++n) {
    const std::int64_t x = i + (n & 1), y = j + ((n >> 1) & 1), z = k + ((n >> 2) & 1);
    v[n] = x >= 0 && x < w && y >= 0 && y < h && z >= 0 && z < d ? (W)vol[x + w * (y + h * z)] : out;
  }
  return trilinear(v, dx, dy, dz);
}
template <typename W, typename T>
inline W linear_clamped_3d(const T *vol, std::int64_t w, std::int64_t h, std::int64_t d, W fx, W fy, W fz) {
  std::int64_t i, j, k;
  W dx, dy, dz;
  clamped_axis(fx, w, i, dx);
  clamped_axis(fy, h, j, dy);
  clamped_axis(fz, d, k, dz);
  const std::int64_t ni = dx > 0 ? i + 1 : i, nj = dy > 0 ? j + 1 : j, nk = dz > 0 ? k + 1 : k;
  const std::int64_t xs[2] = {i, ni}, ys[2] = {j, nj}, zs[2] = {k, nk};
  W v[8];
  for (unsigned n = 0; n < 8; ++n) v[n] = (W)vol[xs[n & 1] + w * (ys[(n >> 1) & 1] + h * zs[(n >> 2) & 1])];
  return trilinear(v, dx, dy, dz);
}
template <typename W, typename T>
inline W cubic_free_3d(const T *vol, std::int64_t w, std::int64_t h, std::int64_t d, W fx, W fy, W fz, W out = 0) {
  std::int64_t i, j, k;
  W dx, dy, dz;
  free_axis(fx, i, dx);
  free_axis(fy, j, dy);
  free_axis(fz, k, dz);
  W planes[4];
  for (int c = 0; c < 4; ++c) {
    const std::int64_t z = k - 1 + c;
    W rows[4];
    for (int b = 0; b < 4; ++b) {
      const std::int64_t y = j - 1 + b;
      const bool in_yz = y >= 0 && y < h && z >= 0 && z < d;
      const std::int64_t base = in_yz ? w * (y + h * z) : 0;
      const auto at = [&](std::int64_t x) { return in_yz && x >= 0 && x < w ? (W)vol[base + x] : out; };
      rows[b] = cubic_kernel(at(i - 1), at(i), at(i + 1), at(i + 2), dx);
    }
    planes[c] = cubic_kernel(rows[0], rows[1], rows[2], rows[3], dy);
  }
  return cubic_kernel(planes[0], planes[1], planes[2], planes[3], dz);
}
template <typename W, typename T>
inline W cubic_clamped_3d(const T *vol, std::int64_t w, std::int64_t h, std::int64_t d, W fx, W fy, W fz) {
  std::int64_t i, j, k;
  W dx, dy, dz;
  clamped_axis(fx, w, i, dx);
  clamped_axis(fy, h, j, dy);
  clamped_axis(fz, d, k, dz);
  const std::int64_t xs[4] = {i > 0 ? i - 1 : 0, i, dx > 0 ? i + 1 : i, i + 2 < w ? i + 2 : w - 1};
  const std::int64_t ys[4] = {j > 0 ? j - 1 : 0, j, dy > 0 ? j + 1 : j, j + 2 < h ? j + 2 : h - 1};
  const std::int64_t zs[4] = {k > 0 ? k - 1 : 0, k, dz > 0 ? k + 1 : k, k + 2 < d ? k + 2 : d - 1};
  W planes[4];
  for (int c = 0; c < 4; ++c) {
    W rows[4];
    for (int b = 0; b < 4; ++b) {
      const T *const r = vol + w * (ys[b] + h * zs[c]);
      rows[b] = cubic_kernel((W)r[xs[0]], (W)r[xs[1]], (W)r[xs[2]], (W)r[xs[3]], dx);
    }
    planes[c] = cubic_kernel(rows[0], rows[1], rows[2], rows[3], dy);
  }
  return cubic_kernel(planes[0], planes[1], planes[2], planes[3], dz);
}


// --- four dimensions, on a block of w x h x d x s values (the channel axis interpolated too)
template <typename W, typename T>
inline W linear_clamped_4d(const T *block, std::int64_t w, std::int64_t h, std::int64_t d, std::int64_t s, W fx,
                           W fy, W fz, W fc) {
  std::int64_t i, j, k, l;
  W dx, dy, dz, dc;
  clamped_axis(fx, w, i, dx);
  clamped_axis(fy, h, j, dy);
  clamped_axis(fz, d, k, dz);
  clamped_axis(fc, s, l, dc);
  const std::int64_t xs[2] = {i, dx > 0 ? i + 1 : i}, ys[2] = {j, dy > 0 ? j + 1 : j},
                     zs[2] = {k, dz > 0 ? k + 1 : k}, cs[2] = {l, dc > 0 ? l + 1 : l};
  W v[16];
  for (unsigned n = 0; n < 16; ++n)
    v[n] = (W)block[xs[n & 1] + w * (ys[(n >> 1) & 1] + h * (zs[(n >> 2) & 1] + d * cs[(n >> 3) & 1]))];
  return quadrilinear(v, dx, dy, dz, dc);
}
template <typename W, typename T>
inline W linear_free_4d(const T *block, std::int64_t w, std::int64_t h, std::int64_t d, std::int64_t s, W fx, W fy,
                        W fz, W fc, W out) {
  std::int64_t i, j, k, l;
  W dx, dy, dz, dc;
  free_axis(fx, i, dx);
  free_axis(fy, j, dy);
  free_axis(fz, k, dz);
  free_axis(fc, l, dc);
  W v[16];
  for (unsigned n = 0; n < 16; ++n) {
    const std::int64_t x = i + (n & 1), y = j + ((n >> 1) & 1), z = k + ((n >> 2) & 1), c = l + ((n >> 3) & 1);
    v[n] = x >= 0 && x < w && y >= 0 && y < h && z >= 0 && z < d && c >= 0 && c < s
               ? (W)block[x + w * (y + h * (z + d * c))]
               : out;
  }
  return quadrilinear(v, dx, dy, dz, dc);
}

} // namespace ravo::sampling
