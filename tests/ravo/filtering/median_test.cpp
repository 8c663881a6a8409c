/*
 * Compares the library's median filter bit for bit with brute-force references that gather each
 * window's samples, sort them and take the middle. There are two references because borders are
 * handled in two ways: one clips the window at the image edge, the other repeats the edge pixels.
 * Random images exercise both, and small hand-worked rows pin down where the 1D window sits. The
 * remaining checks cover sizes that change nothing, an empty image and NaN.
 */
#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace filter_test;

namespace {

// Works on its own copy, so sorting leaves the caller's data alone. An even count averages the two
// middle values, so {1, 5} gives 3. v must not be empty, or k / 2 - 1 would wrap around.
float median_of(std::vector<float> v) {
  std::sort(v.begin(), v.end());
  const std::size_t k = v.size();
  return k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) * 0.5f;
}

// The clipped-window median (selective with threshold > 0), dimensionality from the sizes.
Ravo<float> reference_median(const Ravo<float> &I, unsigned n, float threshold) {
  Ravo<float> R(I);
  const unsigned dims = I.depth > 1 ? 3 : I.height > 1 ? 2 : 1;
  // An even window reaches one sample further back than forward: n = 4 covers x - 2 to x + 1,
  // while n = 7 covers x - 3 to x + 3.
  const int before = (int)(n / 2), after = (int)(n / 2 + n % 2) - 1;
  for (int c = 0; c < (int)I.spectrum; ++c)
    for (int z = 0; z < (int)I.depth; ++z)
      for (int y = 0; y < (int)I.height; ++y)
        for (int x = 0; x < (int)I.width; ++x) {
          std::vector<float> v;
          const float centre = I(x, y, z, c);
          const int zr0 = dims >= 3 ? std::max(0, z - before) : z, zr1 = dims >= 3 ? std::min((int)I.depth - 1, z + after) : z;
          const int yr0 = dims >= 2 ? std::max(0, y - before) : y, yr1 = dims >= 2 ? std::min((int)I.height - 1, y + after) : y;
          for (int zz = zr0; zz <= zr1; ++zz)
            for (int yy = yr0; yy <= yr1; ++yy)
              for (int xx = std::max(0, x - before); xx <= std::min((int)I.width - 1, x + after); ++xx) {
                const float value = I(xx, yy, zz, c);
                // The bound is inclusive, and a finite centre differs from itself by 0, so v gets
                // at least one sample.
                if (threshold <= 0 || threshold >= std::abs(value - centre)) v.push_back(value);
              }
          R(x, y, z, c) = median_of(v);
        }
  return R;
}

// The median of the n x n edge-repeated neighbourhood of a 2D image.
Ravo<float> reference_square(const Ravo<float> &I, int n) {
  Ravo<float> R(I);
  for (int c = 0; c < (int)I.spectrum; ++c)
    for (int y = 0; y < (int)I.height; ++y)
      for (int x = 0; x < (int)I.width; ++x) {
        std::vector<float> v;
        // -n / 2 truncates toward zero, so n = 3 runs from -1 to 1 and n = 5 from -2 to 2. An odd
        // n gives an odd count and no averaging.
        for (int j = -n / 2; j <= n / 2; ++j)
          for (int i = -n / 2; i <= n / 2; ++i) v.push_back(clamped(I, x + i, y + j, 0, c));
        R(x, y, 0, c) = median_of(v);
      }
  return R;
}

std::vector<float> row(const Ravo<float> &I) { return std::vector<float>(I.begin(), I.end()); }

} // namespace

TEST(Median, GeneralAndSelectiveWindowsMatchSortedReference) {
  for (const auto &s : shapes())
    for (unsigned n : {2U, 4U, 6U, 7U})
      for (float threshold : {0.f, 30.f}) {
        const Ravo<float> I = random_image(s[0], s[1], s[2], s[3], 3);
        const unsigned dims = I.depth > 1 ? 3 : I.height > 1 ? 2 : 1;
        // Short 1D windows without a threshold do not follow the clipped reference;
        // RowsOfTheExamples pins their values instead.
        if (dims == 1 && n <= 3 && threshold <= 0) continue;
        EXPECT_TRUE(same_bits(I.get_median_filter(n, threshold), reference_median(I, n, threshold)))
            << sizes(I) << " n " << n << " threshold " << threshold;
      }
  const Ravo<float> volume = random_image(6, 5, 4, 2);
  EXPECT_TRUE(same_bits(volume.get_median_filter(3), reference_median(volume, 3, 0)));
  EXPECT_TRUE(same_bits(volume.get_median_filter(5, 40), reference_median(volume, 5, 40)));
}

TEST(Median, SquareNetworksGiveTheExactMiddleValue) {
  for (const auto &s : std::vector<std::vector<unsigned>>{{1, 7, 1, 1}, {6, 5, 1, 3}, {13, 8, 1, 1}, {130, 9, 1, 2}, {2, 2, 1, 1}}) {
    Ravo<float> I = random_image(s[0], s[1], s[2], s[3], 8);
    EXPECT_TRUE(same_bits(I.get_median_filter(3), reference_square(I, 3))) << sizes(I);
    EXPECT_TRUE(same_bits(I.get_median_filter(5), reference_square(I, 5))) << sizes(I);
    // Ties: few distinct values.
    for (float &v : I) v = std::round(v / 60) + 0.f; // no negative zeros: their order among zeros is free
    EXPECT_TRUE(same_bits(I.get_median_filter(5), reference_square(I, 5))) << sizes(I) << " ties";
  }
  const Ravo<float> big = random_image(600, 80, 1, 1, 5);
  EXPECT_TRUE(same_bits(big.get_median_filter(5), reference_square(big, 5)));
}

TEST(Median, RowsOfTheExamples) {
  const Ravo<float> I = values_of(4, 1, {1, 5, 2, 8});
  // Without a threshold n = 2 pairs x with x + 1: (1 + 5) / 2 = 3. With one, it pairs x - 1 with
  // x, so the first sample stands alone.
  EXPECT_EQ(row(I.get_median_filter(2)), (std::vector<float>{3, 3.5f, 5, 8}));
  EXPECT_EQ(row(I.get_median_filter(2, 100)), (std::vector<float>{1, 3, 3.5f, 5}));
  const Ravo<float> three = I.get_median_filter(3);
  EXPECT_EQ(row(three), (std::vector<float>{1, 2, 5, 8}));
  // The clipped window at x = 0 holds {1, 5}, giving 3; without a threshold the repeated edge
  // gives {1, 1, 5}, hence 1 above.
  EXPECT_EQ(I.get_median_filter(3, 100)[0], 3.f);
  // A 2D image with n = 4: the value at (0,0) is the median of the 2x2 block at the corner.
  const Ravo<float> square = values_of(3, 3, {1, 9, 0, 4, 6, 0, 0, 0, 0});
  // At (2, 2) the window covers the whole image, where five of the nine values are 0.
  EXPECT_EQ(square.get_median_filter(4)(2, 2), reference_median(square, 4, 0)(2, 2));
}

TEST(Median, NoOpCasesAndNaN) {
  Ravo<float> I = random_image(5, 4, 1, 2);
  const Ravo<float> original(I);
  I.median_filter(0);
  I.median_filter(1);
  EXPECT_TRUE(same_bits(I, original));
  EXPECT_TRUE(same_bits(I.get_median_filter(1), original));
  EXPECT_TRUE(Ravo<float>().get_median_filter(3).has_no_pixels());
  const Ravo<float> one = values_of(1, 1, {4});
  EXPECT_EQ(one.get_median_filter(3)[0], 4.f);
  const Ravo<float> binary = values_of(4, 2, {0, 1, 1, 0, 1, 0, 0, 1});
  // Differing samples are 1 apart, beyond 0.5, so each window keeps only copies of its centre.
  EXPECT_TRUE(same_bits(binary.get_median_filter(3, 0.5f), binary));
  Ravo<float> nan = random_image(4, 4);
  nan(1, 1) = NAN;
  const Ravo<float> r = nan.get_median_filter(3, 10);
  EXPECT_TRUE(std::isnan(r(1, 1)));
  nan.get_median_filter(5); // must not fail
}
