// Exact distance transforms (chebyshev, manhattan, euclidean, squared euclidean) by separable
// lower-envelope scans along x, then y, then z, of every channel.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/features/detail.h"
#include "ravo/features/distance_scan.h"

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

using namespace ravo::features;

namespace {

// Markers written before the scans: 0 at the feature pixels, this value elsewhere (exact in
// single precision); every result is therefore capped at it.
constexpr std::int32_t far_marker = 100000000;
// Columns gathered together by the y and z passes, so that each cache line is read once.
constexpr std::uint32_t column_block = 16;
// Lines up to this length keep every square and separation within 32 bits.
constexpr std::uint32_t longest_32bit_line = 45000;

// Float values of a line as integers: the first pass truncates to 32 bits; later passes read
// back integers that the previous pass wrote as floats.
template <typename I> inline I to_integer(float v) {
  if constexpr (sizeof(I) == 4) return ravo::truncate_to_int32(v);
  else {
    if (!(v >= -9.2e18f && v < 9.2e18f)) return INT64_MIN / 4;
    return (I)v;
  }
}

struct TruncatedValue {
  template <typename I> I read(float v) const { return (I)ravo::truncate_to_int32(v); }
};
struct FeatureMarker {
  float value;
  template <typename I> I read(float v) const { return v == value ? 0 : far_marker; }
};
struct StoredValue {
  template <typename I> float write(I v) const { return (float)v; }
};
// The euclidean metric's square root, on the value as it is stored.  The single-precision root is
// the double-precision one rounded to float (correctly rounded either way), at less cost.
struct SquareRoot {
  template <typename I> float write(I v) const { return std::sqrt((float)v); }
};

// Per-thread scratch: g, s, t and dt for `lines` lines of length n, for every thread of the team.
template <typename I> struct Scratch {
  std::unique_ptr<I[]> values;
  std::size_t per_thread;
  Scratch(std::uint32_t n, std::uint32_t lines, int threads) : per_thread((std::size_t)n * (2 * lines + 2)) {
    values.reset(new (std::nothrow) I[per_thread * (std::size_t)threads]);
    if (!values)
      ravo::detail::throw_allocation_failure("Ravo", "long", sizeof(I), n, 2 * lines + 2, 1, (std::uint32_t)threads);
  }
  I *of_thread(int k) { return values.get() + per_thread * (std::size_t)k; }
};

int team_size(std::uint64_t work) { return work >= parallel_threshold ? omp_get_max_threads() : 1; }

// x pass: every line x = 0..W-1 of the channel (rows of every slice), read with `in`, written
// with `out`.
template <typename I, typename M, typename In, typename Out>
void row_pass(float *channel, std::uint32_t W, std::uint64_t rows, const M &metric, const In &in, const Out &out) {
  const int threads = team_size((std::uint64_t)W * rows);
  Scratch<I> scratch(W, 1, threads);
#pragma omp parallel num_threads(threads)
  {
    I *const g = scratch.of_thread(omp_get_thread_num()), *const dt = g + W, *const s = dt + W, *const t = s + W;
#pragma omp for schedule(static)
    for (std::int64_t r = 0; r < (std::int64_t)rows; ++r) {
      float *const line = channel + (std::uint64_t)r * W;
      for (std::uint32_t x = 0; x < W; ++x) g[x] = in.template read<I>(line[x]);
      separable_distance_scan<I>(W, g, metric, s, t, dt);
      for (std::uint32_t x = 0; x < W; ++x) line[x] = out.write(dt[x]);
    }
  }
}

// y or z pass: lines of length n whose positions lie `line_stride` values apart, for each of
// `outer` groups (`outer_stride` apart) of W adjacent lines.
template <typename I, typename M, typename Out>
void column_pass(float *channel, std::uint32_t n, std::uint64_t line_stride, std::uint32_t W, std::uint64_t outer,
                 std::uint64_t outer_stride, const M &metric, const Out &out) {
  const std::uint64_t blocks = (W + column_block - 1) / column_block, tasks = blocks * outer;
  const int threads = team_size((std::uint64_t)n * W * outer);
  Scratch<I> scratch(n, column_block, threads);
#pragma omp parallel num_threads(threads)
  {
    I *const g = scratch.of_thread(omp_get_thread_num()), *const dt = g + (std::size_t)n * column_block,
             *const s = dt + (std::size_t)n * column_block, *const t = s + n;
#pragma omp for schedule(static)
    for (std::int64_t task = 0; task < (std::int64_t)tasks; ++task) {
      const std::uint32_t x0 = (std::uint32_t)(task % blocks) * column_block;
      const std::uint32_t count = W - x0 < column_block ? W - x0 : column_block;
      float *const base = channel + (std::uint64_t)(task / blocks) * outer_stride + x0;
      for (std::uint32_t k = 0; k < n; ++k) {
        const float *const row = base + k * line_stride;
        for (std::uint32_t b = 0; b < count; ++b) g[(std::size_t)b * n + k] = to_integer<I>(row[b]);
      }
      for (std::uint32_t b = 0; b < count; ++b)
        separable_distance_scan<I>(n, g + (std::size_t)b * n, metric, s, t, dt + (std::size_t)b * n);
      for (std::uint32_t k = 0; k < n; ++k) {
        float *const row = base + k * line_stride;
        for (std::uint32_t b = 0; b < count; ++b) row[b] = out.write(dt[(std::size_t)b * n + k]);
      }
    }
  }
}

// The three passes over one channel; the last pass that runs writes through `last`.
template <typename I, typename M, typename In, typename Last>
void transform_channel(float *channel, std::uint32_t W, std::uint32_t H, std::uint32_t D, const M &metric,
                       const In &in, const Last &last) {
  const StoredValue stored;
  if (H > 1 || D > 1) row_pass<I>(channel, W, (std::uint64_t)H * D, metric, in, stored);
  else row_pass<I>(channel, W, (std::uint64_t)H * D, metric, in, last);
  if (H > 1) {
    if (D > 1) column_pass<I>(channel, H, W, W, D, (std::uint64_t)W * H, metric, stored);
    else column_pass<I>(channel, H, W, W, D, (std::uint64_t)W * H, metric, last);
  }
  if (D > 1) column_pass<I>(channel, D, (std::uint64_t)W * H, W, H, W, metric, last);
}

bool is_long_line(const Ravo<float> &img) {
  return img.width > longest_32bit_line || img.height > longest_32bit_line || img.depth > longest_32bit_line;
}

// Whether every value of the channel lies where the 32-bit arithmetic cannot overflow.
bool has_bounded_values(const float *channel, std::uint64_t n) {
  bool bounded = true;
#pragma omp parallel for schedule(static) reduction(&& : bounded) if (n >= parallel_threshold)
  for (std::int64_t i = 0; i < (std::int64_t)n; ++i)
    bounded = bounded && channel[i] >= -(float)far_marker && channel[i] <= (float)far_marker;
  return bounded;
}

// Every channel, with values read by `in` (markers or truncation) and the last pass written by
// `last`; `bounded` says whether the values are known to fit the 32-bit arithmetic.
template <typename M, typename In, typename Last>
void transform_all(Ravo<float> &img, const M &metric, const In &in, const Last &last, bool bounded) {
  const std::uint64_t n = channel_size(img);
  for (std::uint32_t c = 0; c < img.spectrum; ++c) {
    float *const channel = img.buffer + n * c;
    if (!is_long_line(img) && (bounded || has_bounded_values(channel, n)))
      transform_channel<std::int32_t>(channel, img.width, img.height, img.depth, metric, in, last);
    else transform_channel<std::int64_t>(channel, img.width, img.height, img.depth, metric, in, last);
  }
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::distance(const T &value, unsigned metric) RAVO_FLOAT_ONLY {
  if (has_no_pixels()) return *this;
  bool found = false;
  const std::uint64_t n = size();
#pragma omp parallel for schedule(static) reduction(|| : found) if (n >= parallel_threshold)
  for (std::int64_t i = 0; i < (std::int64_t)n; ++i) found = found || buffer[i] == value;
  if (!found) return fill(unreached);
  // The marker pass is folded into the first scan of each channel.
  const FeatureMarker markers{value};
  switch (metric) {
  case 0: transform_all(*this, ChebyshevMetric(), markers, StoredValue(), true); break;
  case 1: transform_all(*this, ManhattanMetric(), markers, StoredValue(), true); break;
  case 3: transform_all(*this, SquaredEuclideanMetric(), markers, StoredValue(), true); break;
  default: transform_all(*this, SquaredEuclideanMetric(), markers, SquareRoot(), true); break;
  }
  return *this;
}

template <typename T> Ravo<T> Ravo<T>::get_distance(const T &value, unsigned metric) const RAVO_FLOAT_ONLY {
  Ravo<T> copy(*this, false);
  copy.distance(value, metric);
  return copy;
}

template <typename T> Ravo<T> &Ravo<T>::squared_distance_transform() RAVO_FLOAT_ONLY {
  if (has_no_pixels()) return *this;
  transform_all(*this, SquaredEuclideanMetric(), TruncatedValue(), StoredValue(), false);
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::separable_distance_transform(std::int32_t (*separation)(std::int32_t, std::int32_t,
                                                                            const std::int32_t *),
                                               std::int32_t (*line_distance)(std::int32_t, std::int32_t,
                                                                              const std::int32_t *)) RAVO_FLOAT_ONLY {
  if (has_no_pixels()) return *this;
  const PassedMetric metric{separation, line_distance};
  const std::uint64_t n = channel_size(*this);
  const StoredValue stored;
  const TruncatedValue truncated;
  for (std::uint32_t c = 0; c < spectrum; ++c)
    transform_channel<std::int32_t>(buffer + n * c, width, height, depth, metric, truncated, stored);
  return *this;
}

template Ravo<float> &Ravo<float>::distance(const float &, unsigned);
template Ravo<float> Ravo<float>::get_distance(const float &, unsigned) const;
template Ravo<float> &Ravo<float>::squared_distance_transform();
template Ravo<float> &Ravo<float>::separable_distance_transform(std::int32_t (*)(std::int32_t, std::int32_t,
                                                                                  const std::int32_t *),
                                                                 std::int32_t (*)(std::int32_t, std::int32_t,
                                                                                  const std::int32_t *));
