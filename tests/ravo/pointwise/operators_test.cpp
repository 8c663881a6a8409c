// Arithmetic, bitwise, comparison, extremum, power and rotation operators with values and images.
#include "helpers.h"

#include <limits>

namespace {
// Checks the in-place operators with a single value and with an image as operand. A shorter image
// operand repeats from its start, a longer one is cut, and one that shares memory with the
// instance must act with its old values. Bitwise operators and rotations drop the fraction and
// work on 32-bit integers, which explains several results that look odd as floats. Several cases
// pin down NaN, signed zeros and the points where the two operand forms differ.
const float nan_value = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();
} // namespace

TEST(Arithmetic, ValueForms) {
  Ravo<float> a = values({1, -2, 3});
  a += 1.5f;
  expect_values(a, {2.5f, -0.5f, 4.5f});
  a -= 0.5f;
  a *= 2.f;
  expect_values(a, {4, -2, 8});
  a /= 4;
  expect_values(a, {1, -0.5f, 2});
  Ravo<float> z = values({1, -1, 0});
  z /= 0.f;
  expect_values(z, {inf, -inf, nan_value});
  Ravo<float> i3 = values({1, 2, 7}), f3(i3);
  // Dividing by the integer 3 and by 3.f must give exactly the same floats.
  i3 /= 3;
  f3 /= 3.f;
  EXPECT_EQ(as_vector(i3), as_vector(f3));

  Ravo<float> m = values({-1, 1, -7.5f, 5});
  // The remainder takes the sign of the divisor: -7.5 - 3 * floor(-2.5) = 1.5, and 1 modulo -3 is
  // -2.
  m %= 3.f;
  expect_values(m, {2, 1, 1.5f, 2});
  Ravo<float> neg = values({1});
  neg %= -3.f;
  expect_values(neg, {-2});
  Ravo<float> m0 = values({0, 4});
  m0 %= 0.f;
  expect_values(m0, {nan_value, nan_value});

  Ravo<int> ints(2, 1, 1, 1);
  // The smallest int is written as a difference because 2147483648 does not fit in an int.
  ints[0] = -2147483647 - 1;
  ints[1] = 5;
  ints -= 1;
  // Subtracting below the smallest int is expected to wrap to the largest.
  EXPECT_EQ(ints[0], 2147483647);
  EXPECT_EQ(ints[1], 4);
}

TEST(Arithmetic, ImageFormsPairAndCopy) {
  Ravo<float> eight(8, 1, 1, 1, 0.f);
  eight += values({1, 2, 3});
  expect_values(eight, {1, 2, 3, 1, 2, 3, 1, 2});
  Ravo<float> four(4, 1, 1, 1, 1.f);
  four.mul(values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  expect_values(four, {1, 2, 3, 4});
  Ravo<float> five(5, 1, 1, 1, 10.f);
  five -= values({1, 2});
  expect_values(five, {9, 8, 9, 8, 9});

  // The instance as its own operand, and a view of its first row, act with the old values.
  Ravo<float> self = values({1, 2, 3});
  self += self;
  expect_values(self, {2, 4, 6});
  Ravo<float> grid(2, 2, 1, 1);
  for (int i = 0; i < 4; ++i) grid[i] = (float)(i + 1);
  const Ravo<float> first_row(grid.buffer, 2, 1, 1, 1, true);
  // The second row adds the first row's old values: 3+1 and 4+2. Reading the updated 2 and 4 would
  // give 5 and 8.
  grid += first_row;
  expect_values(grid, {2, 4, 4, 6});

  Ravo<float> d = values({1, -1, 0});
  d.div(values({0}));
  expect_values(d, {inf, -inf, nan_value});
  Ravo<unsigned int> big(1, 1, 1, 1, 4294967295u);
  Ravo<float> q = values({4294967296.f});
  // The operand must be read as unsigned; taken as -1 it would make the quotient negative.
  q.div(big);
  expect_values(q, {1});
  Ravo<float> r = values({-1, 7});
  r %= values({3, -2});
  expect_values(r, {2, -1});

  // Empty operands or instances change nothing.
  Ravo<float> keep = values({1, 2});
  keep += Ravo<float>();
  expect_values(keep, {1, 2});
  Ravo<float> empty;
  empty += 1.f;
  empty.mul(values({2}));
  EXPECT_TRUE(empty.has_no_pixels());
}

TEST(Arithmetic, ParallelAndSerialAgree) {
  // The sizes lie just below and at 2^19, and both must give the same values.
  for (std::uint32_t n : {524287u, 524288u}) {
    Ravo<float> img(n, 1, 1, 1);
    for (std::uint32_t i = 0; i < n; ++i) img[i] = (float)i * 0.5f;
    img += 0.25f;
    img.sqr();
    for (std::uint32_t i = 0; i < n; i += 4099) ASSERT_EQ(img[i], ((float)i * 0.5f + 0.25f) * ((float)i * 0.5f + 0.25f));
  }
}

TEST(Bitwise, IntegerParts) {
  Ravo<float> a = values({5, 5.9f, -1, -1});
  a &= values({3, 3.9f, 255, 0});
  // 5.9 and 3.9 act as 5 and 3, giving 1, and -1 has all bits set, so the mask 255 survives whole.
  expect_values(a, {1, 1, 255, 0});
  Ravo<float> o = values({5, -1});
  o |= values({3, 0});
  // All 32 bits set reads as unsigned 4294967295, whose nearest float is 4294967296.
  expect_values(o, {7, 4294967296.f});
  Ravo<float> x = values({5, 9});
  x ^= 3.f;
  expect_values(x, {6, 10});
  Ravo<float> self = values({1, 2, 3});
  self ^= self;
  expect_values(self, {0, 0, 0});

  Ravo<float> s = values({3, 1, 2.9f});
  s <<= values({2, 31, 1.9f});
  // Shifts are signed, so 1 moved by 31 lands in the sign bit; 2.9 by 1.9 is 2 by 1.
  expect_values(s, {12, -2147483648.f, 4});
  Ravo<float> r = values({-8, -1});
  r >>= values({1, 31});
  // The right shift copies the sign bit, so -1 stays -1.
  expect_values(r, {-4, -1});
  Ravo<float> by_self = values({1, 2, 3});
  by_self <<= by_self;
  expect_values(by_self, {2, 8, 24});
}

TEST(Comparisons, ValuesImagesAndNaN) {
  const Ravo<float> src = values({1, nan_value, -0.f, 3});
  Ravo<float> eq(src);
  eq.operator_eq(src);
  // NaN is unequal even to itself, while the two negative zeros match.
  expect_values(eq, {1, 0, 1, 1});
  Ravo<float> neq(src);
  neq.operator_neq(src);
  expect_values(neq, {0, 1, 0, 0});
  Ravo<float> lt(src);
  lt.operator_lt(src);
  expect_values(lt, {0, 0, 0, 0});
  Ravo<float> zero(src);
  zero.operator_eq(0.f);
  expect_values(zero, {0, 0, 1, 0});
  Ravo<float> vs_nan(src);
  vs_nan.operator_neq(nan_value);
  expect_values(vs_nan, {1, 1, 1, 1});
  Ravo<float> le(src), ge_nan(src);
  le.operator_le(nan_value);
  ge_nan.operator_ge(nan_value);
  // Ordered comparisons with NaN are false on either side.
  expect_values(le, {0, 0, 0, 0});
  expect_values(ge_nan, {0, 0, 0, 0});
  Ravo<float> gt = values({0, 0, 5, 1}), ge(gt);
  gt.operator_gt(values({0, 1, 2, 3}));
  expect_values(gt, {0, 0, 1, 0});
  ge.operator_ge(1.f);
  expect_values(ge, {0, 0, 1, 1});
}

TEST(Extrema, ValueAndImageFormsDifferOnNaNAndZeroSign) {
  Ravo<float> a = values({-1, 2, nan_value});
  // The value form keeps a pixel only where it compares as at least the operand, so NaN gives way
  // to 0. The image form below keeps the NaN.
  a.max(0.f);
  expect_values(a, {0, 2, 0});
  Ravo<float> b = values({-1, 2, nan_value});
  b.max(values({0, 0, 0}));
  expect_values(b, {0, 2, nan_value});
  Ravo<float> c = values({1, 2});
  // With a NaN value no pixel passes the comparison and all become NaN; a NaN in an operand image
  // is ignored instead.
  c.min(nan_value);
  expect_values(c, {nan_value, nan_value});
  Ravo<float> d = values({1, 2});
  d.min(values({nan_value}));
  expect_values(d, {1, 2});
  Ravo<float> e = values({-0.f});
  e.max(0.f);
  expect_values(e, {-0.f});
  Ravo<float> f = values({-0.f});
  f.max(values({0.f}));
  expect_values(f, {0.f});

  Ravo<float> t = values({1, 0});
  // The instance supplies y and the operand x: (1, 0) gives pi/2 and (0, -1) gives pi.
  t.atan2(values({0, -1}));
  expect_values(t, {1.5707964f, 3.1415927f});
  Ravo<float> self = values({2, -3});
  self.atan2(self);
  expect_values(self, {0.785398f, -2.356194f}, 1e-6f);
}

TEST(Power, SpecialExponents) {
  Ravo<float> zero = values({nan_value, inf, 0});
  // Exponent 0 gives 1 for every input, NaN included.
  zero.pow(0.0);
  expect_values(zero, {1, 1, 1});
  Ravo<float> one = values({nan_value, 2});
  one.pow(1.0);
  expect_values(one, {nan_value, 2});
  Ravo<float> half = values({-1, 4});
  half.pow(0.5);
  expect_values(half, {nan_value, 2});
  Ravo<float> inv = values({0.f, -0.f, 4});
  Ravo<float> inv_sqrt(inv);
  inv.pow(-1.0);
  expect_values(inv, {inf, -inf, 0.25f});
  // The root of -0 is -0 and its inverse is -inf, whereas std::pow would return +inf here.
  inv_sqrt.pow(-0.5);
  expect_values(inv_sqrt, {inf, -inf, 0.5f});
  Ravo<float> cube = values({2, -3});
  cube.pow(3.0);
  expect_values(cube, {8, -27});
  Ravo<float> general = values({2});
  general.pow(2.0000001);
  // The exponent has to stay a double: as a float it would round to 2 and give 4, while the
  // expected result is the next float above 4.
  EXPECT_EQ(general[0], (float)std::pow(2.0, 2.0000001));
  Ravo<float> m4 = values({2});
  m4.pow(-4.0);
  expect_values(m4, {0.0625f});
  Ravo<float> self = values({2, 3});
  self.pow(self);
  expect_values(self, {4, 27});
}

TEST(Rotations, ArithmeticShiftForNegatives) {
  Ravo<float> r0 = values({5.7f, -5.7f});
  // Rotating by 0 still goes through the integer, so the fraction is lost.
  r0.rol(0u);
  expect_values(r0, {5, -5});
  Ravo<float> r32 = values({5.7f, -5.7f});
  r32.ror(32);
  expect_values(r32, {5, -5});
  // Counts are taken modulo 32, so 33 acts like 1.
  for (const auto &[n, expected] : std::vector<std::pair<unsigned, float>>{{1, 2}, {33, 2}, {31, -2147483648.f}}) {
    Ravo<float> one = values({1});
    one.rol(n);
    expect_values(one, {expected});
  }
  Ravo<float> r1 = values({1});
  r1.ror(1);
  expect_values(r1, {-2147483648.f});
  Ravo<float> big = values({1073741824.f});
  // Bit 30 moves two places, past bit 31, and comes back as bit 0.
  big.rol(2);
  expect_values(big, {1});
  Ravo<float> neg = values({-2});
  Ravo<float> neg2(neg);
  // The part brought round uses a signed shift: (-2 << 1) | (-2 >> 31) is -4 | -1 = -1, where a
  // pure bit rotation would give -3.
  neg.rol(1);
  neg2.ror(1);
  expect_values(neg, {-1});
  expect_values(neg2, {-1});
  Ravo<float> three = values({3});
  // The integer result is -2147483647, which rounds to -2147483648 as a float.
  three.rol(31);
  expect_values(three, {-2147483648.f});
  // An image count of -1 is a rotation by 31.
  Ravo<float> a = values({1, 6, -2}), b(a);
  a.rol(values({-1}));
  b.ror(1);
  EXPECT_EQ(as_vector(a), as_vector(b));
}
