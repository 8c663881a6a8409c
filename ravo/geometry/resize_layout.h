// Layout helpers of the resizing files, and the interpolating passes (linear, cubic, Lanczos) that
// resize_passes.cpp instantiates for every pixel type.
#pragma once
#include "ravo/core/ravo.h"

#include <cstdint>

namespace ravo::geometry::resizing {

constexpr std::uint64_t pass_threshold = 65536; // values of a stage below which a pass stays serial

// Sizes of an image as an array, x first.
struct Sizes {
  std::uint32_t s[4];
  std::uint64_t count() const { return (std::uint64_t)s[0] * s[1] * s[2] * s[3]; }
  bool operator==(const Sizes &o) const { return s[0] == o.s[0] && s[1] == o.s[1] && s[2] == o.s[2] && s[3] == o.s[3]; }
};
template <typename T> inline Sizes sizes_of(const Ravo<T> &img) { return {{img.width, img.height, img.depth, img.spectrum}}; }

// An image seen along axis a as outer x length x inner values: inner is the product of the sizes
// before the axis (the stride along it), outer the product of those after it.
struct AxisLayout {
  std::uint64_t inner, length, outer;
};
inline AxisLayout layout(const Sizes &z, int a) {
  AxisLayout l{1, z.s[a], 1};
  for (int k = 0; k < a; ++k) l.inner *= z.s[k];
  for (int k = a + 1; k < 4; ++k) l.outer *= z.s[k];
  return l;
}
inline Sizes with_axis(Sizes z, int a, std::uint32_t n) {
  z.s[a] = n;
  return z;
}

// One interpolated stage along axis a (N > L >= 2): interpolation 3 linear, 5 cubic, 6 Lanczos;
// the boundary code chooses the step, (L - 1) / (N - 1) for 0 and L / N otherwise.
template <typename T> Ravo<T> interpolate_axis(const Ravo<T> &src, int a, std::uint32_t N, int interpolation,
                                               unsigned boundary);

} // namespace ravo::geometry::resizing
