/*
 * Checks the estimation of a displacement field between two images, through get_displacement and
 * through direct calls of a single sweep. The inputs come from one smooth synthetic pattern,
 * compared with itself, where the field must be exactly zero, or with a shifted copy, where the
 * shift must be found again. Results have one channel per direction, so two for flat images and
 * three for volumes. The remaining tests cover sizes, refused arguments, imposed displacements and
 * repeatability; the last one changes the OpenMP thread count and has to restore it.
 */
#include "ravo/core/ravo.h"
#include "ravo/features/displacement.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>

namespace {

// A smooth 2D pattern, optionally shifted by (sx, sy).
Ravo<float> pattern(unsigned w, unsigned h, float sx = 0, float sy = 0, unsigned d = 1) {
  // The value at x is taken at x - sx, so a positive sx moves the pattern towards larger x. With a
  // single slice the z term is sin(0) = 0 and adds nothing.
  Ravo<float> img(w, h, d, 1);
  for (unsigned z = 0; z < d; ++z)
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x)
        img(x, y, z) = std::sin((x - sx) * 0.2f) * std::cos((y - sy) * 0.15f) + 0.1f * std::sin(z * 0.5f);
  return img;
}

} // namespace

TEST(Displacement, ScaleCountsAndEmptyResults) {
  const Ravo<float> small = pattern(8, 8), tiny = pattern(4, 4), one = pattern(1, 1);
  // Images this small leave no scale to work on, whether the count is automatic or given as 1, and
  // the result is then empty rather than a zero field.
  EXPECT_TRUE(small.get_displacement(small).has_no_pixels());
  EXPECT_TRUE(tiny.get_displacement(tiny, 0.1f, 7, 1).has_no_pixels());
  EXPECT_TRUE(one.get_displacement(one).has_no_pixels());  // a negative automatic count: no scale, no hang
  // Without sweeps: a zero field of the full size.
  const Ravo<float> img = pattern(20, 12);
  // The last two arguments are the scale count, 0 for automatic, and the number of sweeps.
  const Ravo<float> zero = img.get_displacement(img, 0.1f, 7, 0, 0);
  ASSERT_EQ(zero.width, 20u);
  ASSERT_EQ(zero.height, 12u);
  ASSERT_EQ(zero.spectrum, 2u);
  for (float v : zero) EXPECT_EQ(v, 0.f);
  // An empty instance, or an empty source: a copy of the instance.
  EXPECT_TRUE(Ravo<float>().get_displacement(img).has_no_pixels());
  EXPECT_EQ(img.get_displacement(Ravo<float>()).size(), img.size());
  // Huge scale counts are bounded by the sizes.
  EXPECT_EQ(img.get_displacement(img, 0.1f, 7, 4000000000u, 3).spectrum, 2u);
}

TEST(Displacement, ArgumentErrors) {
  const Ravo<float> img = pattern(20, 12);
  EXPECT_THROW(img.get_displacement(pattern(20, 11)), RavoArgumentException);
  Ravo<float> two_channels(20, 12, 1, 2, 0.f);
  EXPECT_THROW(img.get_displacement(two_channels), RavoArgumentException);
  EXPECT_THROW(img.get_displacement(img, 0.1f, -1), RavoArgumentException);
  // A constraint column holds a position and a displacement: four rows for a flat image, six for a
  // volume. Each call here passes the count that belongs to the other kind.
  EXPECT_THROW(img.get_displacement(img, 0.1f, 7, 0, 10, true, Ravo<float>(1, 6, 1, 1, 0.f)), RavoArgumentException);
  const Ravo<float> volume = pattern(12, 12, 0, 0, 12);
  EXPECT_THROW(volume.get_displacement(volume, 0.1f, 7, 0, 10, true, Ravo<float>(1, 4, 1, 1, 0.f)),
               RavoArgumentException);
}

// With equal images there is no difference to drive the field away from zero, so the comparison is
// exact, for both signs of the smoothness.
TEST(Displacement, IdenticalImagesGiveAZeroField) {
  for (float smoothness : {0.1f, -0.5f}) {
    const Ravo<float> img = pattern(40, 30);
    const Ravo<float> U = img.get_displacement(img, smoothness);
    ASSERT_EQ(U.size(), 40u * 30 * 2);
    for (float v : U) ASSERT_EQ(v, 0.f);
    const Ravo<float> volume = pattern(16, 16, 0, 0, 16);
    const Ravo<float> V = volume.get_displacement(volume, smoothness, 7, 0, 50);
    ASSERT_EQ(V.spectrum, 3u);
    for (float v : V) ASSERT_EQ(v, 0.f);
  }
}

TEST(Displacement, RecoversAShift) {
  // The instance is the source moved by (2, -1): backward, S(p - U) matches T(p); forward, S(p)
  // matches T(p + U); both fields are about (2, -1).
  const Ravo<float> source = pattern(64, 48), instance = pattern(64, 48, 2, -1);
  for (bool backward : {true, false}) {
    const Ravo<float> U = instance.get_displacement(source, 0.05f, 6, 0, 500, backward);
    // Measured at the centre, far from the borders, with a tolerance because smoothing keeps the
    // estimate from being exact.
    EXPECT_NEAR(U(32, 24, 0, 0), 2, 0.35f) << backward;
    EXPECT_NEAR(U(32, 24, 0, 1), -1, 0.35f) << backward;
  }
}

TEST(Displacement, ConstraintsHoldAtTheEnd) {
  // The image is compared with itself, so without constraints the field would be zero; a 3 or -1
  // can come only from the constraint.
  const Ravo<float> img = pattern(40, 30);
  Ravo<float> constraints(2, 4, 1, 1);
  // Each column is x, y and then the displacement in x and y. The one at x = 400 lies beyond the
  // width of 40 and must be ignored.
  const float columns[2][4] = {{20, 15, 3, -1}, {400, 5, 9, 9}};  // the second lies outside
  for (unsigned j = 0; j < 2; ++j)
    for (unsigned r = 0; r < 4; ++r) constraints(j, r) = columns[j][r];
  const Ravo<float> U = img.get_displacement(img, 0.1f, 7, 0, 30, true, constraints);
  EXPECT_EQ(U(20, 15, 0, 0), 3.f);
  EXPECT_EQ(U(20, 15, 0, 1), -1.f);
}

TEST(Displacement, SweepFormsOnAFlatField) {
  // S = T and a zero field: nothing moves and the energy is 0, in every form.
  const Ravo<float> S = pattern(24, 16), S3 = pattern(10, 8, 0, 0, 6);
  // Each pass covers the flat and the volume form with the same anisotropic setting, and the two
  // use opposite values of the fourth input.
  for (bool anisotropic : {false, true}) {
    Ravo<float> U(24, 16, 1, 2, 0.f), U3(10, 8, 6, 3, 0.f);
    const RavoList<float> G = S.get_gradient(), G3 = S3.get_gradient();
    const ravo::features::SweepInputs in{S, S, G, true, 0.2f, 2, anisotropic, false};
    const ravo::features::SweepInputs in3{S3, S3, G3, false, 0.2f, 2, anisotropic, false};
    EXPECT_EQ(ravo::features::displacement_sweep(U, in), 0.f);
    EXPECT_EQ(ravo::features::displacement_sweep(U3, in3), 0.f);
    for (float v : U) ASSERT_EQ(v, 0.f);
    for (float v : U3) ASSERT_EQ(v, 0.f);
  }
}

TEST(Displacement, OneThreadSweepIsDeterministic) {
  const Ravo<float> source = pattern(32, 24), instance = pattern(32, 24, 1, 1);
  const int threads = omp_get_max_threads();
  // With one thread the pixels of a sweep are updated in a fixed order, which makes the runs
  // comparable bit by bit.
  omp_set_num_threads(1);
  const Ravo<float> a = instance.get_displacement(source, 0.1f, 5, 0, 100);
  const Ravo<float> b = instance.get_displacement(source, 0.1f, 5, 0, 100);
  // The thread count is a global setting, so it is put back before the check, and later tests keep
  // theirs even if it fails.
  omp_set_num_threads(threads);
  EXPECT_EQ(std::memcmp(a.buffer, b.buffer, a.size() * sizeof(float)), 0);
}
