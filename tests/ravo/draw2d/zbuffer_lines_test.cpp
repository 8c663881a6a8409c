// Depth-buffered and textured lines: carried depths and texture coordinates, clipping, patterns.
#include "draw_helpers.h"

#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <vector>

using namespace draw_test;

namespace {

const float seven[3] = {7, 7, 7};

// The values of the first row, in the first slice and channel.
std::vector<float> row(const Ravo<float> &img) { return std::vector<float>(img.begin(), img.begin() + img.width); }

// A one-row texture whose value is step times its column, so a drawn pixel tells which column was
// read: ramp(4, 10) holds 0, 10, 20, 30.
Ravo<float> ramp(unsigned w, float step) {
  Ravo<float> t(w, 1, 1, 1);
  for (unsigned x = 0; x < w; ++x) t[x] = step * x;
  return t;
}

} // namespace

TEST(Draw2dZbufferLine, DepthsAndTests) {
  Ravo<float> img(10, 1, 1, 1, 0.f), z(10, 1, 1, 1, 0.f);
  img.draw_line(z, 0, 0, 1.f, 9, 0, 2.f, seven);
  EXPECT_EQ(count_drawn(img), 10u);
  EXPECT_FLOAT_EQ(z[0], 1);
  EXPECT_FLOAT_EQ(z[9], 0.5f);
  // The buffer holds 1/depth, so 0 is infinitely far and larger values are nearer. The reciprocal,
  // not the depth, is interpolated: from 1 to 1/2 over nine steps, which is 1 - x/18.
  for (unsigned x = 0; x < 10; ++x) EXPECT_NEAR(z[x], 1 - x / 18.f, 1e-6) << x;
  const float eight[1] = {8};
  img.draw_line(z, 0, 0, 1.f, 9, 0, 2.f, eight);  // equal depths pass
  EXPECT_EQ(count_drawn(img, 8), 0u);
  const Ravo<float> before = z;
  // Depth 4 is stored as 0.25, below the smallest value in the buffer, 0.5. A refused pixel must
  // leave both the image and the buffer as they were.
  img.draw_line(z, 0, 0, 4.f, 9, 0, 4.f, seven);  // behind: nothing
  EXPECT_EQ(count_drawn(img, 8), 0u);
  EXPECT_EQ(row(z), row(before));
  Ravo<float> half(10, 1, 1, 1, 0.f), zh(10, 1, 1, 1, 0.f);
  half.draw_line(zh, 0, 0, 1.f, 9, 0, 2.f, seven, 0.5f);
  // The opacity weakens the colour, 7*0.5 = 3.5, but not the depth, which is written in full.
  EXPECT_FLOAT_EQ(zh[9], 0.5f);
  EXPECT_FLOAT_EQ(half[3], 3.5f);
}

TEST(Draw2dZbufferLine, ClippedDepthAndEntryTests) {
  Ravo<float> img(11, 1, 1, 1, 0.f), z(11, 1, 1, 1, 0.f);
  img.draw_line(z, -10, 0, 1.f, 10, 0, 2.f, seven);
  EXPECT_EQ(count_drawn(img), 11u);
  // Column 0 is halfway along the unclipped line, so its reciprocal depth is (1 + 0.5)/2 = 0.75.
  // Clipping must carry the depth along and not restart it at 1.
  EXPECT_FLOAT_EQ(z[0], 0.75f);
  EXPECT_FLOAT_EQ(z[5], 0.625f);
  EXPECT_FLOAT_EQ(z[10], 0.5f);
  Ravo<float> wrong(10, 10, 1, 1, 0.f), big(10, 11, 1, 1, 0.f);
  // The buffer has 10 rows and the image 11, and the colour is null, but a depth of zero or less
  // returns before either is checked. With valid depths the size mismatch throws.
  EXPECT_NO_THROW(big.draw_line(wrong, 0, 0, 0.f, 3, 3, 1.f, (const float *)nullptr));
  EXPECT_NO_THROW(big.draw_line(wrong, 0, 0, 1.f, 3, 3, -1.f, seven));
  EXPECT_THROW(big.draw_line(wrong, 0, 0, 1.f, 3, 3, 1.f, seven), RavoArgumentException);
  Ravo<float> sq(10, 10, 1, 1, 0.f), deep(10, 10, 3, 2, 0.f);
  // Extra slices and channels in the depth buffer are accepted as long as its width and height
  // match.
  EXPECT_NO_THROW(sq.draw_line(deep, 0, 0, 1.f, 3, 3, 1.f, seven));
  EXPECT_THROW(sq.draw_line(deep, 0, 0, 1.f, 3, 3, 1.f, (const float *)nullptr), RavoArgumentException);
}

TEST(Draw2dZbufferLine, PatternAdvancesOnDepthFailure) {
  Ravo<float> img(10, 1, 1, 1, 0.f), z(10, 1, 1, 1, 0.f);
  // 100 is nearer than the line's 1, so pixel 4 is refused although its pattern bit is set. Its
  // bit is still used up; otherwise 5, 8 and 9 would shift.
  z[4] = 100;
  img.draw_line(z, 0, 0, 1.f, 9, 0, 1.f, seven, 1, 0xCCCCCCCC, true);
  EXPECT_EQ(drawn(img), (Pixels{{0, 0}, {1, 0}, {5, 0}, {8, 0}, {9, 0}}));
  EXPECT_EQ(z[5], 1);
  Ravo<float> probe(1, 1, 1, 1, 0.f), zp(1, 1, 1, 1, 0.f);
  // Ten pixels from bit 31 lead to bit 21, the one bit of this mask. The state is shared with the
  // line drawn on the other image.
  probe.draw_line(zp, 0, 0, 1.f, 0, 0, 1.f, seven, 1, 0x200000, false);
  EXPECT_EQ(probe[0], 7);
}

TEST(Draw2dTexturedLine, LinearCoordinates) {
  const Ravo<float> tex = ramp(4, 10);
  Ravo<float> img(4, 1, 1, 1, -1.f);
  img.draw_line(0, 0, 3, 0, tex, 0, 0, 3, 0);
  EXPECT_EQ(row(img), (std::vector<float>{0, 10, 20, 30}));
  img.draw_line(0, 0, 3, 0, tex, 3, 0, 0, 0);
  EXPECT_EQ(row(img), (std::vector<float>{30, 20, 10, 0}));
  const Ravo<float> wide = ramp(5, 1);
  Ravo<float> five(5, 1, 1, 1, -1.f);
  five.draw_line(0, 0, 4, 0, wide, 0, 0, 3, 0);
  // The offset from the starting coordinate is truncated: 0, 0.75, 1.5, 2.25, 3 become 0, 0, 1, 2,
  // 3. In reverse these offsets are taken from 3, which gives 3, 3, 2, 1, 0.
  EXPECT_EQ(row(five), (std::vector<float>{0, 0, 1, 2, 3}));
  five.draw_line(0, 0, 4, 0, wide, 3, 0, 0, 0);
  EXPECT_EQ(row(five), (std::vector<float>{3, 3, 2, 1, 0}));
  Ravo<float> eight(8, 1, 1, 1, -1.f);
  eight.draw_line(0, 0, 7, 0, tex, 0, 0, 7, 0);
  // Coordinates past the texture are held at its nearest edge column.
  EXPECT_EQ(row(eight), (std::vector<float>{0, 10, 20, 30, 30, 30, 30, 30}));
  eight.draw_line(0, 0, 7, 0, tex, -7, 0, 0, 0);
  EXPECT_EQ(row(eight), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0}));
  Ravo<float> clipped(11, 1, 1, 1, -1.f);
  const Ravo<float> t21 = ramp(21, 1);
  clipped.draw_line(-10, 0, 10, 0, t21, 0, 0, 20, 0);
  // The line enters the image halfway, so the texture coordinate starts at 10 there.
  for (unsigned x = 0; x < 11; ++x) EXPECT_EQ(clipped[x], x + 10.f);
}

TEST(Draw2dTexturedLine, PerspectiveAndDepth) {
  const Ravo<float> t5 = ramp(5, 1);
  Ravo<float> img(5, 1, 1, 1, -1.f);
  img.draw_line(0, 0, 1.f, 4, 0, 2.f, t5, 0, 0, 4, 0);
  // With depths, the coordinate divided by depth and the reciprocal depth are interpolated and
  // then divided. At x = 2 that is 1/0.75 = 1.33, so column 1, where the linear form would read
  // column 2.
  EXPECT_EQ(row(img), (std::vector<float>{0, 0, 1, 2, 4}));
  img.draw_line(0, 0, 1.f, 4, 0, 1.f, t5, 3, 0, 0, 0);
  // Here the coordinate itself is truncated, 3, 2.25, 1.5, 0.75, 0, unlike the offset in the
  // linear form, which gave 3, 3, 2, 1, 0.
  EXPECT_EQ(row(img), (std::vector<float>{3, 2, 1, 0, 0}));
  Ravo<float> zimg(5, 1, 1, 1, -1.f), z(5, 1, 1, 1, 0.f);
  zimg.draw_line(z, 0, 0, 1.f, 4, 0, 2.f, t5, 0, 0, 4, 0);
  EXPECT_EQ(row(zimg), (std::vector<float>{0, 0, 1, 2, 4}));
  EXPECT_FLOAT_EQ(z[4], 0.5f);
  zimg.draw_line(z, 0, 0, 4.f, 4, 0, 4.f, t5, 4, 0, 4, 0);  // behind
  EXPECT_EQ(row(zimg), (std::vector<float>{0, 0, 1, 2, 4}));
}

TEST(Draw2dTexturedLine, TextureChecksTypesAndSharing) {
  Ravo<float> rgb(4, 1, 1, 3, 5.f), grey(4, 1, 1, 1, 1.f), vol(4, 1, 2, 3, 1.f);
  Ravo<float> one(4, 1, 1, 1, 0.f);
  one.draw_line(0, 0, 3, 0, rgb, 0, 0, 3, 0);
  EXPECT_EQ(one[1], 5);
  Ravo<float> three(4, 1, 1, 3, 0.f);
  // A texture may have more channels than the image but not fewer; one with two slices or no
  // pixels is refused as well.
  EXPECT_THROW(three.draw_line(0, 0, 3, 0, grey, 0, 0, 3, 0), RavoArgumentException);
  EXPECT_THROW(three.draw_line(0, 0, 3, 0, vol, 0, 0, 3, 0), RavoArgumentException);
  EXPECT_THROW(three.draw_line(0, 0, 3, 0, Ravo<float>(), 0, 0, 3, 0), RavoArgumentException);
  Ravo<float> zero_depth(4, 1, 1, 3, 0.f), z(4, 1, 1, 1, 0.f);
  // The one-channel texture would be refused for this image, but the zero depth returns first.
  EXPECT_NO_THROW(zero_depth.draw_line(z, 0, 0, 0.f, 3, 0, 1.f, grey, 0, 0, 3, 0));
  Ravo<unsigned char> bytes(2, 1, 1, 1, (unsigned char)255);
  Ravo<float> target(2, 1, 1, 1, 0.f);
  target.draw_line(0, 0, 1, 0, bytes, 0, 0, 1, 0);
  EXPECT_EQ(target[1], 255);
  // A texture viewing the image itself is read as it was before the call.
  Ravo<float> self(4, 2, 1, 1, 0.f);
  for (unsigned x = 0; x < 4; ++x) self(x, 0) = 10.f * x;
  Ravo<float> view = self.get_shared_rows(0, 0);
  self.draw_line(0, 0, 3, 0, view, 3, 0, 0, 0);
  // Read while being overwritten, the row would end as 30, 20, 20, 30, because columns 1 and 0 are
  // needed after they have been drawn over.
  EXPECT_EQ(row(self), (std::vector<float>{30, 20, 10, 0}));
  EXPECT_EQ(self(0, 1), 0);
  Ravo<float> slices(3, 1, 2, 3, 0.f);
  const Ravo<float> t(3, 1, 1, 3, 9.f);
  slices.draw_line(0, 0, 2, 0, t, 0, 0, 2, 0);
  EXPECT_EQ(slices(1, 0, 0, 2), 9);
  EXPECT_EQ(slices(1, 0, 1, 2), 0);
}
