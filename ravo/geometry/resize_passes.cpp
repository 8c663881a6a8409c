// The interpolating resize passes along one axis: linear, cubic (Catmull-Rom) and Lanczos.
#include "ravo/core/ravo.h"
#include "ravo/geometry/detail.h"
#include "ravo/geometry/resize_layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

using ravo::geometry::to_pixel;
using ravo::geometry::work_t;

namespace ravo::geometry::resizing {
namespace {

// Interpolating pass along one axis (N > L >= 2).  Positions come from a running single-precision
// sum of the step; neighbours beyond either end of a line are the end sample.
enum class Kernel { linear, cubic, lanczos };

inline float lanczos_weight(float x) {
  if (x <= -2 || x >= 2) return 0;
  if (x == 0) return 1;
  const float P = 3.1415927f * x, H = P / 2;
  return ((float)std::sin((double)P) * (float)std::sin((double)H)) / (P * H);
}

template <Kernel kernel, typename T> Ravo<T> pass_axis(const Ravo<T> &src, int a, std::uint32_t N, unsigned boundary) {
  using W = work_t<T>;
  const Sizes zs = sizes_of(src), zd = with_axis(zs, a, N);
  const AxisLayout ls = layout(zs, a);
  const std::uint64_t L = ls.length, in = ls.inner;
  const float step = boundary == 0 ? ((float)L - 1.0f) / (float)(N - 1) : (float)L / (float)N;

  // Per target index: its base sample k (clamped to the line), the clamped neighbours
  // k-2 .. k+2, and the fraction.
  struct Tap {
    std::uint64_t k[5];
    W f;
    W w[5];
    W sum;
  };
  std::vector<Tap> taps(N);
  float p = 0;
  const std::int64_t last = (std::int64_t)L - 1;
  for (std::uint32_t i = 0; i < N; ++i) {
    const std::int64_t ki = (std::int64_t)p;
    Tap &tap = taps[i];
    tap.f = (W)(p - (float)ki);
    const std::int64_t base = std::min(ki, last);
    for (int j = 0; j < 5; ++j) tap.k[j] = (std::uint64_t)std::clamp<std::int64_t>(base + j - 2, 0, last);
    if constexpr (kernel == Kernel::lanczos) {
      const float t = (float)tap.f;
      const float w[5] = {lanczos_weight(t + 2), lanczos_weight(t + 1), lanczos_weight(t), lanczos_weight(t - 1),
                          lanczos_weight(t - 2)};
      for (int j = 0; j < 5; ++j) tap.w[j] = (W)w[j];
      tap.sum = (W)(((w[1] + w[2]) + w[3]) + w[4]);
    }
    p += step;
  }

  Ravo<T> res(zd.s[0], zd.s[1], zd.s[2], zd.s[3]);
  const W lo = ravo::geometry::lower_bound_value<T>(), hi = ravo::geometry::upper_bound_value<T>();
  const auto bounded = [lo, hi](W v) { return v < lo ? lo : v > hi ? hi : v; };
  const auto value = [&](const Tap &tap, W m2, W m1, W s0, W s1, W s2) -> T {
    const W t = tap.f;
    if constexpr (kernel == Kernel::linear) {
      return to_pixel<T>((t * s1) + (s0 * (1 - t)));
    } else if constexpr (kernel == Kernel::cubic) {
      const W t2 = t * t, t3 = t2 * t;
      const W v = s0 + (W)0.5 * (t3 * (s2 + 3 * s0 - m1 - 3 * s1) + t2 * (2 * m1 - 5 * s0 + 4 * s1 - s2) + t * (s1 - m1));
      return to_pixel<T>(bounded(v));
    } else {
      const W v = (tap.w[0] * m2 + tap.w[1] * m1 + tap.w[2] * s0 + tap.w[3] * s1 + tap.w[4] * s2) / tap.sum;
      return to_pixel<T>(bounded(v));
    }
  };

  const bool parallel = res.size() >= pass_threshold;
  if (in == 1) {
    // Along x: one line per row.
  ravo::parallel_for_if(parallel, ls.outer, [&](std::uint64_t o) {
      const T *const s = src.buffer + o * L;
      T *const d = res.buffer + o * N;
      for (std::uint32_t i = 0; i < N; ++i) {
        const Tap &tap = taps[i];
        d[i] = value(tap, (W)s[tap.k[0]], (W)s[tap.k[1]], (W)s[tap.k[2]], (W)s[tap.k[3]], (W)s[tap.k[4]]);
      }
    });
  } else {
    // Along y, z or c: whole runs of `in` values at once, one target run per (outer, index).
    const std::uint64_t runs = ls.outer * N;
  ravo::parallel_for_if(parallel, runs, [&](std::uint64_t r) {
      const std::uint64_t o = r / N, i = r % N;
      const Tap &tap = taps[i];
      const T *const s = src.buffer + o * L * in;
      const T *const r0 = s + tap.k[0] * in, *const r1 = s + tap.k[1] * in, *const r2 = s + tap.k[2] * in,
                     *const r3 = s + tap.k[3] * in, *const r4 = s + tap.k[4] * in;
      T *const d = res.buffer + (o * N + i) * in;
#pragma omp simd
      for (std::uint64_t x = 0; x < in; ++x) d[x] = value(tap, (W)r0[x], (W)r1[x], (W)r2[x], (W)r3[x], (W)r4[x]);
    });
  }
  return res;
}

} // namespace

template <typename T>
Ravo<T> interpolate_axis(const Ravo<T> &src, int a, std::uint32_t N, int interpolation, unsigned boundary) {
  if (interpolation == 3) return pass_axis<Kernel::linear>(src, a, N, boundary);
  if (interpolation == 5) return pass_axis<Kernel::cubic>(src, a, N, boundary);
  return pass_axis<Kernel::lanczos>(src, a, N, boundary);
}

#define RAVO_PASS_INSTANTIATE_(T) template Ravo<T> interpolate_axis<T>(const Ravo<T> &, int, std::uint32_t, int, unsigned);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_PASS_INSTANTIATE_)
#undef RAVO_PASS_INSTANTIATE_

} // namespace ravo::geometry::resizing
