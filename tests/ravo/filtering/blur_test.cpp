/*
 * Checks the recursive blurs and derivatives and the box filters on small float images. Expected
 * values come from three sources: numbers worked out by hand, a second call that must give the
 * same bits, and properties such as a constant that stays constant or an impulse whose sum stays
 * 1. The member filters work in place, so a test that needs the input afterwards filters a copy.
 * Random images use fixed seeds, so each run sees the same values.
 */
#include "filter_test_support.h"
#include "ravo/core/ravo.h"
#include "ravo/filtering/line_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using filter_test::random_image;
using filter_test::same_bits;

namespace {

// The values run along x; height, depth and channel count are 1, so filters along the other axes
// have nothing to work on.
Ravo<float> line_of(std::vector<float> values) {
  Ravo<float> img((unsigned)values.size(), 1, 1, 1);
  std::memcpy(img.buffer, values.data(), values.size() * sizeof(float));
  return img;
}

} // namespace

TEST(RecursiveFilters, SmallSigmaOfOrderZeroLeavesImageUnchanged) {
  const Ravo<float> original = random_image(40, 30);
  // Even 0.0999, just under 0.1, must leave each bit alone. A filter that ran with a tiny sigma
  // could still round the values, and same_bits would catch that.
  for (float sigma : {0.f, 0.05f, 0.0999f}) {
    Ravo<float> a(original), b(original), c(original);
    a.deriche(sigma, 0, 'y');
    b.vanvliet(sigma, 0, 'x');
    c.blur(sigma, true, true);
    EXPECT_TRUE(same_bits(a, original));
    EXPECT_TRUE(same_bits(b, original));
    EXPECT_TRUE(same_bits(c, original));
  }
}

TEST(RecursiveFilters, NeumannKeepsConstantsForAnyLineLength) {
  // Lengths 1 to 3 are nearly all border, so they test how the recursion starts and ends; 300
  // would show a drift that builds up along the line.
  for (unsigned n : {1u, 2u, 3u, 17u, 300u})
    for (bool gaussian : {false, true}) {
      Ravo<float> img(n, 1, 1, 1, 5.f);
      if (gaussian) {
        img.vanvliet(2.5f, 0, 'x', true);
      } else {
        img.deriche(2.5f, 0, 'x', true);
      }
      for (float v : img) EXPECT_NEAR(v, 5.f, 1e-4f) << "length " << n << " gaussian " << gaussian;
      Ravo<float> dirichlet(n, 1, 1, 1, 5.f);
      dirichlet.vanvliet(2.5f, 0, 'x', false);
      // With zeros outside the line, about half of the weight at the first sample falls on
      // nothing, which pulls the constant 5 below 4. Lines of one or two samples are not held to
      // this.
      if (n > 2) {
        EXPECT_LT(dirichlet[0], 4.f);
      }
    }
}

TEST(RecursiveFilters, DericheRejectsOrderThree) {
  Ravo<float> img(4, 4, 1, 1, 1.f);
  try {
    img.deriche(1.f, 3, 'x');
    // FAIL records the failure and returns from the test, so the catch below does not swallow it.
    FAIL() << "no exception";
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(std::strstr(e.what(), "deriche(): Invalid specified filter order 3 (should be { 0=smoothing | "
                                    "1=1st-derivative | 2=2nd-derivative })."),
              nullptr);
  }
  // An empty image returns before the order is checked, so the same bad order raises nothing here.
  Ravo<float> empty;
  EXPECT_NO_THROW(empty.deriche(1.f, 3, 'x'));
}

TEST(RecursiveFilters, VanVlietDerivativeLineEnds) {
  Ravo<float> img = random_image(9, 3);
  const Ravo<float> original(img);
  // Order 4 raises no exception: the call simply leaves the image as it was.
  img.vanvliet(1.f, 4, 'x');
  EXPECT_TRUE(same_bits(img, original));
  for (unsigned order = 1; order <= 3; ++order) {
    // The values are random despite the variable's name, so the exact zero at x = 0 in both rows
    // comes from how the filter starts a line, not from equal neighbours.
    Ravo<float> ramp = random_image(12, 2);
    ramp.vanvliet(1.5f, order, 'x');
    EXPECT_EQ(ramp(0, 0), 0.f);
    EXPECT_EQ(ramp(0, 1), 0.f);
    Ravo<float> one = line_of({3.f});
    one.vanvliet(1.f, order, 'x');
    EXPECT_EQ(one[0], 0.f);
    Ravo<float> two = line_of({3.f, 4.f});
    two.vanvliet(1.f, order, 'x');
    EXPECT_EQ(two[0], 0.f);
  }
}

TEST(RecursiveFilters, VanVlietImpulseResponseMoments) {
  // With a unit sum, moment is the variance of the response about the impulse. It lies above sigma
  // squared: 1.34 for sigma 1, and 10.77 instead of 9 for sigma 3.
  struct Case {
    float sigma, moment, peak;
  } cases[] = {{1.f, 1.34f, 0.4323f}, {3.f, 10.77f, 0.1370f}};
  for (const Case &c : cases) {
    // The impulse is 100 samples from both ends, over 33 sigma even for sigma 3, so practically
    // nothing is lost at the zero border and the sum can be held to 1.
    Ravo<float> img(201, 1, 1, 1, 0.f);
    img[100] = 1;
    img.vanvliet(c.sigma, 0, 'x', false);
    double sum = 0, moment = 0;
    for (int i = 0; i < 201; ++i) {
      sum += img[i];
      moment += img[i] * double(i - 100) * (i - 100);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_NEAR(moment, c.moment, 0.01);
    EXPECT_NEAR(img[100], c.peak, 1e-4);
  }
}

TEST(RecursiveFilters, DericheFirstDerivativeOfRamp) {
  Ravo<float> ramp(64, 1, 1, 1);
  for (int i = 0; i < 64; ++i) ramp[i] = (float)i;
  Ravo<float> smooth(ramp), sharp(ramp);
  smooth.deriche(2.f, 1, 'x', true);
  // The clamped border flattens the slope near the ends, so only samples at least 16 positions, or
  // eight sigma, away from them are compared with 1.
  for (int i = 16; i < 48; ++i) EXPECT_NEAR(smooth[i], 1.f, 1e-3f);
  // Sigma 0 returns early only for order 0; a derivative must still be taken.
  sharp.deriche(0.f, 1, 'x', true);
  for (int i = 1; i < 63; ++i) EXPECT_NEAR(sharp[i], 1.f, 1e-5f);
}

TEST(RecursiveFilters, PercentSigmaAndAxisLetters) {
  const Ravo<float> original = random_image(7, 50);
  Ravo<float> percent(original), absolute(original);
  // A negative sigma is a percentage of the axis length: 10% of height 50 is 5. The capital letter
  // selects the same axis.
  percent.vanvliet(-10.f, 0, 'Y');
  absolute.vanvliet(5.f, 0, 'y');
  EXPECT_TRUE(same_bits(percent, absolute));

  const Ravo<float> wide = random_image(300, 100);
  Ravo<float> a(wide), b(wide);
  // For blur the percentage refers to the larger side, so 1% of 300 gives sigma 3 along both axes,
  // not 1 along the axis of 100.
  a.blur(-1.f, true, true);
  b.blur(3.f, true, true);
  EXPECT_TRUE(same_bits(a, b));

  const Ravo<float> colours = random_image(4, 4, 1, 5);
  Ravo<float> c1(colours), c2(colours);
  c1.deriche(1.f, 0, 'c');
  c2.deriche(1.f, 0, 'q');
  EXPECT_TRUE(same_bits(c1, c2));
  Ravo<float> one_sigma(colours);
  one_sigma.blur(2.f);
  Ravo<float> spatial(colours);
  spatial.deriche(2.f, 0, 'x').deriche(2.f, 0, 'y');
  EXPECT_TRUE(same_bits(one_sigma, spatial)); // the channels are never mixed
}

// Lines along y are filtered in blocks of adjacent lines; each must get exactly the arithmetic
// of a line filtered alone (here: the same line laid out along x).
TEST(RecursiveFilters, BlockedLinesMatchSingleLinesBitForBit) {
  const unsigned w = 300, h = 37;
  const Ravo<float> img = random_image(w, h, 1, 2);
  Ravo<float> transposed(h, w, 1, 2);
  for (unsigned c = 0; c < 2; ++c)
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) transposed(y, x, 0, c) = img(x, y, 0, c);
  // The four kinds cover both recursive filters, each once as a clamped smoothing and once as a
  // derivative with zeros outside.
  for (int kind = 0; kind < 4; ++kind) {
    Ravo<float> along_y(img), along_x(transposed);
    if (kind == 0) along_y.vanvliet(2.f, 0, 'y'), along_x.vanvliet(2.f, 0, 'x');
    if (kind == 1) along_y.vanvliet(1.f, 2, 'y', false), along_x.vanvliet(1.f, 2, 'x', false);
    if (kind == 2) along_y.deriche(3.f, 0, 'y'), along_x.deriche(3.f, 0, 'x');
    if (kind == 3) along_y.deriche(1.f, 1, 'y', false), along_x.deriche(1.f, 1, 'x', false);
    bool equal = true;
    for (unsigned c = 0; c < 2; ++c)
      for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
          equal = equal && !std::memcmp(&along_y(x, y, 0, c), &along_x(y, x, 0, c), sizeof(float));
    EXPECT_TRUE(equal) << "kind " << kind;
  }
}

TEST(BoxFilter, LineValuesFromWeights) {
  // Full weights go to samples wholly inside the box and partial ones to its ends, divided by the
  // size. Size 2 weighs 0.5, 1, 0.5, so a lone 4 becomes 1, 2, 1; size 1.5 weighs 0.25, 1, 0.25,
  // so a lone 3 becomes 0.5, 2, 0.5. Clamping makes the first value of the size 3 case (1 + 1 + 2)
  // / 3 = 4/3. Order 1 takes half the difference of the neighbours, but size 0 leaves the line
  // unchanged even then.
  struct Case {
    float size;
    int order;
    bool neumann;
    std::vector<float> input, expected;
  } cases[] = {
      {3.f, 0, true, {1, 2, 3, 4, 5}, {4.f / 3, 2, 3, 4, 14.f / 3}},
      {3.f, 0, false, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 3}},
      {2.f, 0, false, {0, 0, 4, 0, 0}, {0, 1, 2, 1, 0}},
      {4.f, 0, false, {0, 0, 0, 8, 0, 0, 0}, {0, 1, 2, 2, 2, 1, 0}},
      {1.5f, 0, false, {0, 3, 0}, {0.5f, 2, 0.5f}},
      {0.5f, 1, true, {0, 1, 2, 3}, {0.5f, 1, 1, 0.5f}},
      {0.f, 1, true, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {9.f, 0, true, {2, 2, 2}, {2, 2, 2}},
  };
  for (const Case &c : cases) {
    Ravo<float> img = line_of(c.input);
    img.boxfilter(c.size, 0, 0, 0, c.order, c.neumann);
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_NEAR(img[i], c.expected[i], 1e-5f) << "size " << c.size << " order " << c.order << " at " << i;
  }
}

TEST(BoxFilter, DifferenceOfOneSample) {
  // The second difference is previous + next - 2 * value. A clamped border gives 7 + 7 - 14 = 0,
  // zeros outside give 0 + 0 - 14 = -14.
  float neumann = 7, dirichlet = 7;
  ravo::filtering::box_line_filter(&neumann, 0.5f, 1, 1, 2, true);
  ravo::filtering::box_line_filter(&dirichlet, 0.5f, 1, 1, 2, false);
  EXPECT_EQ(neumann, 0.f);
  EXPECT_EQ(dirichlet, -14.f);
  Ravo<float> one = line_of({7});
  one.boxfilter(0.5f, 0.f, 0.f, 0.f, 2, false); // an axis of one sample is left alone
  EXPECT_EQ(one[0], 7.f);
}

TEST(BoxFilter, PercentWidthsAndChannelAxis) {
  const Ravo<float> img = random_image(200, 50, 1, 3);
  Ravo<float> a(img), b(img);
  // The percentage again refers to the larger side: 10% of 200 is 20, used for x and y alike.
  a.boxfilter(-10.f, 0, true);
  b.boxfilter(20.f, 20.f, 0.f, 0.f, 0, true);
  EXPECT_TRUE(same_bits(a, b));
  Ravo<float> c(img), d(img);
  c.boxfilter(-10.f, 0.f, 0.f, 0.f, 1, true);
  d.boxfilter(20.f, 0.f, 0.f, 0.f, 1, true);
  EXPECT_TRUE(same_bits(c, d));
  Ravo<float> channels(img);
  // The fourth size runs across the three channels, which the spatial sizes leave apart.
  channels.boxfilter(0.f, 0.f, 0.f, 3.f, 0, true);
  EXPECT_FALSE(same_bits(channels, img));
}
