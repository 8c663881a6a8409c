// Helpers shared by the edge-preserving smoothers: percentages of the longest side, the size from
// which their per-pixel loops go parallel, and first-exception capture for OpenMP regions.
#pragma once
#include "ravo/core/ravo.h"

#include <cstdint>
#include <exception>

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

// Keeps the first exception thrown inside a parallel region, to rethrow it after the region.
class FirstFailure {
public:
  void keep() {
#pragma omp critical(ravo_smoothing_failure)
    if (!failure_) failure_ = std::current_exception();
  }
  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

private:
  std::exception_ptr failure_;
};

} // namespace ravo::filtering
