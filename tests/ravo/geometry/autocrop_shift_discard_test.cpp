// Automatic cropping, shifting and discarding values.
#include "helpers.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Autocrop, OneValueAndColours) {
  Ravo<float> img(5, 5, 1, 1, 0.f);
  img(2, 1) = 1;
  img.autocrop(0.f, "czyx");
  EXPECT_EQ(dims(img), (D{1, 1, 1, 1}));
  EXPECT_EQ(img[0], 1);
  Ravo<float> blank(3, 3, 1, 1, 7.f);
  blank.autocrop(7.f, "XY");
  EXPECT_TRUE(blank.has_no_pixels());
  // Colour test per channel: (255, 0, 255) differs from white.
  Ravo<float> rgb(4, 3, 1, 3, 255.f);
  rgb(1, 1, 0, 1) = 0;
  rgb.autocrop(row({255, 255, 255}));
  EXPECT_EQ(dims(rgb), (D{1, 1, 1, 3}));
  EXPECT_EQ(values(rgb), (V{255, 0, 255}));
  // A one-channel image with one listed value crops as with that value; NaN is content.
  Ravo<float> grey(4, 1, 1, 1, 0.f);
  grey[2] = std::nanf("");
  EXPECT_EQ(dims(grey.get_autocrop(row({0}))), (D{1, 1, 1, 1}));
  // "zyx" on a 2-d image keeps its depth of 1.
  Ravo<float> flat(3, 3, 1, 2, 0.f);
  flat(1, 1, 0, 0) = 5;
  flat.autocrop(row({0, 0}));
  EXPECT_EQ(dims(flat), (D{1, 1, 1, 2}));
  Ravo<float> empty;
  EXPECT_NO_THROW(empty.autocrop(0.f));
}

TEST(Autocrop, CornerColours) {
  // Black pixel at (0,0) and a white band along the right and bottom edges: black cuts nothing,
  // so the last pixel's white is used and the band goes.
  Ravo<float> img(4, 4, 1, 1, 128.f);
  for (std::uint32_t k = 0; k < 4; ++k) img(3, k) = img(k, 3) = 255;
  img(0, 0) = 0;
  img.autocrop(Ravo<float>());
  EXPECT_EQ(dims(img), (D{3, 3, 1, 1}));
  EXPECT_EQ(img(0, 0), 0);
  EXPECT_EQ(img(2, 2), 128);
}

TEST(Shift, RowCasesByBoundary) {
  struct Case {
    int dx, boundary;
    V expected;
  };
  for (const Case &c : {Case{1, 0, {0, 1, 2}}, Case{1, 1, {1, 1, 2}}, Case{1, 2, {3, 1, 2}}, Case{-1, 0, {2, 3, 0}},
                        Case{-1, 1, {2, 3, 3}}, Case{-1, 2, {2, 3, 1}}, Case{10, 1, {1, 1, 1}},
                        Case{-10, 1, {3, 3, 3}}, Case{3, 2, {1, 2, 3}}, Case{1, 7, {3, 1, 2}}, Case{-4, 2, {2, 3, 1}}})
    EXPECT_EQ(values(row({1, 2, 3}).shift(c.dx, 0, 0, 0, c.boundary)), c.expected) << c.dx << "," << c.boundary;
}

TEST(Shift, OtherAxes) {
  // Dirichlet with |dx| >= width: all zeros whatever the other offsets.
  EXPECT_EQ(values(ramp(2, 2).shift(2, 1, 0, 0, 0)), (V{0, 0, 0, 0}));
  // A periodic whole turn along x still applies dy.
  EXPECT_EQ(values(ramp(2, 2).shift(2, 1, 0, 0, 2)), (V{2, 3, 0, 1}));
  // Neumann on one column keeps x and still shifts y.
  EXPECT_EQ(values(ramp(1, 3).shift(5, 1, 0, 0, 1)), (V{0, 0, 1}));
  EXPECT_EQ(values(ramp(1, 1, 3).shift(0, 0, -1, 0, 1)), (V{1, 2, 2}));
  EXPECT_EQ(values(ramp(1, 1, 1, 3).shift(0, 0, 0, 1, 0)), (V{0, 0, 1}));
  EXPECT_EQ(values(ramp(2, 1, 1, 3).shift(0, 0, 0, -1, 2)), (V{2, 3, 4, 5, 0, 1}));
  Ravo<float> base = ramp(3);
  Ravo<float> view(base.buffer, 3, 1, 1, 1, true);
  view.shift(1);
  EXPECT_EQ(values(base), (V{0, 0, 1}));
}

TEST(Discard, NeighbouringDuplicates) {
  const Ravo<float> flat = row({1, 2, 2, 3, 3, 3, 4, 4, 4, 4});
  const Ravo<float> col = flat.get_discard();
  EXPECT_EQ(dims(col), (D{1, 4, 1, 1}));
  EXPECT_EQ(values(col), (V{1, 2, 3, 4}));
  EXPECT_EQ(values(row({0, 0, 1}).get_discard()), (V{0, 1}));
  EXPECT_EQ(values(Ravo<float>(2, 2, 1, 1, 5.f).get_discard()), (V{5}));
  const float nan = std::nanf("");
  EXPECT_EQ(row({nan, nan}).get_discard().size(), 2u);
  // Along x, a column goes when its first value repeats the last kept one.
  const Ravo<float> img = make(3, 2, 1, 1, {5, 5, 6, 1, 2, 3});
  const Ravo<float> cut = img.get_discard('x');
  EXPECT_EQ(dims(cut), (D{2, 2, 1, 1}));
  EXPECT_EQ(values(cut), (V{5, 6, 1, 3}));
  EXPECT_EQ(values(make(2, 2, 1, 1, {1, 1, 1, 2}).get_discard("xy")), (V{1}));
  Ravo<float> in_place = row({3, 3});
  in_place.discard('X');
  EXPECT_EQ(values(in_place), (V{3}));
}

TEST(Discard, Sequences) {
  struct Case {
    V source, sequence, expected;
  };
  const auto img = [](const V &v) {
    Ravo<float> r((std::uint32_t)v.size());
    for (std::size_t i = 0; i < v.size(); ++i) r[i] = (float)v[i];
    return r;
  };
  for (const Case &c : {Case{{1, 2, 3, 4, 3, 2, 1}, {2}, {1, 3, 4, 3, 1}}, Case{{1, 1, 2, 3}, {1, 2}, {1, 3}},
                        Case{{1, 1, 1, 2}, {1, 1, 2}, {1, 1, 1, 2}}, Case{{1, 3}, {3, 4}, {1, 3}}, Case{{2, 2}, {2}, {}}}) {
    const Ravo<float> res = img(c.source).get_discard(img(c.sequence), (char)0);
    EXPECT_EQ(values(res), c.expected);
    if (!c.expected.empty()) {
      EXPECT_EQ(dims(res), (D{1, (std::uint32_t)c.expected.size(), 1, 1}));
    }
  }
  EXPECT_EQ(values(make(1, 1, 1, 3, {7, 1, 7}).get_discard(row({7}), 'c')), (V{1}));
  const Ravo<float> trail = make(1, 1, 1, 2, {1, 5}).get_discard(row({5, 6}), 'c');
  EXPECT_EQ(dims(trail), (D{1, 1, 1, 2}));
  EXPECT_EQ(values(row({1, 2}).get_discard(row({std::nanf("")}), (char)0)), (V{1, 2}));
  EXPECT_EQ(values(row({1, 2}).get_discard(Ravo<float>(), 'x')), (V{1, 2}));
  Ravo<float> in_place = make(3, 2, 1, 1, {9, 1, 9, 4, 5, 6});
  in_place.discard(row({9}), "x");
  EXPECT_EQ(values(in_place), (V{1, 5}));
  // A view keeps its values when the count would change.
  Ravo<float> base = row({1, 2, 2});
  Ravo<float> view(base.buffer, 3, 1, 1, 1, true);
  ravo::SilenceGuard quiet;
  EXPECT_THROW(view.discard('x'), RavoException);
  EXPECT_EQ(values(base), (V{1, 2, 2}));
}
