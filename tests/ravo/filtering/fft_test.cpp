/*
 * Compares the Fourier transforms with a direct sum over the definition, for whole images and for
 * single axes. Real and imaginary parts travel as two images, either passed separately or as the
 * first two images of a list, and are overwritten by the result. Further tests cover how a list is
 * completed to a pair, which inputs are refused, and that a refused call gives back its lock.
 */
#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>

using namespace filter_test;

namespace {

// Naive DFT over the axes whose mask bit is set (x = 1, y = 2, z = 4), per channel.
void reference_dft(const Ravo<float> &re, const Ravo<float> &im, unsigned axes, bool invert, Ravo<float> &out_re,
                   Ravo<float> &out_im) {
  const int W = re.width, H = re.height, D = re.depth;
  // The forward transform uses the negative exponent without scaling; the inverse uses the
  // positive one and divides by count. The outputs are sized before the inputs are read, so they
  // must be separate images.
  const double sign = invert ? 1 : -1;
  out_re.assign(re.width, re.height, re.depth, re.spectrum);
  out_im.assign(re.width, re.height, re.depth, re.spectrum);
  // Only transformed axes enter the divisor: x alone on a 5x4x3 image divides by 5, not by 60.
  double count = 1;
  if (axes & 1) count *= W;
  if (axes & 2) count *= H;
  if (axes & 4) count *= D;
  for (int c = 0; c < (int)re.spectrum; ++c)
    for (int z = 0; z < D; ++z)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          std::complex<double> sum = 0;
          for (int k = 0; k < D; ++k)
            for (int j = 0; j < H; ++j)
              for (int i = 0; i < W; ++i) {
                // Along an axis that is not transformed, only the sample at the output's own
                // coordinate contributes, so lines stay apart.
                if ((!(axes & 1) && i != x) || (!(axes & 2) && j != y) || (!(axes & 4) && k != z)) continue;
                const double angle = 2 * M_PI * sign *
                                     ((axes & 1 ? (double)x * i / W : 0) + (axes & 2 ? (double)y * j / H : 0) +
                                      (axes & 4 ? (double)z * k / D : 0));
                sum += std::complex<double>(re(i, j, k, c), im(i, j, k, c)) * std::polar(1.0, angle);
              }
          if (invert) sum /= count;
          out_re(x, y, z, c) = (float)sum.real();
          out_im(x, y, z, c) = (float)sum.imag();
        }
}

void expect_close(const Ravo<float> &a, const Ravo<float> &b, const std::string &what) {
  ASSERT_EQ(sizes(a), sizes(b)) << what;
  // A sum over 60 samples of up to 100 can reach thousands, where neighbouring floats lie about
  // 0.0005 apart; hence the wide tolerance. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  for (std::uint64_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 2e-3f) << what << " at " << i;
}

} // namespace

TEST(Fft, WholeImageTransformMatchesTheDefinition) {
  for (const auto &s : std::vector<std::vector<unsigned>>{{4, 1, 1, 1}, {5, 3, 1, 2}, {7, 6, 1, 1}, {3, 4, 5, 1}, {1, 1, 3, 2}})
    for (bool invert : {false, true}) {
      // Different seeds make the two parts independent, so a swap or a wrong sign between them
      // shows up.
      const Ravo<float> re = random_image(s[0], s[1], s[2], s[3], 1), im = random_image(s[0], s[1], s[2], s[3], 2);
      RavoList<float> pair(2);
      pair[0].assign(re);
      pair[1].assign(im);
      pair.FFT(invert);
      Ravo<float> er, ei;
      reference_dft(re, im, 7, invert, er, ei);
      expect_close(pair[0], er, sizes(re) + " real");
      expect_close(pair[1], ei, sizes(re) + " imaginary");
    }
}

TEST(Fft, OneAxisTransformsEachLine) {
  const Ravo<float> re = random_image(5, 4, 3, 2, 3), im = random_image(5, 4, 3, 2, 4);
  const char letters[] = {'x', 'Y', 'z'};
  for (unsigned a = 0; a < 3; ++a)
    for (bool invert : {false, true}) {
      Ravo<float> r(re), i(im);
      Ravo<float>::FFT(r, i, letters[a], invert);
      Ravo<float> er, ei;
      // The shift turns the letter's index into its mask bit: x gives 1, y 2 and z 4.
      reference_dft(re, im, 1U << a, invert, er, ei);
      expect_close(r, er, std::string("axis ") + letters[a]);
      expect_close(i, ei, std::string("axis ") + letters[a]);
    }
  // Along z of a flat image, forward and inverse are the identity.
  Ravo<float> flat = random_image(4, 3), copy(flat), zero;
  // The imaginary part starts out empty and is brought to the size of the real one.
  Ravo<float>::FFT(flat, zero, 'z', false);
  EXPECT_TRUE(same_bits(flat, copy));
  EXPECT_EQ(sizes(zero), sizes(flat));
}

TEST(Fft, PairRulesOfTheList) {
  RavoList<float> one(1);
  // An impulse at the origin has the same value at each frequency: real part 1, imaginary part 0.
  // The missing imaginary image is added to the list as its second entry.
  one[0] = values_of(4, 1, {1, 0, 0, 0});
  one.FFT(false);
  ASSERT_EQ(one.count, 2U);
  for (unsigned x = 0; x < 4; ++x) {
    EXPECT_EQ(one[0][x], 1.f);
    EXPECT_EQ(one[1][x], 0.f);
  }
  one.FFT(true);
  EXPECT_NEAR(one[0][0], 1.f, 1e-6f);
  EXPECT_NEAR(one[0][1], 0.f, 1e-6f);
  // A constant image: N * v at the origin.
  RavoList<float> constant(1);
  constant[0].assign(6, 5, 1, 1, 2.f);
  constant.FFT(false);
  // The sum at the origin is 6 * 5 * 2 = 60. Index 7 is x = 1, y = 1, where the terms cancel.
  EXPECT_NEAR(constant[0][0], 60.f, 1e-4f);
  EXPECT_NEAR(constant[0][7], 0.f, 1e-4f);
  // Three images: images 0 and 1 are transformed, image 2 is left alone.
  RavoList<float> three(3);
  for (unsigned k = 0; k < 3; ++k) three[k] = random_image(4, 4, 1, 1, k + 1);
  const Ravo<float> third(three[2]);
  three.FFT('x', false);
  EXPECT_TRUE(same_bits(three[2], third));
  RavoList<float> empty;
  EXPECT_EQ(empty.FFT(false).count, 0U);
}

TEST(Fft, ErrorsLeaveTheLockFree) {
  // Returns the exception text, or an empty string if nothing was thrown. The searches below then
  // find no match, so a missing exception fails the test as well.
  const auto message = [](auto &&f) {
    try {
      f();
    } catch (const RavoException &e) {
      return std::string(e.what());
    }
    return std::string();
  };
  Ravo<float> re = random_image(4, 4), im = random_image(3, 4);
  RavoList<float> mismatched(2);
  mismatched[0] = re;
  mismatched[1] = im;
  EXPECT_NE(message([&] { mismatched.FFT(false); }).find("have different dimensions."), std::string::npos);
  Ravo<float> a(re), b;
  EXPECT_NE(message([&] { Ravo<float>::FFT(a, b, 'c', false); })
                .find("FFT(): Invalid specified axis 'c' for real and imaginary parts (4,4,1,1) (should be { x | y | z })."),
            std::string::npos);
  // Both images exist but hold no pixels, so the check on the real part must stop the call.
  RavoList<float> no_real(2);
  EXPECT_NE(message([&] { no_real.FFT(false); }).find("RavoList<float>::FFT(): Empty specified real part."),
            std::string::npos);
  Ravo<float> empty, empty2;
  EXPECT_NE(message([&] { Ravo<float>::FFT(empty, empty2, 'x', false); }).find("Ravo<float>::FFT(): Specified real part is empty."),
            std::string::npos);
  // Another thread can take lock 12 at once.
  bool taken = false;
  // The mutex is recursive, so this thread could take it again even if a failed call had kept it.
  // Only a second thread can tell, and try_to_lock keeps the test from hanging. The join comes
  // before taken is read.
  std::thread([&] {
    std::unique_lock<std::recursive_mutex> lock(ravo::mutex_table()[12], std::try_to_lock);
    taken = lock.owns_lock();
  }).join();
  EXPECT_TRUE(taken);
}
