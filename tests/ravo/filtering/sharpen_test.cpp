/*
 * Tests the in-place sharpen in its two modes, inverse diffusion and shock filter. Both are
 * expected to divide the updates by the largest one over all pixels and channels, multiply by the
 * amplitude, add the result and clamp to the range of the input. Small rows with values worked out
 * by hand check that arithmetic for inverse diffusion. The shock filter is compared bit for bit
 * with a reference that rebuilds each update from structure tensors. Other tests check inputs that
 * must stay unchanged and the output range.
 */
#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace filter_test;

namespace {
// The range is taken over all channels together, so a channel may leave its own range and still
// pass. original needs at least one pixel, because original[0] seeds both bounds.
void expect_within_range(const Ravo<float> &result, const Ravo<float> &original) {
  float lo = original[0], hi = original[0];
  for (float v : original) lo = std::min(lo, v), hi = std::max(hi, v);
  for (float v : result) {
    EXPECT_GE(v, lo);
    EXPECT_LE(v, hi);
  }
}
} // namespace

TEST(Sharpen, InverseDiffusionOfARow) {
  // With repeated edges the second differences are 1, 1, -1, -1, so the largest update is 1.
  // Amplitude 0.5 gives -0.5, 0.5, 3.5, 4.5, which is clamped to 0 and 4 at the ends.
  Ravo<float> half = values_of(4, 1, {0, 1, 3, 4}), full(half);
  half.sharpen(0.5f);
  EXPECT_EQ(std::vector<float>(half.begin(), half.end()), (std::vector<float>{0, 0.5f, 3.5f, 4}));
  full.sharpen(1);
  EXPECT_EQ(std::vector<float>(full.begin(), full.end()), (std::vector<float>{0, 0, 4, 4}));
}

TEST(Sharpen, NoChangeCases) {
  for (bool shock : {false, true}) {
    Ravo<float> empty;
    empty.sharpen(10, shock, 1);
    EXPECT_TRUE(empty.has_no_pixels());
    Ravo<float> constant(6, 5, 1, 2, 3.f), original(constant);
    constant.sharpen(10, shock, 1);
    EXPECT_TRUE(same_bits(constant, original));
    Ravo<float> img = random_image(7, 6, 1, 1), copy(img);
    img.sharpen(0, shock, 1);
    EXPECT_TRUE(same_bits(img, copy));
  }
}

TEST(Sharpen, ResultsStayInTheInputRange) {
  for (const auto &s : shapes()) {
    const Ravo<float> original = random_image(s[0], s[1], s[2], s[3], 12);
    for (bool shock : {false, true})
      for (float alpha : {0.f, 1.f, -1.f}) {
        Ravo<float> img(original);
        img.sharpen(50, shock, 0.5f, alpha, alpha);
        EXPECT_EQ(sizes(img), sizes(original));
        expect_within_range(img, original);
      }
  }
}

TEST(Sharpen, LargestUpdateOverAllChannels) {
  // Channel 0 has ten times the contrast of channel 1: its update sets the scale.
  Ravo<float> img(5, 1, 1, 2);
  const float row[5] = {0, 0, 10, 0, 0};
  for (int x = 0; x < 5; ++x) img(x, 0, 0, 0) = row[x], img(x, 0, 0, 1) = row[x] / 10;
  // Around the peak the second differences of channel 0 are 10, -20, 10, so updates are divided by
  // 20. The pixel at x = 1 moves by -0.5 and the peak by 1.
  img.sharpen(1);
  EXPECT_EQ(img(1, 0, 0, 0), 0.f); // clamped at the minimum
  EXPECT_EQ(img(2, 0, 0, 0), 10.f); // 10 + 1, clamped to the maximum
  // Channel 1's update is scaled by channel 0's largest: 1 + 2 / 20, within the range of the whole image.
  EXPECT_NEAR(img(2, 0, 0, 1), 1.1f, 1e-6f);
}

TEST(Sharpen, ShockFilterMovesValuesTowardTheNearerExtreme) {
  // A smooth ramp across an edge: the shock filter steepens it, values below the middle fall.
  Ravo<float> img(16, 8, 1, 1);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) img(x, y) = std::tanh((x - 7.5f) / 3);
  const Ravo<float> original(img);
  img.sharpen(0.2f, true, 1, 0, 0);
  // Left of the middle the ramp is convex, so its positive second derivative pushes values down;
  // right of it the ramp is concave and values rise.
  EXPECT_LT(img(5, 4), original(5, 4));
  EXPECT_GT(img(10, 4), original(10, 4));
  expect_within_range(img, original);
}

namespace {
// Returns 0 if the signs differ or either slope is 0, otherwise the one of smaller magnitude: 2
// and 3 give 2, -2 and -3 give -2. Local extremes thus get no slope.
float minmod_ref(float f, float b) { return f * b <= 0 ? 0 : f > 0 ? std::min(f, b) : std::max(f, b); }

// The shock filter pixel by pixel: tensors, eigenvectors and amplitudes, then the update.
Ravo<float> reference_shock(const Ravo<float> &I, float amplitude, float edge) {
  const bool three_d = I.depth > 1;
  const unsigned order = three_d ? 3 : 2;
  const Ravo<float> G = I.get_structuretensors(2);
  Ravo<float> U(I.width, I.height, I.depth, I.spectrum);
  float vmax = 0;
  for (int c = 0; c < (int)I.spectrum; ++c)
    for (int z = 0; z < (int)I.depth; ++z)
      for (int y = 0; y < (int)I.height; ++y)
        for (int x = 0; x < (int)I.width; ++x) {
          Ravo<float> T(order, order, 1, 1), val, vec;
          if (three_d) {
            const float g[6] = {G(x, y, z, 0), G(x, y, z, 1), G(x, y, z, 2), G(x, y, z, 3), G(x, y, z, 4), G(x, y, z, 5)};
            // Expands the six stored components xx, xy, xz, yy, yz, zz into the full symmetric
            // matrix.
            const float t[9] = {g[0], g[1], g[2], g[1], g[3], g[4], g[2], g[4], g[5]};
            for (int k = 0; k < 9; ++k) T[k] = t[k];
          } else {
            T[0] = G(x, y, z, 0);
            T[1] = T[2] = G(x, y, z, 1);
            T[3] = G(x, y, z, 2);
          }
          T.eigen_symmetric(val, vec);
          // Starting at 1 and dropping negative eigenvalues keeps sum at 1 or more, so for a
          // non-negative edge the amplitude a lies between 0 and 1. A flat area has sum 1 and a =
          // 0; with edge = 2, a sum of 4 gives 0.75.
          float sum = 1;
          for (unsigned k = 0; k < order; ++k) sum += std::max(val[k], 0.f);
          const float a = (float)(1 - std::pow((double)sum, -(double)edge / 2));
          const float ux = vec(0, 0), uy = vec(0, 1), uz = three_d ? vec(0, 2) : 0;
          const auto v = [&](int dx, int dy, int dz) { return clamped(I, x + dx, y + dy, z + dz, c); };
          const float ixx = v(-1, 0, 0) + v(1, 0, 0) - 2 * v(0, 0, 0), iyy = v(0, -1, 0) + v(0, 1, 0) - 2 * v(0, 0, 0);
          const float ixy = (v(-1, -1, 0) + v(1, 1, 0) - v(-1, 1, 0) - v(1, -1, 0)) * 0.25f;
          const float ix = minmod_ref(v(1, 0, 0) - v(0, 0, 0), v(0, 0, 0) - v(-1, 0, 0));
          const float iy = minmod_ref(v(0, 1, 0) - v(0, 0, 0), v(0, 0, 0) - v(0, -1, 0));
          // itt is the second derivative along the eigenvector (ux, uy), and along is the limited
          // slope in that direction.
          float itt = ux * ux * ixx + uy * uy * iyy + 2 * ux * uy * ixy, along = ux * ix + uy * iy;
          if (three_d) {
            const float izz = v(0, 0, -1) + v(0, 0, 1) - 2 * v(0, 0, 0);
            const float ixz = (v(-1, 0, -1) + v(1, 0, 1) - v(-1, 0, 1) - v(1, 0, -1)) * 0.25f;
            const float iyz = (v(0, -1, -1) + v(0, 1, 1) - v(0, -1, 1) - v(0, 1, -1)) * 0.25f;
            // Written out in full rather than added to the 2D sum: the order of float additions
            // affects rounding, and the result is compared bit for bit.
            itt = ux * ux * ixx + uy * uy * iyy + 2 * ux * uy * ixy + uz * uz * izz + 2 * ux * uz * ixz + 2 * uy * uz * iyz;
            along = ux * ix + uy * iy + uz * minmod_ref(v(0, 0, 1) - v(0, 0, 0), v(0, 0, 0) - v(0, 0, -1));
          }
          // The update opposes the sign of the second derivative, and its size is the slope
          // weighted by a.
          const float u = -(itt < 0 ? -1.f : itt == 0 ? 0.f : 1.f) * a * std::abs(along);
          U(x, y, z, c) = u;
          vmax = std::max(vmax, std::abs(u));
        }
  float m0 = 0;
  const float m1 = I.max_min(m0);
  Ravo<float> R(I);
  // With no update anywhere the input is returned as it is, which also avoids dividing by zero.
  if (vmax > 0) {
    U *= amplitude / vmax;
    U += I;
    U.cut(m0, m1);
    R = U;
  }
  return R;
}
} // namespace

TEST(Sharpen, ShockFilterMatchesPixelByPixelReference) {
  for (const auto &s : std::vector<std::vector<unsigned>>{{9, 7, 1, 2}, {5, 4, 3, 1}, {40, 20, 1, 1}}) {
    const Ravo<float> I = random_image(s[0], s[1], s[2], s[3], 21);
    Ravo<float> img(I);
    img.sharpen(5, true, 0.7f, 0, 0);
    EXPECT_TRUE(same_bits(img, reference_shock(I, 5, 0.7f))) << sizes(I);
  }
}
