// Every operation on every pixel type: the same small cases give the same values.
#include "helpers.h"

#include <gtest/gtest.h>

template <typename T> class EveryPixelType : public ::testing::Test {};
using PixelTypes = ::testing::Types<char, unsigned char, short, unsigned short, int, unsigned int, ravo::long32,
                                    ravo::ulong32, float, double>;
TYPED_TEST_SUITE(EveryPixelType, PixelTypes);

// Two samples become three, except in the width 1 case, and the values are chosen so that integer
// types lose nothing to truncation.
TYPED_TEST(EveryPixelType, ResizeCodes) {
  using T = TypeParam;
  const Ravo<T> two = row<T>({0, 10});
  const auto width3 = [&](int code, unsigned boundary) { return values(two.get_resize(3, 1, 1, 1, code, boundary)); };
  EXPECT_EQ(width3(-1, 0), (V{0, 10, 0}));
  // Only the third pixel lies outside the source: boundary 0 gives zero, 1 repeats the last
  // sample, 2 wraps to the first.
  EXPECT_EQ(width3(0, 0), (V{0, 10, 0}));
  EXPECT_EQ(width3(0, 1), (V{0, 10, 10}));
  EXPECT_EQ(width3(0, 2), (V{0, 10, 0}));
  EXPECT_EQ(width3(1, 0), (V{0, 0, 10}));
  // With three units per source and two per target, the middle pixel takes one unit from each
  // sample: (0 + 10) / 2 = 5.
  EXPECT_EQ(width3(2, 0), (V{0, 5, 10}));
  EXPECT_EQ(width3(3, 0), (V{0, 5, 10}));
  EXPECT_EQ(width3(4, 0), (V{0, 0, 10}));
  EXPECT_EQ(width3(5, 0), (V{0, 5, 10}));
  // A shrinking axis averages even under the Lanczos code.
  EXPECT_EQ(values(two.get_resize(1, 1, 1, 1, 6, 0)), (V{5}));
  const V lanczos = width3(6, 0);
  // Up to the rounding of the weights at +-1 (about -1.8e-8) for floating types.
  EXPECT_NEAR(lanczos[0], 0, 1e-5);
  EXPECT_NEAR(lanczos[2], 10, 1e-5);
  // The tolerance is wide because an integer type may truncate a sum just below 5 to 4.
  EXPECT_NEAR(lanczos[1], 5, 1);
}

TYPED_TEST(EveryPixelType, MovesAndCuts) {
  using T = TypeParam;
  const Ravo<T> img = make<T>(3, 2, 1, 1, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(values(img.get_rotate(90, 0, 0)), (V{4, 1, 5, 2, 6, 3}));
  EXPECT_EQ(values(img.get_rotate(0, 1, 1, 1, 1, 0)), values(img));
  EXPECT_EQ(values(img.get_warp(Ravo<float>(3, 2, 1, 2, 0.f), 1, 2, 1)), values(img));
  EXPECT_EQ(values(img.get_warp(Ravo<float>(3, 2, 1, 1, 0.f), 3, 1, 0)), values(img));
  // Columns 1 to 3 are asked for but the last is 2, so the boundary argument repeats 3 and 6.
  EXPECT_EQ(values(img.get_crop(1, 0, 0, 0, 3, 1, 0, 0, true)), (V{2, 3, 3, 5, 6, 6}));
  EXPECT_EQ(values(img.get_permute_axes("yxzc")), (V{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(values(Ravo<T>(img).mirror('x')), (V{3, 2, 1, 6, 5, 4}));
  // Boundary 2 wraps, so the column pushed out on the right returns on the left.
  EXPECT_EQ(values(Ravo<T>(img).shift(1, 0, 0, 0, 2)), (V{3, 1, 2, 6, 4, 5}));
  EXPECT_EQ(img.get_split('y').size(), 2u);
  EXPECT_EQ(img.get_split(row<T>({2}), 'x', false).size(), 2u);
  RavoList<T> list(2);
  list[0] = Ravo<T>(img);
  list[1] = row<T>({7});
  // The widths are 3 and 1, so the narrower row is padded with zeros.
  EXPECT_EQ(values(list.get_append('y', 0)), (V{1, 2, 3, 4, 5, 6, 7, 0, 0}));
  EXPECT_EQ(values(row<T>({1, 1, 2}).get_discard((char)0)), (V{1, 2}));
  Ravo<T> border = make<T>(3, 1, 1, 1, {0, 9, 0});
  EXPECT_EQ(values(border.autocrop((T)0, "x")), (V{9}));
}

TEST(Bool, CropSplitAppendAndResize) {
  const Ravo<bool> bits = row<bool>({1, 0, 1, 1});
  EXPECT_EQ(values(bits.get_crop(-1, 0, 0, 0, 1, 0, 0, 0)), (V{0, 1, 0}));
  // Splitting by value cuts between runs of equal pixels: 1, 0 and 1 1.
  EXPECT_EQ(bits.get_split('x', 0).size(), 3u);
  RavoList<bool> list(2);
  list[0] = Ravo<bool>(bits);
  list[1] = Ravo<bool>(bits);
  EXPECT_EQ(values(list.get_append('x')), (V{1, 0, 1, 1, 1, 0, 1, 1}));
  EXPECT_EQ(values(bits.get_resize(6, 1, 1, 1, 0)), (V{1, 0, 1, 1, 0, 0}));
  // Averages convert as every float becomes a bool: 0.5 is true.
  EXPECT_EQ(values(bits.get_resize(2, 1, 1, 1, 2)), (V{1, 1}));
}
