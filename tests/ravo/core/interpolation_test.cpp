/*
 * Checks values read between pixels, by linear and cubic weighting over two to four axes. Whole
 * positions must give the stored pixels exactly; positions past an edge either clamp to it or, in
 * the calls with an out value, blend with that value. On an empty image the calls with an out
 * value return it, while the linear calls without one raise.
 */
#include "test_support.h"

#include <gtest/gtest.h>

namespace {
Ravo<float> ramp(std::uint32_t w, std::uint32_t h, std::uint32_t d = 1, std::uint32_t s = 1) {
  Ravo<float> img(w, h, d, s);
  // Values jump about, such as 5 * 5 % 17 = 8 after 16, so a wrong neighbour shows.
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = (float)(i * i % 17);
  return img;
}
} // namespace

TEST(Interpolation, SingleValueImage) {
  const Ravo<float> one(1, 1, 1, 1, 7.f);
  EXPECT_EQ(one.linear_atXY(0.3f, -2.f), 7.f);
  EXPECT_EQ(one.linear_atXYZ(5.f, 0.5f, 0.2f), 7.f);
  EXPECT_EQ(one.linear_atXYZC(0.1f, 0.2f, 0.3f, 0.4f), 7.f);
  EXPECT_EQ(one.bicubic_atXY_unchecked(0.5f, 0.5f), 7.f);
  EXPECT_EQ(one.tricubic_atXYZ_unchecked(0.5f, 0.5f, 0.5f), 7.f);
}

TEST(Interpolation, IntegerPositionsGiveTheValues) {
  const Ravo<float> img = ramp(4, 3, 2, 2);
  // Ramp values lie in 0 to 16, so a -1 mixed in from outside would show.
  const float out = -1;
  for (int c = 0; c < 2; ++c)
    for (int z = 0; z < 2; ++z)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
          const float v = img(x, y, z, c);
          EXPECT_EQ(img.linear_atXY((float)x, (float)y, z, c), v);
          EXPECT_EQ(img.linear_atXYZ((float)x, (float)y, (float)z, c), v);
          EXPECT_EQ(img.linear_atXYZC((float)x, (float)y, (float)z, (float)c), v);
          EXPECT_EQ(img.linear_atXYZC((float)x, (float)y, (float)z, (float)c, out), v);
          EXPECT_EQ(img.bicubic_atXY_unchecked((float)x, (float)y, z, c), v);
          EXPECT_EQ(img.bicubic_atXY((float)x, (float)y, z, c, out), v);
          EXPECT_EQ(img.tricubic_atXYZ_unchecked((float)x, (float)y, (float)z, c), v);
          EXPECT_EQ(img.tricubic_atXYZ((float)x, (float)y, (float)z, c, out), v);
        }
  // The last position reads nothing past the row; coordinates beyond the ends clamp.
  EXPECT_EQ(img.linear_atXY_unchecked(3.f, 2.f), img(3, 2));
  EXPECT_EQ(img.linear_atXY(-3.7f, 1.f), img(0, 1));
  EXPECT_EQ(img.linear_atXY(9.f, 1.f), img(3, 1));
}

TEST(Interpolation, LinearAndCubicValues) {
  Ravo<float> img(2, 2, 1, 1, 0.f);
  img(1, 0) = 1;
  img(0, 1) = 2;
  img(1, 1) = 4;
  // Halfway on both axes: (0 + 1 + 2 + 4) / 4 = 1.75.
  EXPECT_FLOAT_EQ(img.linear_atXY(0.5f, 0.5f), 1.75f);
  EXPECT_FLOAT_EQ(img.linear_atXYZ(0.5f, 0.5f, 0.f), 1.75f);
  EXPECT_FLOAT_EQ(img.linear_atXYZC(0.5f, 0.5f, 0.f, 0.f), 1.75f);
  // Cubic kernel on 0,0,1,1 and on 0,1,1,1 at t = 0.5.
  const Ravo<float> a(4, 1, 1, 1, 0, 0, 1, 1);
  // At t = 0.5 the kernel gives (-p0 + 9 * p1 + 9 * p2 - p3) / 16, here (9 - 1) / 16 = 0.5.
  EXPECT_FLOAT_EQ(a.bicubic_atXY_unchecked(1.5f, 0.f), 0.5f);
  Ravo<float> b(4, 1, 1, 1, 1.f);
  b(0) = 0;
  // (9 + 9 - 1) / 16 = 1.0625: the cubic may pass the largest pixel.
  EXPECT_FLOAT_EQ(b.bicubic_atXY_unchecked(1.5f, 0.f), 1.0625f);
}

TEST(Interpolation, OutValueForms) {
  Ravo<float> ones(3, 2, 1, 1, 0.f);
  for (std::uint32_t x = 0; x < 3; ++x) ones(x, 0) = 1;
  // Between x = -1 and x = 0 the row reads 0, 0, 1, 1 with the outside zeros: 0.5 again.
  EXPECT_FLOAT_EQ(ones.bicubic_atXY(-0.5f, 0.f, 0, 0, 0.f), 0.5f);
  const Ravo<float> empty;
  const float out = 42;
  EXPECT_EQ(empty.linear_atXYZC(0.5f, 0.5f, 0.f, 0.f, out), out);
  EXPECT_EQ(empty.bicubic_atXY(0.5f, 0.5f, 0, 0, out), out);
  EXPECT_EQ(empty.tricubic_atXYZ(0.5f, 0.5f, 0.5f, 0, out), out);
  EXPECT_THROW(empty.linear_atXYZC(0.f, 0.f, 0.f, 0.f), RavoInstanceException);
  {
    VerbosityMode quiet(0);
    try {
      empty.linear_atXY(0.f, 0.f);
      FAIL();
    } catch (const RavoInstanceException &e) {
      EXPECT_STREQ(e.what(), "[instance(0,0,0,0,(nil),non-shared)] Ravo<float>::linear_atXY(): Empty instance.");
    }
    EXPECT_THROW(empty.linear_atXYZ(0.f, 0.f, 0.f), RavoInstanceException);
  }
  // -1.0 on a free axis reads index -2 with fraction 1: the same as index -1.
  const Ravo<float> img = ramp(3, 3);
  EXPECT_EQ(img.linear_atXYZC(-1.f, 1.f, 0.f, 0.f, out), out);
  EXPECT_EQ(img.linear_atXYZC(3.f, 1.f, 0.f, 0.f, out), out);
}
