// Splitting, unrolling, mirroring and axis permutation.
#include "helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {
// Gathers the width of each piece in list order, so one vector comparison checks both the number
// of pieces and their lengths.
template <typename T> std::vector<std::uint32_t> widths(const RavoList<T> &list) {
  std::vector<std::uint32_t> w;
  for (const Ravo<T> &img : list) w.push_back(img.width);
  return w;
}
// Copies the values of each piece in list order, so a whole split can be compared with nested
// braces.
template <typename T> std::vector<V> pieces(const RavoList<T> &list) {
  std::vector<V> p;
  for (const Ravo<T> &img : list) p.push_back(values(img));
  return p;
}
} // namespace

TEST(Split, CountsAndLengths) {
  const Ravo<float> img = ramp(10);
  struct Case {
    int nb;
    std::vector<std::uint32_t> widths;
  };
  // A positive count asks for that many pieces, a negative one for pieces of that length with a
  // shorter last one. The lengths for 4 match piece ends rounded up: 2.5, 5, 7.5, 10 become 3, 5,
  // 8, 10, hence 3, 2, 3, 2. INT32_MIN has no positive counterpart in an int, yet must still give
  // the whole row.
  for (const Case &c : {Case{3, {4, 3, 3}}, Case{4, {3, 2, 3, 2}}, Case{10, std::vector<std::uint32_t>(10, 1)},
                        Case{1, {10}}, Case{-4, {4, 4, 2}}, Case{-3, {3, 3, 3, 1}}, Case{-10, {10}},
                        Case{-20, {10}}, Case{-1, std::vector<std::uint32_t>(10, 1)}, Case{INT32_MIN, {10}}})
    EXPECT_EQ(widths(img.get_split('x', c.nb)), c.widths) << c.nb;
  EXPECT_EQ(pieces(img.get_split('x', 3))[1], (V{4, 5, 6}));
  // An unknown axis with a negative length gives an empty list, while with a positive count it
  // throws, as the next test expects.
  EXPECT_EQ(img.get_split('w', -3).size(), 0u);
  EXPECT_EQ(Ravo<float>().get_split('x', 2).size(), 0u);
}

TEST(Split, TooManyPiecesOrBadAxisThrow) {
  const Ravo<float> img = ramp(10);
  ravo::SilenceGuard quiet;
  for (const char axis : {'x', 'w', 'Y'}) {
    // Ten columns cannot make 11 pieces. 'Y' is a real axis, but the row is one value high, so 3
    // is already too many there; 'w' names no axis.
    const int nb = axis == 'x' ? 11 : 3;
    try {
      (void)img.get_split(axis, nb);
      FAIL() << axis;
    } catch (const RavoArgumentException &e) {
      char expected[128];
      // The axis is expected as the caller typed it, so 'Y' must not be turned into 'y' in the
      // message.
      std::snprintf(expected, sizeof(expected), "get_split(): Instance cannot be split along %c-axis into %d blocs.", axis, nb);
      EXPECT_NE(std::strstr(e.what(), expected), nullptr) << e.what();
    }
  }
}

TEST(Split, ChannelsSlicesAndParallelPath) {
  const Ravo<float> rgb = ramp(2, 1, 1, 3);
  const RavoList<float> channels = rgb.get_split('c', -1);
  ASSERT_EQ(channels.size(), 3u);
  EXPECT_EQ(values(channels[2]), (V{4, 5}));
  // 200 slices of 128 values each take the parallel loop; the pieces are the same.
  const Ravo<unsigned char> vol = ramp<unsigned char>(16, 8, 200);
  const RavoList<unsigned char> slices = vol.get_split('z');
  ASSERT_EQ(slices.size(), 200u);
  for (std::uint32_t z = 0; z < 200; ++z) {
    EXPECT_EQ(dims(slices[z]), (D{16, 8, 1, 1}));
    // Slice z starts at value z * 16 * 8. The cast wraps the expected value to a byte, so slice 3
    // expects 389 - 256 = 133.
    EXPECT_EQ(slices[z][5], (unsigned char)(z * 128 + 5));
  }
  // A view gives owning pieces.
  Ravo<float> base = ramp(4, 1, 2);
  // The last argument makes the image share base's buffer instead of copying it, so base has to
  // outlive the view.
  const Ravo<float> view(base.buffer, 4, 1, 2, 1, true);
  RavoList<float> two = view.get_split('z');
  two[0][0] = 99;
  // Piece 0 starts at base's first value, so a piece that still shared the buffer would show the
  // 99 here.
  EXPECT_EQ(base[0], 0);
  EXPECT_EQ(view.get_split('Z').size(), 2u);
  EXPECT_EQ(ramp(3, 3).get_split('z', -1).size(), 1u);
}

TEST(Split, ConstantRuns) {
  // A count of 0 cuts wherever the value changes. The last 1 forms its own run, not joined to the
  // first two.
  EXPECT_EQ(widths(row({1, 1, 2, 2, 2, 1}).get_split('x', 0)), (std::vector<std::uint32_t>{2, 3, 1}));
  // Only the first value of each column counts.
  EXPECT_EQ(widths(make(3, 2, 1, 1, {5, 5, 5, 1, 2, 3}).get_split('x', 0)), (std::vector<std::uint32_t>{3}));
  const float nan = std::nanf("");
  // A NaN differs from itself, so two neighbouring NaNs never form a run and each becomes a piece.
  EXPECT_EQ(row({nan, nan, 1}).get_split('x', 0).size(), 3u);
  EXPECT_EQ(row({1, nan, nan, 2}).get_split('x', 0).size(), 4u);
  // Another axis character: runs of the buffer as columns.
  const RavoList<float> flat = make(2, 2, 1, 1, {1, 1, 1, 2}).get_split((char)0, 0);
  ASSERT_EQ(flat.size(), 2u);
  EXPECT_EQ(dims(flat[0]), (D{1, 3, 1, 1}));
  EXPECT_EQ(values(flat[1]), (V{2}));
}

TEST(Split, ValueSequences) {
  const Ravo<float> src = row({1, 0, 0, 2, 0, 3}), zero = row({0});
  // With false the separators are dropped, and the two adjacent zeros leave no empty piece between
  // 1 and 2.
  EXPECT_EQ(pieces(src.get_split(zero, 'x', false)), (std::vector<V>{{1}, {2}, {3}}));
  // With true each run of separators becomes a piece too, so the pieces joined together give back
  // the source.
  EXPECT_EQ(pieces(src.get_split(zero, 'X', true)), (std::vector<V>{{1}, {0, 0}, {2}, {0}, {3}}));
  const Ravo<float> seq = row({1, 2});
  // Back-to-back occurrences merge into one piece. The final 1, 3 begins like the sequence but
  // fails on its second value, so it stays ordinary content.
  EXPECT_EQ(pieces(row({1, 2, 1, 2, 1, 3}).get_split(seq, 'x', true)), (std::vector<V>{{1, 2, 1, 2}, {1, 3}}));
  EXPECT_EQ(pieces(row({1, 2, 1, 2, 1, 3}).get_split(seq, 'x', false)), (std::vector<V>{{1, 3}}));
  // The row consists of nothing but occurrences, so dropping them leaves an empty list.
  EXPECT_EQ(row({1, 2, 1, 2}).get_split(seq, 'x', false).size(), 0u);
  EXPECT_EQ(pieces(row({1, 2, 1, 2}).get_split(seq, 'x', true)), (std::vector<V>{{1, 2, 1, 2}}));
  // No occurrence along the buffer: one column of all values; an empty sequence: a copy.
  const RavoList<float> col = make(2, 2, 1, 1, {5, 6, 7, 8}).get_split(seq, 0, false);
  ASSERT_EQ(col.size(), 1u);
  EXPECT_EQ(dims(col[0]), (D{1, 4, 1, 1}));
  EXPECT_EQ(dims(make(2, 2, 1, 1, {5, 6, 7, 8}).get_split(Ravo<float>(), 0, false)[0]), (D{2, 2, 1, 1}));
  // No value compares equal to NaN, so the sequence is not found and the row stays whole.
  EXPECT_EQ(row({1, 2}).get_split(row({std::nanf("")}), 'x', false).size(), 1u);
  // Texts cut at commas; the two commas form one occurrence.
  const Ravo<char> text = make<char>(1, 7, 1, 1, {'a', ',', 'b', ',', ',', 'c', 0});
  const RavoList<char> items = text.get_split(row<char>({','}), 0, false);
  // The closing 0 is an ordinary value, so it stays in the last item, which is why that item has
  // two values.
  EXPECT_EQ(pieces(items), (std::vector<V>{{'a'}, {'b'}, {'c', 0}}));
  EXPECT_EQ(dims(items[2]), (D{1, 2, 1, 1}));
}

TEST(Unroll, RelabelsSizesOnly) {
  Ravo<float> img = ramp(3, 3);
  float *const buffer = img.buffer;
  img.unroll('y');
  EXPECT_EQ(dims(img), (D{1, 9, 1, 1}));
  EXPECT_EQ(img.buffer, buffer);
  // A letter that names no axis is accepted and puts the values along the channels, unlike
  // mirror(), which throws.
  img.unroll('q');
  EXPECT_EQ(dims(img), (D{1, 1, 1, 9}));
  Ravo<char> empty;
  empty.unroll('x');
  EXPECT_EQ(empty.width, 0u);
}

TEST(Mirror, EveryAxis) {
  Ravo<float> img = row({1, 2, 3});
  EXPECT_EQ(values(img.mirror('x')), (V{3, 2, 1}));
  // mirror() changes the image itself, so this second call works on 3, 2, 1 and restores the first
  // order.
  EXPECT_EQ(values(img.mirror('X')), (V{1, 2, 3}));
  // The rows are 0 1, 2 3 and 4 5; with an odd height the middle one stays in place.
  EXPECT_EQ(values(ramp(2, 3).mirror('y')), (V{4, 5, 2, 3, 0, 1}));
  EXPECT_EQ(values(ramp(1, 1, 3).mirror('z')), (V{2, 1, 0}));
  EXPECT_EQ(values(ramp<unsigned short>(1, 1, 1, 3).mirror('c')), (V{2, 1, 0}));
  Ravo<double> base = ramp<double>(2, 2);
  Ravo<double> view(base.buffer, 2, 2, 1, 1, true);
  view.mirror('y');
  // Mirroring the view moves values in the shared buffer, so the swapped rows appear in base.
  EXPECT_EQ(values(base), (V{2, 3, 0, 1}));
  Ravo<float> empty;
  // An empty image is accepted even with an invalid axis, so no error is expected.
  EXPECT_NO_THROW(empty.mirror('q'));
  ravo::SilenceGuard quiet;
  for (const char axis : {'q', 'Q'}) {
    try {
      img.mirror(axis);
      FAIL();
    } catch (const RavoArgumentException &e) {
      // Spells the quoted axis and full stop, such as 'Q'. with its case unchanged; the final 0
      // ends the string for strstr.
      const char expected[] = {'\'', axis, '\'', '.', 0};
      EXPECT_NE(std::strstr(e.what(), "mirror(): Invalid specified axis"), nullptr);
      EXPECT_NE(std::strstr(e.what(), expected), nullptr);
    }
  }
}

TEST(Permute, OrdersAndFastPaths) {
  // Four different lengths, so two axes exchanged by mistake show up in the sizes.
  const Ravo<float> img = ramp(2, 3, 4, 5);
  // These are the 23 orders that move an axis; the identity is checked after the loop, in upper
  // case.
  const char *orders[] = {"xycz", "xzyc", "xzcy", "xcyz", "xczy", "yxzc", "yxcz", "yzxc", "yzcx", "ycxz", "yczx", "zxyc",
                          "zxcy", "zyxc", "zycx", "zcxy", "zcyx", "cxyz", "cxzy", "cyxz", "cyzx", "czxy", "czyx"};
  for (const char *order : orders) {
    const Ravo<float> p = img.get_permute_axes(order);
    const std::uint32_t s[4] = {img.width, img.height, img.depth, img.spectrum};
    int perm[4];
    // perm[k] is the source axis that becomes axis k. For "cxyz" it is 3, 0, 1, 2, so sizes 2, 3,
    // 4, 5 become 5, 2, 3, 4.
    for (int k = 0; k < 4; ++k) perm[k] = order[k] == 'x' ? 0 : order[k] == 'y' ? 1 : order[k] == 'z' ? 2 : 3;
    ASSERT_EQ(dims(p), (D{s[perm[0]], s[perm[1]], s[perm[2]], s[perm[3]]})) << order;
    // Every value sits at its permuted position.
    for (std::uint32_t c = 0; c < 5; ++c)
      for (std::uint32_t z = 0; z < 4; ++z)
        for (std::uint32_t y = 0; y < 3; ++y)
          for (std::uint32_t x = 0; x < 2; ++x) {
            const std::uint32_t q[4] = {x, y, z, c};
            ASSERT_EQ(p(q[perm[0]], q[perm[1]], q[perm[2]], q[perm[3]]), img(x, y, z, c)) << order;
          }
  }
  EXPECT_EQ(values(img.get_permute_axes("XYZC")), values(img));
  // Planar to interleaved and back.
  const Ravo<float> rgb = ramp(2, 2, 1, 3);
  const Ravo<float> inter = rgb.get_permute_axes("cxyz");
  EXPECT_EQ(dims(inter), (D{3, 2, 2, 1}));
  // Each channel has 4 values, so the first pixel's three channels start at 0, 4 and 8 and now lie
  // side by side.
  EXPECT_EQ((V{inter[0], inter[1], inter[2]}), (V{0, 4, 8}));
  EXPECT_EQ(values(inter.get_permute_axes("yzcx")), values(rgb));
  // Reads the rows 0 1 2 and 3 4 5 as two interleaved pixels and separates them into three planes
  // of two values.
  const Ravo<float> planar = ramp(3, 2).get_permute_axes("yzcx");
  EXPECT_EQ(dims(planar), (D{2, 1, 1, 3}));
  EXPECT_EQ(values(planar), (V{0, 3, 1, 4, 2, 5}));
  // The null order does no harm because the image is empty.
  EXPECT_TRUE(Ravo<float>().get_permute_axes(nullptr).has_no_pixels());
}

TEST(Permute, InvalidOrdersAndTranspose) {
  const Ravo<float> img = ramp(2, 2);
  ravo::SilenceGuard quiet;
  // One letter too few, a repeated letter, unknown letters and no letters.
  for (const char *order : {"xyz", "xxyz", "abcd", ""}) {
    try {
      (void)img.get_permute_axes(order);
      FAIL() << order;
    } catch (const RavoArgumentException &e) {
      EXPECT_NE(std::strstr(e.what(), "permute_axes(): Invalid specified permutation '"), nullptr);
    }
  }
  Ravo<float> vec = ramp(1, 4);
  float *const buffer = vec.buffer;
  vec.transpose();
  EXPECT_EQ(dims(vec), (D{4, 1, 1, 1}));
  // A single column keeps its value order when it becomes a row, so the sizes change and the
  // buffer stays.
  EXPECT_EQ(vec.buffer, buffer);
  Ravo<float> sq = ramp(3, 3, 1, 2);
  sq.transpose();
  EXPECT_EQ(sq(0, 2), 2);
  EXPECT_EQ(sq(2, 0), 6);
  // Channel 1 starts at 9 and the value comes from column 0, row 2: 9 + 6 = 15.
  EXPECT_EQ(sq(2, 0, 0, 1), 15);
  Ravo<float> rect = ramp(2, 3);
  rect.transpose();
  EXPECT_EQ(values(rect), (V{0, 2, 4, 1, 3, 5}));
  Ravo<float> m = ramp(3, 2);
  // Exchanging x and y twice restores the image; the chain works because permute_axes() returns
  // the image it changed.
  m.permute_axes("yxzc").permute_axes("yxzc");
  EXPECT_EQ(values(m), values(ramp(3, 2)));
}
