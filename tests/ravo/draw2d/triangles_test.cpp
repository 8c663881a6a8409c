// Spans and flat triangles: the row runs of the rasteriser, clipping, brightness and blending.
#include "draw_helpers.h"

#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace draw_test;

namespace {

const float seven[1] = {7};

std::string triangle_runs(int w, int h, std::array<int, 6> v) {
  Ravo<float> img(w, h, 1, 1, 0.f);
  img.draw_triangle(v[0], v[1], v[2], v[3], v[4], v[5], seven);
  return runs(img);
}

// Every order of the three vertices.
void expect_all_orders(int w, int h, std::array<int, 6> v, const std::string &expected) {
  // next_permutation returns false once it wraps round to sorted order, so the indices must start
  // sorted for all six orders to be tried.
  std::array<int, 3> order = {0, 1, 2};
  do {
    const std::array<int, 6> p = {v[2 * order[0]], v[2 * order[0] + 1], v[2 * order[1]],
                                  v[2 * order[1] + 1], v[2 * order[2]], v[2 * order[2] + 1]};
    EXPECT_EQ(triangle_runs(w, h, p), expected) << order[0] << order[1] << order[2];
  } while (std::next_permutation(order.begin(), order.end()));
}

} // namespace

TEST(Draw2dTriangle, RowRuns) {
  expect_all_orders(8, 6, {0, 0, 4, 0, 0, 4}, "0:0-4;1:0-3;2:0-2;3:0-1;4:0-0;");
  EXPECT_EQ(triangle_runs(8, 8, {1, 1, 6, 2, 3, 6}), "1:1-1;2:1-6;3:2-5;4:2-5;5:3-4;6:3-3;");
  // The sides are rounded to the nearest column: in row 1 they lie at 1.33 and 6.67, giving 1-7,
  // and in row 2 at 2.67 and 5.33, giving 3-5.
  EXPECT_EQ(triangle_runs(10, 5, {0, 0, 4, 3, 8, 0}), "0:0-8;1:1-7;2:3-5;3:4-4;");
  expect_all_orders(8, 8, {0, 5, 4, 5, 2, 0}, "0:2-2;1:2-2;2:1-3;3:1-3;4:0-4;5:0-4;");
  expect_all_orders(8, 8, {0, 0, 2, 2, 4, 4}, "0:0-0;1:1-1;2:2-2;3:3-3;4:4-4;");
  expect_all_orders(8, 8, {5, 0, 5, 3, 5, 7}, "0:5-5;1:5-5;2:5-5;3:5-5;4:5-5;5:5-5;6:5-5;7:5-5;");
  EXPECT_EQ(triangle_runs(8, 8, {3, 3, 3, 3, 3, 3}), "3:3-3;");
  // When all vertices share a row the order matters, so this is not run through every order. The
  // three results fit a span from the first vertex to the second: 0 to 7, 3 to 7, and 7 to 0,
  // which is reversed and draws nothing.
  EXPECT_EQ(triangle_runs(8, 4, {0, 2, 7, 2, 3, 2}), "2:0-7;");
  EXPECT_EQ(triangle_runs(8, 4, {3, 2, 7, 2, 0, 2}), "2:3-7;");
  EXPECT_EQ(triangle_runs(8, 4, {7, 2, 0, 2, 3, 2}), "");
}

TEST(Draw2dTriangle, Clipping) {
  EXPECT_EQ(triangle_runs(6, 5, {2, -3, 7, 2, -2, 5}), "0:1-5;1:1-5;2:0-5;3:0-4;4:0-1;");
  EXPECT_EQ(triangle_runs(10, 8, {-3, 1, 12, 4, 5, -6}), "0:0-9;1:0-9;2:2-9;3:7-9;");
  // All three vertices lie below the last row, 4.
  EXPECT_EQ(triangle_runs(5, 5, {0, 6, 3, 9, 1, 7}), "");
  // Coordinates far beyond 32-bit products: clipped, finite work, no overflow.
  Ravo<float> img(16, 16, 1, 1, 0.f);
  img.draw_triangle(-2000000000, -2000000000, 2000000000, -1000000000, 0, 2000000000, seven);
  EXPECT_EQ(count_drawn(img), 256u);
}

TEST(Draw2dTriangle, BrightnessOpacityAndTypes) {
  const float c200[1] = {200};
  struct Case {
    float brightness, expected;
  } cases[] = {{0.5f, 100}, {1.5f, 1.7e38f}, {3, 3.4e38f}, {-1, 0}, {1, 200}};
  for (const Case &c : cases) {
    Ravo<float> img(3, 3, 1, 1, 0.f);
    img._draw_flat_triangle(0, 0, 2, 0, 0, 2, c200, 1, c.brightness);
    EXPECT_FLOAT_EQ(img(0, 0), c.expected) << c.brightness;
  }
  Ravo<float> blend(3, 3, 1, 1, 100.f);
  blend._draw_flat_triangle(0, 0, 2, 0, 0, 2, c200, 0.5f, 0.5f);
  // The colour is dimmed to 100 before it is blended at one half with the background of 100;
  // without the dimming the pixel would be 150.
  EXPECT_EQ(blend(0, 0), 100);
  EXPECT_EQ(blend(2, 2), 100);
  // Unsigned char images truncate: 200*0.5 + 255*0.5 = 227.5 is stored as 227.
  Ravo<unsigned char> bytes(4, 1, 1, 1, (unsigned char)200);
  const unsigned char c255[1] = {255};
  bytes._draw_span(0, 3, 0, c255, 0.5f, 0.5f, 0.5f, 4);
  EXPECT_EQ(bytes[2], 227);
  Ravo<float> ucolour(3, 3, 1, 1, 0.f);
  ucolour._draw_flat_triangle(0, 0, 2, 0, 0, 2, c255, 1, 2);
  // For an unsigned char colour the upper limit is 255.
  EXPECT_EQ(ucolour(0, 0), 255);
  Ravo<float> span(6, 2, 2, 2, 0.f);
  const float two[2] = {1, 2};
  // The last argument is the number of pixels in one channel, 6*2*2 = 24, by which the span steps
  // from channel to channel; a wrong value would put the second colour in another place. Columns
  // outside 0 to 5 are cut off.
  span._draw_span(-5, 11, 1, two, 24);
  EXPECT_EQ(runs(span), "1:0-5;");
  EXPECT_EQ(span(3, 1, 0, 1), 2);
  EXPECT_EQ(span(3, 1, 1, 0), 0);
  // A span whose start lies right of its end draws nothing.
  span._draw_span(4, 2, 0, two, 24);
  EXPECT_EQ(runs(span), "1:0-5;");
  Ravo<float> empty;
  EXPECT_NO_THROW(empty.draw_triangle(0, 0, 1, 1, 2, 0, (const float *)nullptr));
  EXPECT_THROW(span.draw_triangle(0, 0, 1, 1, 2, 0, (const float *)nullptr), RavoArgumentException);
}
