// Phong triangles: light lookup, clamped coordinates, the value rule, checks and overlap.
#include "ravo/draw2d/draw_helpers.h"

#include "ravo/core/ravo.h"
#include "tests/support/messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace draw_test;

namespace {
// Draws triangles whose colour is multiplied by a factor read from a light texture, and checks the
// resulting pixels, the argument checks and their order. The one-value colours exist as bytes and
// as floats so that both colour types are exercised. Error cases run through the helper below,
// which hands back the exception text for comparison.
const unsigned char grey[1] = {100};
const float grey_f[1] = {100};

std::string message_of(const std::function<void()> &f) {
  return test_support::message_of<RavoArgumentException>(f, "");
}
}  // namespace

TEST(Render3dPhong, ValueRuleAndCoverage) {
  // Up to 1 the factor scales the colour; above 1 the result is (2 - f) * colour + (f - 1) * 255.
  // At 2.5 that is -50 + 382.5 = 332.5, so nothing is clamped to 255.
  struct Case {
    float factor, expect;
  } cases[] = {{1, 100}, {0.5f, 50}, {2, 255}, {2.5f, 1.5f * 255 - 0.5f * 100}, {0, 0}};
  for (const Case &c : cases) {
    Ravo<float> img(12, 10, 1, 1, 0.f), light(4, 4, 1, 1, c.factor);
    img.draw_triangle(2, -3, 9, 4, 0, 7, grey, light, 0, 0, 3, 0, 0, 3);
    EXPECT_FLOAT_EQ(img(3, 2), c.expect) << c.factor;
  }
  // Same covered pixels as the Gouraud fill.
  Ravo<float> img(12, 10, 1, 1, 0.f), light(1, 1, 1, 1, 1.f);
  // The first corner lies above the image, so the expected runs also cover clipping at row 0.
  img.draw_triangle(2, -3, 9, 4, 0, 7, grey_f, light, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(runs(img), "0:2-5;1:2-6;2:2-7;3:1-8;4:1-9;5:1-6;6:1-3;7:0-1;");
}

TEST(Render3dPhong, CoordinatesInterpolatedAndClamped) {
  // A light texture whose value is its column: a one-row span reads the interpolated column,
  // clamped to the texture.
  Ravo<float> light(4, 3, 1, 1);
  // Tenths give the column and hundredths the row, so each value read tells which texel it came
  // from: 0.32 is column 3, row 2.
  for (unsigned y = 0; y < 3; ++y)
    for (unsigned x = 0; x < 4; ++x) light(x, y) = 0.1f * (float)x + 0.01f * (float)y;
  Ravo<float> img(8, 1, 1, 1, 0.f);
  const float one[1] = {100};
  img.draw_triangle(0, 0, 7, 0, 3, 0, one, light, -3, 2, 7, 2, 0, 0);
  EXPECT_FLOAT_EQ(img(0, 0), 100 * 0.02f);                      // (-3, 2): column 0 of row 2
  EXPECT_FLOAT_EQ(img(7, 0), 100 * (0.3f + 0.02f));              // (7, 2): last column
  EXPECT_FLOAT_EQ(img(4, 0), 100 * (0.3f + 0.02f));              // the walk reaches 3 at column 4
}

TEST(Render3dPhong, ChecksAndOverlap) {
  Ravo<float> img(8, 8, 1, 3, 0.f), zb(8, 8, 1, 1, 0.f), wide(9, 8, 1, 1, 0.f);
  const Ravo<float> thick(4, 4, 2, 3, 1.f), thin(4, 4, 1, 2, 1.f), rich(4, 4, 1, 5, 1.f);
  const unsigned char colour[3] = {10, 20, 30};
  EXPECT_NE(message_of([&] { img.draw_triangle(0, 0, 7, 0, 0, 7, colour, thick, 0, 0, 0, 0, 0, 0); })
                .find("draw_triangle(): Invalid specified light texture (4,4,2,3,"),
            std::string::npos);
  EXPECT_NE(message_of([&] { img.draw_triangle(0, 0, 7, 0, 0, 7, colour, thin, 0, 0, 0, 0, 0, 0); })
                .find("Invalid specified light texture"),
            std::string::npos);
  // The light texture is invalid here too, so this also pins that the null colour is reported
  // first. The cast selects the colour type, which a bare nullptr could not.
  EXPECT_NE(message_of([&] {
              img.draw_triangle(zb, 0, 0, 1.f, 7, 0, 1.f, 0, 7, 1.f, (const unsigned char *)nullptr, thick, 0, 0, 0,
                                0, 0, 0);
            }).find("Specified color is (null)"),
            std::string::npos);
  // The depth buffer is 9 wide against 8, yet the light texture is the error reported.
  EXPECT_NE(message_of([&] {
              img.draw_triangle(wide, 0, 0, 1.f, 7, 0, 1.f, 0, 7, 1.f, colour, thick, 0, 0, 0, 0, 0, 0);
            }).find("Invalid specified light texture"),
            std::string::npos);
  // The same bad arguments raise nothing once a corner has depth 0: that case returns before the
  // checks.
  EXPECT_EQ(message_of([&] {
              img.draw_triangle(wide, 0, 0, 0.f, 7, 0, 1.f, 0, 7, 1.f, colour, thick, 0, 0, 0, 0, 0, 0);
            }),
            "");
  // More light channels than the target has are accepted; only fewer are rejected.
  img.draw_triangle(zb, 0, 0, 1.f, 7, 0, 1.f, 0, 7, 1.f, colour, rich, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(img(1, 1, 0, 2), 30);
  // The target as its own light texture draws as a copy taken before the call would.
  Ravo<float> self(8, 8, 1, 1);
  for (unsigned i = 0; i < 64; ++i) self[i] = (float)(i % 3) * 0.5f;
  // Both must be separate copies made before any drawing. Each pixel reads the texel at its own
  // position, so a 0.5 already overwritten with 50 would act as a factor of 50.
  Ravo<float> copy(self, false), expected(self, false);
  expected.draw_triangle(0, 0, 7, 0, 0, 7, grey_f, copy, 0, 0, 7, 0, 0, 7);
  self.draw_triangle(0, 0, 7, 0, 0, 7, grey_f, self, 0, 0, 7, 0, 0, 7);
  for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(self[i], expected[i]) << i;
}
