// Shared helpers of the feature operations: the unreached-value constant, channel pairing and
// the parallel-loop sizes.
#pragma once
#include "ravo/core/ravo.h"

#include <bit>
#include <cstdint>

namespace ravo::features {

// The value of a pixel or node that is never reached: the float with bits 0x7F7FC99E (a little
// below the largest float), and its negative, which starts a search for a largest value.
inline constexpr float unreached = std::bit_cast<float>(0x7F7FC99Eu);
inline constexpr float lowest_priority = std::bit_cast<float>(0xFF7FC99Eu);

// Pixels of one channel of img (width x height x depth).
inline std::uint64_t channel_size(const Ravo<float> &img) {
  return (std::uint64_t)img.width * img.height * img.depth;
}

// Channel c of a companion image (metric, priority, mask) that pairs with channel c of the image:
// channel c modulo the companion's spectrum.
inline const float *paired_channel(const Ravo<float> &companion, unsigned c) {
  return companion.buffer + channel_size(companion) * (c % companion.spectrum);
}

// Same width, height and depth.
inline bool same_geometry(const Ravo<float> &a, const Ravo<float> &b) {
  return a.width == b.width && a.height == b.height && a.depth == b.depth;
}

// The upwind eikonal update of pixel (x, y, z) of one channel of a result of sizes W, H, D, P
// being the time needed to cross the pixel.
float eikonal_update(const float *result, int W, int H, int D, float P, int x, int y, int z);

// Below this many values a pass runs on the calling thread.
inline constexpr std::uint64_t parallel_threshold = 16384;

} // namespace ravo::features
