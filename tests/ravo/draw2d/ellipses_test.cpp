// Discs, circle outlines and ellipses: pixel counts, row runs, clipping and blending.
#include "draw_helpers.h"

#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

using namespace draw_test;

namespace {
// One value is enough because the images in this file that take it have a single channel.
const float seven[1] = {7};
}

TEST(Draw2dCircle, Discs) {
  // Indexed by radius. Radius 0 gives the centre pixel alone, and the 97 for radius 5 is the sum
  // of the row widths checked below: 5+7+9+5*11+9+7+5.
  const std::size_t counts[] = {1, 5, 21, 37, 61, 97};
  for (int r = 0; r <= 5; ++r) {
    Ravo<float> img(21, 21, 1, 1, 0.f);
    img.draw_circle(10, 10, r, seven);
    EXPECT_EQ(count_drawn(img), counts[r]) << r;
  }
  Ravo<float> r5(21, 21, 1, 1, 0.f);
  r5.draw_circle(10, 10, 5, seven);
  EXPECT_EQ(runs(r5), "5:8-12;6:7-13;7:6-14;8:5-15;9:5-15;10:5-15;11:5-15;12:5-15;13:6-14;14:7-13;15:8-12;");
  Ravo<float> none(10, 10, 1, 1, 0.f);
  // A negative radius draws nothing, and the second disc reaches no further right than x = -17.
  // The image must stay empty here, because the corner case below draws on it again.
  none.draw_circle(5, 5, -1, seven).draw_circle(-20, 5, 3, seven);
  EXPECT_EQ(count_drawn(none), 0u);
  none.draw_circle(0, 0, 3, seven);
  EXPECT_EQ(runs(none), "0:0-3;1:0-3;2:0-2;3:0-1;");
  Ravo<float> half(21, 21, 1, 1, 100.f);
  const float c200[1] = {200};
  half.draw_circle(10, 10, 5, c200, 0.5f);
  // 200*0.5 + 100*0.5 = 150. A pixel blended twice would show 175, so this also holds the rows of
  // a disc to one visit each.
  for (auto [x, y] : drawn(half, 100)) EXPECT_EQ(half(x, y), 150);
  // The null colour is reported even though radius -1 would draw nothing, so the colour check has
  // to come before the radius check.
  EXPECT_THROW(half.draw_circle(1, 1, -1, (const float *)nullptr), RavoArgumentException);
  Ravo<float> huge(8, 8, 1, 1, 0.f);
  // The square of this radius is 4e12, far beyond 32 bits; the disc must still cover all 64
  // pixels.
  huge.draw_circle(4, 4, 2000000, seven);
  EXPECT_EQ(count_drawn(huge), 64u);
}

TEST(Draw2dCircle, Outlines) {
  const std::size_t counts[] = {1, 4, 12, 16, 24, 28};
  for (int r = 0; r <= 5; ++r) {
    Ravo<float> img(21, 21, 1, 1, 0.f), disc(21, 21, 1, 1, 0.f);
    // Passing a pattern selects the outline, and its bits do not thin it: 0U here still yields the
    // full counts.
    img.draw_circle(10, 10, r, seven, 1, 0U);
    disc.draw_circle(10, 10, r, seven);
    EXPECT_EQ(count_drawn(img), counts[r]) << r;
    for (auto [x, y] : drawn(img)) {
      EXPECT_EQ(disc(x, y), 7);
      // An outline pixel must lie in the filled disc and have a direct neighbour outside it. The
      // shapes stay within 5 to 15, so the neighbour reads stay inside the image.
      const bool border = disc(x - 1, y) == 0 || disc(x + 1, y) == 0 || disc(x, y - 1) == 0 || disc(x, y + 1) == 0;
      EXPECT_TRUE(border) << r << ":" << x << "," << y;
    }
  }
  Ravo<float> one(5, 5, 1, 1, 0.f);
  one.draw_circle(2, 2, 1, seven, 1, ~0U);
  EXPECT_EQ(drawn(one), (Pixels{{2, 1}, {1, 2}, {3, 2}, {2, 3}}));
  Ravo<float> half(21, 21, 1, 1, 100.f);
  const float c200[1] = {200};
  const unsigned char u200[1] = {200};
  half.draw_circle(10, 10, 5, u200, 0.5f, ~0U);
  for (auto [x, y] : drawn(half, 100)) EXPECT_EQ(half(x, y), 150);
  Ravo<float> copy = half.get_draw_circle(3, 3, 2, c200, 1, ~0U);
  // The copy keeps the 28 outline pixels of radius 5 and gains the 12 of radius 2; the two
  // outlines do not overlap.
  EXPECT_EQ(count_drawn(copy, 100), 28u + 12u);
}

TEST(Draw2dEllipse, FilledAndOutlined) {
  Ravo<float> img(21, 21, 1, 1, 0.f);
  img.draw_ellipse(10, 10, 5, 3, 0, seven);
  // The widest rows run from 4 to 15, twelve pixels, where the disc of radius 5 runs from 5 to 15.
  EXPECT_EQ(runs(img), "6:9-10;7:6-13;8:5-14;9:4-15;10:4-15;11:4-15;12:5-14;13:6-13;14:9-10;");
  EXPECT_EQ(count_drawn(img), 76u);
  Ravo<float> outline(21, 21, 1, 1, 0.f);
  outline.draw_ellipse(10, 10, 5, 3, 0, seven, 1, ~0U);
  EXPECT_EQ(runs(outline), "6:9-10;7:6-8,11-13;8:5-5,14-14;9:4-4,15-15;10:4-4,15-15;11:4-4,15-15;12:5-5,14-14;"
                           "13:6-6,13-13;14:7-12;");
  Ravo<float> dashed(21, 21, 1, 1, 0.f);
  dashed.draw_ellipse(10, 10, 5, 3, 0, seven, 1, 0xCCCCCCCC);
  // The dash bits leave the outline unchanged.
  EXPECT_EQ(runs(dashed), runs(outline));
  Ravo<float> round(21, 21, 1, 1, 0.f);
  round.draw_ellipse(10, 10, 5, 5, 0, seven);
  // Equal radii do not reproduce the disc: 116 pixels against 97 for draw_circle.
  EXPECT_EQ(count_drawn(round), 116u);
  Ravo<float> tall(21, 21, 1, 1, 0.f), turned(21, 21, 1, 1, 0.f);
  tall.draw_ellipse(10, 10, 3, 5, 0, seven);
  turned.draw_ellipse(10, 10, 5, 3, 90, seven);
  EXPECT_EQ(runs(tall), runs(turned));
  EXPECT_EQ(runs(tall).substr(0, 2), "4:");
  Ravo<float> diag(21, 21, 1, 1, 0.f);
  diag.draw_ellipse(10, 10, 6, 2, 45, seven);
  const Pixels d = drawn(diag);
  // The pixels are listed row by row, so the first has the smallest y and the last the largest.
  EXPECT_EQ(d.front().second, 5);
  EXPECT_EQ(d.back().second, 15);
  EXPECT_LT(d.front().first, 10);  // the long axis runs from the upper left to the lower right
  EXPECT_GT(d.back().first, 10);
  EXPECT_EQ(diag(15, 5), 0);
  Ravo<float> dot(21, 21, 1, 1, 0.f);
  // With a zero or a negative radius nothing beyond the centre pixel may appear.
  dot.draw_ellipse(3, 4, 0, 5, 0, seven).draw_ellipse(3, 4, 5, -2, 0, seven);
  EXPECT_EQ(drawn(dot), (Pixels{{3, 4}}));
  Ravo<float> top(21, 21, 1, 1, 0.f);
  top.draw_ellipse(10, 1, 5, 3, 0, seven, 1, ~0U);
  EXPECT_EQ(runs(top).substr(0, runs(top).find(';')), "0:4-4,15-15");
  Ravo<float> top3(21, 21, 1, 1, 0.f);
  top3.draw_ellipse(10, 3, 5, 3, 0, seven, 1, ~0U);
  // Around centre y = 10 this row reads 6-8,11-13. Here the row above it is cut off, so row 0
  // becomes the top of the outline and is drawn as one closed run.
  EXPECT_EQ(runs(top3).substr(0, runs(top3).find(';')), "0:6-13");
  EXPECT_THROW(top3.draw_ellipse(1, 1, 1, 1, 0, (const float *)nullptr), RavoArgumentException);
  const Ravo<float> copy = top3.get_draw_ellipse(10, 10, 5, 3, 0, seven);
  EXPECT_GT(count_drawn(copy), count_drawn(top3));
}
