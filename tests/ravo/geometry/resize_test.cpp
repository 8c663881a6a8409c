// Resizing: target sizes, the simple modes, the interpolating passes, grid and the in-place forms.
#include "helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {
// Resizes a row to width n.
template <typename T> V resized(const Ravo<T> &img, int n, int interpolation, unsigned boundary = 0, float cx = 0) {
  return values(img.get_resize(n, -100, -100, -100, interpolation, boundary, cx));
}
} // namespace

TEST(Resize, TargetSizesAndEarlyExits) {
  const Ravo<float> img = ramp(5, 5);
  EXPECT_EQ(dims(img.get_resize(-50, -50, -100, -100, 1)), (D{2, 2, 1, 1}));
  EXPECT_EQ(dims(img.get_resize(-10, -150, -100, -100, 1)), (D{1, 7, 1, 1}));
  EXPECT_TRUE(img.get_resize(0, 5, 5, 5).has_no_pixels());
  // Equal sizes: a deep copy, without looking at the code.
  const Ravo<float> view(img.buffer, 5, 5, 1, 1, true);
  const Ravo<float> copy = view.get_resize(-100, -100, -100, -100, 9);
  EXPECT_FALSE(copy.is_shared);
  EXPECT_NE(copy.buffer, img.buffer);
  EXPECT_EQ(values(copy), values(img));
  // No pixels: zeros of the target sizes, whatever the code.
  EXPECT_EQ(values(Ravo<float>().get_resize(3, 2, 1, 1, 9)), (V(6, 0)));
  EXPECT_EQ(values(Ravo<float>().get_resize(3, -50, 1, 1, 3)), (V(3, 0)));
}

TEST(Resize, ArgumentErrors) {
  const Ravo<float> img = ramp(2);
  ravo::SilenceGuard quiet;
  for (const float bad : {-0.1f, 1.5f, std::nanf("")}) {
    try {
      (void)img.get_resize(0, 5, 5, 5, 0, 0, bad);
      FAIL() << bad;
    } catch (const RavoArgumentException &e) {
      EXPECT_NE(std::strstr(e.what(), "Ravo<float>::resize(): Specified centering arguments ("), nullptr);
      EXPECT_NE(std::strstr(e.what(), ",0,0,0) are outside range [0,1]."), nullptr);
    }
  }
  EXPECT_NO_THROW(img.get_resize(4, 1, 1, 1, 0, 0, 1.f));
  try {
    (void)img.get_resize(3, 1, 1, 1, 7);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(std::strstr(e.what(), "resize(): Invalid specified interpolation 7 (should be { -1=raw | 0=none | "
                                    "1=nearest | 2=average | 3=linear | 4=grid | 5=cubic | 6=lanczos })."),
              nullptr);
  }
  // A result the image record cannot hold is an allocation error, not a crash.
  EXPECT_THROW(img.get_resize(65536, 65536, 2, 1, 0), RavoInstanceException);
}

TEST(Resize, RawAndNone) {
  EXPECT_EQ(values(row({1, 2, 3, 4}).get_resize(2, 3, 1, 1, -1)), (V{1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(values(make(2, 2, 1, 1, {1, 2, 3, 4}).get_resize(3, 1, 1, 1, -1)), (V{1, 2, 3}));
  const Ravo<float> ab = row({1, 2}), abcd = row({1, 2, 3, 4}), abc = row({1, 2, 3});
  EXPECT_EQ(resized(ab, 4, 0, 0, 0.5f), (V{0, 1, 2, 0}));
  EXPECT_EQ(resized(abcd, 2, 0, 0, 0.5f), (V{2, 3}));
  EXPECT_EQ(resized(ab, 5, 0, 1, 0.5f), (V{1, 1, 2, 2, 2}));
  EXPECT_EQ(resized(abc, 7, 0, 2, 0), (V{1, 2, 3, 1, 2, 3, 1}));
  EXPECT_EQ(resized(abc, 7, 0, 2, 1), (V{3, 1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(resized(abc, 6, 0, 7, 0), (V{1, 2, 3, 0, 0, 0})); // other codes: zeros
  // Unsigned char, centred along x.
  EXPECT_EQ(values(make<unsigned char>(2, 2, 1, 1, {1, 2, 3, 4}).get_resize(4, 2, 1, 1, 0, 0, 0.5f)),
            (V{0, 1, 2, 0, 0, 3, 4, 0}));
  EXPECT_EQ(resized(row<unsigned char>({1, 2, 3, 4, 5}), 3, 0, 0, 0.5f), (V{2, 3, 4}));
  // Neumann and periodic extend every axis: a 2x2 image in a 4x3 canvas.
  const Ravo<float> sq = make(2, 2, 1, 1, {1, 2, 3, 4});
  EXPECT_EQ(values(sq.get_resize(4, 3, 1, 1, 0, 1, 0.5f, 1.f)), (V{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4}));
  EXPECT_EQ(values(sq.get_resize(3, 3, 1, 1, 0, 2)), (V{1, 2, 1, 3, 4, 3, 1, 2, 1}));
}

TEST(Resize, NearestAndAverage) {
  EXPECT_EQ(resized(row({7, 9}), 5, 1), (V{7, 7, 7, 9, 9}));
  EXPECT_EQ(resized(row({1, 2, 3, 4, 5}), 2, 1), (V{1, 3}));
  // All four axes at once; repeated rows come from the row just written.
  EXPECT_EQ(values(make(2, 2, 1, 1, {1, 2, 3, 4}).get_resize(2, 4, 1, 2, 1)),
            (V{1, 2, 1, 2, 3, 4, 3, 4, 1, 2, 1, 2, 3, 4, 3, 4}));
  EXPECT_EQ(resized(row({0, 3, 6}), 2, 2), (V{1, 5}));
  EXPECT_EQ(resized(row({4, 8}), 4, 2), (V{4, 4, 8, 8}));
  EXPECT_EQ(resized(row({1, 2}), 3, 2), (V{1, 1.5, 2}));
  const V thirds = resized(row({1, 2, 3}), 2, 2);
  EXPECT_FLOAT_EQ((float)thirds[0], 4.f / 3);
  EXPECT_FLOAT_EQ((float)thirds[1], 8.f / 3);
  EXPECT_EQ(resized(row<unsigned char>({1, 2}), 1, 2), (V{1}));
  EXPECT_EQ(resized(row<unsigned char>({1, 2, 3}), 2, 2), (V{1, 2}));
  // Along y and c as well.
  EXPECT_EQ(values(make(1, 2, 1, 2, {2, 4, 10, 20}).get_resize(1, 1, 1, 1, 2)), (V{9}));
}

TEST(Resize, LinearCubicLanczosPasses) {
  const auto f = [](std::initializer_list<double> v) { return V(v); };
  const auto expect_floats = [](const V &got, const V &want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ((float)got[i], (float)want[i]) << i;
  };
  expect_floats(resized(row({0, 10}), 4, 3, 0), f({0, 3.3333335, 6.666667, 10}));
  expect_floats(resized(row({0, 10}), 4, 3, 1), f({0, 5, 10, 10}));
  expect_floats(resized(row({0, 10, 20}), 5, 3, 0), f({0, 5, 10, 15, 20}));
  expect_floats(resized(row({0, 10, 20}), 5, 3, 1), f({0, 6, 12, 18.000002, 20}));
  expect_floats(resized(row({0, 10}), 3, 3, 1), f({0, 6.666667, 10}));
  expect_floats(resized(row({0, 10}), 4, 5, 1), f({0, 5, 10, 10.625}));
  EXPECT_EQ(resized(row<unsigned char>({0, 255}), 3, 3, 0), (V{0, 127, 255}));
  EXPECT_EQ(resized(row<unsigned char>({0, 255, 255, 0}), 7, 5, 1), (V{0, 150, 255, 255, 193, 25, 0}));
  for (const double v : resized(row<unsigned char>({0, 0, 255, 255}), 7, 5, 0)) EXPECT_LE(v, 255);
  // Lanczos reproduces samples at fraction 0; the weights at t = 0.25 follow the kernel.
  const V l = resized(row({3, 7, 1, 5}), 7, 6, 0);
  EXPECT_NEAR(l[0], 3, 1e-5);
  EXPECT_NEAR(l[2], 7, 1e-5);
  EXPECT_NEAR(l[6], 5, 1e-5);
  const V q = resized(row({0, 0, 1, 0, 0}), 20, 6, 1); // step 0.25: index 9 sits at 2.25
  EXPECT_NEAR(q[9], 0.8774 / 1.0101, 1e-3);
  // An axis of one sample repeats it; a shrinking axis averages; only changed axes move.
  EXPECT_EQ(resized(row({4}), 4, 5), (V{4, 4, 4, 4}));
  EXPECT_EQ(resized(row({1, 3, 5, 7}), 2, 3), (V{2, 6}));
  const Ravo<float> col = make(1, 2, 1, 1, {0, 10});
  expect_floats(values(col.get_resize(1, 4, 1, 1, 3, 0)), f({0, 3.3333335, 6.666667, 10}));
  const Ravo<float> two = make(1, 1, 1, 2, {0, 10});
  expect_floats(values(two.get_resize(1, 1, 1, 3, 3, 0)), f({0, 5, 10}));
}

TEST(Resize, PassesAgreeOnOneAndManyThreads) {
  // 300x300 enlarged along y: 90000 values per stage, above the serial threshold.
  Ravo<float> big(300, 200);
  for (std::uint64_t i = 0; i < big.size(); ++i) big[i] = (float)((i * 7919) % 1000);
  const Ravo<float> res = big.get_resize(300, 300, 1, 1, 5, 0);
  const Ravo<float> small = big.get_crop(17, 0, 0, 0, 17, 199, 0, 0).get_resize(1, 300, 1, 1, 5, 0);
  for (std::uint32_t y = 0; y < 300; ++y) ASSERT_EQ(res(17, y), small(0, y)) << y;
}

TEST(Resize, Grid) {
  EXPECT_EQ(resized(row({1, 2}), 4, 4, 0, 0), (V{1, 0, 2, 0}));
  EXPECT_EQ(resized(row({1, 2}), 4, 4, 0, 1), (V{0, 1, 0, 2}));
  EXPECT_EQ(resized(row({1, 2}), 3, 4, 0, 0), (V{1, 0, 2}));
  EXPECT_EQ(resized(row({1, 2}), 3, 4, 0, 1), (V{0, 1, 2}));
  EXPECT_EQ(resized(row({5}), 4, 4, 0, 0), (V{5, 0, 0, 0}));
  EXPECT_EQ(resized(row({5}), 4, 4, 0, 1), (V{0, 0, 0, 5}));
  EXPECT_EQ(resized(row({1, 2, 3, 4, 5}), 2, 4), (V{1, 3}));
}

TEST(Resize, InPlaceForms) {
  Ravo<float> img = ramp(2, 3);
  float *const buffer = img.buffer;
  img.resize(6, 1, 1, 1, -1);
  EXPECT_EQ(dims(img), (D{6, 1, 1, 1}));
  EXPECT_EQ(img.buffer, buffer);
  EXPECT_EQ(values(ramp(2, 3).resize(6, 1, 1, 1, 0)), (V{0, 1, 0, 0, 0, 0}));
  Ravo<float> base = ramp(2, 3, 2);
  Ravo<float> view(base.buffer, 2, 3, 2, 1, true);
  view.resize(2, 3, 1, 2, -1);
  EXPECT_EQ(dims(view), (D{2, 3, 1, 2}));
  EXPECT_EQ(view.buffer, base.buffer);
  EXPECT_EQ(values(ramp(2, 3, 2).resize(3, 3, 1, 1, -1)), (V{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // Depth only: slices kept at the start, new ones zero.
  Ravo<float> vol = ramp(1, 1, 5);
  EXPECT_EQ(values(Ravo<float>(vol).resize(-100, -100, 3, -100, 0)), (V{0, 1, 2}));
  EXPECT_EQ(values(vol.resize(-100, -100, 7, -100, 0)), (V{0, 1, 2, 3, 4, 0, 0}));
  // Doubling memory, growing text, growing int tables.
  EXPECT_EQ(values(ramp<double>(5).resize(-200, 1, 1, 1, 0)), (V{0, 1, 2, 3, 4, 0, 0, 0, 0, 0}));
  EXPECT_EQ(values(row<char>({'a', 'b'}).resize(1, 1)), (V{'a'}));
  EXPECT_EQ(values(make<char>(1, 2, 1, 1, {'a', 'b'}).resize(1, 3)), (V{'a', 'b', 0}));
  EXPECT_EQ(values(ramp<unsigned int>(3, 2).resize(3, -200)), (V{0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(values(ramp<int>(3, 2).resize(2)), (V{0, 1, 3, 4}));
  // Empty images: zeros of the requested sizes, a percentage giving 1.
  Ravo<float> empty;
  EXPECT_EQ(dims(empty.resize(3, -100, 2, 1, 9)), (D{3, 1, 2, 1}));
  EXPECT_EQ(values(empty), (V(6, 0)));
  // Size 0 on a view: empty and not shared, the viewed buffer untouched.
  Ravo<float> owner = ramp(4);
  Ravo<float> v(owner.buffer, 4, 1, 1, 1, true);
  v.resize(0);
  EXPECT_TRUE(v.has_no_pixels());
  EXPECT_FALSE(v.is_shared);
  EXPECT_EQ(values(owner), (V{0, 1, 2, 3}));
}

// Resizing in place gives the copy form's result (the source is released after the first pass).
TEST(Resize, InPlaceEqualsTheCopy) {
  Ravo<float> source(37, 23, 3, 3);
  for (std::uint64_t i = 0; i < source.size(); ++i) source[i] = (float)((i * 37) % 101) * 0.5f;
  const int targets[][4] = {{20, 23, 3, 3}, {37, 11, 3, 3}, {19, 40, 2, 3}, {50, 30, 5, 2}, {-90, -90, -100, -100}};
  for (const int interpolation : {1, 2, 3, 4, 5, 6}) {
    for (const auto &t : targets) {
      const Ravo<float> copy = source.get_resize(t[0], t[1], t[2], t[3], interpolation);
      Ravo<float> img(source, false);
      img.resize(t[0], t[1], t[2], t[3], interpolation);
      ASSERT_EQ(img.width, copy.width);
      ASSERT_EQ(img.height, copy.height);
      ASSERT_EQ(img.depth, copy.depth);
      ASSERT_EQ(img.spectrum, copy.spectrum);
      ASSERT_EQ(0, std::memcmp(img.buffer, copy.buffer, copy.size() * sizeof(float))) << interpolation << " " << t[0];
    }
  }
}

namespace {
// The moving average of one axis as written down: target t is the sum, over the sources u that
// overlap units [tM, (t+1)M), of the overlap times the source value, divided by M, in single
// precision (double for double images) and in source order; integer images truncate the mean.
template <typename T> Ravo<T> plain_average(const Ravo<T> &src, int axis, std::uint32_t N) {
  using W = std::conditional_t<std::is_same_v<T, double>, double, float>;
  std::uint32_t z[4] = {src.width, src.height, src.depth, src.spectrum};
  const std::uint64_t M = z[axis];
  z[axis] = N;
  Ravo<T> res(z[0], z[1], z[2], z[3]);
  for (std::uint32_t c = 0; c < z[3]; ++c)
    for (std::uint32_t k = 0; k < z[2]; ++k)
      for (std::uint32_t y = 0; y < z[1]; ++y)
        for (std::uint32_t x = 0; x < z[0]; ++x) {
          std::uint32_t p[4] = {x, y, k, c};
          const std::uint64_t t = p[axis];
          W sum = 0;
          for (std::uint64_t u = t * M / N; u * N < (t + 1) * M; ++u) {
            const std::uint64_t lo = std::max(u * N, t * M), hi = std::min((u + 1) * N, (t + 1) * M);
            p[axis] = (std::uint32_t)u;
            sum += (W)(hi - lo) * (W)src(p[0], p[1], p[2], p[3]);
          }
          res(x, y, k, c) = (T)(sum / (W)M);
        }
  return res;
}
} // namespace

TEST(Resize, ShrinkingAveragesEqualThePlainMean) {
  // Large enough for several threads; the in-place form averages inside its own buffer, axis
  // after axis, and must give what the copy and the plain mean give.
  const auto check = [](auto sample, std::uint32_t w, std::uint32_t h, std::uint32_t d, std::uint32_t s,
                        const std::vector<int> &target) {
    using T = decltype(sample);
    Ravo<T> source(w, h, d, s);
    for (std::uint64_t i = 0; i < source.size(); ++i) source[i] = (T)((i * 7919) % 251);
    Ravo<T> expected(source, false);
    const std::uint32_t sizes[4] = {w, h, d, s};
    for (int a = 0; a < 4; ++a) {
      const std::uint32_t n = (std::uint32_t)(target[a] < 0 ? std::max<std::int64_t>(1, -(std::int64_t)target[a] * sizes[a] / 100) : target[a]);
      if (n != sizes[a]) expected = plain_average(expected, a, n);
    }
    for (const int interpolation : {2, 3}) {
      const Ravo<T> copy = source.get_resize(target[0], target[1], target[2], target[3], interpolation);
      Ravo<T> img(source, false);
      img.resize(target[0], target[1], target[2], target[3], interpolation);
      for (const Ravo<T> *result : {&copy, (const Ravo<T> *)&img}) {
        ASSERT_EQ(dims(*result), dims(expected)) << interpolation;
        ASSERT_EQ(0, std::memcmp(result->buffer, expected.buffer, expected.size() * sizeof(T)))
            << interpolation << " " << w << "x" << h << "x" << d << "x" << s;
      }
    }
  };
  check(0.f, 600, 400, 1, 3, {-90, -90, -100, -100});
  check(0.f, 1001, 150, 1, 2, {-13, -100, -100, -100});
  check(0.f, 150, 1001, 1, 2, {-100, -37, -100, -100});
  check(0.f, 100, 60, 30, 3, {-100, -50, -30, 1});
  check(0.f, 300, 300, 1, 4, {-100, -100, -100, 3});
  check((unsigned char)0, 600, 400, 1, 3, {-90, -75, -100, -100});
  check(0.0, 400, 200, 2, 2, {-60, -90, 1, -100});
}
