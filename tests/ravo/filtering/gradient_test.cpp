/*
 * Compares image gradients and second derivatives with references that read each neighbour with
 * clamped coordinates. The references follow the difference formulas term by term, because the
 * comparison is exact and another grouping could round differently. They are applied to flat
 * images, volumes and one-pixel axes; the remaining tests cover the choice and order of axes, the
 * recursive schemes, error texts and empty images.
 */
#include "filter_test_support.h"
#include "ravo/filtering/gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace filter_test;

namespace {

using Reference = std::function<float(const Ravo<float> &, int, int, int, int)>;

// The x derivative of the neighbourhood v(dx, dy) by each scheme.
template <typename Neighbour> float ref_derivative(const Neighbour &v, int scheme, bool three_d) {
  // In a volume, schemes 2 and 3 fall back to the central difference. Unlisted numbers such as 9
  // reach the same formula through the default case.
  switch (three_d && (scheme == 2 || scheme == 3) ? 0 : scheme) {
  case -1: return v(0, 0) - v(-1, 0);
  case 1: return v(1, 0) - v(0, 0);
  // The 1, 2, 1 weights are not divided out: a slope of 1 gives 4 * 2 = 8.
  case 2: return (v(1, -1) + 2 * v(1, 0) + v(1, 1)) - (v(-1, -1) + 2 * v(-1, 0) + v(-1, 1));
  case 3:
    // The weights of one side add up to 2 * 0.14644662 + 0.20710677, about 0.5. Across a distance
    // of two pixels a slope of 1 therefore gives 1.
    return 0.14644662f * (v(1, -1) + v(1, 1) - v(-1, -1) - v(-1, 1)) + 0.20710677f * (v(1, 0) - v(-1, 0));
  default: return (v(1, 0) - v(-1, 0)) * 0.5f;
  }
}

// The neighbourhood lies in the xy plane; z and c stay fixed, so only x and y need clamping
// offsets.
float ref_dx(const Ravo<float> &I, int scheme, bool three_d, int x, int y, int z, int c) {
  return ref_derivative([&](int dx, int dy) { return clamped(I, x + dx, y + dy, z, c); }, scheme, three_d);
}

// The y derivative is the x derivative of the transposed neighbourhood.
float ref_dy(const Ravo<float> &I, int scheme, bool three_d, int x, int y, int z, int c) {
  return ref_derivative([&](int dx, int dy) { return clamped(I, x + dy, y + dx, z, c); }, scheme, three_d);
}

float ref_dz(const Ravo<float> &I, int scheme, int x, int y, int z, int c) {
  const auto v = [&](int dz) { return clamped(I, x, y, z + dz, c); };
  // Backward for -1, forward for 1, and central for each other scheme, since the weighted schemes
  // have no z form.
  return scheme == -1 ? v(0) - v(-1) : scheme == 1 ? v(1) - v(0) : (v(1) - v(-1)) * 0.5f;
}

// Equal letters give the second difference with weights 1, -2, 1. Mixed letters take a quarter of
// the two like-signed corners minus the two others: for I = x * y away from the border that is 4 *
// 0.25 = 1. A pair not named in the tests falls through to yz, so mixed pairs must be passed in
// alphabetical order.
float ref_hessian(const Ravo<float> &I, char u, char w, int x, int y, int z, int c) {
  const auto v = [&](int dx, int dy, int dz) { return clamped(I, x + dx, y + dy, z + dz, c); };
  const std::string pair = {u, w};
  if (pair == "xx") return v(-1, 0, 0) + v(1, 0, 0) - 2 * v(0, 0, 0);
  if (pair == "yy") return v(0, -1, 0) + v(0, 1, 0) - 2 * v(0, 0, 0);
  if (pair == "zz") return v(0, 0, -1) + v(0, 0, 1) - 2 * v(0, 0, 0);
  if (pair == "xy") return (v(-1, -1, 0) + v(1, 1, 0) - v(-1, 1, 0) - v(1, -1, 0)) * 0.25f;
  if (pair == "xz") return (v(-1, 0, -1) + v(1, 0, 1) - v(-1, 0, 1) - v(1, 0, -1)) * 0.25f;
  return (v(0, -1, -1) + v(0, 1, 1) - v(0, -1, 1) - v(0, 1, -1)) * 0.25f;
}

void expect_matches(const Ravo<float> &I, const Ravo<float> &out, const std::function<float(int, int, int, int)> &ref,
                    const std::string &what) {
  // The loops below index out by the size of I, so a size mismatch has to stop here.
  ASSERT_EQ(sizes(out), sizes(I)) << what;
  for (int c = 0; c < (int)I.spectrum; ++c)
    for (int z = 0; z < (int)I.depth; ++z)
      for (int y = 0; y < (int)I.height; ++y)
        for (int x = 0; x < (int)I.width; ++x)
          ASSERT_EQ(out(x, y, z, c), ref(x, y, z, c)) << what << " at " << x << "," << y << "," << z << "," << c;
}

} // namespace

TEST(Gradient, DifferenceSchemesMatchClampedReferenceOnEveryShape) {
  for (const auto &s : shapes()) {
    const Ravo<float> I = random_image(s[0], s[1], s[2], s[3]);
    const bool three_d = I.depth > 1;
    // Scheme 9 is not a defined difference and must act like the central one.
    for (int scheme : {-1, 0, 1, 2, 3, 9}) {
      const RavoList<float> g = I.get_gradient(nullptr, scheme);
      // Without an axis string a flat image gives dx and dy, and a volume adds dz.
      ASSERT_EQ(g.count, three_d ? 3U : 2U);
      const std::string what = sizes(I) + " scheme " + std::to_string(scheme);
      expect_matches(I, g[0], [&](int x, int y, int z, int c) { return ref_dx(I, scheme, three_d, x, y, z, c); },
                     what + " dx");
      expect_matches(I, g[1], [&](int x, int y, int z, int c) { return ref_dy(I, scheme, three_d, x, y, z, c); },
                     what + " dy");
      if (three_d)
        expect_matches(I, g[2], [&](int x, int y, int z, int c) { return ref_dz(I, scheme, x, y, z, c); },
                       what + " dz");
    }
  }
}

TEST(Gradient, LargeImageSplitOverThreadsGivesSerialValues) {
  const Ravo<float> I = random_image(700, 90, 1, 2, 3);
  // The images come back in the order of the letters, so y is first here.
  const RavoList<float> g = I.get_gradient("yx", 3);
  ASSERT_EQ(g.count, 2U);
  expect_matches(I, g[0], [&](int x, int y, int z, int c) { return ref_dy(I, 3, false, x, y, z, c); }, "dy");
  expect_matches(I, g[1], [&](int x, int y, int z, int c) { return ref_dx(I, 3, false, x, y, z, c); }, "dx");
}

TEST(Gradient, RampValuesOfEachScheme) {
  Ravo<float> ramp(5, 5, 1, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) ramp(x, y) = (float)x;
  // Row 2 of the ramp is away from the upper and lower border, so only clamping along x shows in
  // the values.
  const auto row = [&](int scheme) {
    const RavoList<float> g = ramp.get_gradient("x", scheme);
    return std::vector<float>{g[0](0, 2), g[0](1, 2), g[0](2, 2), g[0](3, 2), g[0](4, 2)};
  };
  // At the ends the clamped neighbour equals the pixel, which halves the central difference: (1 -
  // 0) * 0.5. For the same reason the forward scheme ends in 0 and the backward scheme starts with
  // 0, and scheme 2 falls from 8 to 4.
  EXPECT_EQ(row(0), (std::vector<float>{0.5f, 1, 1, 1, 0.5f}));
  EXPECT_EQ(row(1), (std::vector<float>{1, 1, 1, 1, 0}));
  EXPECT_EQ(row(-1), (std::vector<float>{0, 1, 1, 1, 1}));
  EXPECT_EQ(row(2), (std::vector<float>{4, 8, 8, 8, 4}));
  EXPECT_NEAR(row(3)[2], 1.f, 1e-6f);
}

TEST(Gradient, AxesSelectCopiesInOrder) {
  const Ravo<float> I = random_image(6, 5, 1, 2);
  const RavoList<float> all = I.get_gradient(nullptr, 0);
  // Letters may repeat and mix cases; each one yields its own image.
  const RavoList<float> picked = I.get_gradient("YxX", 0);
  ASSERT_EQ(picked.count, 3U);
  EXPECT_TRUE(same_bits(picked[0], all[1]));
  EXPECT_TRUE(same_bits(picked[1], all[0]));
  EXPECT_TRUE(same_bits(picked[2], all[0]));
  // An empty string asks for no axes, unlike a null pointer, which asks for the default ones.
  EXPECT_EQ(I.get_gradient("", 0).count, 0U);
  // A z on a flat image takes the three-dimensional form: its z derivative is zero.
  const RavoList<float> z = I.get_gradient("z", 2);
  ASSERT_EQ(z.count, 1U);
  for (float v : z[0]) EXPECT_EQ(v, 0.f);
  EXPECT_EQ(random_image(3, 3, 2).get_gradient().count, 3U);
}

TEST(Gradient, RecursiveSchemesAreTheDerivativeFilters) {
  const Ravo<float> I = random_image(12, 9, 1, 2);
  // Scheme 4 must equal the deriche filter and scheme 5 the vanvliet filter, each with sigma 0,
  // order 1 and clamped borders.
  const RavoList<float> d = I.get_gradient(nullptr, 4), v = I.get_gradient("y", 5);
  EXPECT_TRUE(same_bits(d[0], I.get_deriche(0, 1, 'x', true)));
  EXPECT_TRUE(same_bits(d[1], I.get_deriche(0, 1, 'y', true)));
  EXPECT_TRUE(same_bits(v[0], I.get_vanvliet(0, 1, 'y', true)));
}

TEST(Gradient, BadAxisLetterIsNamedLowerCase) {
  const Ravo<float> I = random_image(4, 4);
  // The first letter is valid, so the check has to look beyond it. For xQ the message must show q.
  for (const char *axes : {"xw", "xQ"}) {
    try {
      I.get_gradient(axes, 0);
      FAIL() << axes;
    } catch (const RavoArgumentException &e) {
      const std::string expected = std::string("get_gradient(): Invalid specified axis '") + (char)std::tolower(axes[1]) + "'.";
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
  }
}

TEST(Gradient, EmptyImageGivesEmptyImages) {
  const Ravo<float> empty;
  const RavoList<float> g = empty.get_gradient();
  // An empty image still gives the default number of results, two here and three for the Hessian,
  // so callers can index them as usual.
  ASSERT_EQ(g.count, 2U);
  EXPECT_TRUE(g[0].has_no_pixels());
  EXPECT_EQ(empty.get_hessian().count, 3U);
}

TEST(Gradient, KernelsWriteIntoGivenImages) {
  const Ravo<float> I = random_image(8, 6, 3, 2);
  RavoList<float> out(3);
  // The kernels are called directly with output images already sized like the input, which
  // get_gradient otherwise sets up.
  for (unsigned k = 0; k < 3; ++k) out[k].assign(8, 6, 3, 2);
  ravo::filtering::gradient_3d(I, 0, out);
  const RavoList<float> g = I.get_gradient(nullptr, 0);
  for (unsigned k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(out[k], g[k]));
  const Ravo<float> flat = random_image(8, 6, 1, 2);
  RavoList<float> out2(2);
  for (unsigned k = 0; k < 2; ++k) out2[k].assign(8, 6, 1, 2);
  ravo::filtering::gradient_2d(flat, 3, out2);
  EXPECT_TRUE(same_bits(out2[1], flat.get_gradient(nullptr, 3)[1]));
}

TEST(Hessian, PairsMatchClampedReference) {
  for (const auto &s : shapes()) {
    const Ravo<float> I = random_image(s[0], s[1], s[2], s[3], 11);
    // Nine pairs: the six distinct ones, then yx, zx and zy. The second string lists what each
    // must equal, with the last three in alphabetical order, because mixed derivatives do not
    // depend on the order of the letters.
    const RavoList<float> h = I.get_hessian("xxxyxzyyyzzzyxzxzy");
    ASSERT_EQ(h.count, 9U);
    const char *pairs = "xxxyxzyyyzzzxyxzyz";
    // Pair k occupies characters 2k and 2k + 1 of the string.
    for (unsigned k = 0; k < 9; ++k)
      expect_matches(I, h[k],
                     [&](int x, int y, int z, int c) { return ref_hessian(I, pairs[2 * k], pairs[2 * k + 1], x, y, z, c); },
                     sizes(I) + " " + std::string(pairs + 2 * k, 2));
  }
}

TEST(Hessian, DefaultPairsAndAxesErrors) {
  const Ravo<float> flat = random_image(5, 4, 1, 2), volume = random_image(4, 4, 3);
  EXPECT_EQ(flat.get_hessian().count, 3U);
  // A volume has six distinct pairs, a flat image the three without z.
  EXPECT_EQ(volume.get_hessian().count, 6U);
  EXPECT_EQ(flat.get_hessian("XXXYYY").count, 3U);
  // The default order for a flat image puts xy second, and yx must give the same bits.
  EXPECT_TRUE(same_bits(flat.get_hessian("yx")[0], flat.get_hessian()[1]));
  // These cover odd lengths, an unknown letter and a capital pair. XY is refused although XXXYYY
  // passes above, and the message quotes the string as given, without lowering its case.
  for (const char *bad : {"xyz", "XY", "xw", "x"}) {
    try {
      flat.get_hessian(bad);
      FAIL() << bad;
    } catch (const RavoArgumentException &e) {
      EXPECT_NE(std::string(e.what()).find(std::string("get_hessian(): Invalid specified axes '") + bad + "'."),
                std::string::npos)
          << e.what();
    }
  }
}
