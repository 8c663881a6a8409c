// The symmetric matrix at one point of a tensor field stored as the channels of its upper
// triangle: xx, xy, yy in 2D; xx, xy, xz, yy, yz, zz in 3D.
#pragma once
#include <cstdint>

namespace ravo {

// Fills the order x order matrix t (order 2 or 3, row by row) from the channel values at g,
// `plane` values apart.
template <typename T> inline void unpack_symmetric(T *t, const T *g, std::uint64_t plane, unsigned order) {
  static constexpr unsigned channel2[4] = {0, 1, 1, 2}, channel3[9] = {0, 1, 2, 1, 3, 4, 2, 4, 5};
  const unsigned *const channel = order == 3 ? channel3 : channel2;
  for (unsigned k = 0; k < order * order; ++k) t[k] = g[channel[k] * plane];
}

} // namespace ravo
