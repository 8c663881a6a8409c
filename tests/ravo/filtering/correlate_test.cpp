/*
 * Compares correlation, convolution, erosion and dilation with slow per-pixel references. The
 * references gather the window around each pixel directly, and the tests run them over a grid of
 * image shapes, masks and boundary rules. Plain correlation and morphology must agree bit for bit,
 * so the references repeat the summation order and start values exactly; normalised correlation is
 * held to a tolerance. Further tests pin down special cases by hand: one-pixel masks, empty
 * images, channel counts and box windows cut at the border.
 */
#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace filter_test;

namespace {

// Number of mask samples before the centre. Sizes 1 to 5 give 0, 0, 1, 1, 2, so an even mask
// reaches one sample further forward than back: size 4 covers offsets -1 to 2.
int back(unsigned e) { return (int)(e / 2 + e % 2) - 1; }

// Image value under the boundary rule: clamped (Neumann) or 0 outside (Dirichlet).
float under(const Ravo<float> &I, int x, int y, int z, int c, bool neumann) {
  if (neumann) return clamped(I, x, y, z, c);
  // The channel is not tested here, so callers must pass one that exists; they take it modulo the
  // image's channel count.
  if (x < 0 || y < 0 || z < 0 || x >= (int)I.width || y >= (int)I.height || z >= (int)I.depth) return 0;
  return I(x, y, z, c);
}

// Per-pixel correlation in the window order (z outer, then y, x inner), summed in float from 0.
Ravo<float> reference_correlate(const Ravo<float> &I, const Ravo<float> &M, bool neumann, bool normalized) {
  // The side with fewer channels is reused in turn. A three-channel image with a two-channel mask
  // uses mask channels 0, 1, 0.
  const unsigned S = std::max(I.spectrum, M.spectrum);
  Ravo<float> R(I.width, I.height, I.depth, S);
  const int bx = back(M.width), by = back(M.height), bz = back(M.depth);
  for (unsigned c = 0; c < S; ++c) {
    const unsigned ic = c % I.spectrum, mc = c % M.spectrum;
    double sum2 = 0;
    for (unsigned k = 0; k < M.depth; ++k)
      for (unsigned j = 0; j < M.height; ++j)
        for (unsigned i = 0; i < M.width; ++i) {
          const float m = M(i, j, k, mc);
          // Each square is rounded to float before it enters the double sum, and the root is
          // rounded and squared again below.
          sum2 += (float)(m * m);
        }
    const float norm = (float)std::sqrt(sum2), N2 = norm * norm;
    for (int z = 0; z < (int)I.depth; ++z)
      for (int y = 0; y < (int)I.height; ++y)
        for (int x = 0; x < (int)I.width; ++x) {
          // Float addition depends on order, so the sums start at 0 and follow the window order;
          // another order could change the last bits and break the bitwise comparison.
          float ki = 0, ii = 0;
          for (int k = 0; k < (int)M.depth; ++k)
            for (int j = 0; j < (int)M.height; ++j)
              for (int i = 0; i < (int)M.width; ++i) {
                const float v = under(I, x - bx + i, y - by + j, z - bz + k, ic, neumann);
                ki += M(i, j, k, mc) * v;
                ii += v * v;
              }
          if (normalized) {
            const float d2 = ii * N2;
            // A window of zeros or a mask of zeros makes the denominator 0; the result is then 0
            // instead of a NaN.
            R(x, y, z, c) = d2 != 0 ? ki / std::sqrt(d2) : 0.f;
          } else {
            R(x, y, z, c) = ki;
          }
        }
  }
  return R;
}

// Minimum or maximum over the samples where the mask is not zero. Flat mode uses the mask only as
// a selection; real mode adds the mask value for erosion and subtracts it for dilation. Erosion
// gives as many channels as the larger of image and mask, dilation keeps the image's count.
Ravo<float> reference_morphology(const Ravo<float> &I, const Ravo<float> &M, bool neumann, bool real, bool erode) {
  const unsigned S = erode ? std::max(I.spectrum, M.spectrum) : I.spectrum;
  Ravo<float> R(I.width, I.height, I.depth, S);
  const int bx = back(M.width), by = back(M.height), bz = back(M.depth);
  for (unsigned c = 0; c < S; ++c)
    for (int z = 0; z < (int)I.depth; ++z)
      for (int y = 0; y < (int)I.height; ++y)
        for (int x = 0; x < (int)I.width; ++x) {
          // The start value is finite and stays in the result when no sample replaces it, for
          // example under a mask of zeros.
          float cur = erode ? 3.4e38f : -3.4e38f;
          for (int k = 0; k < (int)M.depth; ++k)
            for (int j = 0; j < (int)M.height; ++j)
              for (int i = 0; i < (int)M.width; ++i) {
                const float m = M(i, j, k, c % M.spectrum);
                if (m == 0) continue;
                const float v = under(I, x - bx + i, y - by + j, z - bz + k, c % I.spectrum, neumann);
                const float candidate = real ? (erode ? v + m : v - m) : v;
                // The comparison is strict, so a NaN candidate never replaces the current value
                // and a tie keeps the earlier sample.
                if (erode ? candidate < cur : candidate > cur) cur = candidate;
              }
          R(x, y, z, c) = cur;
        }
  return R;
}

// Mask shapes with odd and even sides, depth above 1 and several channels. Tests also pick entries
// by index, so the order of the list matters.
std::vector<Ravo<float>> masks() {
  std::vector<Ravo<float>> list;
  const unsigned sizes[][4] = {{1, 1, 1, 1}, {2, 1, 1, 1}, {1, 4, 1, 1}, {3, 3, 1, 1}, {2, 2, 1, 1}, {4, 3, 1, 2},
                               {5, 5, 1, 1}, {2, 2, 2, 1}, {3, 3, 3, 1}, {6, 2, 1, 3}, {7, 7, 1, 1}, {3, 2, 2, 2}};
  unsigned seed = 100;
  for (const auto &s : sizes) {
    Ravo<float> m = random_image(s[0], s[1], s[2], s[3], seed++);
    // Dividing -100..100 by 25 and rounding gives integers from -4 to 4. Samples within 12.5 of
    // zero become 0, which gives morphology some positions to skip.
    for (float &v : m) v = std::round(v / 25); // small integers, zeros among them
    list.push_back(m);
  }
  return list;
}

} // namespace

TEST(Correlate, MatchesPerPixelSumsForEveryMaskShapeAndBoundary) {
  for (const auto &s : shapes())
    for (const Ravo<float> &M : masks())
      for (bool neumann : {false, true}) {
        const Ravo<float> I = random_image(s[0], s[1], s[2], s[3], 5);
        const bool one = M.width == 1 && M.height == 1 && M.depth == 1;
        // With clamped borders a one-pixel mask follows its own rule, under which the normalised
        // result differs from the reference.
        if (one && neumann) continue; // the scaled copy, checked below
        const std::string what = sizes(I) + " mask " + sizes(M) + (neumann ? " neumann" : " dirichlet");
        EXPECT_TRUE(same_bits(I.get_correlate(M, neumann, false), reference_correlate(I, M, neumann, false))) << what;
        // Normalised values pass through a division and a root, so they are compared within 1e-5
        // instead of bit by bit.
        const Ravo<float> normalized = I.get_correlate(M, neumann, true), expected = reference_correlate(I, M, neumann, true);
        ASSERT_EQ(sizes(normalized), sizes(expected));
        for (std::uint64_t i = 0; i < expected.size(); ++i)
          ASSERT_NEAR(normalized[i], expected[i], 1e-5f) << what << " normalised at " << i;
      }
}

TEST(Correlate, LargeImagesGiveTheSerialValues) {
  const Ravo<float> I = random_image(400, 120, 1, 3, 9);
  // Entry 5 is the 4x3 mask with two channels. Its even width and the image's three channels keep
  // the uneven reach and the reuse of channels in play on a large image.
  const Ravo<float> M = masks()[5];
  EXPECT_TRUE(same_bits(I.get_correlate(M, true), reference_correlate(I, M, true, false)));
}

TEST(Correlate, OneByOneMaskWithClampedBorders) {
  const Ravo<float> I = values_of(3, 1, {2, -1, 0});
  const Ravo<float> two = values_of(1, 1, {2});
  EXPECT_EQ(I.get_correlate(two, true)[0], 4.f);
  EXPECT_EQ(I.get_correlate(two, true)[1], -2.f);
  // Normalising with a clamped border gives 1 for each pixel here, even for the inputs -1 and 0.
  const Ravo<float> ones = I.get_correlate(two, true, true);
  for (float v : ones) EXPECT_EQ(v, 1.f);
  // With zeros outside, the general formula applies and leaves the sign: 2 * 2 / sqrt(4 * 4) = 1
  // and -1 * 2 / sqrt(1 * 4) = -1. The zero pixel has a zero denominator and gives 0.
  const Ravo<float> signs = I.get_correlate(two, false, true);
  EXPECT_NEAR(signs[0], 1.f, 1e-6f);
  EXPECT_NEAR(signs[1], -1.f, 1e-6f);
  EXPECT_EQ(signs[2], 0.f);
}

TEST(Correlate, EvenMaskReachesForwardAndChannelsCombine) {
  const Ravo<float> I = values_of(3, 1, {1, 2, 3});
  const Ravo<float> next = values_of(2, 1, {0, 1});
  // The mask {0, 1} picks the next pixel along x. At the last pixel the clamped border repeats 3,
  // and the zero border gives 0.
  const Ravo<float> n = I.get_correlate(next, true), d = I.get_correlate(next, false);
  EXPECT_EQ(n[0], 2.f);
  EXPECT_EQ(n[2], 3.f);
  EXPECT_EQ(d[2], 0.f);
  // A one-channel image with a three-channel mask gives three channels.
  const Ravo<float> M3 = values_of(1, 1, {1, 2, 3});
  EXPECT_EQ(I.get_correlate(M3, false).spectrum, 3U);
  // Normalised correlation of a constant image: 1 inside, sqrt(k/9) where k of 9 are inside.
  const Ravo<float> C(5, 5, 1, 1, 2.f), K(3, 3, 1, 1, 1.f);
  EXPECT_NEAR(C.get_correlate(K, true, true)(0, 0), 1.f, 1e-6f);
  // The corner window holds 4 pixels of value 2: the sum is 8, the squares add up to 16 and the
  // mask's to 9, so the result is 8 / sqrt(144) = 2/3.
  EXPECT_NEAR(C.get_correlate(K, false, true)(0, 0), 2.f / 3, 1e-6f);
}

TEST(Convolve, ReversesTheMaskValuesAndChannels) {
  const Ravo<float> I = random_image(7, 5, 1, 2);
  // Convolving with {1, 2, 3} must equal correlating with {3, 2, 1} to the last bit.
  EXPECT_TRUE(same_bits(I.get_convolve(values_of(3, 1, {1, 2, 3})), I.get_correlate(values_of(3, 1, {3, 2, 1}))));
  const Ravo<float> M = values_of(1, 1, {5, 7}); // two channels: channel 0 of the result uses 7
  const Ravo<float> R = I.get_convolve(M, false);
  EXPECT_EQ(R(2, 3, 0, 0), I(2, 3, 0, 0) * 7);
  EXPECT_EQ(R(2, 3, 0, 1), I(2, 3, 0, 1) * 5);
}

TEST(Correlate, EmptyImageOrMaskLeavesImage) {
  Ravo<float> I = random_image(4, 3);
  const Ravo<float> original(I);
  I.correlate(Ravo<float>());
  EXPECT_TRUE(same_bits(I, original));
  EXPECT_TRUE(same_bits(I.get_convolve(Ravo<float>()), original));
  EXPECT_TRUE(Ravo<float>().get_correlate(values_of(1, 1, {1})).has_no_pixels());
  // Only the centre weight counts, so the pixel doubles exactly. This also shows that correlate
  // writes into the image, where get_correlate returns a new one.
  I.correlate(values_of(3, 1, {0, 2, 0}));
  EXPECT_EQ(I(1, 1), original(1, 1) * 2);
}

TEST(MaskMorphology, MatchesWindowExtremaForEveryMode) {
  for (const auto &s : shapes())
    for (const Ravo<float> &M : masks())
      for (bool neumann : {false, true})
        for (bool real : {false, true}) {
          // One-pixel masks are not skipped here, since morphology has no separate rule for them.
          const Ravo<float> I = random_image(s[0], s[1], s[2], s[3], 6);
          const std::string what = sizes(I) + " mask " + sizes(M) + (neumann ? " N" : " D") + (real ? " real" : " flat");
          EXPECT_TRUE(same_bits(I.get_erode(M, neumann, real), reference_morphology(I, M, neumann, real, true))) << what;
          EXPECT_TRUE(same_bits(I.get_dilate(M, neumann, real), reference_morphology(I, M, neumann, real, false)))
              << what;
        }
}

TEST(MaskMorphology, StartValuesAndCentreMask) {
  const Ravo<float> I = random_image(5, 4);
  const Ravo<float> zero(3, 3, 1, 1, 0.f);
  // No mask position is set, so the start values come through. The dilation value is written as
  // the double equal to -3.4e38f, which is finite and above the lowest float.
  EXPECT_EQ(I.get_erode(zero)[0], 3.4e38f);
  EXPECT_EQ((double)I.get_dilate(zero)[7], -3.3999999521443642e38);
  // Only the centre is set. Flat mode ignores its value 2 and returns the image; real mode adds 2
  // for erosion and subtracts it for dilation.
  Ravo<float> centre(3, 3, 1, 1, 0.f);
  centre(1, 1) = 2;
  EXPECT_TRUE(same_bits(I.get_erode(centre), I));
  EXPECT_EQ(I.get_erode(centre, true, true)(2, 2), I(2, 2) + 2);
  EXPECT_EQ(I.get_dilate(centre, true, true)(2, 2), I(2, 2) - 2);
  Ravo<float> nan(1, 1, 1, 1, std::numeric_limits<float>::quiet_NaN());
  Ravo<float> nan_image(2, 2, 1, 1, std::numeric_limits<float>::quiet_NaN());
  // A NaN pixel loses the strict comparison, so the start value remains.
  EXPECT_EQ(nan_image.get_erode(Ravo<float>(1, 1, 1, 1, 1.f))[0], 3.4e38f);
  // A NaN mask value may give a NaN or the start value; both are accepted.
  EXPECT_TRUE(std::isnan(I.get_erode(nan, true, true)[0]) || I.get_erode(nan, true, true)[0] == 3.4e38f);
}

TEST(MaskMorphology, ChannelCountsOfErosionAndDilation) {
  const Ravo<float> I = random_image(4, 4, 1, 1), M = values_of(1, 1, {1, 1});
  EXPECT_EQ(I.get_erode(M).spectrum, 2U);
  EXPECT_EQ(I.get_dilate(M).spectrum, 1U);
}

namespace {
// Box extremum: the minimum (maximum) over x - a .. x - a + s - 1, cut to the image, per axis.
Ravo<float> reference_box(const Ravo<float> &I, unsigned sx, unsigned sy, unsigned sz, bool erode) {
  // The axes are handled one after another, each reading the result of the one before; the
  // extremum of a box splits up in this way.
  Ravo<float> R(I);
  const unsigned sizes[3] = {sx, sy, sz};
  for (int axis = 0; axis < 3; ++axis) {
    const unsigned s = sizes[axis];
    const unsigned L = axis == 0 ? R.width : axis == 1 ? R.height : R.depth;
    if (s <= 1 || L <= 1) continue;
    // Erosion and dilation windows mirror each other for even sizes. For s = 2 erosion reads x - 1
    // and x, dilation x and x + 1; for s = 3 both read one sample on either side.
    const int a = erode ? (int)(s / 2) : (int)(s - (s / 2 + 1));
    // Results go to a separate image, so later windows on the line still read values not yet
    // reduced.
    Ravo<float> next(R);
    for (int c = 0; c < (int)R.spectrum; ++c)
      for (int z = 0; z < (int)R.depth; ++z)
        for (int y = 0; y < (int)R.height; ++y)
          for (int x = 0; x < (int)R.width; ++x) {
            const int p = axis == 0 ? x : axis == 1 ? y : z;
            // The window contains the pixel itself even after cutting, so the infinite start value
            // is replaced.
            float cur = erode ? INFINITY : -INFINITY;
            for (int q = std::max(0, p - a); q <= std::min((int)L - 1, p - a + (int)s - 1); ++q) {
              const float v = axis == 0 ? R(q, y, z, c) : axis == 1 ? R(x, q, z, c) : R(x, y, q, c);
              cur = erode ? std::min(cur, v) : std::max(cur, v);
            }
            next(x, y, z, c) = cur;
          }
    R = next;
  }
  return R;
}
} // namespace

TEST(BoxMorphology, MatchesCutWindowExtrema) {
  for (const auto &s : shapes())
    for (const auto &box : std::vector<std::vector<unsigned>>{{2, 2, 2}, {3, 1, 1}, {1, 3, 3}, {5, 4, 2}, {9, 9, 9}, {40, 1, 1}}) {
      const Ravo<float> I = random_image(s[0], s[1], s[2], s[3], 4);
      Ravo<float> e(I), d(I);
      e.erode(box[0], box[1], box[2]);
      d.dilate(box[0], box[1], box[2]);
      const std::string what = sizes(I) + " box " + std::to_string(box[0]) + "," + std::to_string(box[1]) + "," +
                               std::to_string(box[2]);
      EXPECT_TRUE(same_bits(e, reference_box(I, box[0], box[1], box[2], true))) << what;
      EXPECT_TRUE(same_bits(d, reference_box(I, box[0], box[1], box[2], false))) << what;
    }
}

TEST(BoxMorphology, LinesOfTheExamples) {
  // The values follow the window rule. Eroding {1, 5, 9, 3} with size 2 takes the minimum of each
  // sample and its predecessor: 1, 1, 5, 3. Dilating takes the maximum with its successor: 5, 9,
  // 9, 3.
  const auto line = [](std::vector<float> v, unsigned s, bool erode) {
    Ravo<float> I = values_of((unsigned)v.size(), 1, v);
    if (erode) I.erode(s, 1, 1);
    else I.dilate(s, 1, 1);
    return std::vector<float>(I.begin(), I.end());
  };
  EXPECT_EQ(line({1, 5, 9, 3}, 2, true), (std::vector<float>{1, 1, 5, 3}));
  EXPECT_EQ(line({1, 5, 9, 3}, 2, false), (std::vector<float>{5, 9, 9, 3}));
  EXPECT_EQ(line({1, 5, 9}, 3, true), (std::vector<float>{1, 1, 5}));
  EXPECT_EQ(line({1, 5, 9, 3}, 3, true), (std::vector<float>{1, 1, 3, 3}));
  EXPECT_EQ(line({1, 5, 9}, 3, false), (std::vector<float>{5, 9, 9}));
  EXPECT_EQ(line({1, 5, 9}, 5, true), (std::vector<float>{1, 1, 1}));
  // This size does not fit a signed 32-bit integer; the window must still cover the whole line.
  EXPECT_EQ(line({1, 5, 9}, 4000000000U, false), (std::vector<float>{9, 9, 9}));
  Ravo<float> big = random_image(700, 40, 1, 3, 2), copy(big);
  // A single size stands for all three axes. The depth is 1, so z has no effect.
  big.erode(5);
  EXPECT_TRUE(same_bits(big, reference_box(copy, 5, 5, 5, true)));
}
