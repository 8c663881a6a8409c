// The renderer's flat and Gouraud triangles: covered pixels, interpolated levels, depth order,
// brightness, opacity and the argument checks.
#include "ravo/draw2d/draw_helpers.h"

#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace draw_test;

namespace {
// One value per channel of the target, so these serve one-channel images. The element type sets
// the ceiling of a bright result: 255 for unsigned char, 3.4e38 for float.
const unsigned char white[1] = {255};
const float white_f[1] = {255};
}  // namespace

TEST(Render3dTriangles, WorkedExampleCoverageAndLevels) {
  // The flat fill stops on row 6 where its ends cross; the Gouraud spans order their ends on
  // every row and so also draw row 7.
  Ravo<float> flat(12, 10, 1, 1, 0.f), gouraud(12, 10, 1, 1, 0.f);
  flat._draw_flat_triangle(2, -3, 9, 4, 0, 7, white, 1.f, 1.f);
  gouraud.draw_triangle(2, -3, 9, 4, 0, 7, white, 0.f, 1.f, 2.f, 1.f);
  EXPECT_EQ(runs(flat), "0:2-5;1:2-6;2:2-7;3:1-8;4:1-9;5:1-6;6:1-3;");
  // Constant brightness 1 makes a mask pixel nonzero exactly where it is covered, whatever levels
  // the shaded image holds.
  Ravo<float> mask(12, 10, 1, 1, 0.f);
  const float one[1] = {1};
  mask.draw_triangle(2, -3, 9, 4, 0, 7, one, 1.f, 1.f, 1.f, 1.f);
  EXPECT_EQ(runs(mask), "0:2-5;1:2-6;2:2-7;3:1-8;4:1-9;5:1-6;6:1-3;7:0-1;");
  // Row 0 lies 3/10 of the way down the edge to (0,7), level 512 * 0.3 = 153, and 3/7 down the
  // edge to (9,4), level 256 * 3/7 = 109, both truncated. A level L gives 255 * L / 256, hence 152
  // at the left end and 108 at the right.
  EXPECT_EQ(gouraud(2, 0), 152);
  EXPECT_EQ(gouraud(3, 0), 137);
  EXPECT_EQ(gouraud(4, 0), 123);
  EXPECT_EQ(gouraud(5, 0), 108);
}

TEST(Render3dTriangles, OneRowAndOnePixel) {
  const float one[1] = {1};
  // Both orders of the end corners must give the same span; the third corner lies between them and
  // cannot widen it.
  for (const auto &[a, b] : {std::pair{1, 6}, std::pair{6, 1}}) {
    Ravo<float> img(8, 3, 1, 1, 0.f);
    img.draw_triangle(a, 1, b, 1, 3, 1, one, 1.f, 1.f, 1.f);
    EXPECT_EQ(runs(img), "1:1-6;") << a;
  }
  // Three equal corners leave no height or width to interpolate over, yet one pixel is drawn.
  Ravo<float> img(8, 3, 1, 1, 0.f);
  img.draw_triangle(4, 2, 4, 2, 4, 2, one, 1.f, 1.f, 1.f);
  EXPECT_EQ(runs(img), "2:4-4;");
}

TEST(Render3dTriangles, GouraudLevels) {
  struct Case {
    // Brightness 0.5 is level 128: 255 * 128 / 256 is cut to 127 in integer arithmetic and stays
    // 127.5 in float. NaN ends up black, as negative values do.
    float brightness, expect_uchar, expect_float;
  } cases[] = {{0.5f, 127, 127.5f}, {1, 255, 255}, {0, 0, 0}, {-1, 0, 0}, {NAN, 0, 0}};
  for (const Case &c : cases) {
    // The background 9 is no expected value, so a 0 shows that the pixel was really drawn.
    Ravo<float> u(4, 4, 1, 1, 9.f), f(4, 4, 1, 1, 9.f);
    u.draw_triangle(0, 0, 3, 0, 0, 3, white, c.brightness, c.brightness, c.brightness);
    f.draw_triangle(0, 0, 3, 0, 0, 3, white_f, c.brightness, c.brightness, c.brightness);
    EXPECT_EQ(u(1, 1), c.expect_uchar) << c.brightness;
    EXPECT_EQ(f(1, 1), c.expect_float) << c.brightness;
  }
  Ravo<float> u(4, 4, 1, 1, 0.f), f(4, 4, 1, 1, 0.f);
  u.draw_triangle(0, 0, 3, 0, 0, 3, white, 2.5f, 2.f, 3.f);
  f.draw_triangle(0, 0, 3, 0, 0, 3, white_f, 2.f, 2.f, 2.f);
  EXPECT_EQ(u(1, 1), 255);
  EXPECT_EQ(f(1, 1), 3.4e38f);
}

TEST(Render3dTriangles, FlatDepthBrightnessAndOpacity) {
  Ravo<float> zb(6, 6, 1, 1, 0.f);
  struct Case {
    float brightness, opacity, expect;
  } cases[] = {{1, 1, 255}, {0, 1, 0}, {2, 1, 255}, {3, 1, 255}, {0.5f, 1, 127.5f},
               {1, 0, 100}, {1, -0.5f, 227.5f}, {1, 0.25f, 0.75f * 100 + 0.25f * 255}};
  for (const Case &c : cases) {
    Ravo<float> img(6, 6, 1, 1, 100.f);
    // Ties pass the depth test, so without this reset a later case could leave the old 0.5 in
    // place and still look right.
    zb.fill(0.f);
    // The flat form takes opacity before brightness; three corner brightnesses after the colour
    // select the Gouraud form.
    img.draw_triangle(zb, 0, 0, 2.f, 5, 0, 2.f, 0, 5, 2.f, white, c.opacity, c.brightness);
    EXPECT_FLOAT_EQ(img(1, 1), c.expect) << c.brightness << " " << c.opacity;
    // The buffer holds 1/z, so depth 2 is stored as 0.5, larger means nearer, and 0 is infinitely
    // far.
    EXPECT_EQ(zb(1, 1), 0.5f);
    EXPECT_EQ(zb(5, 5), 0.f);
  }
  const float two[2] = {100, 200};
  Ravo<float> img(6, 6, 1, 2, 0.f);
  zb.fill(0.f);
  img.draw_triangle(zb, 0, 0, 2.f, 5, 0, 2.f, 0, 5, 2.f, two, 1.f, 2.f);
  EXPECT_EQ(img(1, 1, 0, 0), 3.4e38f);
  // No reset is needed here: the equal depth passes and opacity 1 replaces the saturated values.
  img.draw_triangle(zb, 0, 0, 2.f, 5, 0, 2.f, 0, 5, 2.f, two, 1.f, 0.5f);
  EXPECT_EQ(img(1, 1, 0, 0), 50);
  EXPECT_EQ(img(1, 1, 0, 1), 100);
}

TEST(Render3dTriangles, DepthOrderAndTies) {
  const float near_colour[1] = {1}, far_colour[1] = {2}, tie[1] = {3};
  Ravo<float> img(8, 8, 1, 1, 0.f), zb(8, 8, 1, 1, 0.f);
  img.draw_triangle(zb, 0, 0, 1.f, 7, 0, 1.f, 0, 7, 1.f, near_colour, 1.f, 1.f);
  img.draw_triangle(zb, 0, 0, 5.f, 7, 0, 5.f, 0, 7, 5.f, far_colour, 1.f, 1.f, 1.f);  // hidden
  EXPECT_EQ(img(2, 2), 1);
  img.draw_triangle(zb, 0, 0, 1.f, 7, 0, 1.f, 0, 7, 1.f, tie, 1.f, 1.f);  // ties pass
  EXPECT_EQ(img(2, 2), 3);
  // A triangle sloping in depth: its near corner wins over a flat one half-way.
  Ravo<float> img2(8, 1, 1, 1, 0.f), zb2(8, 1, 1, 1, 0.f);
  img2.draw_triangle(zb2, 0, 0, 2.f, 7, 0, 2.f, 3, 0, 2.f, far_colour, 1.f, 1.f);
  // Its 1/z falls from 1 to 0.25 against the stored 0.5, so it wins at x = 0 and loses at x = 7.
  img2.draw_triangle(zb2, 0, 0, 1.f, 7, 0, 4.f, 3, 0, 4.f, near_colour, 1.f, 1.f, 1.f);
  EXPECT_EQ(img2(0, 0), 1);
  EXPECT_EQ(img2(7, 0), 2);
}

TEST(Render3dTriangles, ChecksAndSilentReturns) {
  Ravo<float> none, zb(4, 4, 1, 1, 0.f), img(4, 4, 1, 1, 0.f);
  // An empty target or a depth of 0 returns before the colour pointer is checked, so null raises
  // nothing in these two calls.
  EXPECT_NO_THROW(none.draw_triangle(0, 0, 3, 0, 0, 3, (const float *)nullptr, 1.f, 1.f, 1.f));
  EXPECT_NO_THROW(img.draw_triangle(zb, 0, 0, 0.f, 3, 0, 1.f, 0, 3, 1.f, (const float *)nullptr, 1.f, 1.f));
  EXPECT_THROW(img.draw_triangle(0, 0, 3, 0, 0, 3, (const float *)nullptr, 1.f, 1.f, 1.f), RavoArgumentException);
  Ravo<float> wide(5, 4, 1, 1, 0.f), deep(4, 4, 2, 3, 0.f);
  try {
    img.draw_triangle(wide, 0, 0, 1.f, 3, 0, 1.f, 0, 3, 1.f, white, 1.f, 1.f, 1.f);
    ADD_FAILURE();
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(std::string(e.what()).find("draw_triangle(): Instance and specified Z-buffer (5,4,1,1,"),
              std::string::npos)
        << e.what();
  }
  // Only width and height of the z-buffer must match the image; extra slices and channels are
  // accepted.
  EXPECT_NO_THROW(img.draw_triangle(deep, 0, 0, 1.f, 3, 0, 1.f, 0, 3, 1.f, white, 1.f, 1.f));
  EXPECT_EQ(img(0, 0), 255);
  // Wholly outside: nothing, no error; huge coordinates do not overflow.
  Ravo<float> clear(4, 4, 1, 1, 0.f);
  clear.draw_triangle(10, 0, 20, 0, 15, 3, white, 1.f, 1.f, 1.f);
  clear.draw_triangle(0, 10, 3, 12, 0, 14, white, 1.f, 1.f, 1.f);
  // The corners differ by up to 4000000000 in x, more than a 32-bit int holds, and the triangle
  // covers pixel (3,3).
  clear.draw_triangle(-2000000000, -2000000000, 2000000000, 1, 0, 2000000000, white, 1.f, 1.f, 1.f);
  EXPECT_EQ(clear(3, 3), 255);
}
