// The edge-preserving smoothers against their plain references, and their guards and edge cases.
#include "filter_test_support.h"
#include "ravo/core/ravo.h"
#include "smoothing_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

using filter_test::same_bits;

namespace {

// Builds a vertical step edge under uniform noise, the common input of these tests. The generator
// is seeded from the argument, so equal arguments give equal pixels in each run; a joint guide
// passes another seed, otherwise its noise would repeat that of the image.
Ravo<float> noisy_image(unsigned w, unsigned h, unsigned d = 1, unsigned s = 1, unsigned seed = 3) {
  Ravo<float> img(w, h, d, s);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> noise(-20, 20);
  // The bright side starts where x * 2 exceeds w. With w = 24, columns 0 to 12 lie around 40 and
  // columns 13 to 23 around 200. A channel adds 10 to the one before it, and the noise stays
  // within 20 either way, so no value falls below 20.
  for (unsigned c = 0; c < s; ++c)
    for (unsigned z = 0; z < d; ++z)
      for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) img(x, y, z, c) = (x * 2 > w ? 200.f : 40.f) + 10.f * c + noise(gen);
  return img;
}

std::string message_of(const std::exception &e) { return e.what(); }

} // namespace

// ---------------------------------------------------------------------------------------------
TEST(Bilateral, MatchesTheSerialGridReference) {
  // Large enough for the parallel splat and slice; 2D and 3D grids; self and joint guides.
  const Ravo<float> img = noisy_image(300, 220, 1, 3), guide = noisy_image(300, 220, 1, 1, 9);
  EXPECT_TRUE(same_bits(img.get_blur_bilateral(img, 5, 20), smoothing_reference::bilateral(img, img, 5, 20, 0, 0)));
  // The guide has one channel against the image's three, the range deviation is negative, and both
  // samplings are given explicitly instead of the zeros passed to the reference above.
  EXPECT_TRUE(same_bits(img.get_blur_bilateral(guide, 3, -10, 2, 4),
                        smoothing_reference::bilateral(img, guide, 3, -10, 2, 4)));
  const Ravo<float> volume = noisy_image(45, 40, 40, 2);
  EXPECT_TRUE(same_bits(volume.get_blur_bilateral(volume, -5, 15),
                        smoothing_reference::bilateral(volume, volume, -5, 15, 0, 0)));
}

TEST(Bilateral, UnchangedCases) {
  const Ravo<float> img = noisy_image(20, 10, 1, 3);
  // A range deviation of 0 leaves the image as it was, even though the spatial deviation is 3.
  EXPECT_TRUE(same_bits(img.get_blur_bilateral(img, 3, 0), img));
  const Ravo<float> flat(20, 10, 1, 1, 7.f);
  // The guide has one value throughout, so it offers no range to build a grid over; the noisy
  // image must come back untouched, not blurred.
  EXPECT_TRUE(same_bits(img.get_blur_bilateral(flat, 3, 10), img));
  Ravo<float> constant(20, 10, 1, 3, 5.f);
  constant.blur_bilateral(constant, 3, 10);
  for (float v : constant) EXPECT_EQ(v, 5.f);
  Ravo<float> empty;
  // An empty image with an empty guide is accepted because their sizes agree. The next test shows
  // that the same empty image with a non-empty guide throws.
  EXPECT_TRUE(empty.blur_bilateral(empty, 3, 10).has_no_pixels());
}

TEST(Bilateral, GuideChannelsAndSizes) {
  // A one-channel guide steers every channel alike: two equal channels stay equal.
  Ravo<float> img(30, 20, 1, 2);
  const Ravo<float> single = noisy_image(30, 20, 1, 1, 5);
  // Both channels receive the same noise as the guide, so a difference between them after the blur
  // could only come from treating the channels differently.
  for (unsigned y = 0; y < 20; ++y)
    for (unsigned x = 0; x < 30; ++x) img(x, y, 0, 0) = img(x, y, 0, 1) = single(x, y);
  img.blur_bilateral(single, 2, 15);
  EXPECT_TRUE(same_bits(img.get_shared_channels(0, 0), img.get_shared_channels(1, 1)));
  // The guide's depth counts: another depth is refused, naming the guide, with nothing changed.
  Ravo<float> flat = noisy_image(8, 8, 1, 1);
  const Ravo<float> before(flat, false), deep(8, 8, 2, 1, 1.f);
  try {
    flat.blur_bilateral(deep, 2, 10);
    // Without this line the test would pass when no exception is thrown, since the checks on the
    // message sit in the handler.
    FAIL() << "no error";
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(message_of(e).find("blur_bilateral(): Invalid size for specified guide image (8,8,2,1,"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(same_bits(flat, before));
  Ravo<float> empty;
  // The guide's size is checked even when there is nothing to blur: an early return for empty
  // images placed before that check would break this expectation.
  EXPECT_THROW(empty.blur_bilateral(deep, 2, 10), RavoArgumentException);
}

TEST(Bilateral, AbsurdSamplingsAndDeviations) {
  Ravo<float> img = noisy_image(16, 16, 1, 1);
  // A range sampling far below the guide's range asks for a grid that cannot exist.
  EXPECT_THROW(img.blur_bilateral(img, 2, 10, 1, 1e-30f), RavoInstanceException);
  const Ravo<float> before(img, false);
  // NaN fails ordinary comparisons, so a guard written as a plain test against 0 would let it
  // through. Either deviation being NaN must leave the pixels unchanged.
  img.blur_bilateral(img, NAN, 10);
  EXPECT_TRUE(same_bits(img, before));
  img.blur_bilateral(img, 2, NAN);
  EXPECT_TRUE(same_bits(img, before));
}

// ---------------------------------------------------------------------------------------------
TEST(Guided, BoxSumsAreClippedWindowSums) {
  // Windows are cut at the borders, not padded, so summing an image of ones counts the pixels a
  // window really covers. The guided filter needs that count to turn sums into means.
  Ravo<unsigned int> ones(7, 5, 3, 1, 1U);
  ones._box_sum(3);
  EXPECT_EQ(ones(0, 0, 0), 8U);     // corner: 2 x 2 x 2
  EXPECT_EQ(ones(3, 2, 1), 27U);    // inside
  EXPECT_EQ(ones(6, 2, 0), 12U);    // edge: 2 x 3 x 2
  Ravo<float> line(6, 1, 1, 1);
  for (unsigned x = 0; x < 6; ++x) line(x) = (float)(x + 1);
  Ravo<float> copy(line, false);
  // A box of one value is the identity.
  copy._box_sum(1);
  EXPECT_TRUE(same_bits(copy, line));
  line._box_sum(5);
  // With values 1 to 6 and a box of 5, x = 0 sums 1 + 2 + 3 = 6, x = 3 sums 2 + 3 + 4 + 5 + 6 = 20
  // and x = 5 sums 4 + 5 + 6 = 15. These are small whole numbers, exact in float, hence the strict
  // comparison.
  const float expected[] = {6, 10, 15, 20, 18, 15};
  for (unsigned x = 0; x < 6; ++x) EXPECT_EQ(line(x), expected[x]);
}

TEST(Guided, MatchesThePointwiseReference) {
  const Ravo<float> img = noisy_image(300, 220, 1, 3), guide = noisy_image(300, 220, 1, 1, 11);
  EXPECT_TRUE(same_bits(img.get_blur_guided(img, 4, 100), smoothing_reference::guided(img, img, 4, 100)));
  // A one-channel guide for three channels, with a fractional radius; the volume below adds a
  // negative radius. The reference receives the same raw arguments, so it has to round and convert
  // them in the same way.
  EXPECT_TRUE(same_bits(img.get_blur_guided(guide, 2.5f, 10), smoothing_reference::guided(img, guide, 2.5f, 10)));
  const Ravo<float> volume = noisy_image(45, 40, 40, 2);
  EXPECT_TRUE(same_bits(volume.get_blur_guided(volume, -10, 50), smoothing_reference::guided(volume, volume, -10, 50)));
}

TEST(Guided, EdgeCases) {
  const Ravo<float> img = noisy_image(12, 9, 1, 2);
  EXPECT_TRUE(same_bits(img.get_blur_guided(img, 0, 5), img));
  // Radius below 1: boxes of one pixel, N = 1, nothing becomes NaN.
  const Ravo<float> small = img.get_blur_guided(img, 0.5f, 1);
  for (float v : small) EXPECT_FALSE(std::isnan(v));
  // A constant guide: a ~ 0 and the result is the input box-averaged twice.
  const Ravo<float> flat(12, 9, 1, 1, 3.f);
  // Radius 1 means a box of 3. Under a constant guide the covariance vanishes, so the linear model
  // reduces to the local mean of the input, and averaging the models over the windows applies a
  // second mean.
  const Ravo<float> smoothed = img.get_blur_guided(flat, 1, 0.01f);
  Ravo<float> twice(img, false);
  smoothing_reference::box_sum(twice, 3);
  // Box-summing ones gives the divisor for each position: 4 in a corner, 6 on an edge and 9
  // inside. It has one channel and divides both channels of the image.
  Ravo<float> N(12, 9, 1, 1, 1.f);
  smoothing_reference::box_sum(N, 3);
  twice.div(N);
  smoothing_reference::box_sum(twice, 3);
  twice.div(N);
  // The filter reaches this result through its variance and covariance terms, so rounding differs
  // from two plain averages and a tolerance is needed.
  for (std::uint64_t k = 0; k < img.size(); ++k) EXPECT_NEAR(smoothed[k], twice[k], 1e-3f);
  // A huge radius covers the whole image like the longest side does.
  EXPECT_TRUE(same_bits(img.get_blur_guided(img, 1e30f, 5), img.get_blur_guided(img, 12, 5)));
  Ravo<float> in_place(img, false);
  try {
    // One column too few is enough for refusal, and the image must still hold its old pixels
    // afterwards.
    in_place.blur_guided(Ravo<float>(11, 9, 1, 1, 0.f), 2, 1);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(message_of(e).find("blur_guided(): Invalid size for specified guide image (11,9,1,1,"), std::string::npos);
  }
  EXPECT_TRUE(same_bits(in_place, img));
}

// ---------------------------------------------------------------------------------------------
TEST(Denoise, MatchesTheReferenceInEveryForm) {
  struct Case {
    // The patch and lookup sizes come before the deviations here, while the calls below take the
    // deviations first. Keep both orders in mind when adding a row.
    unsigned w, h, d, s, patch, lookup;
    float sigma_s, sigma_p, smoothness;
    bool fast;
  } cases[] = {
      {33, 6, 1, 3, 3, 5, 4, 12, 0, false},  // fixed form, parallel
      {33, 6, 1, 3, 5, 6, 10, 10, 1, true},  // fixed form, fast, pre-blurred guide
      {20, 7, 1, 2, 10, 4, 3, 15, 0, false}, // general form (p = 10)
      {40, 5, 1, 1, 1, 7, 3, 20, 0, true},   // general form (p = 1), fast
      {9, 7, 5, 2, 3, 4, 3, 15, 0, false},   // 3D fixed
      {9, 6, 4, 1, 4, 3, -50, 12, 0.8f, true}, // 3D general, percentage
      {3, 2, 1, 1, 9, 3, 5, 30, 0, false},  // a patch far larger than the image
  };
  for (const Case &c : cases) {
    const Ravo<float> img = noisy_image(c.w, c.h, c.d, c.s);
    const Ravo<float> got = img.get_denoise_patch(c.sigma_s, c.sigma_p, c.patch, c.lookup, c.smoothness, c.fast);
    const Ravo<float> want = smoothing_reference::denoise(img, c.sigma_s, c.sigma_p, c.patch, c.lookup, c.smoothness, c.fast);
    // The sizes are streamed into the failure message because the loop shares one assertion, which
    // would not otherwise tell which row failed.
    EXPECT_TRUE(same_bits(got, want)) << c.w << "x" << c.h << "x" << c.d << " p=" << c.patch << " L=" << c.lookup;
  }
}

TEST(Denoise, ResultsThatEqualTheInput) {
  const Ravo<float> img = noisy_image(12, 8, 1, 3);
  // A lookup of 1 leaves the pixel itself as the sole candidate, and its weighted mean is its own
  // value. The zero parameters must give the input too, not a division by zero, and both weighting
  // modes have to agree on it.
  for (bool fast : {false, true}) {
    EXPECT_TRUE(same_bits(img.get_denoise_patch(10, 10, 3, 1, 0, fast), img)) << "lookup 1";
    EXPECT_TRUE(same_bits(img.get_denoise_patch(0, 10, 3, 5, 0, fast), img)) << "sigma_s 0";
    EXPECT_TRUE(same_bits(img.get_denoise_patch(10, 0, 3, 5, 0, fast), img)) << "sigma_p 0";
    EXPECT_TRUE(same_bits(img.get_denoise_patch(10, 10, 0, 5, 0, fast), img)) << "patch 0";
    EXPECT_TRUE(same_bits(img.get_denoise_patch(10, 10, 3, 0, 0, fast), img)) << "lookup 0";
  }
  // In fast mode a negative sigma_p also yields the input. This differs from a negative sigma_s,
  // which the table above checks as a filtering case.
  EXPECT_TRUE(same_bits(img.get_denoise_patch(10, -5, 3, 5, 0, true), img));
  // Patch and lookup are both larger than this one-pixel image, so the window shrinks to the pixel
  // itself.
  const Ravo<float> pixel(1, 1, 1, 3, 4.f);
  EXPECT_TRUE(same_bits(pixel.get_denoise_patch(10, 10, 5, 6, 0, false), pixel));
  Ravo<float> constant(15, 15, 1, 2, 9.f);
  constant.denoise_patch(10, 10, 5, 6, 1, false);
  // Dividing a sum of weighted nines by the sum of the weights may round, so the constant is
  // checked with a tolerance.
  for (float v : constant) EXPECT_NEAR(v, 9.f, 1e-4f);
}

TEST(Denoise, HugePatchesAreRefusedWithTheAllocationError) {
  const Ravo<float> img = noisy_image(4, 4, 2, 1);
  // The image has depth, so a patch of side 2000 holds 2000 x 2000 x 2000 = 8,000,000,000 values
  // per channel. Being larger than the image is not the reason for refusal, as the table's patch
  // of 9 on a 3 x 2 image works.
  EXPECT_THROW(img.get_denoise_patch(10, 10, 2000, 3, 0, true), RavoInstanceException);
  // A huge lookup window only reaches the whole image.
  const Ravo<float> flat = noisy_image(5, 4, 1, 1);
  // A lookup of 11 reaches 5 pixels to either side, more than the largest offset of 4 in a 5 x 4
  // image. Half of the huge window added to a signed 32-bit coordinate would overflow, so it must
  // be clipped first.
  EXPECT_TRUE(same_bits(flat.get_denoise_patch(3, 10, 3, 0xFFFFFFFFU, 0, false),
                        flat.get_denoise_patch(3, 10, 3, 11, 0, false)));
}

// ---------------------------------------------------------------------------------------------
TEST(StructureTensors, MatchTheReferenceInEveryScheme) {
  for (unsigned scheme : {0U, 1U, 2U, 7U}) {
    const Ravo<float> img = noisy_image(300, 220, 1, 2), volume = noisy_image(50, 40, 35, 2);
    // Schemes above 2 act as scheme 2: the library gets the raw 7, while the reference gets the
    // clamped value.
    EXPECT_TRUE(same_bits(img.get_structuretensors(scheme), smoothing_reference::structure_tensors(img, scheme > 2 ? 2 : scheme)));
    EXPECT_TRUE(same_bits(volume.get_structuretensors(scheme),
                          smoothing_reference::structure_tensors(volume, scheme > 2 ? 2 : scheme)));
  }
}

TEST(StructureTensors, SmallCases) {
  Ravo<float> line(3, 1, 1, 1, 0.f);
  line(1) = 1;
  // The input is 0, 1, 0 with border values repeated outside. The first two rows equal the squared
  // mean of the two one-sided differences: at x = 1 that is (1 - 1) / 2 = 0, at x = 0 it is (0 +
  // 1) / 2 = 0.5, squared 0.25. The last row is the mean of their squares, so opposite slopes do
  // not cancel: (1 + 1) / 2 = 1 in the middle and 0.5 at the ends.
  const float xx[3][3] = {{0.25f, 0, 0.25f}, {0.25f, 0, 0.25f}, {0.5f, 1, 0.5f}};
  for (unsigned scheme = 0; scheme < 3; ++scheme) {
    const Ravo<float> T = line.get_structuretensors(scheme);
    ASSERT_EQ(T.spectrum, 3U);
    for (unsigned x = 0; x < 3; ++x) {
      EXPECT_EQ(T(x, 0, 0, 0), xx[scheme][x]);
      // With a height of 1 nothing varies along y, so both channels that involve y stay zero.
      EXPECT_EQ(T(x, 0, 0, 1), 0.f);
      EXPECT_EQ(T(x, 0, 0, 2), 0.f);
    }
  }
  // A volume needs six channels for a symmetric 3 x 3 tensor, against three for a flat image.
  EXPECT_EQ(Ravo<float>(2, 2, 2, 1, 1.f).get_structuretensors().spectrum, 6U);
  Ravo<float> empty;
  EXPECT_TRUE(empty.get_structuretensors().has_no_pixels());
  EXPECT_TRUE(empty.structuretensors().has_no_pixels());
  Ravo<float> img = noisy_image(5, 4, 1, 2);
  // The field is computed first because the in-place form on the next line replaces the image with
  // its tensors.
  const Ravo<float> field = img.get_structuretensors(1);
  EXPECT_TRUE(same_bits(img.structuretensors(1), field));
}

// ---------------------------------------------------------------------------------------------
TEST(AnisotropicSmoothing, StreamlinesMatchTheReference) {
  const Ravo<float> img = noisy_image(72, 16, 1, 2);
  Ravo<float> field(72, 16, 1, 3);
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(0.1f, 1.5f);
  for (unsigned y = 0; y < 16; ++y)
    for (unsigned x = 0; x < 72; ++x) {
      // The three draws happen in declaration order, which keeps the field reproducible. Channel 0
      // ends up from 1.1 to 2.5, channel 1 within 0.35 of zero and channel 2 from 0.1 to 1.5, so
      // directions vary from pixel to pixel.
      const float a = u(gen), b = u(gen) - 0.8f, c = u(gen);
      field(x, y, 0, 0) = a + 1;
      field(x, y, 0, 1) = b * 0.5f;
      field(x, y, 0, 2) = c;
    }
  for (unsigned interpolation : {0U, 1U, 2U})
    for (bool fast : {false, true}) {
      Ravo<float> got(img, false);
      got.blur_anisotropic(field, 20, 0.8f, 45, 2, interpolation, fast);
      EXPECT_TRUE(same_bits(got, smoothing_reference::streamlines_2d(img, field, 20, 0.8f, 45, 2, interpolation, fast)))
          << interpolation << " " << fast;
    }
  // Rows of a wide image on several threads.
  const Ravo<float> wide = noisy_image(260, 4, 1, 1);
  Ravo<float> wide_field(260, 4, 1, 3, 0.5f);
  // The shared channel is a view, so filling it writes into wide_field itself: channel 0 becomes
  // 1.2 and the other two keep 0.5.
  wide_field.get_shared_channels(0, 0).fill(1.2f);
  Ravo<float> wide_got(wide, false);
  wide_got.blur_anisotropic(wide_field, 10, 0.8f, 30, 2, 1, false);
  EXPECT_TRUE(same_bits(wide_got, smoothing_reference::streamlines_2d(wide, wide_field, 10, 0.8f, 30, 2, 1, false)));
  // Odd angle steps start half the remainder past 0; steps below one degree start at 0.
  Ravo<float> odd(img, false);
  // A step of 7 fits 51 times into 360 and leaves a remainder of 3, so the first angle is not 0
  // here; with the steps of 45 and 30 above the remainder is 0.
  odd.blur_anisotropic(field, 5, 1, 7, 2, 1, true);
  EXPECT_TRUE(same_bits(odd, smoothing_reference::streamlines_2d(img, field, 5, 1, 7, 2, 1, true)));
}

TEST(AnisotropicSmoothing, GuardsAndUnchangedCases) {
  const Ravo<float> img = noisy_image(10, 8, 1, 1);
  const Ravo<float> identity = [] {
    Ravo<float> f(10, 8, 1, 3, 0.f);
    f.get_shared_channels(0, 0).fill(1);
    f.get_shared_channels(2, 2).fill(1);
    return f;
  }();
  // The three fields fail for different reasons: four channels instead of three, a width of 9
  // instead of 10, and no pixels at all.
  for (const Ravo<float> &bad : {Ravo<float>(10, 8, 1, 4, 1.f), Ravo<float>(9, 8, 1, 3, 1.f), Ravo<float>()}) {
    Ravo<float> copy(img, false);
    EXPECT_THROW(copy.blur_anisotropic(bad, 10), RavoArgumentException);
    EXPECT_TRUE(same_bits(copy, img));
  }
  Ravo<float> empty;
  try {
    // Image and field agree in size here, both being empty, yet a field with no channels is not a
    // tensor field. Comparing sizes alone would accept it.
    empty.blur_anisotropic(Ravo<float>(), 10);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(message_of(e).find("blur_anisotropic(): Invalid specified diffusion tensor field (0,0,0,0,"),
              std::string::npos);
  }
  // The image's own tensors of an empty image: an empty field, refused the same way.
  EXPECT_THROW(empty.blur_anisotropic(60.f), RavoArgumentException);
  for (float amplitude : {0.f, -1.f}) EXPECT_TRUE(same_bits(Ravo<float>(img, false).blur_anisotropic(identity, amplitude), img));
  EXPECT_TRUE(same_bits(Ravo<float>(img, false).blur_anisotropic(identity, 10, -1), img));
  // dl = 0 with streamlines would never advance: unchanged, at once.
  EXPECT_TRUE(same_bits(Ravo<float>(img, false).blur_anisotropic(identity, 10, 0, 30), img));
  // A zero tensor field with a huge amplitude ends (its streamlines do not move).
  Ravo<float> zero_field(10, 8, 1, 3, 0.f), still(img, false);
  still.blur_anisotropic(zero_field, 1e30f, 0.8f, 30, 2, 0, true);
  // Streamlines that stand still average one pixel with itself, which may round, so equality is
  // not demanded.
  for (std::uint64_t k = 0; k < img.size(); ++k) EXPECT_NEAR(still[k], img[k], 1e-3f);
  // Angle steps below one degree are accepted (first angle 0).
  Ravo<float> fine(img, false);
  // Truncated to an integer, 0.5 becomes 0, and an integer remainder by 0 is undefined; that is
  // why the first angle cannot be derived as for larger steps. A step of exactly 0 instead selects
  // the diffusion iterations.
  fine.blur_anisotropic(identity, 1, 0.8f, 0.5f, 2, 0, true);
  for (float v : fine) EXPECT_FALSE(std::isnan(v));
}

TEST(AnisotropicSmoothing, ConstantsStayAndRangesHold) {
  Ravo<float> constant(20, 10, 1, 2, 3.5f), field = noisy_image(20, 10, 1, 3);
  field.abs();
  // A step of 30 follows streamlines and 0 runs the diffusion iterations; both must return the
  // constant exactly. A result held within the input's range has no room to move when that range
  // is the single value 3.5.
  for (float da : {30.f, 0.f}) {
    Ravo<float> c(constant, false);
    c.blur_anisotropic(field, 3, 0.5f, da, 2, 2, false);
    for (float v : c) EXPECT_EQ(v, 3.5f) << da;
  }
  const Ravo<float> img = noisy_image(20, 10, 1, 1);
  float m = 0;
  // max_min returns the maximum and writes the minimum into m, so m is valid only after this call.
  const float M = img.max_min(m);
  Ravo<float> smoothed(img, false);
  smoothed.blur_anisotropic(field, 30, 0.8f, 30, 2, 1, false);
  for (float v : smoothed) {
    EXPECT_GE(v, m);
    EXPECT_LE(v, M);
  }
}

TEST(AnisotropicSmoothing, DiffusionIterations) {
  // amplitude 0.9: no iteration; amplitude 3: the value of largest velocity moves by dl each time.
  Ravo<float> img(9, 9, 1, 1, 0.f), identity(9, 9, 1, 3, 0.f);
  img(4, 4) = 10;
  identity.get_shared_channels(0, 0).fill(1);
  identity.get_shared_channels(2, 2).fill(1);
  Ravo<float> none(img, false);
  none.blur_anisotropic(identity, 0.9f, 0.5f, 0);
  EXPECT_TRUE(same_bits(none, img));
  Ravo<float> one(img, false);
  one.blur_anisotropic(identity, 1, 0.5f, 0);
  // Under identity tensors the second differences at the peak give a velocity of -20 - 20 = -40,
  // the largest in the image. Scaling it to dl = 0.5 moves the peak from 10 to 9.5.
  EXPECT_EQ(one(4, 4), 9.5f);
  Ravo<float> three(img, false);
  three.blur_anisotropic(identity, 3, 0.5f, 0);
  EXPECT_LT(three(4, 4), 10.f);
  // The direct neighbour started at 0, so a positive value shows that the peak's loss spreads
  // outwards.
  EXPECT_GT(three(3, 4), 0.f);
}

TEST(AnisotropicSmoothing, DiffusionIterationsMatchTheReference) {
  // 2D tensors on a two-slice image (slice 0's tensors drive both slices), and 3D tensors.
  const Ravo<float> img = noisy_image(300, 60, 2, 2);
  Ravo<float> field2 = noisy_image(300, 60, 2, 3, 8), field3 = noisy_image(300, 60, 2, 6, 9);
  // Dividing by 200 brings the tensor entries to roughly 0.1 to 1.35.
  field2 /= 200.f;
  field3 /= 200.f;
  // The list holds pointers so that the two large fields are not copied. Their channel counts, 3
  // and 6, select the 2D and 3D tensors and label a failure.
  for (const Ravo<float> *field : {&field2, &field3}) {
    Ravo<float> got(img, false);
    got.blur_anisotropic(*field, 3.5f, 0.7f, 0);
    EXPECT_TRUE(same_bits(got, smoothing_reference::diffusion_iterations(img, *field, 3.5f, 0.7f))) << field->spectrum;
  }
}

TEST(AnisotropicSmoothing, VolumesSmoothOnBothSidesInDepth) {
  // A single bright slice in the middle of a volume spreads equally to the slices before and
  // after it under isotropic tensors: the sampled directions cover the whole sphere.
  Ravo<float> volume(9, 9, 9, 1, 0.f), identity(9, 9, 9, 6, 0.f);
  volume.get_shared_slices(4, 4).fill(90);
  // Channels 0, 3 and 5 are the diagonal of the six-channel tensor; setting them to 1 and leaving
  // the rest at 0 gives the identity.
  for (unsigned c : {0U, 3U, 5U}) identity.get_shared_channels(c, c).fill(1);
  volume.blur_anisotropic(identity, 4, 0.8f, 30, 2, 1, true);
  // Without this check the symmetry test below would also pass if nothing had spread and both
  // slices were still 0.
  EXPECT_GT(volume(4, 4, 3), 0.f);
  EXPECT_NEAR(volume(4, 4, 3), volume(4, 4, 5), 1e-3f);
}

// ---------------------------------------------------------------------------------------------
TEST(DiffusionTensors, ConstantImagesAndCopies) {
  Ravo<float> constant(30, 20, 1, 3, 2.f);
  // Passing a number first, not a field, selects the form that derives the tensors from the image
  // itself.
  constant.blur_anisotropic(60.f);
  for (float v : constant) EXPECT_EQ(v, 2.f);
  const Ravo<float> img = noisy_image(40, 30, 1, 3);
  const Ravo<float> before(img, false);
  const Ravo<float> copy = img.get_blur_anisotropic(30, 0.7f, 0.3f, 0.6f, 1.1f, 0.8f, 30, 2, 0, true);
  EXPECT_TRUE(same_bits(img, before));
  Ravo<float> in_place(img, false);
  in_place.blur_anisotropic(30, 0.7f, 0.3f, 0.6f, 1.1f, 0.8f, 30, 2, 0, true);
  EXPECT_TRUE(same_bits(in_place, copy));
  // Guards against a pass in which neither form changes a pixel, since the copy and the in-place
  // result would then agree trivially.
  EXPECT_FALSE(same_bits(copy, img));
}

TEST(DiffusionTensors, EdgesSurviveBetterThanFlatAreas) {
  // A step edge with noise: smoothing along the edge keeps the step, while the flat sides lose
  // their noise.  2D, and a volume whose edge is a plane.
  for (unsigned depth : {1U, 6U}) {
    const Ravo<float> img = noisy_image(24, 24, depth, 1, 17);
    Ravo<float> smoothed(img, false);
    smoothed.blur_anisotropic(40, 0.7f, 0.9f, 0.6f, 1.1f, 0.8f, 30, 2, 1, true);
    double left = 0, right = 0, noise_before = 0, noise_after = 0;
    for (unsigned z = 0; z < depth; ++z)
      for (unsigned y = 0; y < 24; ++y) {
        // Columns 9 and 14 lie on either side of the step, whose bright part starts at column 13.
        // Columns 4 and 5 are well inside the dark side, so their difference measures noise alone.
        left += smoothed(9, y, z);
        right += smoothed(14, y, z);
        noise_before += std::fabs(img(4, y, z) - img(5, y, z));
        noise_after += std::fabs(smoothed(4, y, z) - smoothed(5, y, z));
      }
    const double n = 24.0 * depth;
    // The step starts at about 200 - 40 = 160, and its mean height must remain above 120 while the
    // noise drops by more than 30 percent. Both are needed: an unchanged image would meet the
    // first limit, a heavy plain blur the second.
    EXPECT_GT(right / n - left / n, 120) << depth;
    EXPECT_LT(noise_after, noise_before * 0.7) << depth;
  }
}
