/*
 * Tests draw_image(), which copies or blends a sprite into an image at an offset that may lie
 * partly or wholly outside it. Sprites made by counting() are numbered from 1, so a 0 in a cleared
 * target means that nothing was written there, and the other values tell which part of the sprite
 * survived the clipping.
 */
#include "test_support.h"

#include <gtest/gtest.h>

namespace {
template <typename T> Ravo<T> counting(std::uint32_t w, std::uint32_t h = 1, std::uint32_t d = 1, std::uint32_t s = 1) {
  Ravo<T> img(w, h, d, s);
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = (T)(i + 1);
  return img;
}
} // namespace

TEST(DrawImage, ClippingAtTheBorders) {
  const Ravo<int> sprite = counting<int>(3, 3);
  Ravo<int> img(4, 4, 1, 1, 0);
  // Only the sprite's lower right 2x2 part lands inside: its (1,1), value 1+1+3 = 5, comes to
  // (0,0).
  img.draw_image(-1, -1, 0, 0, sprite);
  EXPECT_EQ(img(0, 0), 5);
  EXPECT_EQ(img(1, 0), 6);
  EXPECT_EQ(img(0, 1), 8);
  EXPECT_EQ(img(1, 1), 9);
  EXPECT_EQ(img(2, 0), 0);
  EXPECT_EQ(img(0, 2), 0);
  Ravo<int> img2(4, 4, 1, 1, 0);
  img2.draw_image(3, 3, 0, 0, sprite);
  EXPECT_EQ(img2(3, 3), 1);
  EXPECT_EQ(img2(2, 3), 0);
  Ravo<int> untouched(4, 4, 1, 1, 0);
  untouched.draw_image(4, 0, 0, 0, sprite).draw_image(-3, 0, 0, 0, sprite);
  for (int v : untouched) EXPECT_EQ(v, 0);
  Ravo<int> empty;
  empty.draw_image(0, 0, 0, 0, sprite);
  EXPECT_TRUE(empty.has_no_pixels());
  untouched.draw_image(0, 0, 0, 0, Ravo<int>());
}

TEST(DrawImage, ChannelOffsetAndSelfDrawing) {
  const Ravo<unsigned char> sprite = counting<unsigned char>(1, 1, 1, 3);
  Ravo<unsigned char> img(1, 1, 1, 3, (unsigned char)0);
  img.draw_image(0, 0, 0, 1, sprite);
  EXPECT_EQ(img[0], 0);
  EXPECT_EQ(img[1], 1);
  EXPECT_EQ(img[2], 2);

  Ravo<int> self = counting<int>(4, 2);
  // Source and target overlap. Copying each value straight to its right neighbour would spread the
  // 1 along the row instead of giving 1 1 2 3.
  self.draw_image(1, 0, 0, 0, self);
  EXPECT_EQ(std::vector<int>(self.begin(), self.end()), (std::vector<int>{1, 1, 2, 3, 5, 5, 6, 7}));
}

TEST(DrawImage, WholeCopyIntoViewKeepsTheView) {
  Ravo<float> owner(2, 2, 1, 1, 0.f);
  Ravo<float> view(owner, true);
  view.draw_image(0, 0, 0, 0, Ravo<float>(2, 2, 1, 1, 3.f));
  EXPECT_TRUE(view.is_shared);
  EXPECT_EQ(view.buffer, owner.buffer);
  EXPECT_EQ(owner[3], 3.f);
}

TEST(DrawImage, Blending) {
  struct Case {
    float opacity, expected;
  };
  // A negative opacity keeps the target in full and adds to it: 8+0.5*4 = 10. An opacity of 2 acts
  // as a plain copy and gives 4.
  for (const Case c : {Case{0.25f, 0.75f * 8 + 0.25f * 4}, Case{-0.5f, 8 + 0.5f * 4}, Case{2.f, 4.f}}) {
    Ravo<float> img(2, 1, 1, 1, 8.f);
    img.draw_image(0, 0, 0, 0, Ravo<float>(2, 1, 1, 1, 4.f), c.opacity);
    EXPECT_FLOAT_EQ(img[1], c.expected) << c.opacity;
  }
  Ravo<unsigned short> shorts(1, 1, 1, 1, (unsigned short)3);
  shorts.draw_image(0, 0, 0, 0, Ravo<unsigned short>(1, 1, 1, 1, (unsigned short)4), 0.5f);
  // 0.5*3+0.5*4 = 3.5, truncated to 3.
  EXPECT_EQ(shorts[0], 3);
}

TEST(DrawImage, OffsetRowsMergedIntoBlocks) {
  const Ravo<int> sprite = counting<int>(3, 4, 2, 2);
  Ravo<int> img(3, 4, 2, 2, 0);
  // The last sprite row falls outside in each slice, so a merged block of rows must not run on
  // into row 0 of the next slice.
  img.draw_image(0, 1, 0, 0, sprite);
  for (std::uint32_t c = 0; c < 2; ++c)
    for (std::uint32_t z = 0; z < 2; ++z) {
      EXPECT_EQ(img(1, 0, z, c), 0);
      for (std::uint32_t y = 1; y < 4; ++y) EXPECT_EQ(img(2, y, z, c), sprite(2, y - 1, z, c));
    }
  Ravo<int> whole(3, 4, 2, 2, 0);
  whole.draw_image(0, 0, 1, 0, sprite);
  EXPECT_EQ(whole(0, 0, 0, 1), 0);
  EXPECT_EQ(whole(2, 3, 1, 1), sprite(2, 3, 0, 1));
}
