// Cropping, range selectors and appending.
#include "helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

TEST(Crop, InsideBoxInEitherCornerOrder) {
  const Ravo<float> img = ramp(4, 3);
  // Both corners are inclusive, and b names them in reverse. Rows of ramp(4, 3) start at 0, 4 and
  // 8, so columns 1 to 2 of rows 0 to 1 give 1, 2, 5, 6.
  const Ravo<float> a = img.get_crop(1, 0, 0, 0, 2, 1, 0, 0), b = img.get_crop(2, 1, 0, 0, 1, 0, 0, 0);
  EXPECT_EQ(dims(a), (D{2, 2, 1, 1}));
  EXPECT_EQ(values(a), (V{1, 2, 5, 6}));
  EXPECT_EQ(values(b), values(a));
  EXPECT_EQ(values(img.get_crop(3, 2, 0, 0, 3, 2, 0, 0)), (V{11}));
}

TEST(Crop, WholeBoxOfAViewIsAnOwningCopy) {
  Ravo<float> img = ramp(3, 2);
  const Ravo<float> view(img.buffer, 3, 2, 1, 1, true);
  // The box covers the whole view, where returning another view would be the easy shortcut. The
  // result must own its memory, which the write to copy[0] proves by leaving img[0] at 0.
  Ravo<float> copy = view.get_crop(0, 0, 0, 0, 2, 1, 0, 0);
  EXPECT_FALSE(copy.is_shared);
  EXPECT_NE(copy.buffer, img.buffer);
  copy[0] = 42;
  EXPECT_EQ(img[0], 0);
}

TEST(Crop, OutsideGivesZerosOrNearestValues) {
  const Ravo<float> img = row({1, 2, 3, 4});
  // The box starts one column before the image. The last argument chooses what fills that column:
  // false gives 0, true repeats the nearest value, here 1.
  EXPECT_EQ(values(img.get_crop(-1, 0, 0, 0, 1, 0, 0, 0, false)), (V{0, 1, 2}));
  EXPECT_EQ(values(img.get_crop(-1, 0, 0, 0, 1, 0, 0, 0, true)), (V{1, 1, 2}));
  EXPECT_EQ(values(img.get_crop(3, 0, 0, 0, 5, 0, 0, 0, true)), (V{4, 4, 4}));
  // Wholly outside: zeros, or the nearest corner everywhere.
  const Ravo<float> sq = make(2, 2, 1, 1, {1, 2, 3, 4});
  EXPECT_EQ(values(sq.get_crop(5, 5, 0, 0, 6, 6, 0, 0, false)), (V{0, 0, 0, 0}));
  EXPECT_EQ(values(sq.get_crop(5, 5, 0, 0, 6, 6, 0, 0, true)), (V{4, 4, 4, 4}));
  EXPECT_EQ(values(sq.get_crop(-2, -1, 0, 0, -1, -1, 0, 0, true)), (V{1, 1}));
}

TEST(Crop, EmptyInstanceAndSelectors) {
  const Ravo<float> empty;
  try {
    // The guard is scoped to the try block, so it is destroyed as the exception leaves, before the
    // handler runs.
    ravo::SilenceGuard quiet;
    (void)empty.get_crop(0, 0, 0, 0, 1, 1, 0, 0);
    FAIL();
  } catch (const RavoInstanceException &e) {
    EXPECT_NE(std::strstr(e.what(), "Ravo<float>::crop(): Empty instance."), nullptr);
  }
  const Ravo<float> img = ramp(10, 5, 2, 3);
  EXPECT_EQ(dims(img.get_rows(3, 3)), (D{10, 1, 2, 3}));
  const Ravo<float> rgb = ramp(2, 1, 1, 3);
  // Selectors may reach past the image as a crop does: channel 3 does not exist in a three-channel
  // image, so its two values are zeros.
  const Ravo<float> four = rgb.get_channels(0, 3);
  EXPECT_EQ(values(four), (V{0, 1, 2, 3, 4, 5, 0, 0}));
  Ravo<char> text = row<char>({'a', 'b', 'c'});
  // The bounds are given in reverse, and columns 1 to 2 are still what remains.
  text.columns(2, 1);
  EXPECT_EQ(values(text), (V{'b', 'c'}));
  Ravo<float> slab = ramp(2, 2, 3);
  slab.slices(1, 1);
  EXPECT_EQ(values(slab), (V{4, 5, 6, 7}));
  Ravo<bool> bits = row<bool>({1, 0, 1});
  EXPECT_EQ(values(bits.get_crop(1, 0, 0, 0, 3, 0, 0, 0)), (V{0, 1, 0}));
}

TEST(Crop, InPlaceOnAViewOfAnotherCountFails) {
  Ravo<float> img = ramp(4);
  Ravo<float> view(img.buffer, 4, 1, 1, 1, true);
  ravo::SilenceGuard quiet;
  // Keeping columns 0 to 1 would leave two values, but a view cannot change the count of the
  // memory it borrows. The width check afterwards shows that the refusal comes before the
  // dimensions are touched.
  EXPECT_THROW(view.crop(0, 1), RavoException);
  EXPECT_EQ(view.width, 4u);
}

// A box inside an image of its own is cut out in place: the result is the plain copy of the
// box's values, for boxes along every axis, and large enough for the tail to be handed back.
TEST(Crop, InPlaceBoxesEqualThePlainCopy) {
  // The first argument matters only for its type. An ASSERT that fails inside the lambda leaves
  // that call alone, so the later sizes are still checked.
  const auto check = [](auto sample, std::uint32_t w, std::uint32_t h, std::uint32_t d, std::uint32_t s) {
    using T = decltype(sample);
    Ravo<T> source(w, h, d, s);
    // Steps of 7 keep the values distinct, so a misplaced one is noticed. The 108 bytes wrap at
    // 256, but 7 shares no factor with 256; the largest float image ends near 37.8 million, where
    // floats are 4 apart.
    for (std::uint64_t i = 0; i < source.size(); ++i) source[i] = (T)(i * 7 + 3);
    const int boxes[][8] = {{0, 0, 0, 0, (int)w - 1, (int)h - 1, (int)d - 1, (int)s - 1},
                            {1, 0, 0, 0, (int)w - 2, (int)h - 1, (int)d - 1, (int)s - 1},
                            {0, 1, 0, 0, (int)w - 1, (int)h - 1, (int)d - 1, (int)s - 1},
                            {0, 0, 0, 0, (int)w - 1, 0, (int)d - 1, (int)s - 1},
                            {(int)w - 1, (int)h - 1, (int)d - 1, (int)s - 1, (int)w / 2, (int)h / 3, 0, 0},
                            {0, 0, (int)d - 1, 0, (int)w - 1, (int)h - 1, (int)d - 1, (int)s - 1},
                            {0, 0, 0, (int)s - 1, (int)w - 1, (int)h - 1, (int)d - 1, (int)s - 1},
                            {2, 1, 0, (int)s - 1, 2, 1, 0, (int)s - 1},
                            {(int)w / 10, (int)h / 10, 0, 0, (int)(w - 1 - w / 10), (int)(h - 1 - h / 10), (int)d - 1, (int)s - 1}};
    for (const auto &b : boxes) {
      // A fresh copy per box keeps source intact as the reference. Values move towards the front
      // of the same buffer, so a row written before the one it covers has been read would show up
      // below.
      Ravo<T> img(source, false);
      img.crop(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
      // One box lists its corners in reverse, so the origin is the smaller of each pair.
      const int xl = std::min(b[0], b[4]), yl = std::min(b[1], b[5]), zl = std::min(b[2], b[6]), cl = std::min(b[3], b[7]);
      ASSERT_EQ(img.width, (std::uint32_t)(std::abs(b[4] - b[0]) + 1));
      ASSERT_EQ(img.height, (std::uint32_t)(std::abs(b[5] - b[1]) + 1));
      ASSERT_EQ(img.depth, (std::uint32_t)(std::abs(b[6] - b[2]) + 1));
      ASSERT_EQ(img.spectrum, (std::uint32_t)(std::abs(b[7] - b[3]) + 1));
      for (std::uint32_t c = 0; c < img.spectrum; ++c)
        for (std::uint32_t z = 0; z < img.depth; ++z)
          for (std::uint32_t y = 0; y < img.height; ++y)
            for (std::uint32_t x = 0; x < img.width; ++x)
              ASSERT_EQ(img(x, y, z, c), source(x + xl, y + yl, z + zl, c + cl)) << b[0] << b[1] << b[4] << b[5];
    }
  };
  check(0.f, 7, 5, 3, 2);
  check((unsigned char)0, 9, 4, 1, 3);
  check(0.0, 5, 3, 4, 1);
  // The last box trims a tenth from each side, leaving 560 x 480 x 3 = 806,400 of 1,260,000
  // floats. That frees about 1.8 million bytes. For the small images a tenth truncates to 0 or so,
  // and this box removes little or nothing.
  check(0.f, 700, 600, 1, 3); // a tail of more than a MiB
  check(0.f, 2000, 900, 1, 3); // rows moved on several threads at once
}

TEST(Append, ListAlongXWithAlignment) {
  RavoList<float> list(2);
  list[0] = row({1, 2});
  list[1] = make(3, 2, 1, 1, {3, 4, 5, 6, 7, 8});
  // The result takes the larger height, 2, and alignment decides where the one-row image goes: 0
  // puts it in the top row, 1 in the bottom row, with zeros in the gap.
  EXPECT_EQ(values(list.get_append('x', 0)), (V{1, 2, 3, 4, 5, 0, 0, 6, 7, 8}));
  EXPECT_EQ(values(list.get_append('X', 1)), (V{0, 0, 3, 4, 5, 1, 2, 6, 7, 8}));
  // Along y, a 1x1 image centred over a 4x1 one lands at x = 1 (1.5 truncated).
  list[0] = row({9});
  list[1] = row({1, 2, 3, 4});
  // The free space is 4 - 1 = 3 columns, and half of it is 1.5.
  EXPECT_EQ(values(list.get_append('y', 0.5f)), (V{0, 9, 0, 0, 1, 2, 3, 4}));
  // Any other letter joins along c.
  EXPECT_EQ(dims(list.get_append('q', 0)), (D{4, 1, 1, 2}));
}

TEST(Append, EmptyImagesAndShortLists) {
  RavoList<char> list;
  EXPECT_TRUE(list.get_append('x').has_no_pixels());
  // Entry 1 stays empty and is skipped in the join. The 0 in the last entry is an ordinary value
  // and must survive, not end the text.
  list.assign(3);
  list[0] = row<char>({'a', 'b'});
  list[2] = row<char>({'c', 0});
  const Ravo<char> joined = list.get_append('x', 0);
  EXPECT_EQ(values(joined), (V{'a', 'b', 'c', 0}));
  RavoList<float> two(2);
  EXPECT_TRUE(two.get_append('y').has_no_pixels());
  // One image: an owning copy, even of a view.
  Ravo<float> img = row({1, 2});
  RavoList<float> one(1);
  // The entry is a view of img, so handing it back as it is would tie the result to memory it does
  // not own.
  one[0].assign(img, true);
  const Ravo<float> copy = one.get_append('x');
  EXPECT_FALSE(copy.is_shared);
  EXPECT_NE(copy.buffer, img.buffer);
}

TEST(Append, ImageForm) {
  Ravo<float> a = make(2, 1, 1, 1, {1, 2});
  // Source and destination are the same image: its values must be read before the buffer is
  // replaced.
  a.append(a, 'y');
  EXPECT_EQ(dims(a), (D{2, 2, 1, 1}));
  EXPECT_EQ(values(a), (V{1, 2, 1, 2}));
  Ravo<char> text;
  text.append(row<char>({'h', 'i'}), 'x');
  EXPECT_EQ(values(text), (V{'h', 'i'}));
  // Appending nothing changes nothing, whereas appending to an empty image, as above, takes over
  // the other's values.
  text.append(Ravo<char>(), 'x');
  EXPECT_EQ(values(text), (V{'h', 'i'}));
  text.append(row<char>({0}), 'x');
  EXPECT_EQ(values(text), (V{'h', 'i', 0}));
  // A view cannot grow.
  Ravo<float> view(a.buffer, 2, 2, 1, 1, true);
  ravo::SilenceGuard quiet;
  // Joining along x would need eight values where the view borrows four.
  EXPECT_THROW(view.append(a, 'x'), RavoException);
}
