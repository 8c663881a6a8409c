// Helpers shared by the edge-preserving smoothers: percentages of the longest side and the size
// from which their per-pixel loops go parallel.
#pragma once
#include "ravo/core/ravo.h"

#include <cstdint>

namespace ravo::filtering {

inline std::uint32_t longest_side(const Ravo<float> &img) {
  const std::uint32_t wh = img.width > img.height ? img.width : img.height;
  return wh > img.depth ? wh : img.depth;
}

// A negative value is a percentage of the longest side.
inline float percent_of_longest(float value, const Ravo<float> &img) {
  return value < 0 ? -value * longest_side(img) / 100 : value;
}

// Per-pixel loops whose values do not depend on the order of the pixels run on all threads from
// this many pixels on (below it the threads would cost more than they save).
inline constexpr std::uint64_t parallel_pixels = 65536;

} // namespace ravo::filtering
