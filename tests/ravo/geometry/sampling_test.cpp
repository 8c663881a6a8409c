// The raw samplers of the rotation and warp loops give exactly what the image's interpolated
// readers give, inside, across the borders and far outside.
#include "helpers.h"
#include "ravo/geometry/sampling.h"

#include <gtest/gtest.h>

namespace rg = ravo::geometry;

TEST(Sampling, MatchesTheInterpolatedReaders) {
  Ravo<float> img(7, 5, 4, 1);
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = (float)((i * 37) % 23) - 7.5f;
  std::uint32_t state = 1;
  const auto coord = [&](float lo, float hi) {
    state = state * 214013u + 2531011u;
    return lo + (hi - lo) * (float)((state >> 16) & 0x7FFF) / 32767.f;
  };
  const float *const plane = img.buffer + 2 * 7 * 5; // slice 2
  for (int k = 0; k < 3000; ++k) {
    const float x = coord(-3, 10), y = coord(-3, 8), z = coord(-2, 6);
    ASSERT_EQ(rg::linear_clamped_2d(plane, 7, 5, x, y), img.linear_atXY_unchecked(x, y, 2, 0)) << x << "," << y;
    ASSERT_EQ(rg::cubic_clamped_2d(plane, 7, 5, x, y), img.bicubic_atXY_unchecked(x, y, 2, 0)) << x << "," << y;
    ASSERT_EQ(rg::cubic_free_2d(plane, 7, 5, x, y), img.bicubic_atXY(x, y, 2, 0, 0.f)) << x << "," << y;
    ASSERT_EQ(rg::linear_clamped_3d(img.buffer, 7, 5, 4, x, y, z), img.linear_atXYZ_unchecked(x, y, z, 0));
    ASSERT_EQ(rg::cubic_clamped_3d(img.buffer, 7, 5, 4, x, y, z), img.tricubic_atXYZ_unchecked(x, y, z, 0));
    ASSERT_EQ(rg::cubic_free_3d(img.buffer, 7, 5, 4, x, y, z), img.tricubic_atXYZ(x, y, z, 0, 0.f));
    // The Dirichlet trilinear sum is ordered on its own: equal up to rounding.
    ASSERT_NEAR(rg::linear_free_3d(img.buffer, 7, 5, 4, x, y, z), img.linear_atXYZC(x, y, z, 0, 0.f), 1e-4);
    ASSERT_NEAR(rg::linear_free_2d(plane, 7, 5, x, y), img.linear_atXYZC(x, y, 2, 0, 0.f), 1e-4);
  }
}
