// Small helpers shared by the geometry files: axis letters, value bounds, pixel stores and pastes.
#pragma once
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include <omp.h>

namespace ravo::geometry {

// The library folds 'A' to 'Z' to lower case and nothing else.
inline char fold_axis(char axis) { return axis >= 'A' && axis <= 'Z' ? (char)(axis - 'A' + 'a') : axis; }

// The arithmetic type of interpolating loops: double images compute in double, all others in
// single precision.
template <typename T> using work_t = std::conditional_t<std::is_same_v<T, double>, double, float>;

// Bounds applied to cubic and Lanczos values: the float range of the library for float images,
// the type's range (as representable floats) for integer images.
template <typename T> inline work_t<T> lower_bound_value() {
  if constexpr (std::is_same_v<T, float>) return -3.4e38f;
  else if constexpr (std::is_same_v<T, double>) return -1.7e308;
  else if constexpr (std::is_same_v<T, bool>) return 0.f;
  else return (float)std::numeric_limits<T>::min();
}
template <typename T> inline work_t<T> upper_bound_value() {
  if constexpr (std::is_same_v<T, float>) return 3.4e38f;
  else if constexpr (std::is_same_v<T, double>) return 1.7e308;
  else if constexpr (std::is_same_v<T, bool>) return 1.f;
  else if constexpr (sizeof(T) < 4) return (float)std::numeric_limits<T>::max();
  else {
    // The largest float below 2^31 (or 2^32): the type's maximum rounds up past the range.
    return std::nextafter((float)std::numeric_limits<T>::max(), 0.f);
  }
}

// Stores a computed value into a pixel: floating types keep it, integer types truncate toward
// zero after clamping into the type's range (NaN becomes 0), so that no conversion is undefined.
template <typename T> inline T to_pixel(work_t<T> v) {
  if constexpr (std::is_floating_point_v<T>) return (T)v;
  else if constexpr (std::is_same_v<T, bool>) return v != 0;
  else {
    if (!(v == v)) return (T)0;
    const work_t<T> lo = lower_bound_value<T>(), hi = upper_bound_value<T>();
    return (T)(v < lo ? lo : v > hi ? hi : v);
  }
}

// A barrier whose threads sleep while they wait (OpenMP's own barrier spins, which on a busy
// machine takes the processors from the threads still working).
class SleepingBarrier {
public:
  // The number of threads that meet at the barrier (set before any of them arrives).
  void expect(std::uint32_t count) { count_ = count; }
  void arrive_and_wait() {
    const std::uint32_t generation = generation_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) {
      arrived_.store(0, std::memory_order_relaxed);
      generation_.store(generation + 1, std::memory_order_release);
      generation_.notify_all();
      return;
    }
    while (generation_.load(std::memory_order_acquire) == generation) generation_.wait(generation);
  }

private:
  std::uint32_t count_ = 1;
  std::atomic<std::uint32_t> arrived_{0}, generation_{0};
};

// Works through items laid out in one buffer, where item r writes its `out` values (out > 0)
// at r * out and reads values from source(r) on, source(r) >= r * out and increasing with r
// (rows cut or shrunk inside their own buffer); each item is made of `units` parts that touch
// disjoint values, and body(r, u) does part u of item r.  The items go in waves: from the first
// unfinished item a, all items whose destination ends at or before source(a) write nothing that
// an unfinished item still reads, so the parts of a wave run at once on several threads when
// the wave holds at least `parallel_values` values.  A wave of one item may write over its own
// source: each part must read its values before it writes over them.  The waves run in one
// parallel region, separated by a barrier whose threads sleep.
template <typename Source, typename Body>
void in_place_waves(std::uint64_t items, std::uint64_t out, std::uint64_t units, std::uint64_t parallel_values,
                    Source &&source, Body &&body) {
  const auto wave_end = [&](std::uint64_t a) {
    const std::uint64_t b = std::min<std::uint64_t>(items, source(a) / out);
    return b > a ? b : a + 1;
  };
  const auto split = [&](std::uint64_t a, std::uint64_t b) { return (b - a) * units > 1 && (b - a) * out >= parallel_values; };
  const int threads = items * out >= parallel_values ? omp_get_max_threads() : 1;
  if (threads < 2) {
    for (std::uint64_t a = 0, b; a < items; a = b) {
      b = wave_end(a);
      for (std::uint64_t i = 0; i < (b - a) * units; ++i) body(a + i / units, i % units);
    }
    return;
  }
  std::uint32_t team = 1;
  SleepingBarrier barrier;
#pragma omp parallel num_threads(threads)
  {
#pragma omp single
    {
      team = (std::uint32_t)omp_get_num_threads();
      barrier.expect(team);
    } // the single's barrier publishes the team size
    const std::uint64_t t = (std::uint64_t)omp_get_thread_num();
    for (std::uint64_t a = 0, b; a < items; a = b) {
      b = wave_end(a);
      const std::uint64_t n = (b - a) * units;
      // The static split of parallel_chunks_if, or the whole wave on the first thread.
      std::uint64_t begin = 0, end = t ? 0 : n;
      if (team > 1 && split(a, b)) {
        const std::uint64_t q = n / team, extra = n % team;
        begin = t * q + std::min(t, extra), end = begin + q + (t < extra ? 1 : 0);
      }
      for (std::uint64_t i = begin; i < end; ++i) body(a + i / units, i % units);
      if (team > 1) barrier.arrive_and_wait();
    }
  }
}

// Truncates toward zero into an int; values beyond the int range saturate and NaN gives 0.
inline int to_int(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (int)v;
}

// Pastes src into dst at an offset with the core's blit (opacity 1, clipped).  Bool images are
// pasted through unsigned char views of the same bytes, which the blit serves.
template <typename T> inline void paste(Ravo<T> &dst, int x0, int y0, int z0, int c0, const Ravo<T> &src) {
  if constexpr (std::is_same_v<T, bool>) {
    if (dst.has_no_pixels() || src.has_no_pixels()) return;
    Ravo<unsigned char> target((const unsigned char *)(const void *)dst.buffer, dst.width, dst.height, dst.depth,
                               dst.spectrum, true);
    const Ravo<unsigned char> sprite((const unsigned char *)(const void *)src.buffer, src.width, src.height, src.depth,
                                     src.spectrum, true);
    target.draw_image(x0, y0, z0, c0, sprite, 1.f);
  } else
    dst.draw_image(x0, y0, z0, c0, src, 1.f);
}

// Size of one axis of an image, by folded letter ('x', 'y', 'z', anything else 'c').
template <typename T> inline std::uint32_t axis_size(const Ravo<T> &img, char axis) {
  return axis == 'x' ? img.width : axis == 'y' ? img.height : axis == 'z' ? img.depth : img.spectrum;
}

} // namespace ravo::geometry
