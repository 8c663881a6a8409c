// Properties every separable filter must have along each axis, over axis lengths 1, 2, 3 and a
// long one: the result along an axis equals filtering along x after exchanging that axis with
// x (so strided and contiguous paths agree), and a line of two or more different samples is
// changed (no length is silently skipped). A new separable filter adds one row to the table.
#include "filter_test_support.h"

#include <functional>

namespace {

struct SeparableFilter {
  const char *name;
  const char *axes;  // the axes the filter runs along
  std::function<void(Ravo<float> &, char)> along;
};

const SeparableFilter filters[] = {
    {"deriche", "xyzc", [](Ravo<float> &img, char axis) { img.deriche(1.5f, 0, axis, true); }},
    {"deriche order 1", "xyzc", [](Ravo<float> &img, char axis) { img.deriche(1.f, 1, axis, false); }},
    {"vanvliet", "xyzc", [](Ravo<float> &img, char axis) { img.vanvliet(1.5f, 0, axis, true); }},
    {"vanvliet order 2", "xyzc", [](Ravo<float> &img, char axis) { img.vanvliet(2.f, 2, axis, false); }},
    {"boxfilter", "xyzc",
     [](Ravo<float> &img, char axis) {
       img.boxfilter(axis == 'x' ? 2.5f : 0, axis == 'y' ? 2.5f : 0, axis == 'z' ? 2.5f : 0, axis == 'c' ? 2.5f : 0);
     }},
    {"boxfilter order 1", "xyzc",
     [](Ravo<float> &img, char axis) {
       img.boxfilter(axis == 'x' ? 3.f : 0, axis == 'y' ? 3.f : 0, axis == 'z' ? 3.f : 0, axis == 'c' ? 3.f : 0, 1,
                     false);
     }},
    {"erode", "xyz",
     [](Ravo<float> &img, char axis) { img.erode(axis == 'x' ? 2 : 1, axis == 'y' ? 2 : 1, axis == 'z' ? 2 : 1); }},
    {"dilate", "xyz",
     [](Ravo<float> &img, char axis) { img.dilate(axis == 'x' ? 3 : 1, axis == 'y' ? 3 : 1, axis == 'z' ? 3 : 1); }},
};

// The permutation exchanging `axis` with x (its own inverse).
const char *exchange_with_x(char axis) {
  switch (axis) {
  case 'y': return "yxzc";
  case 'z': return "zyxc";
  case 'c': return "cyzx";
  default: return "xyzc";
  }
}

Ravo<float> image_with_length(char axis, unsigned length, unsigned seed) {
  const unsigned other = 3;
  return filter_test::random_image(axis == 'x' ? length : other, axis == 'y' ? length : other,
                                   axis == 'z' ? length : 2, axis == 'c' ? length : 2, seed);
}

} // namespace

TEST(SeparableFilters, EveryAxisAgreesWithTheContiguousPath) {
  for (const SeparableFilter &f : filters)
    for (const char *a = f.axes; *a; ++a)
      for (const unsigned length : {1u, 2u, 3u, 301u}) {
        const Ravo<float> input = image_with_length(*a, length, length + 17);
        Ravo<float> direct(input, false);
        f.along(direct, *a);
        Ravo<float> through_x = input.get_permute_axes(exchange_with_x(*a));
        f.along(through_x, 'x');
        through_x.permute_axes(exchange_with_x(*a));
        ASSERT_EQ(direct.size(), through_x.size());
        for (std::uint64_t i = 0; i < direct.size(); ++i)
          ASSERT_NEAR(direct[i], through_x[i], 1e-3f * (1 + std::fabs(direct[i])))
              << f.name << " along " << *a << ", length " << length << ", at " << i;
      }
}

TEST(SeparableFilters, LinesOfTwoOrMoreSamplesChange) {
  for (const SeparableFilter &f : filters)
    for (const char *a = f.axes; *a; ++a)
      for (const unsigned length : {2u, 3u, 301u}) {
        // Each line alternates 0 and 100, so every filter of the table must change it.
        Ravo<float> img = image_with_length(*a, length, 1);
        const std::uint64_t stride = *a == 'x' ? 1 : *a == 'y' ? img.width
                                     : *a == 'z' ? (std::uint64_t)img.width * img.height
                                                 : (std::uint64_t)img.width * img.height * img.depth;
        for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = (i / stride) % length % 2 ? 100.f : 0.f;
        const Ravo<float> input(img, false);
        f.along(img, *a);
        std::uint64_t changed = 0;
        for (std::uint64_t i = 0; i < img.size(); ++i) changed += img[i] != input[i];
        EXPECT_GT(changed, 0u) << f.name << " along " << *a << " left lines of length " << length << " unchanged";
      }
}
