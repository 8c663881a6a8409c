// Pointwise mathematical functions, norms, value ranges, noise and byte order.
#include "helpers.h"

#include <cstring>
#include <limits>

namespace {
// Checks functions that map each value alone, per-pixel norms, range operations, noise and byte
// swapping, mostly on small images worked out by hand. The expected lists can hold NaN, infinities
// and signed zeros because expect_values() tells them apart. Random results are checked by seeding
// twice, or by counts and deviations with wide margins.
const float nan_value = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();
} // namespace

TEST(Functions, ValuesAndCopies) {
  Ravo<float> s = values({0.f, -0.f, nan_value, 2});
  // The result is dropped on purpose: the second call must still see the original values. Both
  // zeros then give 1 instead of the NaN of 0/0.
  s.get_sinc();
  Ravo<float> sinc = s.get_sinc();
  expect_values(sinc, {1, 1, nan_value, (float)(std::sin(2.0) / 2)});
  Ravo<float> sign = values({-0.f, nan_value, -3, 4});
  sign.sign();
  // Negative zero becomes positive zero, and NaN counts as positive.
  expect_values(sign, {0, 1, -1, 1});
  // 2e19 squared is 4e38, above the largest float of about 3.4e38, so it overflows to infinity.
  Ravo<float> sq = values({2e19f, -3});
  sq.sqr();
  expect_values(sq, {inf, 9});
  Ravo<float> l2 = values({8});
  l2.log2();
  expect_values(l2, {3}, 1e-6f);
  Ravo<float> lg = values({0, -1});
  lg.log();
  expect_values(lg, {-inf, nan_value});

  // The copy of a view leaves the viewed values alone.
  float raw[2] = {0, 3.1415927f};
  // The last argument makes the image a view on raw, so a conversion in place would show up in
  // raw.
  const Ravo<float> view(raw, 2, 1, 1, 1, true);
  const Ravo<float> c = view.get_cos();
  EXPECT_FALSE(c.is_shared);
  expect_values(c, {1, -1}, 1e-7f);
  EXPECT_EQ(raw[0], 0.f);
  Ravo<float> empty;
  EXPECT_TRUE(empty.exp().has_no_pixels());
  EXPECT_TRUE(empty.get_abs().has_no_pixels());
  for (std::uint32_t n : {8191u, 8192u}) {
    Ravo<float> img(n, 1, 1, 1);
    for (std::uint32_t i = 0; i < n; ++i) img[i] = (float)i * 1e-3f;
    img.cos();
    // The cosine is taken in double and rounded to float once. Both sizes, 8191 and 8192, must
    // match that exactly.
    for (std::uint32_t i = 0; i < n; i += 97) ASSERT_EQ(img[i], (float)std::cos((double)((float)i * 1e-3f)));
  }
}

TEST(Functions, Norms) {
  const Ravo<float> px = values({3, -4}, 2);
  // Type -1 is the largest magnitude, 1 the sum of magnitudes and 2 the Euclidean length. Other
  // types, such as 0 and 7, also give the Euclidean length.
  EXPECT_EQ(px.get_norm(-1)[0], 4);
  EXPECT_EQ(px.get_norm(1)[0], 7);
  EXPECT_EQ(px.get_norm(2)[0], 5);
  EXPECT_EQ(px.get_norm(0)[0], 5);
  EXPECT_EQ(px.get_norm(7)[0], 5);
  const Ravo<float> one = values({-2});
  for (int t : {-1, 1, 2}) EXPECT_EQ(one.get_norm(t)[0], 2);
  Ravo<float> wide(600, 20, 1, 2, 1.f);
  const Ravo<float> n = wide.get_norm(1);
  EXPECT_EQ(n.spectrum, 1u);
  EXPECT_EQ(n[600 * 20 - 1], 2);
}

TEST(Ranges, CutThresholdRound) {
  Ravo<float> a = values({-5, 5, 15, nan_value}), b(a);
  // Bounds given in reverse order are swapped, and NaN passes through.
  a.cut(10, 0);
  b.cut(0, 10);
  expect_values(a, {0, 5, 10, nan_value});
  expect_values(b, {0, 5, 10, nan_value});

  const Ravo<float> t = values({4, 5, 6, -5, -6});
  // The second argument selects the soft form, which moves values towards zero by the threshold: 6
  // becomes 1 and -6 becomes -1. The third makes the comparison strict, which matters only to the
  // hard form at exactly 5.
  expect_values(t.get_threshold(5, false, false), {0, 1, 1, 0, 0});
  expect_values(t.get_threshold(5, false, true), {0, 0, 1, 0, 0});
  expect_values(t.get_threshold(5, true, false), {0, 0, 1, 0, -1});
  expect_values(t.get_threshold(5, true, true), {0, 0, 1, 0, -1});

  Ravo<float> r = values({1.25f, 1.2f});
  // A step of zero or less leaves the values alone.
  r.round(0, 0);
  r.round(-1, 0);
  expect_values(r, {1.25f, 1.2f});
  // 1.25 / 0.5 = 2.5 rounds up to 3 steps, giving 1.5; 1.2 / 0.5 = 2.4 rounds to 2 steps, giving
  // 1.
  r.round(0.5, 0);
  expect_values(r, {1.5f, 1});
  Ravo<float> down = values({-1});
  // Mode -1 rounds down: -0.1 steps become -1 step, or -10.
  down.round(10, -1);
  expect_values(down, {-10});
  Ravo<float> halves = values({-2.5f, 2.5f});
  // Halves go up, not away from zero.
  halves.round(1, 0);
  expect_values(halves, {-2, 3});
}

TEST(Ranges, Normalize) {
  Ravo<float> constant(3, 1, 1, 1, 7.f), constant2(constant);
  constant.normalize(0, 255);
  expect_values(constant, {0, 0, 0});
  // A constant image has no range to stretch and takes the first argument, even when it is the
  // larger. Varying images treat swapped bounds as ordered.
  constant2.normalize(255, 0);
  expect_values(constant2, {255, 255, 255});
  expect_values(values({1, 2, 3}).get_normalize(0, 255), {0, 127.5f, 255});
  expect_values(values({1, 2, 3}).get_normalize(255, 0), {0, 127.5f, 255});
  Ravo<float> spans = values({0.1f, 0.3f, 1});
  spans.normalize(0.1f, 1);
  expect_values(spans, {0.1f, 0.3f, 1});
}

TEST(Ranges, RandomValuesAndNoise) {
  ravo::srand(7);
  const Ravo<float> a = Ravo<float>(100, 1, 1, 1, 0.f).get_rand(0, 1);
  ravo::srand(7);
  const Ravo<float> b = Ravo<float>(100, 1, 1, 1, 0.f).get_rand(0, 1);
  EXPECT_EQ(as_vector(a), as_vector(b));
  for (float v : a) {
    EXPECT_GE(v, 0.f);
    EXPECT_LE(v, 1.f);
  }

  Ravo<float> poisson = values({-3, 0, 1e-11f, 4});
  // In type 3 the pixel itself is the mean, so negative, zero and tiny values give 0 and the
  // result is a whole number.
  poisson.noise(0, 3);
  EXPECT_EQ(poisson[0], 0);
  EXPECT_EQ(poisson[1], 0);
  EXPECT_EQ(poisson[2], 0);
  EXPECT_EQ(poisson[3], std::floor(poisson[3]));
  Ravo<float> keep = values({1, 2});
  // With level 0 an unknown type is not reported; level 1 below reaches the error.
  keep.noise(0, 7);
  expect_values(keep, {1, 2});
  ravo::SilenceGuard silence;
  EXPECT_NE(message_of<RavoArgumentException>([&] { keep.noise(1, 7); })
                .find("noise(): Invalid specified noise type 7 (should be { 0=gaussian | 1=uniform | 2=salt&Pepper | "
                      "3=poisson })."),
            std::string::npos);
  expect_values(keep, {1, 2});

  // Salt and pepper on a constant image uses 0 and 1, about s percent of the values.
  Ravo<float> sp(10000, 1, 1, 1, 7.f);
  sp.noise(5, 2);
  int changed = 0;
  for (float v : sp) {
    EXPECT_TRUE(v == 7 || v == 0 || v == 1);
    changed += v != 7;
  }
  // About 500 changes are expected with a deviation near 22, so these limits leave ample room.
  EXPECT_GT(changed, 300);
  EXPECT_LT(changed, 700);

  // A negative level is a percentage of the range: 10 % of 200 is a deviation of 20.
  Ravo<float> g(20000, 1, 1, 1, 0.f);
  g[0] = 200;
  Ravo<float> before(g);
  g.noise(-10, 0);
  double sum2 = 0;
  // Pixel 0 only sets the range and would distort the sum, so it is skipped.
  for (std::uint32_t i = 1; i < g.size(); ++i) sum2 += (double)g[i] * g[i];
  EXPECT_NEAR(std::sqrt(sum2 / (g.size() - 1)), 20.0, 1.0);
}

TEST(ByteOrder, NamedTypes) {
  // The value is converted to the named type, its bytes are reversed, and the result is converted
  // back to float.
  const auto swapped = [](float v, const char *type) {
    Ravo<float> img = values({v});
    img.swap_endianness(type);
    return img[0];
  };
  EXPECT_EQ(swapped(1, "ushort"), 256);
  // 0x00ff becomes 0xff00, which is -256 as a signed short.
  EXPECT_EQ(swapped(255, "short"), -256);
  EXPECT_EQ(swapped(-1, "short"), -1);
  EXPECT_EQ(swapped(1, "uint"), 16777216);
  EXPECT_EQ(swapped(128, "int"), -2147483648.f);
  EXPECT_EQ(swapped(128, "long"), -2147483648.f);
  EXPECT_EQ(swapped(1, "ulong"), 16777216);
  // 300.7 is cut to 300 and wraps to 44; a single byte has nothing to swap.
  EXPECT_EQ(swapped(300.7f, "uchar"), 44);
  EXPECT_EQ(swapped(-1, "unsigned char"), 255);
  EXPECT_EQ(swapped(200, "char"), -56);
  // The swapped double is so small that it becomes 0 as a float.
  EXPECT_EQ(swapped(1, "double"), 0);
  EXPECT_NEAR(swapped(1, "float"), 4.6006e-41f, 1e-44f);
  // Names that are not recognised exactly are handled as float.
  for (const char *name : {"Float", "unsigned  int", "bool"}) EXPECT_EQ(swapped(1, name), swapped(1, "float"));

  // Twice restores every float pattern, NaN payloads included.
  const std::uint32_t patterns[3] = {0x7fc00001u, 0x00000001u, 0xdeadbeefu};
  Ravo<float> img(3, 1, 1, 1);
  std::memcpy(img.buffer, patterns, sizeof patterns);
  img.swap_endianness("float").swap_endianness("float");
  // The bytes are compared, since a NaN never equals itself.
  EXPECT_EQ(std::memcmp(img.buffer, patterns, sizeof patterns), 0);
  Ravo<int> ints(1, 1, 1, 1, 1);
  ints.swap_endianness();
  EXPECT_EQ(ints[0], 16777216);
  Ravo<float> empty;
  EXPECT_TRUE(empty.swap_endianness("int").has_no_pixels());
}
