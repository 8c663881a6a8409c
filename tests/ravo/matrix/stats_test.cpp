// Extrema, mean, order statistics, variance and the statistics vector.
#include "ravo/core/ravo.h"
#include "tests/support/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Puts the values on one line of pixels in list order, so a value's place in the list is also its
// offset from buffer.
template <typename T> Ravo<T> row(std::initializer_list<T> values) {
  Ravo<T> img((std::uint32_t)values.size(), 1, 1, 1);
  std::uint32_t i = 0;
  for (const T v : values) img[i++] = v;
  return img;
}

template <typename F> std::string error_of(F &&call) {
  return test_support::message_of<RavoInstanceException>(std::forward<F>(call), "");
}

struct Quiet : ::testing::Test {
  ravo::SilenceGuard silence;
};

} // namespace

TEST(Extrema, FirstOccurrenceWins) {
  Ravo<float> a = row<float>({3, 7, 7, 1});
  // Comparing addresses rather than values tells the two 7s apart: the one at offset 1 must be
  // returned, not the one at offset 2.
  EXPECT_EQ(&a.max(), a.buffer + 1);
  EXPECT_EQ(&a.min(), a.buffer + 3);
  Ravo<float> b = row<float>({2, 0, 0});
  EXPECT_EQ(&b.min(), b.buffer + 1);

  Ravo<float> c = row<float>({4, -1, 9, -1});
  double mn = 0;
  // max_min returns a reference to the largest pixel and hands the smallest value out through its
  // argument, whose type need not be the pixel type.
  EXPECT_EQ(&c.max_min(mn), c.buffer + 2);
  EXPECT_EQ(mn, -1);
  float mnf = 0;
  EXPECT_EQ(&c.max_min(mnf), c.buffer + 2);
  EXPECT_EQ(mnf, -1.f);

  Ravo<int> d = row<int>({5, -3, 8, -3, 8});
  int mx = 0;
  // min_max mirrors max_min: the reference is to the smallest pixel, here the first -3 at offset
  // 1, and the argument receives the largest value.
  EXPECT_EQ(&d.min_max(mx), d.buffer + 1);
  EXPECT_EQ(mx, 8);

  // The non-const reference writes into the image.
  a.max() = 10;
  EXPECT_EQ(a[1], 10.f);
}

TEST(Extrema, ComparisonFollowsThePixelType) {
  // Read as a signed 32-bit number, 4294967295 would be -1 and lose to 1, so offset 0 shows that
  // the comparison is unsigned.
  const Ravo<unsigned int> u = row<unsigned int>({4294967295u, 1});
  EXPECT_EQ(&u.max(), u.buffer);
  const Ravo<int> s = row<int>({-1, 1});
  EXPECT_EQ(&s.max(), s.buffer + 1);
  const Ravo<ravo::long32> l = row<ravo::long32>({-1, 1});
  EXPECT_EQ(&l.max(), l.buffer + 1);
  const Ravo<ravo::ulong32> ul = row<ravo::ulong32>({4294967295u, 1});
  EXPECT_EQ(&ul.max(), ul.buffer);
  const Ravo<short> sh = row<short>({-5, 3});
  EXPECT_EQ(&sh.max(), sh.buffer + 1);
  const Ravo<unsigned short> us = row<unsigned short>({65535, 3});
  EXPECT_EQ(&us.max(), us.buffer);
  double mn;
  EXPECT_EQ(us.max_min(mn), 65535);
  EXPECT_EQ(mn, 3);
}

TEST(Extrema, NaNNeverReplacesAnExtreme) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A comparison with NaN is false, so a scan that starts from pixel 0 and replaces on strict
  // comparison keeps a leading NaN for both extremes. A later NaN is passed over for the same
  // reason.
  const Ravo<float> first = row<float>({nan, 1, 5, -2});
  EXPECT_EQ(&first.max(), first.buffer);
  EXPECT_EQ(&first.min(), first.buffer);
  const Ravo<float> later = row<float>({1, nan, 5, -2});
  EXPECT_EQ(&later.max(), later.buffer + 2);
  EXPECT_EQ(&later.min(), later.buffer + 3);
}

TEST(OrderStatistics, MedianAndKthSmallest) {
  EXPECT_FLOAT_EQ(row<float>({1, 2, 3, 4}).median(), 2.5f);
  EXPECT_FLOAT_EQ(row<float>({5, 1, 3}).median(), 3.f);
  const Ravo<float> one = row<float>({7});
  EXPECT_EQ(one.median(), one.kth_smallest(0));
  EXPECT_EQ(one.max(), 7.f);
  EXPECT_EQ(one.mean(), 7.0);

  // Many values with duplicates: every rank against a sorted reference; the source is unchanged,
  // also through a shared view.
  std::vector<float> values;
  // 7919 and 301 share no factor, so the remainders run through all 301 levels before repeating.
  // The 2000 values therefore span -150 to 150, with 6 or 7 copies of each.
  for (int i = 0; i < 2000; ++i) values.push_back((float)((i * 7919) % 301) - 150.f);
  const Ravo<float> view(values.data(), 2000, 1, 1, 1, true);
  std::vector<float> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  for (std::uint32_t k : {0u, 1u, 2u, 999u, 1000u, 1500u, 1998u, 1999u}) EXPECT_EQ(view.kth_smallest(k), sorted[k]) << k;
  // The view reads the vector's own memory, so comparing it with values would prove nothing. The
  // formula is computed again to detect any reordering.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(view[i], (float)((i * 7919) % 301) - 150.f);
  // With an even count the median is the average of the two middle ranks, 999 and 1000 out of
  // 2000.
  EXPECT_EQ(view.median(), (sorted[999] + sorted[1000]) * 0.5f);
  // A rank beyond the last one, 1999, gives the largest value instead of an error.
  EXPECT_EQ(view.kth_smallest(5000), sorted.back());

  const Ravo<double> d = row<double>({0.5, -2.25, 9, 3});
  EXPECT_EQ(d.kth_smallest(0), -2.25);
  EXPECT_EQ(d.kth_smallest(3), 9.0);
  EXPECT_EQ(d.kth_smallest(2), 3.0);
}

TEST(OrderStatistics, SmallWindowsOfEveryLength) {
  // The stack path for windows and the heap path give the same ranks.
  for (std::uint32_t n : {2u, 3u, 9u, 27u, 512u, 513u}) {
    Ravo<float> win(n, 1, 1, 1);
    std::vector<float> ref(n);
    for (std::uint32_t i = 0; i < n; ++i) ref[i] = win[i] = (float)((i * 37 + 11) % 17);
    std::sort(ref.begin(), ref.end());
    // The step is 1 for lengths below 7, so those check every rank. For 512 it is 74, which checks
    // ranks 0, 74 and so on up to 444.
    for (std::uint32_t k = 0; k < n; k += 1 + n / 7) EXPECT_EQ(win.kth_smallest(k), ref[k]) << n << " " << k;
  }
}

TEST(Mean, SumsInDouble) {
  EXPECT_DOUBLE_EQ(row<float>({1, 2, 3, 4}).mean(), 2.5);
  Ravo<float> big(1000, 1000, 1, 1, 0.1f);
  // The expected value is the float 0.1 widened to double, which differs from the double 0.1 by
  // about 1.5e-9. A million additions in float would drift far beyond the 1e-12 allowed.
  EXPECT_NEAR(big.mean(), (double)0.1f, 1e-12);
  // The sum, 8000000000, does not fit in 32 unsigned bits, so adding in the pixel type would wrap.
  EXPECT_DOUBLE_EQ(row<unsigned int>({4000000000u, 4000000000u}).mean(), 4e9);
}

TEST_F(Quiet, EmptyImagesRaiseTheirOwnMessage) {
  const Ravo<float> empty;
  const std::string pre = "[instance(0,0,0,0,(nil),non-shared)] Ravo<float>::";
  double d;
  int i;
  EXPECT_EQ(error_of([&] { empty.max(); }), pre + "max(): Empty instance.");
  EXPECT_EQ(error_of([&] { empty.min(); }), pre + "min(): Empty instance.");
  EXPECT_EQ(error_of([&] { empty.max_min(d); }), pre + "max_min(): Empty instance.");
  EXPECT_EQ(error_of([&] { empty.min_max(i); }), pre + "min_max(): Empty instance.");
  EXPECT_EQ(error_of([&] { empty.mean(); }), pre + "mean(): Empty instance.");
  EXPECT_EQ(error_of([&] { empty.kth_smallest(0); }), pre + "kth_smallest(): Empty instance.");
  EXPECT_EQ(error_of([&] { empty.median(); }), pre + "median(): Empty instance.");
  EXPECT_EQ(error_of([&] { empty.variance_mean(1, d); }), pre + "variance_mean(): Empty instance.");
  EXPECT_EQ(error_of([&] { Ravo<double>().kth_smallest(0); }),
            "[instance(0,0,0,0,(nil),non-shared)] Ravo<double>::kth_smallest(): Empty instance.");
  // The out-parameter is not written on failure.
  d = 42;
  EXPECT_THROW(empty.max_min(d), RavoInstanceException);
  EXPECT_EQ(d, 42);
  // Unlike the calls above, get_statistics accepts an empty image and returns an empty vector.
  EXPECT_TRUE(empty.get_statistics(1).has_no_pixels());
}

TEST(Variance, Estimators) {
  const Ravo<float> a = row<float>({2, 5, 1, 5});
  double mean = 0;
  // The sum is 13 and the squares add up to 55, so the squared deviations total 55 - 169 / 4 =
  // 12.75. Method 1 divides by n - 1 = 3 and gives 4.25; method 0 divides by n = 4 and gives
  // 3.1875.
  EXPECT_DOUBLE_EQ(a.variance_mean(1, mean), 4.25);
  EXPECT_DOUBLE_EQ(mean, 3.25);
  EXPECT_DOUBLE_EQ(a.variance_mean(0, mean), 3.1875);

  const Ravo<float> outlier = row<float>({1, 2, 3, 4, 100});
  // The median is 3 and the absolute deviations are 2, 1, 0, 1 and 97, whose median is 1. The
  // outlier leaves this variance alone but still pulls the returned mean to 110 / 5 = 22.
  EXPECT_DOUBLE_EQ(outlier.variance_mean(2, mean), 1.4828 * 1.4828);
  EXPECT_DOUBLE_EQ(mean, 22.0);

  const Ravo<float> b = row<float>({1, 2, 3, 4});
  const double v3 = b.variance_mean(3, mean);
  // The value equals 2.6477 * 2.6477 * 2.5, where 2.5 is the mean of 1 and 4, the smaller half of
  // the squares 1, 4, 9 and 16.
  EXPECT_NEAR(v3, 17.525788225, 1e-9);
  EXPECT_DOUBLE_EQ(mean, 2.5);
  // Codes outside 0 to 2, negative ones included, give the same result as method 3.
  EXPECT_EQ(b.variance_mean(7, mean), v3);
  EXPECT_EQ(b.variance_mean(-1, mean), v3);

  for (int method : {0, 1, 2, 3}) {
    // With one pixel n - 1 is zero, so the unbiased estimator must give 0 rather than divide.
    EXPECT_EQ(row<float>({3}).variance_mean(method, mean), 0.0) << method;
    EXPECT_EQ(mean, 3.0);
  }
  // Rounding must never leave a negative variance for a constant image; the median deviation is
  // exactly 0, and method 3 squares the values themselves, not their deviations.
  for (float c : {0.1f, 0.3f, 1e-3f, 7.7f, 123.456f}) {
    const Ravo<float> constant(777, 3, 1, 1, c);
    EXPECT_GE(constant.variance_mean(0, mean), 0.0) << c;
    EXPECT_LT(constant.variance_mean(0, mean), 1e-9 * c * c) << c;
    EXPECT_GE(constant.variance_mean(1, mean), 0.0) << c;
    EXPECT_EQ(constant.variance_mean(2, mean), 0.0) << c;
    EXPECT_NEAR(constant.variance_mean(3, mean), 2.6477 * 2.6477 * (double)c * c, 1e-6 * c * c) << c;
  }

  // The robust estimators never reorder the image, even a shared view.
  float values[5] = {5, 1, 4, 2, 3};
  const Ravo<float> view(values, 5, 1, 1, 1, true);
  view.variance_mean(2, mean);
  view.variance_mean(3, mean);
  EXPECT_EQ(values[0], 5.f);
  EXPECT_EQ(values[1], 1.f);
  EXPECT_EQ(values[4], 3.f);
}

TEST(Statistics, VectorLayout) {
  const StatisticsVector st = row<float>({2, 5, 1, 5}).get_statistics(1);
  ASSERT_EQ(st.width, 1u);
  ASSERT_EQ(st.height, 12u);
  // The order is minimum, maximum, mean, variance, then x, y, z, c of the minimum and x, y, z, c
  // of the maximum. Here the minimum 1 is at x = 2 and the first 5 at x = 1.
  const double expected[12] = {1, 5, 3.25, 4.25, 2, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(st[i], expected[i]) << i;
  EXPECT_DOUBLE_EQ(row<float>({2, 5, 1, 5}).get_statistics(0)[3], 3.1875);

  Ravo<float> four(2, 2, 1, 2, 0.f);
  // A channel holds 2 * 2 = 4 values, so offset 5 is x = 1, y = 0, c = 1 and offset 6 is x = 0, y
  // = 1, c = 1.
  four[5] = 9;
  four[6] = -1;
  const StatisticsVector p = four.get_statistics();
  EXPECT_EQ(p[8], 1);
  EXPECT_EQ(p[9], 0);
  EXPECT_EQ(p[10], 0);
  EXPECT_EQ(p[11], 1);
  EXPECT_EQ(p[4], 0);
  EXPECT_EQ(p[5], 1);
  EXPECT_EQ(p[7], 1);

  Ravo<float> deep(3, 2, 4, 2, 0.f);
  // This is the last pixel, at offset 2 + 1 * 3 + 3 * 6 + 1 * 24 = 47, so all four maximum
  // coordinates are nonzero and none can be mixed up with a default.
  deep(2, 1, 3, 1) = 5;
  const StatisticsVector q = deep.get_statistics();
  EXPECT_EQ(q[8], 2);
  EXPECT_EQ(q[9], 1);
  EXPECT_EQ(q[10], 3);
  EXPECT_EQ(q[11], 1);

  const StatisticsVector one = row<float>({-4}).get_statistics(2);
  EXPECT_EQ(one[0], -4);
  EXPECT_EQ(one[1], -4);
  EXPECT_EQ(one[2], -4);
  EXPECT_EQ(one[3], 0);
  // Robust codes take the variance of variance_mean.
  double mean;
  EXPECT_DOUBLE_EQ(row<float>({1, 2, 3, 4, 100}).get_statistics(2)[3], row<float>({1, 2, 3, 4, 100}).variance_mean(2, mean));
}

TEST(Statistics, UnsignedAndDoubleImages) {
  const StatisticsVector u = row<unsigned int>({4000000000u, 1}).get_statistics();
  EXPECT_EQ(u[0], 1.0);
  EXPECT_EQ(u[4], 1.0);
  EXPECT_EQ(u[1], 4000000000.0);
  EXPECT_EQ(u[8], 0.0);
  EXPECT_DOUBLE_EQ(u[2], 2000000000.5);

  const StatisticsVector d = row<double>({0.1, 0.2, 0.3}).get_statistics();
  // 0.1 and 0.3 have different nearest values in float and double, so exact equality fails if the
  // pixels pass through float.
  EXPECT_EQ(d[0], 0.1);
  EXPECT_EQ(d[1], 0.3);
  EXPECT_DOUBLE_EQ(d[2], 0.2);
  EXPECT_NEAR(d[3], 0.01, 1e-15);
}

// The statistics vector of large images (computed in parts on the thread team) against a plain
// serial walk: whole values, fractional values, NaN first or inside, repeated extrema.
TEST(Statistics, LargeImagesEqualTheSerialWalk) {
  const auto serial = [](const Ravo<float> &img) {
    const float *v = img.buffer;
    float lo = v[0], hi = v[0];
    std::uint64_t ilo = 0, ihi = 0;
    double s1 = 0, s2 = 0;
    for (std::uint64_t i = 0; i < img.size(); ++i) {
      if (v[i] < lo) lo = v[i], ilo = i;
      if (v[i] > hi) hi = v[i], ihi = i;
      s1 += (double)v[i];
      s2 += (double)v[i] * (double)v[i];
    }
    const double n = (double)img.size();
    // The argument order of std::max matters. When the sums are NaN, 0.0 < NaN is false and 0.0 is
    // returned, so forms 2 and 3 expect a NaN mean but a variance of 0.
    return std::vector<double>{(double)lo, (double)hi, s1 / n, std::max(0.0, (s2 - s1 * s1 / n) / (n - 1)),
                               (double)ilo, (double)ihi};
  };
  Ravo<float> img(1500, 1000, 1, 3);
  for (int form = 0; form < 4; ++form) {
    // Form 0 holds whole values from 0 to 255; the other forms hold fractional, partly negative
    // ones. The index is 64 bits wide, so the product does not wrap.
    for (std::uint64_t i = 0; i < img.size(); ++i)
      img[i] = form == 0 ? (float)((i * 2654435761u) % 256) : (float)((i * 2654435761u) % 1000) * 0.37f - 100.3f;
    if (form == 2) img[0] = std::nanf("");
    // The smallest value occurs twice, far apart, and the one at offset 17 must win. Offset
    // 3000000 is the first pixel of the third channel.
    if (form == 3) img[1234567] = std::nanf(""), img[17] = -1e30f, img[3000000] = -1e30f;
    const Ravo<double> st = img.get_statistics(1);
    const std::vector<double> ref = serial(img);
    const std::uint64_t wh = 1500ull * 1000;
    for (int k = 0; k < 4; ++k) {
      // NaN is unequal to itself, so EXPECT_EQ would fail even when both sides agree.
      if (std::isnan(ref[k])) EXPECT_TRUE(std::isnan(st[k])) << form << " " << k;
      else EXPECT_EQ(st[k], ref[k]) << form << " " << k;
    }
    // Turns the coordinates back into an offset. The z term, st[6], is left out because the depth
    // is 1.
    EXPECT_EQ(st[4] + 1500 * st[5] + wh * st[7], ref[4]) << form;
    EXPECT_EQ(st[8] + 1500 * st[9] + wh * st[11], ref[5]) << form;
  }
}

TEST(Extrema, LargeImagesGiveTheOffsetsOfOnePass) {
  // Several threads scan parts of a large image; the first largest and smallest values, ties,
  // NaN and infinities included, are those of one plain pass.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  Ravo<float> img(3000, 1000, 1, 1);
  // Three million pixels share at most 1000 whole values, so both extremes are bound to be tied
  // many times.
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = (float)((i * 2654435761ULL >> 9) % 1000);
  const auto plain = [](const Ravo<float> &v, std::uint64_t &max_at, std::uint64_t &min_at) {
    max_at = min_at = 0;
    for (std::uint64_t i = 1; i < v.size(); ++i) {
      if (v[i] > v[max_at]) max_at = i;
      if (v[i] < v[min_at]) min_at = i;
    }
  };
  const auto check = [&](const char *what) {
    std::uint64_t max_at, min_at;
    plain(img, max_at, min_at);
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    float low = 0;
    EXPECT_EQ(&img.max_min(low), img.buffer + max_at) << what;
    EXPECT_TRUE(same(low, img[min_at])) << what;
    double high = 0;
    EXPECT_EQ(&img.min_max(high), img.buffer + min_at) << what;
    EXPECT_TRUE(same(high, img[max_at])) << what;
  };
  check("ties: the first of many equal extremes");
  img[1234567] = 5000;
  img[2999999] = 5000;
  // -7 lies below the 0 to 999 range, so offset 3000000 / 64 = 46875 becomes the only minimum. The
  // edits add up from one check to the next.
  img[img.size() / 64] = -7; // the first value of a part
  check("extremes inside and at the start of parts");
  img[img.size() / 64 * 3] = nan; // a part starting with NaN still finds its extremes
  // 6000 beats the two 5000s set earlier, so the maximum moves to offset 140630, five pixels after
  // the NaN.
  img[img.size() / 64 * 3 + 5] = 6000;
  img[17] = -inf;
  check("NaN at the start of a part, infinities");
  // With NaN at offset 0 no comparison succeeds in the plain pass, so both offsets stay 0 and both
  // values are NaN, which is why same() accepts a pair of NaNs.
  img[0] = nan;
  check("NaN first: it stays");
}
