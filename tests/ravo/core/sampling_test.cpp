// The one sampler (and the interpolated readers built on it) against a plain reference written
// from the interpolation rules with the image accessor: equal bit for bit, inside, across the
// borders and far outside, with zero and non-zero out values.
#include "ravo/core/sampling.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

namespace rs = ravo::sampling;

// An index together with the fraction left past it; d weighs the neighbours that are picked
// relative to i.
struct Axis {
  long long i;
  float d;
};
// The test is written as !(f >= 0) so that NaN goes with the negative values and never reaches the
// integer cast. Past the last index the fraction is dropped too: with n = 7, 6.5 gives {6, 0}
// while 2.75 gives {2, 0.75}. n must be at least 1, because n - 1 is unsigned.
Axis clamped(float f, std::uint32_t n) {
  if (!(f >= 0)) return {0, 0.f};
  if (f > (float)(n - 1)) return {(long long)n - 1, 0.f};
  const long long i = (long long)f;
  return {i, f - (float)i};
}
// std::trunc rounds toward zero, so a negative coordinate steps down once more: -0.25 gives {-1,
// 0.75}. A whole negative one steps down as well, -2 giving {-3, 1}, so d can be exactly 1 and the
// upper neighbour then takes the full weight.
Axis free_axis(float f) {
  long long i = (long long)std::trunc(f);
  if (!(f >= 0)) --i;
  return {i, f - (float)i};
}
// At t = 0 the result is p1, at t = 1 it is p2 up to rounding. Keep the grouping of the terms:
// regrouping float operations can change the last bit, and the results are compared with
// ASSERT_EQ.
float cubic(float p0, float p1, float p2, float p3, float t) {
  const float t2 = t * t, t3 = t * t2;
  return p1 + 0.5f * ((p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (3 * p1 - p0 - 3 * p2 + p3) * t3);
}
// With a zero fraction the neighbour is the index itself, so a clamped axis that ends on n - 1
// never asks for n.
long long next(Axis a) { return a.d > 0 ? a.i + 1 : a.i; }
// Repeats the border index where a neighbour would fall outside: for n = 7, coordinate 5.5 gives
// 4, 5, 6, 6 and coordinate 0 gives 0, 0, 0, 2.
void cubic_indices(Axis a, std::uint32_t n, long long *k) {
  k[0] = a.i > 0 ? a.i - 1 : 0, k[1] = a.i, k[2] = next(a), k[3] = a.i + 2 < (long long)n ? a.i + 2 : (long long)n - 1;
}
// No clamping here: indices may be negative or past the end, and Reference::at answers those with
// the out value.
void free_indices(Axis a, long long *k) { k[0] = a.i - 1, k[1] = a.i, k[2] = a.i + 1, k[3] = a.i + 2; }

struct Reference {
  const Ravo<float> &img;
  float out;
  // The indices are signed and tested before at() casts them, since -1 as an unsigned value would
  // become a huge index.
  bool inside(long long x, long long y, long long z, long long c) const {
    return x >= 0 && y >= 0 && z >= 0 && c >= 0 && x < img.width && y < img.height && z < img.depth && c < img.spectrum;
  }
  float at(long long x, long long y, long long z, long long c) const {
    return inside(x, y, z, c) ? img((std::uint32_t)x, (std::uint32_t)y, (std::uint32_t)z, (std::uint32_t)c) : out;
  }
  // Mixed difference over the corners v[bx | by<<1 | bz<<2], the last axis of the set fastest.
  static float D(const float *v, std::vector<unsigned> axes) {
    // Bit m - 1 - j of k moves axes[j] to its lower corner, and an odd number of moves subtracts.
    // For axes {0, 1} the sum runs v[3] - v[1] - v[2] + v[0]; that order settles the rounding.
    unsigned mask = 0;
    for (unsigned a : axes) mask |= 1U << a;
    const unsigned m = (unsigned)axes.size();
    float sum = v[mask];
    for (unsigned k = 1; k < (1U << m); ++k) {
      unsigned corner = mask, flips = 0;
      for (unsigned j = 0; j < m; ++j)
        if (k & (1U << (m - 1 - j))) corner &= ~(1U << axes[j]), ++flips;
      sum = flips & 1 ? sum - v[corner] : sum + v[corner];
    }
    return sum;
  }
  float bilinear(Axis x, Axis y, long long nx, long long ny, int z, int c) const {
    const float a = at(x.i, y.i, z, c), b = at(nx, y.i, z, c), p = at(x.i, ny, z, c), q = at(nx, ny, z, c);
    return ((q + a - p - b) * y.d + (b - a)) * x.d + a + y.d * (p - a);
  }
  float trilinear(Axis x, Axis y, Axis z, const long long *n, int c) const {
    float v[8];
    // n holds the upper neighbours in x, y, z order; bits 0, 1 and 2 of k choose between them and
    // the base indices, matching the corner numbering D expects.
    for (unsigned k = 0; k < 8; ++k) v[k] = at(k & 1 ? n[0] : x.i, k & 2 ? n[1] : y.i, k & 4 ? n[2] : z.i, c);
    return v[0] + x.d * (D(v, {0}) + y.d * (D(v, {0, 1}) + z.d * D(v, {0, 1, 2})) + z.d * D(v, {0, 2})) +
           y.d * (D(v, {1}) + z.d * D(v, {1, 2})) + z.d * D(v, {2});
  }
  float bicubic(const long long *xs, const long long *ys, float dx, float dy, int z, int c) const {
    float r[4];
    for (int k = 0; k < 4; ++k)
      r[k] = cubic(at(xs[0], ys[k], z, c), at(xs[1], ys[k], z, c), at(xs[2], ys[k], z, c), at(xs[3], ys[k], z, c), dx);
    return cubic(r[0], r[1], r[2], r[3], dy);
  }
  float tricubic(const long long *xs, const long long *ys, const long long *zs, float dx, float dy, float dz,
                 int c) const {
    float p[4];
    // Reduces x first, then y, then z; another order would be equal in exact arithmetic but not
    // bit for bit.
    for (int s = 0; s < 4; ++s) {
      float r[4];
      for (int k = 0; k < 4; ++k)
        r[k] = cubic(at(xs[0], ys[k], zs[s], c), at(xs[1], ys[k], zs[s], c), at(xs[2], ys[k], zs[s], c),
                     at(xs[3], ys[k], zs[s], c), dx);
      p[s] = cubic(r[0], r[1], r[2], r[3], dy);
    }
    return cubic(p[0], p[1], p[2], p[3], dz);
  }
};

} // namespace

TEST(Sampling, EqualsThePlainReference) {
  Ravo<float> img(7, 5, 4, 3);
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = (float)((i * 37) % 23) * 0.37f - 3.1f;
  std::uint32_t state = 1;
  const auto coord = [&](float lo, float hi) {
    // A fixed starting state makes the coordinates repeat on every run. It is not reset for the
    // second out value, so that pass sees new coordinates.
    state = state * 214013u + 2531011u;
    return lo + (hi - lo) * (float)((state >> 16) & 0x7FFF) / 32767.f;
  };
  for (const float out : {0.f, 2.5f}) {
    const Reference ref{img, out};
    for (int k = 0; k < 4000; ++k) {
      float x = coord(-3, 10), y = coord(-3, 8), z = coord(-2, 6);
      const float c = coord(-1, 4);
      if (k % 7 == 0) x = std::round(x), y = std::round(y), z = std::round(z); // fractions 0 and 1
      // The periods 4, 3 and the 7 of the rounding above share no factor, so every slice and
      // channel pair also meets rounded coordinates.
      const int zi = k % 4, ci = k % 3;
      // One slice holds 7 * 5 = 35 values and one channel 35 * 4 = 140, so slice 3 of channel 2
      // starts at (3 + 8) * 35 = 385.
      const float *const plane = img.buffer + (zi + 4 * ci) * 35, *const volume = img.buffer + ci * 140;
      SCOPED_TRACE(::testing::Message() << x << "," << y << "," << z << "," << c << " out " << out);
      // Clamped forms.
      const Axis cx = clamped(x, 7), cy = clamped(y, 5), cz = clamped(z, 4), cc = clamped(c, 3);
      const float lin2 = ref.bilinear(cx, cy, next(cx), next(cy), zi, ci);
      ASSERT_EQ(rs::linear_clamped_2d(plane, 7, 5, x, y), lin2);
      ASSERT_EQ(img.linear_atXY(x, y, zi, ci), lin2);
      const long long n3[3] = {next(cx), next(cy), next(cz)};
      const float lin3 = ref.trilinear(cx, cy, cz, n3, ci);
      ASSERT_EQ(rs::linear_clamped_3d(volume, 7, 5, 4, x, y, z), lin3);
      ASSERT_EQ(img.linear_atXYZ(x, y, z, ci), lin3);
      long long xs[4], ys[4], zs[4];
      cubic_indices(cx, 7, xs), cubic_indices(cy, 5, ys), cubic_indices(cz, 4, zs);
      const float cub2 = ref.bicubic(xs, ys, cx.d, cy.d, zi, ci);
      ASSERT_EQ(rs::cubic_clamped_2d(plane, 7, 5, x, y), cub2);
      ASSERT_EQ(img.bicubic_atXY_unchecked(x, y, zi, ci), cub2);
      ASSERT_EQ(img.tricubic_atXYZ_unchecked(x, y, z, ci), ref.tricubic(xs, ys, zs, cx.d, cy.d, cz.d, ci));
      // Free forms.
      const Axis fx = free_axis(x), fy = free_axis(y), fz = free_axis(z);
      // Unlike next(), the free forms use i + 1 even at fraction 0, so an out value there still
      // enters the arithmetic.
      ASSERT_EQ(rs::linear_free_2d(plane, 7, 5, x, y, out), ref.bilinear(fx, fy, fx.i + 1, fy.i + 1, zi, ci));
      const long long f3[3] = {fx.i + 1, fy.i + 1, fz.i + 1};
      const float flin3 = ref.trilinear(fx, fy, fz, f3, ci);
      ASSERT_EQ(rs::linear_free_3d(volume, 7, 5, 4, x, y, z, out), flin3);
      free_indices(fx, xs), free_indices(fy, ys), free_indices(fz, zs);
      const float fcub2 = ref.bicubic(xs, ys, fx.d, fy.d, zi, ci);
      ASSERT_EQ(rs::cubic_free_2d(plane, 7, 5, x, y, out), fcub2);
      ASSERT_EQ(img.bicubic_atXY(x, y, zi, ci, out), fcub2);
      ASSERT_EQ(img.tricubic_atXYZ(x, y, z, ci, out), ref.tricubic(xs, ys, zs, fx.d, fy.d, fz.d, ci));
      // The 4-D forms at a whole channel coordinate reduce to the 3-D expansion.
      ASSERT_EQ(img.linear_atXYZC(x, y, z, (float)ci), lin3);
      ASSERT_EQ(img.linear_atXYZC(x, y, z, (float)ci, out), flin3);
      // Between channels: the channel mix of the two 3-D values, up to rounding.
      const float lo = ref.trilinear(cx, cy, cz, n3, (int)cc.i), hi = ref.trilinear(cx, cy, cz, n3, (int)next(cc));
      ASSERT_NEAR(img.linear_atXYZC(x, y, z, c), lo + cc.d * (hi - lo), 1e-4f);
    }
  }
}

// A NaN coordinate on a clamped axis reads index 0 (never an index computed from NaN).
TEST(Sampling, NotANumberReadsTheFirstValueOnClampedAxes) {
  Ravo<float> img(3, 2, 2, 1);
  // Values start at 1, so a correct read of index 0 differs from a plain zero, and a NaN fraction
  // would fail the comparison too.
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = (float)i + 1;
  const float nan = std::nanf("");
  EXPECT_EQ(img.linear_atXY(nan, 0.f), 1.f);
  EXPECT_EQ(img.linear_atXYZ(nan, nan, nan), 1.f);
  EXPECT_EQ(img.bicubic_atXY_unchecked(nan, nan), 1.f);
  EXPECT_EQ(img.tricubic_atXYZ_unchecked(nan, 0.f, 0.f), 1.f);
  EXPECT_EQ(img.linear_atXYZC(nan, nan, nan, nan), 1.f);
}
