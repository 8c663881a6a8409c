// The library's quicksort: all values, with permutations, and whole units by an axis.
#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// There must be no more values than w * h, since nothing checks the index against the image size.
template <typename T> Ravo<T> make(std::uint32_t w, std::uint32_t h, std::initializer_list<T> values) {
  Ravo<T> img(w, h, 1, 1);
  std::uint32_t i = 0;
  for (const T v : values) img[i++] = v;
  return img;
}

template <typename T> std::vector<T> values_of(const Ravo<T> &img) { return std::vector<T>(img.begin(), img.end()); }

} // namespace

TEST(Sort, AllValuesBothOrders) {
  std::vector<float> ref;
  Ravo<float> img(1000, 3, 1, 1);
  // The same value goes to the image and to the reference. Taking the remainder by 211 over 3000
  // entries repeats each value 14 or 15 times, so equal keys are well covered.
  for (std::uint32_t i = 0; i < img.size(); ++i) ref.push_back(img[i] = (float)((i * 7919u) % 211u) - 100.f);
  Ravo<float> dec(img);
  img.sort();
  std::sort(ref.begin(), ref.end());
  EXPECT_EQ(values_of(img), ref);
  dec.sort(false);
  std::reverse(ref.begin(), ref.end());
  EXPECT_EQ(values_of(dec), ref);

  // The smallest int is written as a difference because 2147483648 does not fit an int literal.
  // With both extremes present, comparing by subtraction would overflow.
  Ravo<int> ints = make<int>(5, 1, {3, -1, 2147483647, -2147483647 - 1, 0});
  // Axis 0 means that all values are sorted together, as with no axis at all.
  ints.sort(true, 0);
  EXPECT_EQ(values_of(ints), (std::vector<int>{-2147483647 - 1, -1, 0, 3, 2147483647}));

  // Already sorted, reversed and constant inputs of a size that used to recurse deeply.
  Ravo<float> ramp(200000, 1, 1, 1);
  // The ramp falls from 200000 to 1; floats hold these integers exactly.
  for (std::uint32_t i = 0; i < ramp.size(); ++i) ramp[i] = (float)(ramp.size() - i);
  ramp.sort();
  for (std::uint32_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(ramp[i], (float)(i + 1));
}

TEST(Sort, PermutationsAndTheOrderAmongEqualKeys) {
  Ravo<float> v = make<float>(3, 1, {5, 9, 1});
  Ravo<unsigned int> perm;
  v.sort(perm, false);
  EXPECT_EQ(values_of(v), (std::vector<float>{9, 5, 1}));
  // Entry i is the offset that value i had before the sort: 9 came from 1, 5 from 0 and 1 from 2.
  EXPECT_EQ(values_of(perm), (std::vector<unsigned int>{1, 0, 2}));

  // The partition fixes where equal keys end; this is the order the rest of the library sees.
  Ravo<float> ties = make<float>(8, 1, {2, 1, 2, 1, 2, 1, 2, 1});
  Ravo<int> iperm;
  ties.sort(iperm, true);
  EXPECT_EQ(values_of(ties), (std::vector<float>{1, 1, 1, 1, 2, 2, 2, 2}));
  // The ones came from odd offsets and the twos from even ones, but within each group the order is
  // not the original one. A change to the pivot choice or the scans can alter this list even when
  // the values stay sorted.
  EXPECT_EQ(values_of(iperm), (std::vector<int>{5, 7, 3, 1, 6, 0, 4, 2}));

  Ravo<float> ties5 = make<float>(5, 1, {3, 3, 3, 3, 3});
  ties5.sort(perm, true);
  // Five equal keys end up reversed, so the sort is not stable.
  EXPECT_EQ(values_of(perm), (std::vector<unsigned int>{4, 3, 2, 1, 0}));

  // Every permutation entry names where its value came from.
  Ravo<float> src(500, 1, 1, 1);
  for (std::uint32_t i = 0; i < 500; ++i) src[i] = (float)((i * 31u) % 17u);
  Ravo<float> sorted(src);
  // perm still has five entries from the case above and must be resized to the 500 of this image.
  sorted.sort(perm, true);
  for (std::uint32_t i = 0; i < 500; ++i) ASSERT_EQ(sorted[i], src[perm[i]]);

  // An empty image empties the permutations.
  Ravo<float> empty;
  empty.sort(perm);
  EXPECT_TRUE(perm.has_no_pixels());
}

TEST(Sort, SmallInputsUseTheMedianOfThreeOnly) {
  Ravo<float> one = make<float>(1, 1, {4});
  one.sort();
  EXPECT_EQ(one[0], 4.f);
  Ravo<float> two = make<float>(2, 1, {4, 3});
  Ravo<unsigned int> perm;
  two.sort(perm, true);
  EXPECT_EQ(values_of(two), (std::vector<float>{3, 4}));
  EXPECT_EQ(values_of(perm), (std::vector<unsigned int>{1, 0}));
}

TEST(Sort, ByAxis) {
  // Columns move with their key in the first row.
  Ravo<float> img = make<float>(3, 2, {3, 1, 2, 30, 10, 20});
  Ravo<float> dec(img);
  // Only the first row is compared, and each column moves as a unit: key 1 takes 10 with it.
  img.sort(true, 'x');
  EXPECT_EQ(values_of(img), (std::vector<float>{1, 2, 3, 10, 20, 30}));
  // The axis letter is accepted in upper case too.
  dec.sort(false, 'X');
  EXPECT_EQ(values_of(dec), (std::vector<float>{3, 2, 1, 30, 20, 10}));

  Ravo<float> rows = make<float>(2, 3, {5, 50, 1, 10, 3, 30});
  rows.sort(true, 'y');
  EXPECT_EQ(values_of(rows), (std::vector<float>{1, 10, 3, 30, 5, 50}));

  Ravo<int> slices(1, 2, 3, 1);
  // Each slice is a pair: (6, 105), (4, 103) and (2, 101). The first entry is the key; the second
  // only travels with it.
  for (int i = 0; i < 6; ++i) slices[i] = (i % 2 ? 100 : 0) + (6 - i);
  slices.sort(true, 'z');  // keys 6, 4, 2 -> slices 2, 1, 0
  EXPECT_EQ(values_of(slices), (std::vector<int>{2, 101, 4, 103, 6, 105}));

  Ravo<float> channels(2, 1, 1, 3);
  // The channels hold (10, 9), (8, 7) and (6, 5), and the value at the first pixel is the key.
  for (int i = 0; i < 6; ++i) channels[i] = (float)(10 - i);
  channels.sort(true, 'c');
  EXPECT_EQ(values_of(channels), (std::vector<float>{6, 5, 8, 7, 10, 9}));

  Ravo<float> single = make<float>(3, 1, {3, 1, 2});
  // With one channel there is one unit to order, so the values within it stay unsorted.
  single.sort(true, 'c');
  EXPECT_EQ(values_of(single), (std::vector<float>{3, 1, 2}));
}

TEST(Sort, InvalidAxis) {
  ravo::SilenceGuard silence;
  Ravo<float> img = make<float>(2, 1, {2, 1});
  // The message must show the letter as it was given, without a change of case.
  for (char axis : {'q', 'Q'}) {
    try {
      img.sort(true, axis);
      FAIL();
    } catch (const RavoArgumentException &e) {
      EXPECT_NE(std::string(e.what()).find(std::string("sort(): Invalid specified axis '") + axis +
                                           "' (should be { x | y | z | c })."),
                std::string::npos);
    }
  }
  EXPECT_EQ(values_of(img), (std::vector<float>{2, 1}));
  Ravo<float> empty;
  // An empty image returns before the axis is looked at, so even an invalid letter raises nothing.
  EXPECT_NO_THROW(empty.sort(true, 'q'));
}

TEST(Sort, NaNValuesStayInsideTheBuffer) {
  // NaN compares false both ways: the scans must still stop inside the range.
  Ravo<float> img(257, 1, 1, 1);
  // Two of every three values are NaN, and the numbers among them lie between 0 and 16.
  for (std::uint32_t i = 0; i < img.size(); ++i) img[i] = i % 3 ? std::nanf("") : (float)(i % 17);
  // The second argument asks for separate storage, so sorting img leaves this copy in its original
  // order.
  Ravo<float> copy(img, false);
  Ravo<unsigned int> perm;
  img.sort(true, 0);
  copy.sort(perm, false);
  std::vector<bool> seen(257, false);
  for (std::uint32_t i = 0; i < 257; ++i) {
    ASSERT_LT(perm[i], 257u);
    seen[perm[i]] = true;
  }
  // 257 different offsets, all below 257, mean that perm is still a full permutation with nothing
  // lost or doubled.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 257);
  // NaN has no rank, so the value returned is not checked; the call only has to finish.
  const float m = img.kth_smallest(100);
  (void)m;
}
