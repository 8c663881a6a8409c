// Filled and outlined polygons: the scanline rules, small polygons, the mask path and patterns.
#include "draw_helpers.h"

#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace draw_test;

namespace {

const float seven[1] = {7};

// Turns a flat list x0, y0, x1, y1, ... into the vertex image that draw_polygon reads: the x
// values in the first row, the y values in the second. {0,0, 4,0, 4,4} becomes 0 4 4 over 0 0 4.
// The list must have an even length, since the loop steps by two until it meets the end.
Ravo<int> points(std::initializer_list<int> xy) {
  const unsigned n = (unsigned)xy.size() / 2;
  Ravo<int> p(n, 2, 1, 1);
  unsigned i = 0;
  for (auto it = xy.begin(); it != xy.end(); it += 2, ++i) {
    p[i] = it[0];
    p[i + n] = it[1];
  }
  return p;
}

// Fills a polygon on a fresh image and returns its row runs; passing no pattern selects the filled
// form.
std::string filled(int w, int h, std::initializer_list<int> xy, float opacity = 1) {
  Ravo<float> img(w, h, 1, 1, 0.f);
  img.draw_polygon(points(xy), seven, opacity);
  return runs(img);
}

} // namespace

TEST(Draw2dPolygon, ScanlineRules) {
  // The far edges belong to the shape, so corners at 0 and 4 give five rows of five pixels.
  EXPECT_EQ(filled(10, 10, {0, 0, 4, 0, 4, 4, 0, 4}), "0:0-4;1:0-4;2:0-4;3:0-4;4:0-4;");
  EXPECT_EQ(filled(10, 10, {0, 0, 4, 0, 4, 4, 0, 4, 0, 0}), "0:0-4;1:0-4;2:0-4;3:0-4;4:0-4;");
  // The sides cross at (3,3). Crossings are filled in pairs: row 1 meets the sides at 0, 1, 5 and
  // 6, which gives 0-1 and 5-6 and leaves the middle open.
  EXPECT_EQ(filled(10, 10, {0, 0, 6, 6, 6, 0, 0, 6}),
            "0:0-0,6-6;1:0-1,5-6;2:0-2,4-6;3:0-6;4:0-2,4-6;5:0-1,5-6;6:0-0,6-6;");
  EXPECT_EQ(filled(10, 10, {1, 0, 7, 3, 1, 6, 4, 3}), "0:1-1;1:2-3;2:3-5;3:4-7;4:3-5;5:2-3;6:1-1;");
  EXPECT_EQ(filled(12, 12, {0, 0, 3, 10, 10, 10, 10, 0}),
            "0:0-10;1:1-10;2:1-10;3:1-10;4:2-10;5:2-10;6:2-10;7:2-10;8:3-10;9:3-10;10:3-10;");
  EXPECT_EQ(filled(12, 12, {0, 0, 10, 3, 10, 6, 0, 6}), "0:0-0;1:0-4;2:0-7;3:0-10;4:0-10;5:0-10;6:0-10;");
  // The shape above mirrored by x -> 10 - x; its runs must mirror too, so 0-4 in row 1 becomes
  // 6-10.
  EXPECT_EQ(filled(12, 12, {10, 0, 0, 3, 0, 6, 10, 6}), "0:10-10;1:6-10;2:3-10;3:0-10;4:0-10;5:0-10;6:0-10;");
  // The horizontal side from (0,2) to (3,2) counts as filled, so row 2 already has the full width.
  EXPECT_EQ(filled(10, 10, {0, 2, 3, 2, 3, 0, 6, 0, 6, 5, 0, 5}), "0:3-6;1:3-6;2:0-6;3:0-6;4:0-6;5:0-6;");
  // With all vertices in one row, the run goes from the smallest x to the largest, in whatever
  // order they come.
  EXPECT_EQ(filled(10, 10, {2, 5, 8, 5, 4, 5, 6, 5}), "5:2-8;");
  EXPECT_EQ(filled(10, 10, {-5, -5, 15, -5, 15, 15, -5, 15}), filled(10, 10, {0, 0, 9, 0, 9, 9, 0, 9}));
  EXPECT_EQ(count_drawn([] {
              Ravo<float> i(10, 10, 1, 1, 0.f);
              return i.draw_polygon(points({-5, -5, 15, -5, 15, 15, -5, 15}), seven, 0.5f);
            }()),
            100u);
  EXPECT_EQ(filled(10, 10, {-30, 0, -20, 0, -20, 5, -30, 5}), "");
  // Huge coordinates: only the rows inside the image are walked.
  Ravo<float> big(16, 16, 1, 1, 0.f);
  big.draw_polygon(points({-2000000000, -2000000000, 2000000000, -2000000000, 2000000000, 2000000000, -2000000000,
                           2000000000}),
                   seven);
  EXPECT_EQ(count_drawn(big), 256u);
}

TEST(Draw2dPolygon, SmallPolygonsAndOpacity) {
  EXPECT_EQ(filled(10, 10, {3, 3}), "3:3-3;");
  EXPECT_EQ(filled(10, 10, {3, 3, 3, 3, 3, 3, 3, 3}), "3:3-3;");
  // Three vertices of which two coincide collapse to a line.
  EXPECT_EQ(filled(10, 10, {0, 0, 5, 0, 0, 0}), "0:0-5;");
  EXPECT_EQ(filled(10, 10, {0, 0, 4, 0, 0, 4}), "0:0-4;1:0-3;2:0-2;3:0-1;4:0-0;");
  const float c200[1] = {200};
  Ravo<float> half(10, 10, 1, 1, 100.f), twice(10, 10, 1, 1, 100.f), tri(10, 10, 1, 1, 100.f);
  half.draw_polygon(points({0, 0, 4, 0, 4, 4, 0, 4}), c200, 0.5f);
  twice.draw_polygon(points({0, 0, 4, 0, 4, 4, 0, 4}), c200, 2);
  tri.draw_polygon(points({0, 0, 4, 0, 0, 4}), c200, 2);
  EXPECT_EQ(count_drawn(half, 100), 25u);
  for (auto [x, y] : drawn(half, 100)) EXPECT_EQ(half(x, y), 150);
  // Above 1 the opacity of a filled polygon goes on scaling: 200*2 + 100*(1-2) = 300. A polygon of
  // three vertices behaves differently and simply stores the colour, hence 200 on the next line.
  for (auto [x, y] : drawn(twice, 100)) EXPECT_EQ(twice(x, y), 300);
  for (auto [x, y] : drawn(tri, 100)) EXPECT_EQ(tri(x, y), 200);
  Ravo<float> zero(10, 10, 1, 1, 100.f);
  zero.draw_polygon(points({0, 0, 4, 0, 4, 4, 0, 4}), c200, 0);
  EXPECT_EQ(count_drawn(zero, 100), 0u);
  Ravo<float> row(10, 10, 1, 1, 100.f);
  row.draw_polygon(points({2, 5, 8, 5, 4, 5, 6, 5}), c200, 0.5f);
  for (auto [x, y] : drawn(row, 100)) EXPECT_EQ(row(x, y), 150);
  // The sides run back and forth over x = 2 to 8, yet the 7 pixels are blended once each and hold
  // 150.
  EXPECT_EQ(count_drawn(row, 100), 7u);
  Ravo<float> rgb(6, 6, 1, 3, 0.f);
  const float color[3] = {1, 2, 3};
  rgb.draw_polygon(points({0, 0, 4, 0, 4, 4, 0, 4}), color, 0.5f);
  EXPECT_EQ(rgb(2, 2, 0, 2), 1.5f);
  Ravo<unsigned char> mask(5, 5, 1, 1, (unsigned char)0);
  const unsigned char one[1] = {1};
  mask.draw_polygon(points({0, 0, 4, 0, 4, 4, 0, 4}), one, 1);
  EXPECT_EQ(mask[24], 1);
  EXPECT_THROW(rgb.draw_polygon(points({0, 0, 4, 0, 4, 4}), (const float *)nullptr, 1), RavoArgumentException);
  Ravo<float> empty;
  // An empty image returns before the colour is looked at.
  EXPECT_NO_THROW(empty.draw_polygon(points({0, 0}), (const float *)nullptr, 1));
}

TEST(Draw2dPolygon, Outlines) {
  Ravo<float> square(10, 10, 1, 1, 100.f);
  const float c200[1] = {200};
  square.draw_polygon(points({0, 0, 4, 0, 4, 4, 0, 4}), c200, 0.5f, ~0U);
  EXPECT_EQ(count_drawn(square, 100), 16u);
  // Each side is a line that includes both its ends, so a corner is blended twice: 100, then 150,
  // then 175. Pixels inside a side are blended once.
  EXPECT_EQ(square(0, 0), 175);
  EXPECT_EQ(square(4, 4), 175);
  EXPECT_EQ(square(2, 0), 150);
  Ravo<float> dashed(10, 10, 1, 1, 0.f);
  dashed.draw_polygon(points({0, 0, 9, 0, 9, 9, 0, 9}), seven, 1, 0xF0F0F0F0);
  // The pattern runs on from side to side, 10 pixels each. The right side starts at bit 21 and
  // lights y = 0, 1 and 6 to 9; the bottom, walked leftwards from bit 11, lights x = 5 to 2; the
  // left, walked upwards from bit 1, wraps to bit 31 at y = 7 and lights y = 7 to 4.
  EXPECT_EQ(runs(dashed), "0:0-3,8-9;1:9-9;4:0-0;5:0-0;6:0-0,9-9;7:0-0,9-9;8:9-9;9:2-5,9-9;");
  Ravo<float> probe(1, 1, 1, 1, 0.f);
  // After 40 pixels the state has wrapped once and stands 8 bits below bit 31, at bit 23, the one
  // bit of this mask.
  probe.draw_line(0, 0, 0, 0, seven, 1, 0x800000, false);
  EXPECT_EQ(probe[0], 7);
  Ravo<float> same(10, 10, 1, 1, 0.f);
  EXPECT_NO_THROW(same.draw_polygon(Ravo<int>(2, 1, 1, 1, 0), seven, 1, ~0U));
  // A vertex image with a single row has no y values. Three such vertices are refused, while two
  // are let through without an exception.
  EXPECT_THROW(same.draw_polygon(Ravo<int>(3, 1, 1, 1, 0), seven, 1, ~0U), RavoArgumentException);
  same.draw_polygon(points({3, 3, 3, 3, 3, 3}), seven, 1, ~0U);
  EXPECT_EQ(runs(same), "3:3-3;");
  try {
    same.draw_polygon(points({0, 0, 3, 0, 3, 3}), (const float *)nullptr, 1, ~0U);
    FAIL();
  } catch (const RavoArgumentException &e) {
    // The outline leaves the colour check to draw_line, so the message names that method.
    EXPECT_NE(std::string(e.what()).find("draw_line(): Specified color is (null)."), std::string::npos);
  }
  Ravo<float> vol(5, 5, 3, 1, 0.f);
  // A third row in the vertex image holds z and makes the sides volume lines. The vertices are
  // (0,0,0), (4,0,0) and (0,4,2).
  Ravo<int> p3(3, 3, 1, 1, 0);
  p3[1] = 4;          // x of vertex 1
  p3[3 + 2] = 4;      // y of vertex 2
  p3[6 + 2] = 2;      // z of vertex 2
  vol.draw_polygon(p3, seven, 1, ~0U);
  EXPECT_EQ(vol(4, 0, 0), 7);
  EXPECT_EQ(vol(0, 4, 2), 7);
}
