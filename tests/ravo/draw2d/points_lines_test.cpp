// Points, lines, line patterns and rectangle outlines: pixel-exact cases, clipping and blending.
#include "draw_helpers.h"

#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace draw_test;

namespace {

const float seven[4] = {7, 7, 7, 7};

// Draws one line on a fresh image and returns its pixels in row order, whatever the direction of
// the walk. The pattern position outlives the image, so restart defaults to true to keep earlier
// lines from shifting the dashes.
Pixels line_pixels(int w, int h, int x0, int y0, int x1, int y1, unsigned pattern = ~0U, bool restart = true) {
  Ravo<float> img(w, h, 1, 1, 0.f);
  img.draw_line(x0, y0, x1, y1, seven, 1, pattern, restart);
  return drawn(img);
}

} // namespace

TEST(Draw2dPoint, BlendRules) {
  Ravo<float> img(5, 5, 1, 3, 0.f);
  const float color[3] = {10, 20, 30};
  img.draw_point(2, 3, color, 1);
  EXPECT_EQ(img(2, 3, 0, 0), 10);
  EXPECT_EQ(img(2, 3, 0, 1), 20);
  EXPECT_EQ(img(2, 3, 0, 2), 30);
  EXPECT_EQ(count_drawn(img), 1u);
  struct Case {
    float opacity, expected;
  } cases[] = {{0.5f, 150}, {0.25f, 125}, {2, 200}, {1, 200}, {-0.5f, 200}, {0, 100}};
  const float c200[1] = {200};
  for (const Case &c : cases) {
    Ravo<float> one(1, 1, 1, 1, 100.f);
    one.draw_point(0, 0, c200, c.opacity);
    EXPECT_EQ(one[0], c.expected) << c.opacity;
  }
  Ravo<float> nan_opacity(1, 1, 1, 1, 100.f);
  // NaN must reach the pixel through the blend and not be taken for an opaque write.
  nan_opacity.draw_point(0, 0, c200, NAN);
  EXPECT_TRUE(std::isnan(nan_opacity[0]));
  const unsigned char c255[1] = {255};
  Ravo<float> uc(1, 1, 1, 1, 0.f);
  uc.draw_point(0, 0, 0, c255, 1);
  EXPECT_EQ(uc[0], 255.f);
}

TEST(Draw2dPoint, ClippingVolumesAndErrors) {
  Ravo<float> img(4, 3, 4, 2, 0.f);
  // One point just outside each of the four sides; the call after it does the same for depth,
  // where z = 4 is one past the last slice.
  for (auto [x, y] : Pixels{{-1, 0}, {4, 0}, {0, 3}, {0, -1}}) img.draw_point(x, y, seven);
  img.draw_point(0, 0, 4, seven);
  EXPECT_EQ(count_drawn(img), 0u);
  img.draw_point(1, 1, seven);
  // The overload without z writes slice 0 and leaves the other slices alone.
  for (unsigned z = 0; z < 4; ++z) EXPECT_EQ(img(1, 1, z, 1), z ? 0.f : 7.f);
  Ravo<float> empty;
  // An empty image returns before the colour is checked, so null passes here but throws below.
  EXPECT_NO_THROW(empty.draw_point(0, 0, (const float *)nullptr));
  try {
    img.draw_point(1, 1, (const float *)nullptr);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(std::strstr(e.what(), "Ravo<float>::draw_point(): Specified color is (null)."), nullptr);
  }
  Ravo<float> source(3, 3, 1, 1, 1.f);
  // The view shares the buffer of source. The copy made from it must own its memory, or the point
  // would show up in source.
  Ravo<float> view(source.buffer, 3, 3, 1, 1, true);
  Ravo<float> copy = view.get_draw_point(1, 1, 0, seven);
  EXPECT_FALSE(copy.is_shared);
  EXPECT_EQ(copy(1, 1), 7);
  EXPECT_EQ(source(1, 1), 1);
}

TEST(Draw2dLine, PixelWalks) {
  // One pixel per column, as x is the longer axis. At x = 2 the exact height is 0.5 and the pixel
  // stays on the row of the start, 0; walking back, the same tie stays on row 1.
  EXPECT_EQ(line_pixels(5, 2, 0, 0, 4, 1), (Pixels{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}));
  // The reverse walks from its own start: (4,1),(3,1),(2,1),(1,0),(0,0).
  EXPECT_EQ(line_pixels(5, 2, 4, 1, 0, 0), (Pixels{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}));
  EXPECT_EQ(line_pixels(4, 4, 0, 0, 3, 3), (Pixels{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
  // Here y is the longer axis, so there is one pixel per row; x turns to 1 at y = 4, where the
  // exact value is 4/7.
  EXPECT_EQ(line_pixels(2, 8, 0, 0, 1, 7),
            (Pixels{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}}));
  EXPECT_EQ(line_pixels(5, 5, 2, 2, 2, 2), (Pixels{{2, 2}}));
}

TEST(Draw2dLine, Clipping) {
  // The expected rows are those of a line from (0,0) to (10,6), 0.6 rows per column: x = 6 gives
  // 3.6, hence row 4. The clipped end therefore shapes the whole walk, not just its last pixel.
  EXPECT_EQ(line_pixels(11, 20, 0, 0, 20, 10),
            (Pixels{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 4}, {7, 4}, {8, 5}, {9, 5}, {10, 6}}));
  // The line enters at x = 0 halfway down its height, on row 5, and walks on from there.
  EXPECT_EQ(line_pixels(20, 20, -10, 0, 10, 10),
            (Pixels{{0, 5}, {1, 5}, {2, 6}, {3, 6}, {4, 7}, {5, 7}, {6, 8}, {7, 8}, {8, 9}, {9, 9}, {10, 10}}));
  EXPECT_TRUE(line_pixels(5, 5, -10, 0, -1, 4).empty());
  EXPECT_TRUE(line_pixels(5, 5, 0, 7, 4, 9).empty());
  // Huge coordinates are clipped without overflow and stay inside the image.
  Ravo<float> img(16, 16, 1, 1, 0.f);
  img.draw_line(-2000000000, -2000000000, 2000000000, 2000000000, seven);
  // The smallest int is written as a subtraction because 2147483648 does not fit in an int.
  img.draw_line(2147483647, -2147483647 - 1, -2147483647 - 1, 2147483647, seven);
  EXPECT_GT(count_drawn(img), 0u);
}

TEST(Draw2dLine, PatternStates) {
  // Bits are taken from bit 31 downwards, one per pixel, so 0xC, binary 1100, means two pixels on
  // and two off.
  EXPECT_EQ(line_pixels(10, 1, 0, 0, 9, 0, 0xCCCCCCCC),
            (Pixels{{0, 0}, {1, 0}, {4, 0}, {5, 0}, {8, 0}, {9, 0}}));
  Ravo<float> img(10, 2, 1, 1, 0.f);
  img.draw_line(0, 0, 9, 0, seven, 1, 0xF0F0F0F0, true);
  // The first line used bits 31 to 22, so this one starts at bit 21: two set bits, four clear,
  // four set, which gives 0-1 and 6-9.
  img.draw_line(0, 1, 9, 1, seven, 1, 0xF0F0F0F0, false);
  EXPECT_EQ(runs(img), "0:0-3,8-9;1:0-1,6-9;");
  // The state ends at bit 11: the next pixel of a continued line is tested against bit 11.
  Ravo<float> probe(1, 1, 1, 1, 0.f);
  probe.draw_line(0, 0, 0, 0, seven, 1, 0x800, false);
  EXPECT_EQ(probe[0], 7);
  // Pattern 0 draws nothing but advances; solid lines and lines outside leave the state alone.
  Ravo<float> p0(10, 1, 1, 1, 0.f);
  p0.draw_line(0, 0, 9, 0, seven, 1, 0, true);  // state at bit 21 afterwards
  p0.draw_line(-5, 0, -1, 0, seven, 1, 0x200000, false);
  p0.draw_line(0, 0, 9, 0, seven, 1, ~0U, false);
  EXPECT_EQ(count_drawn(p0), 10u);
  Ravo<float> p1(1, 1, 1, 1, 0.f);
  // This mask holds bit 21 alone. Had the outside line or the solid line advanced the state, the
  // pixel would stay 0.
  p1.draw_line(0, 0, 0, 0, seven, 1, 0x200000, false);
  EXPECT_EQ(p1[0], 7);
}

TEST(Draw2dLine, ChannelsSlicesBlendAndErrors) {
  Ravo<float> vol(6, 6, 4, 3, 0.f);
  const float color[3] = {1, 2, 3};
  vol.draw_line(0, 0, 5, 5, color);
  for (unsigned z = 0; z < 4; ++z)
    for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(vol(3, 3, z, c), z ? 0.f : (float)(c + 1));
  Ravo<float> half(5, 1, 1, 1, 100.f);
  const float c200[1] = {200};
  half.draw_line(0, 0, 4, 0, c200, 0.5f);
  for (unsigned x = 0; x < 5; ++x) EXPECT_EQ(half(x), 150);
  const unsigned char c255[1] = {255};
  Ravo<float> uc(3, 1, 1, 1, 0.f);
  uc.draw_line(0, 0, 2, 0, c255);
  EXPECT_EQ(uc(1), 255);
  Ravo<float> keep(3, 3, 1, 1, 1.f);
  EXPECT_THROW(keep.draw_line(0, 0, 2, 2, (const float *)nullptr), RavoArgumentException);
  // The exception must come before any pixel is written.
  EXPECT_EQ(count_drawn(keep, 1), 0u);
  Ravo<float> copy = keep.get_draw_line(0, 0, 2, 0, seven);
  EXPECT_EQ(copy(1, 0), 7);
  EXPECT_EQ(keep(1, 0), 1);
}

TEST(Draw2dLine, VolumeLines) {
  Ravo<float> img(5, 2, 1, 1, 0.f);
  img.draw_line(0, 0, 0, 4, 1, 0, seven);
  // Volume lines drop the fraction: x = 3 has height 0.75 and stays on row 0, where the flat line
  // above takes row 1. That makes the set of pixels the same in both directions, as the next case
  // checks.
  EXPECT_EQ(drawn(img), (Pixels{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}));
  Ravo<float> rev(5, 2, 1, 1, 0.f);
  rev.draw_line(4, 1, 0, 0, 0, 0, seven);
  EXPECT_EQ(drawn(rev), drawn(img));
  Ravo<float> clipped(11, 20, 1, 1, 0.f);
  clipped.draw_line(0, 0, 0, 20, 10, 0, seven);
  EXPECT_EQ(drawn(clipped), (Pixels{{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 4}, {7, 4}, {8, 5}, {9, 6},
                                    {10, 6}}));
  Ravo<float> vol(4, 4, 4, 1, 0.f);
  vol.draw_line(0, 0, 0, 3, 3, 3, seven);
  for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(vol(k, k, k), 7);
  // A solid volume line advances the state: 4 pixels from bit 31 leave it at bit 27.
  Ravo<float> probe(1, 1, 1, 1, 0.f);
  // The mask is bit 27 alone. Unlike a solid flat line, a solid volume line does move the state.
  probe.draw_line(0, 0, 0, 0, 0, 0, seven, 1, 0x08000000, false);
  EXPECT_EQ(probe[0], 7);
  Ravo<float> wild(8, 8, 8, 1, 0.f);
  wild.draw_line(-2000000000, 5, 3, 2000000000, -7, 2000000000, seven);  // stays inside, no overflow
}

TEST(Draw2dLine, BoxOutline) {
  Ravo<float> img(8, 6, 1, 1, 100.f);
  const float c200[1] = {200};
  img.draw_box_outline(2, 2, 5, 4, c200, 0.5f);
  // The box is 4 wide and 3 high: two rows of 4 plus one pixel on either side. The value 150 below
  // shows that corners are blended once; twice would give 175.
  EXPECT_EQ(count_drawn(img, 100), 10u);
  for (auto [x, y] : drawn(img, 100)) EXPECT_EQ(img(x, y), 150) << x << "," << y;
  Ravo<float> flat(8, 6, 1, 1, 0.f);
  flat.draw_box_outline(1, 3, 6, 3, seven);
  EXPECT_EQ(runs(flat), "3:1-6;");
  Ravo<float> thin(8, 6, 1, 1, 0.f);
  thin.draw_box_outline(1, 2, 6, 3, seven);
  // With two rows there is nothing between them, so the sides add no pixels.
  EXPECT_EQ(runs(thin), "2:1-6;3:1-6;");
  EXPECT_THROW(thin.draw_box_outline(0, 0, 3, 3, nullptr), RavoArgumentException);
}
