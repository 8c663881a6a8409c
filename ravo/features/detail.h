// Shared helpers of the feature operations: the unreached-value constant, channel pairing and
// the parallel-loop sizes.
#pragma once
#include "ravo/core/ravo.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <optional>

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

// Runs f(state, c) for every channel c of an image of `spectrum` channels, the channels split over
// the team when there are several; each thread makes its working state with make_state() (queues,
// marks).  Every thread takes part in the loop, also after a failure; the first failure is raised
// after it.
template <typename State, typename Make, typename F>
void for_each_channel(std::uint32_t spectrum, const Make &make_state, const F &f) {
  const int threads = spectrum < 2 ? 1 : (int)std::min<std::uint32_t>(spectrum, (std::uint32_t)omp_get_max_threads());
  std::exception_ptr failure;
#pragma omp parallel num_threads(threads)
  {
    std::optional<State> state;
    const auto keep_failure = [&failure] {
#pragma omp critical(ravo_features_channel_failure)
      if (!failure) failure = std::current_exception();
    };
    try {
      state.emplace(make_state());
    } catch (...) {
      keep_failure();
    }
#pragma omp for schedule(static)
    for (std::int64_t c = 0; c < (std::int64_t)spectrum; ++c) {
      if (!state) continue;
      try {
        f(*state, (std::uint32_t)c);
      } catch (...) {
        keep_failure();
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
}

} // namespace ravo::features
