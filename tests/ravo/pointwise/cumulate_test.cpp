// Running sums, histograms and equalisation.
#include "helpers.h"

TEST(Cumulate, AxesAndWholeBuffer) {
  Ravo<float> row = values({1, 2, 3, 4});
  row.cumulate('X');
  expect_values(row, {1, 3, 6, 10});
  Ravo<float> column(1, 4, 1, 1);
  for (int i = 0; i < 4; ++i) column[i] = (float)(i + 1);
  column.cumulate('y');
  expect_values(column, {1, 3, 6, 10});

  Ravo<float> square(2, 2, 1, 1);
  for (int i = 0; i < 4; ++i) square[i] = (float)(i + 1);
  for (char axis : {'\0', 'q'}) expect_values(square.get_cumulate(axis), {1, 3, 6, 10});
  expect_values(square.get_cumulate('x'), {1, 3, 3, 7});
  expect_values(square.get_cumulate("xy"), {1, 3, 4, 10});
  expect_values(square.get_cumulate(""), {1, 2, 3, 4});

  Ravo<float> channels(1, 1, 1, 3);
  for (int i = 0; i < 3; ++i) channels[i] = 2;
  channels.cumulate('c');
  expect_values(channels, {2, 4, 6});
  Ravo<float> slices(2, 1, 3, 1, 1.f);
  slices.cumulate('z');
  expect_values(slices, {1, 1, 2, 2, 3, 3});

  // Single-precision accumulation.
  Ravo<float> ones(16777217, 1, 1, 1, 1.f);
  ones.cumulate('x');
  EXPECT_EQ(ones[16777216], 16777216.f);

  Ravo<unsigned int> u(2, 1, 1, 1);
  u[0] = 4294967295u;
  u[1] = 1;
  const Ravo<ravo::long32> s = u.get_cumulate('x');
  EXPECT_EQ(s[0], -1);
  EXPECT_EQ(s[1], 0);

  // Many long lines on the thread team give the serial values.
  Ravo<float> big(600, 20, 1, 1, 0.5f);
  big.cumulate('x');
  for (int y = 0; y < 20; ++y) ASSERT_EQ(big[y * 600 + 599], 300.f);
}

TEST(Histogram, CountsAndBounds) {
  const Ravo<float> v = values({0, 0.5f, 1, 1, 2});
  for (const auto &h : {v.get_histogram(2, 0, 1), v.get_histogram(2, 1, 0)}) {
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0], 1u);
    EXPECT_EQ(h[1], 3u);
  }
  Ravo<float> in_place(v);
  in_place.histogram(2, 0, 1);
  expect_values(in_place, {1, 3});
  Ravo<float> gone(v);
  gone.histogram(0, 0, 1);
  EXPECT_TRUE(gone.has_no_pixels());
  EXPECT_TRUE(Ravo<float>().get_histogram(4, 0, 1).has_no_pixels());
  const Ravo<float> with_nan = values({std::nanf(""), 0.25f});
  EXPECT_EQ(with_nan.get_histogram(4, 0, 1)[1], 1u);
  // Infinite bounds give no bin index: nothing is counted outside the table.
  const Ravo<ravo::ulong32> wide = values({-1, 0, 5}).get_histogram(3, -INFINITY, 0);
  EXPECT_EQ(wide[0] + wide[1], 0u);
  EXPECT_EQ(wide[2], 1u);
}

TEST(Equalize, MappingIndex) {
  Ravo<float> e = values({0, 0.5f, 1, 1});
  e.equalize(2, 0, 1);
  expect_values(e, {0.25f, 0.25f, 1, 1});
  Ravo<float> same = values({3, 4});
  same.equalize(8, 2, 2);
  expect_values(same, {3, 4});
  // Out-of-range values close to the bounds map like the bounds; further ones stay.
  Ravo<float> near = values({0, 1, 1.2f, -0.2f, 1.6f, -0.6f});
  near.equalize(3, 0, 1);
  EXPECT_EQ(near[2], near[1]);
  EXPECT_EQ(near[3], near[0]);
  EXPECT_EQ(near[4], 1.6f);
  EXPECT_EQ(near[5], -0.6f);
  // No value within the bounds: total is 1 and mapped values become vmin.
  Ravo<float> outside = values({5, 5.2f});
  outside.equalize(2, 5.5f, 6);
  expect_values(outside, {5, 5.5f});
  const Ravo<float> copy = values({0, 0.5f, 1, 1}).get_equalize(2, 0, 1);
  expect_values(copy, {0.25f, 0.25f, 1, 1});
}

// With far more levels than values the counts come from the values themselves: the result is
// the one the table of every level gives (the padded image below is large enough to take the
// table; its extra values lie outside the range, counted nowhere and left as they are).
TEST(Equalize, MoreLevelsThanValuesAsWithTheWholeTable) {
  const std::vector<float> v = {0.1f, 3, 3, 7.5f, 200, 254.9f, 255, -0.4f, 256.5f, 12, 0, 128};
  for (const std::uint32_t levels : {50u, 997u, 65536u}) {
    Ravo<float> few((std::uint32_t)v.size()), padded((std::uint32_t)v.size() + levels / 4, 1, 1, 1, -1000.f);
    std::copy(v.begin(), v.end(), few.buffer);
    std::copy(v.begin(), v.end(), padded.buffer);
    few.equalize(levels, 0, 255);
    padded.equalize(levels, 0, 255);
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_EQ(few[k], padded[k]) << levels << " levels, value " << v[k];
    EXPECT_EQ(padded[v.size()], -1000.f);
  }
  // Two billion levels on four values: no table of 8 GiB.  (Value 2 falls just below the bin
  // of its own: the positions are taken with one level less than the bins.)
  Ravo<float> tiny = values({0, 1, 2, 3});
  tiny.equalize(2000000000u, 0, 3);
  expect_values(tiny, {0.75f, 1.5f, 1.5f, 3});
}
