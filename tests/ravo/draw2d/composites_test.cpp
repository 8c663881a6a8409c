// Arrows, vector fields, graphs, flood fills, axes and fractals.
#include "draw_helpers.h"

#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace draw_test;

namespace {
// Three components, enough for the images of one or two channels it is used on; a colour needs one
// value per channel.
const float seven[3] = {7, 7, 7};
}

TEST(Draw2dArrow, Geometry) {
  Ravo<float> a(20, 10, 1, 1, 0.f), b(20, 10, 1, 1, 0.f);
  // Length 4 at 45 degrees reaches 2.83 back from the tip. The corner offsets are truncated to 2,
  // giving (8, 7) and (8, 3), while the shaft ends at 10 - 2.83 = 7.17, truncated to 7.
  a.draw_arrow_line(0, 5, 10, 5, seven, 1, 45, 4);
  b.draw_line(0, 5, 7, 5, seven).draw_triangle(10, 5, 8, 7, 8, 3, seven);
  EXPECT_EQ(runs(a), runs(b));
  Ravo<float> c(20, 10, 1, 1, 0.f), d(20, 10, 1, 1, 0.f);
  c.draw_arrow_line(0, 5, 10, 5, seven, 1, 30, 5);
  d.draw_line(0, 5, 5, 5, seven).draw_triangle(10, 5, 6, 7, 6, 3, seven);
  EXPECT_EQ(runs(c), runs(d));
  Ravo<float> e(10, 25, 1, 1, 0.f), f(10, 25, 1, 1, 0.f);
  // A negative length is a percentage of the line: 25 % of 20 is 5, so the head reaches 4.33 back
  // and the shaft ends at 15.67, truncated to 15.
  e.draw_arrow_line(5, 0, 5, 20, seven, 1, 30, -25);
  f.draw_line(5, 0, 5, 15, seven).draw_triangle(5, 20, 3, 16, 7, 16, seven);
  EXPECT_EQ(runs(e), runs(f));
  Ravo<float> g(10, 10, 1, 1, 0.f);
  g.draw_arrow_line(3, 3, 3, 3, seven);
  // Without a direction there is no head, only the one pixel.
  EXPECT_EQ(runs(g), "3:3-3;");
  Ravo<float> h(10, 3, 1, 1, 0.f);
  h.draw_line(0, 1, 9, 1, seven, 1, 0x0F0F0F0F, true);
  // The pattern 0xC... starts with bits 1100, so pixels 0 and 1 are drawn and pixel 2 is not. It
  // has to start at its first bit even though another patterned line was drawn just before.
  h.draw_arrow_line(0, 0, 9, 0, seven, 1, 30, 1, 0xCCCCCCCC);
  EXPECT_EQ(h(0, 0), 7);
  EXPECT_EQ(h(1, 0), 7);
  EXPECT_EQ(h(2, 0), 0);
  EXPECT_THROW(h.draw_arrow_line(0, 0, 5, 0, nullptr), RavoArgumentException);
}

TEST(Draw2dQuiver, FieldsAndErrors) {
  Ravo<float> flow(50, 50, 1, 2, 0.f);
  // Fills the first of the two channels only, 50 * 50 values, so the flow is (10, 0) everywhere.
  std::fill_n(flow.buffer, 2500, 10.f);
  const Ravo<float> color(1, 1, 1, 1, 7.f);
  Ravo<float> img(50, 50, 1, 1, 0.f), expected(50, 50, 1, 1, 0.f);
  img.draw_quiver(flow, color, 1, 25, 1, true);
  // With a spacing of 25 the arrows start in the middle of each cell, at 12 and 12 + 25 = 37.
  for (int y : {12, 37})
    for (int x : {12, 37}) expected.draw_line(x, y, x + 6, y, seven).draw_triangle(x + 10, y, x + 7, y + 3, x + 7, y - 3, seven);
  EXPECT_EQ(runs(img), runs(expected));
  Ravo<float> norm(50, 50, 1, 1, 0.f);
  // A negative factor sets the length of the longest vector in pixels, here 20, whatever its size
  // in the field.
  norm.draw_quiver(flow, color, 1, 25, -20, true);
  EXPECT_EQ(norm(12 + 20, 12), 7);
  EXPECT_EQ(norm(12 + 21, 12), 0);
  Ravo<float> zero(50, 50, 1, 1, 0.f);
  zero.draw_quiver(flow, color, 1, 25, 0, true);
  // Factor 0 shrinks the four arrows to one pixel each.
  EXPECT_EQ(count_drawn(zero), 4u);
  Ravo<float> seg(50, 50, 1, 1, 0.f);
  seg.draw_quiver(flow, color, 1, 25, 1, false);
  // Without heads the segment is centred on its grid point: a length of 10 around 12 covers 7 to
  // 17.
  EXPECT_EQ(runs(seg).substr(0, 12), "12:7-17,32-4");
  EXPECT_THROW(seg.draw_quiver(Ravo<float>(5, 5, 1, 3, 0.f), color), RavoArgumentException);
  EXPECT_THROW(seg.draw_quiver(flow, color, 1, 0), RavoArgumentException);
  Ravo<float> none(20, 20, 1, 1, 0.f);
  // The first grid point would be at 40 / 2 = 20, already outside the image.
  none.draw_quiver(flow, color, 1, 40, 1);
  EXPECT_EQ(count_drawn(none), 0u);
  // A colour field colours each arrow from its own flow pixel.
  Ravo<float> small(10, 10, 1, 2, 0.f), colours(10, 10, 1, 1, 0.f);
  colours(9, 9) = 5;
  colours(0, 0) = 3;
  Ravo<float> big(100, 100, 1, 1, 0.f);
  big.draw_quiver(small, colours, 1, 10, 1, true);
  // Zero flow leaves one pixel per arrow; the one at 5 belongs to flow pixel 5 * 10 / 100 = 0, the
  // one at 95 to pixel 9.
  EXPECT_EQ(big(5, 5), 3);
  EXPECT_EQ(big(95, 95), 5);
  Ravo<float> self(10, 10, 1, 2, 1.f);
  // The image is its own flow field here, read and drawn on in the same call.
  EXPECT_NO_THROW(self.draw_quiver(self, Ravo<float>(1, 1, 1, 2, 0.f), 1, 5, 1, true));
}

TEST(Draw2dGraph, ScalesPlotsAndBars) {
  Ravo<float> values(3, 1, 1, 1);
  values[0] = 1, values[1] = 3, values[2] = 2;
  Ravo<float> img(9, 9, 1, 1, 0.f), expected(9, 9, 1, 1, 0.f);
  img.draw_graph(values, seven, 1, 1, 0);
  // Without a given range the data's own is used, with the maximum 3 in row 0 and the minimum 1 in
  // row 8; the value 2 falls in row 4.
  expected.draw_line(0, 8, 4, 0, seven).draw_line(4, 0, 8, 4, seven);
  EXPECT_EQ(runs(img), runs(expected));
  Ravo<float> fixed(9, 9, 1, 1, 0.f);
  // A given range runs from the top down: with 0 to 8 on nine rows, each value is its own row
  // number.
  fixed.draw_graph(values, seven, 1, 0, 1, 0, 8);
  EXPECT_EQ(drawn(fixed), (Pixels{{0, 1}, {8, 2}, {4, 3}}));
  Ravo<double> ramp(5, 1, 1, 1);
  for (unsigned i = 0; i < 5; ++i) ramp[i] = i;
  Ravo<float> r(11, 11, 1, 1, 0.f);
  r.draw_graph(ramp, seven, 1, 0, 1);
  // Positions are truncated, not rounded: the second of five samples lies at column 2.5 and is
  // drawn in column 2.
  EXPECT_EQ(drawn(r), (Pixels{{10, 0}, {7, 2}, {5, 4}, {2, 7}, {0, 9}}));
  Ravo<float> flat(11, 100, 1, 1, 0.f);
  flat.draw_graph(Ravo<float>(3, 1, 1, 1, 5.f), seven, 1, 0, 1);
  // Equal values give no range to scale by, so the graph runs through the middle: 99 / 2 = 49.5,
  // row 49.
  EXPECT_EQ(flat(5, 49), 7);
  Ravo<float> two(2, 1, 1, 1);
  two[0] = 0, two[1] = 1;
  Ravo<float> s(3, 3, 1, 1, 0.f);
  s.draw_graph(two, seven, 1, 2, 0, 0, 2);
  // Halfway between the samples the value is 0.5, which still falls in row 0.
  EXPECT_EQ(runs(s), "0:0-1;1:2-2;");
  Ravo<float> bars(10, 9, 1, 1, 0.f);
  Ravo<float> bv(2, 1, 1, 1);
  bv[0] = 2, bv[1] = -2;
  const float c100[1] = {100};
  // The range -2 to 2 puts zero in row 4, so the first bar fills rows 0 to 4 and the second rows 4
  // to 8. Edges are shaded from the colour 100: light ones are 120, dark ones 40, and the inside
  // stays 100.
  bars.draw_graph(bv, c100, 1, 3, 0);
  for (unsigned x = 0; x <= 5; ++x) EXPECT_FLOAT_EQ(bars(x, 0), 120) << x;
  for (unsigned y = 0; y <= 4; ++y) EXPECT_FLOAT_EQ(bars(5, y), 120);
  for (unsigned y = 1; y <= 4; ++y) EXPECT_FLOAT_EQ(bars(0, y), 40);
  for (unsigned x = 0; x <= 4; ++x) EXPECT_FLOAT_EQ(bars(x, 4), 40);
  EXPECT_FLOAT_EQ(bars(6, 4), 120);
  for (unsigned x = 7; x <= 9; ++x) EXPECT_FLOAT_EQ(bars(x, 4), 120);
  for (unsigned y = 5; y <= 8; ++y) EXPECT_FLOAT_EQ(bars(6, y), 40);
  for (unsigned x = 7; x <= 9; ++x) EXPECT_FLOAT_EQ(bars(x, 8), 40);
  EXPECT_EQ(bars(2, 2), 100);
  EXPECT_EQ(bars(8, 6), 100);
  Ravo<float> dots(10, 9, 1, 1, 0.f);
  dots.draw_graph(bv, c100, 1, 3, 9);
  // The sample points are drawn over the bar edges in the plain colour, while the pixel beside one
  // keeps its shade.
  EXPECT_EQ(dots(2, 0), 100);
  EXPECT_EQ(dots(7, 8), 100);
  EXPECT_FLOAT_EQ(dots(3, 0), 120);
  Ravo<float> high(10, 9, 1, 1, 0.f);
  const float huge[1] = {3e38f};
  high.draw_graph(bv, huge, 1, 3, -1);
  // 3e38 * 1.2 exceeds the float range, so the light shade is held at 3.4e38 rather than becoming
  // infinite.
  EXPECT_EQ(high(0, 0), 3.4e38f);
  Ravo<float> vol(10, 9, 3, 1, 0.f);
  vol.draw_graph(bv, c100, 1, 3, 0);
  // Bars are drawn through the whole depth, so the last slice holds them too.
  EXPECT_EQ(vol(2, 2, 2), 100);
  EXPECT_EQ(vol(0, 0, 2), 100);
  Ravo<float> tiny(5, 1, 1, 1, 0.f);
  // With a single row the call returns before it looks at the colour.
  EXPECT_NO_THROW(tiny.draw_graph(bv, nullptr));
  try {
    img.draw_graph(Ravo<double>(), seven);
    FAIL();
  } catch (const RavoInstanceException &e) {
    EXPECT_NE(std::string(e.what()).find("Ravo<double>::max_min(): Empty instance."), std::string::npos);
  }
  // A given range spares the search for minimum and maximum, so empty data passes without an
  // error.
  EXPECT_NO_THROW(img.draw_graph(Ravo<double>(), seven, 1, 1, 1, 0, 1));
  // Every vertex type draws around its sample.
  for (int kind = 1; kind < 8; ++kind) {
    Ravo<float> m(20, 20, 1, 1, 0.f);
    m.draw_graph(Ravo<float>(1, 1, 1, 1, 0.f), seven, 1, 0, kind, -1, 1);
    EXPECT_GT(count_drawn(m), 0u) << kind;
  }
}

TEST(Draw2dFill, RegionsAndConnectivity) {
  Ravo<bool> region;
  Ravo<float> img(4, 4, 1, 1, 0.f);
  img.draw_fill(0, 0, 0, seven, 1, region);
  // The second argument is the background, so a count of 0 means that the whole image is 7.
  EXPECT_EQ(count_drawn(img, 7), 0u);
  for (bool b : region) EXPECT_TRUE(b);
  Ravo<float> wall(5, 3, 1, 1, 0.f);
  for (unsigned y = 0; y < 3; ++y) wall(2, y) = 10;
  Ravo<float> w5(wall);
  w5.draw_fill(0, 1, 0, seven, 1, region, 5);
  // The fill itself stops at column 1; the runs reach 2 because the wall's 10 also differs from 0.
  EXPECT_EQ(runs(w5, 0), "0:0-2;1:0-2;2:0-2;");
  EXPECT_EQ(w5(2, 0), 10);
  EXPECT_EQ(w5(0, 0), 7);
  EXPECT_EQ(w5(3, 0), 0);
  Ravo<float> w10(wall);
  // The tolerance is inclusive: a difference of exactly 10 lets the fill cross the wall.
  w10.draw_fill(0, 1, 0, seven, 1, region, 10);
  EXPECT_EQ(count_drawn(w10, 7), 0u);
  Ravo<float> diag(3, 3, 1, 1, 9.f);
  for (unsigned k = 0; k < 3; ++k) diag(k, k) = 0;
  Ravo<float> low(diag), high(diag);
  low.draw_fill(0, 0, 0, seven, 1, region, 0, false);
  EXPECT_EQ(low(0, 0), 7);
  EXPECT_EQ(low(1, 1), 0);
  high.draw_fill(0, 0, 0, seven, 1, region, 0, true);
  EXPECT_EQ(high(2, 2), 7);
  Ravo<float> vol(3, 1, 3, 1, 9.f);
  for (unsigned k = 0; k < 3; ++k) vol(k, 0, k) = 0;
  vol.draw_fill(0, 0, 0, seven, 1, region, 0, true);
  // The flag for diagonal steps does not join pixels diagonally across slices.
  EXPECT_EQ(vol(1, 0, 1), 0);
  EXPECT_EQ(vol(0, 0, 0), 7);
  Ravo<float> two(2, 1, 1, 2, 0.f);
  two(1, 0, 0, 1) = 3;
  Ravo<float> t2(two), t3(two);
  t2.draw_fill(0, 0, 0, seven, 1, region, 2);
  // Channel 0 is equal in both pixels, so the difference of 3 in channel 1 alone stops the fill at
  // tolerance 2.
  EXPECT_EQ(t2(1, 0, 0, 0), 0);
  t3.draw_fill(0, 0, 0, seven, 1, region, 3);
  EXPECT_EQ(t3(1, 0, 0, 0), 7);
  Ravo<float> half(3, 3, 1, 1, 10.f);
  const float c20[1] = {20};
  half.draw_fill(1, 1, 0, c20, 0.5f, region);
  // Each pixel is blended once: 10 * 0.5 + 20 * 0.5 = 15, where a second pass would give 17.5.
  for (float v : half) EXPECT_EQ(v, 15);
  Ravo<float> neg(3, 3, 1, 1, 0.f);
  neg.draw_fill(1, 1, 0, seven, 1, region, -1);
  // Even a negative tolerance paints the starting pixel.
  EXPECT_EQ(drawn(neg), (Pixels{{1, 1}}));
  neg.draw_fill(-1, 0, 0, seven, 1, region);
  // A start outside paints nothing but still resizes and clears the region left by the previous
  // call.
  EXPECT_EQ(region.width, 3u);
  for (bool b : region) EXPECT_FALSE(b);
  Ravo<float> empty;
  EXPECT_THROW(empty.draw_fill(0, 0, 0, nullptr, 1, region), RavoArgumentException);
  Ravo<float> large(1000, 1000, 1, 1, 0.f);
  large.draw_fill(500, 500, 0, seven, 1, region);
  EXPECT_EQ(count_drawn(large, 7), 0u);
  // A 3-D volume is 6-connected.
  Ravo<float> cube(20, 20, 20, 1, 0.f);
  cube.draw_fill(10, 10, 10, seven, 1, region);
  for (float v : cube) ASSERT_EQ(v, 7);
  // A maze of one-pixel corridors fills completely without recursion.
  Ravo<float> maze(301, 301, 1, 1, 1.f);
  for (unsigned y = 0; y < 301; y += 2)
    for (unsigned x = 0; x < 301; ++x) maze(x, y) = 0;
  // Odd rows are walls with one gap, at the right end for y % 4 == 1 and at the left end
  // otherwise. The corridor is thus one winding path of about 45,600 pixels, and the row checked
  // below is its last.
  for (unsigned y = 1; y < 301; y += 2) maze(y % 4 == 1 ? 300 : 0, y) = 0;
  maze.draw_fill(0, 0, 0, seven, 1, region);
  EXPECT_EQ(maze(150, 300), 7);
}

TEST(Draw2dAxes, TicksAndPlacement) {
  Ravo<float> img(400, 400, 1, 1, 0.f);
  img.draw_xy_axes(-1, 1, 1, -1, seven);
  EXPECT_EQ(img(199, 100), 7);  // the vertical axis
  EXPECT_EQ(img(100, 199), 7);  // the horizontal axis
  // Six equal steps over 399 pixels are 66.5 apart, truncated to whole columns. The ticks reach
  // one pixel above and below the axis in row 199.
  for (int x : {0, 66, 133, 199, 266, 332, 399}) {
    EXPECT_EQ(img(x, 198), 7) << x;
    EXPECT_EQ(img(x, 200), 7) << x;
  }
  // The arrow heads: right on the horizontal axis, up on the vertical one.
  EXPECT_EQ(img(395, 197), 7);
  EXPECT_EQ(img(395, 201), 7);
  EXPECT_EQ(img(197, 4), 7);
  EXPECT_EQ(img(201, 4), 7);
  Ravo<float> one(50, 30, 1, 1, 0.f);
  // Equal y limits are not a range but the row of a single horizontal axis, here row 10.
  one.draw_xy_axes(-1, 1, 10, 10, seven);
  EXPECT_EQ(one(25, 9), 7);
  EXPECT_EQ(one(25, 11), 7);
  EXPECT_EQ(one(49, 10), 7);
  Ravo<float> none(50, 50, 1, 1, 0.f);
  // Neither range contains 0, so there is no axis to draw.
  none.draw_xy_axes(1, 2, 1, 2, seven);
  EXPECT_EQ(count_drawn(none), 0u);
  Ravo<float> pixel(1, 1, 1, 1, 0.f), column(1, 40, 1, 1, 0.f), row(40, 1, 1, 1, 0.f);
  EXPECT_NO_THROW(pixel.draw_xy_axes(-1, 1, -1, 1, seven));
  EXPECT_NO_THROW(column.draw_xy_axes(-1, 1, -1, 1, seven));
  EXPECT_NO_THROW(row.draw_xy_axes(-1, 1, -1, 1, seven));
  Ravo<float> bottom(100, 40, 1, 1, 0.f);
  bottom.draw_xy_axes(0, 100, 39, 39, seven);
  bool above = false;
  // The axis lies in the last row, so its labels must appear above it; one lit pixel in row 29 is
  // enough.
  for (unsigned x = 0; x < 100; ++x) above = above || bottom(x, 39 - 13 - 2 + 5) == 7;
  EXPECT_TRUE(above);
  EXPECT_THROW(bottom.draw_xy_axes(0, 100, 10, 10, nullptr), RavoArgumentException);
  // Writes a sheet for viewing only when the variable is set; nothing is checked on it.
  if (const char *folder = std::getenv("PELK_DRAW_SHEETS")) {
    Ravo<float> page(400, 300, 1, 3, 255.f);
    const float black[3] = {0, 0, 0};
    page.draw_xy_axes(-2, 3, 1, -1, black);
    page.save_png((std::string(folder) + "/axes.png").c_str());
  }
}

TEST(Draw2dFractals, MandelbrotAndPlasma) {
  Ravo<float> m(4, 4, 1, 1, 0.f);
  m.draw_mandelbrot(Ravo<float>(), 1, -2, -2, 2, 2, 100, true, false, 0, 0);
  // Pixel (0, 0) is -2 - 2i, which escapes at once with modulus sqrt(8): 2 - log2(ln(sqrt(8))) =
  // 1.9438. Pixel (1, 1) is -1 - i and escapes on the third step with modulus sqrt(10), giving 4 -
  // 0.2033 = 3.7967. Pixel (2, 2) is 0 and never escapes.
  EXPECT_NEAR(m(0, 0), 1.9438039f, 1e-6);
  EXPECT_NEAR(m(1, 1), 3.7967455f, 1e-6);
  EXPECT_EQ(m(2, 2), 0);
  Ravo<float> plain(4, 4, 1, 1, 0.f);
  plain.draw_mandelbrot(Ravo<float>(), 1, -2, -2, 2, 2, 100, false, false, 0, 0);
  EXPECT_EQ(plain(0, 0), 2);
  Ravo<float> zero(4, 4, 1, 1, 3.f);
  zero.draw_mandelbrot(Ravo<float>(), 1, -2, -2, 2, 2, 0, true, false, 0, 0);
  for (float v : zero) EXPECT_EQ(v, 0);
  Ravo<float> half(4, 4, 1, 1, 10.f);
  half.draw_mandelbrot(Ravo<float>(), 0.5f, -2, -2, 2, 2, 100, true, false, 0, 0);
  EXPECT_EQ(half(2, 2), 5);
  EXPECT_THROW(Ravo<float>(4, 4, 1, 3, 0.f).draw_mandelbrot(Ravo<float>(2, 1, 1, 1, 0.f), 1, -2, -2, 2, 2, 10, true,
                                                              false, 0, 0),
               RavoArgumentException);
  Ravo<float> palette(2, 1, 1, 1);
  palette[0] = 10, palette[1] = 20;
  Ravo<float> pal(4, 4, 1, 1, 0.f);
  pal.draw_mandelbrot(palette, 1, -2, -2, 2, 2, 100, true, false, 0, 0);
  // The value 1.94 selects palette entry 1, and the 0 of a point that never escapes selects entry
  // 0.
  EXPECT_EQ(pal(0, 0), 20);
  EXPECT_EQ(pal(2, 2), 10);
  Ravo<float> julia(64, 64, 1, 1, 0.f);
  julia.draw_mandelbrot(Ravo<float>(), 1, -2, -2, 2, 2, 50, true, true, 0, 0);
  // With the constant 0 the centre starts at zero and stays there.
  EXPECT_EQ(julia(32, 32), 0);
  Ravo<float> big(256, 256, 1, 1, 0.f);
  const Ravo<float> copy = big.get_draw_mandelbrot(Ravo<float>(), 1, -2, -2, 2, 2, 50, true, false, 0, 0);
  EXPECT_EQ(count_drawn(big), 0u);
  EXPECT_GT(count_drawn(copy), 1000u);
  Ravo<float> p(32, 32, 1, 1, 0.f);
  Ravo<float> unchanged(p);
  // Scale values of 0 and 31 must leave the image as it is.
  unchanged.draw_plasma_fractal(1, 1, 0).draw_plasma_fractal(1, 1, 31);
  EXPECT_EQ(count_drawn(unchanged), 0u);
  ravo::srand(7);
  Ravo<float> p1(p);
  p1.draw_plasma_fractal(1, 1, 8);
  // Drawing uses up numbers of the shared generator, so it is seeded again before the second
  // image.
  ravo::srand(7);
  Ravo<float> p2(p);
  p2.draw_plasma_fractal(1, 1, 8);
  EXPECT_EQ(std::vector<float>(p1.begin(), p1.end()), std::vector<float>(p2.begin(), p2.end()));
  EXPECT_GT(count_drawn(p1), 100u);
  Ravo<float> dot(1, 1, 1, 1, 0.f);
  dot.draw_plasma_fractal(1, 1, 3);
  EXPECT_TRUE(std::isfinite(dot[0]));
}
