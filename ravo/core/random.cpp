// The process-wide linear congruential generator and the normal draws built on it.
#include "ravo/core/random.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace ravo {

namespace {
// One atomic word carries the generator state for all threads, and gaussian_random consumes its
// values in pairs.
std::atomic<std::uint32_t> generator_state{1};
}

int rand() {
  std::uint32_t state = generator_state.load(std::memory_order_relaxed), next;
  // A failed exchange reloads state, so next is recomputed; from state 1 the result is 41.
  do next = state * 214013U + 2531011U;
  while (!generator_state.compare_exchange_weak(state, next, std::memory_order_relaxed));
  return (int)((next >> 16) & 0x7FFF);
}

void srand(unsigned seed) { generator_state.store(seed, std::memory_order_relaxed); }

double gaussian_random() {
  double u, v, s;
  // Redraws points outside the unit circle and s = 0, where log(s) / s is undefined.
  do {
    u = ((double)rand() / 32767) * 2 - 1;
    v = ((double)rand() / 32767) * 2 - 1;
    s = u * u + v * v;
  } while (s <= 0 || s >= 1);
  return v * std::sqrt(-2 * std::log(s) / s);
}

} // namespace ravo
