// Median filter of square (cubic) windows, plain or selective (only the values near the centre
// value take part).
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"
#include "ravo/filtering/rows.h"
#include "ravo/matrix/select.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

using ravo::filtering::clamp_index;
using ravo::filtering::parallel_values;

namespace {

// Median of the k values of `v` (reordered): the middle one, or the mean of the two middle ones.
float median_of(float *v, std::uint64_t k) {
  const float upper = ravo::select_kth_in_place(v, k, k / 2);
  if (k % 2) return upper;
  // After the selection the values below position k/2 are not above `upper`: the lower middle
  // value is their largest.
  float lower = v[0];
  for (std::uint64_t i = 1; i < k / 2; ++i)
    if (v[i] > lower) lower = v[i];
  return (lower + upper) * 0.5f;
}

// Four floats processed together (lowered to the target's vector instructions).
using v4 = float __attribute__((vector_size(16)));
inline v4 lower_of(v4 a, v4 b) { return b < a ? b : a; }
inline v4 upper_of(v4 a, v4 b) { return b < a ? a : b; }
inline v4 load4(const float *p) {
  v4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// Compare-and-swap networks built at compile time, so that their steps unroll with the values
// kept in registers: Batcher's odd-even merge sort of the next power of two (the extra inputs
// would hold +infinity and never move, so their comparators are dropped).  For the medians of
// square windows the inputs arrive with each column already sorted: a comparator that never
// swaps on any such input of zeros and ones never swaps on any such input at all (the 0-1
// principle), so it is dropped too; then the network is pruned backwards to the one output wanted.
struct NetworkStep {
  unsigned char a, b, kind; // kind 0: both outputs, 1: the lower only, 2: the upper only
};
struct Network {
  NetworkStep steps[256];
  unsigned count;
};

// n inputs; `side` > 0: wires i * side + j (j = 0 .. side-1) hold column i sorted upwards;
// `rank` < n: only that output is needed, otherwise the network sorts.
constexpr Network make_network(unsigned n, unsigned side, unsigned rank) {
  unsigned size = 1;
  while (size < n) size <<= 1;
  NetworkStep all[256] = {};
  unsigned total = 0;
  for (unsigned p = 1; p < size; p <<= 1)
    for (unsigned k = p; k >= 1; k >>= 1)
      for (unsigned j = k % p; j + k < size; j += 2 * k)
        for (unsigned i = 0; i < k && i + j + k < size; ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n)
            all[total++] = {(unsigned char)(i + j), (unsigned char)(i + j + k), 0};
  bool used[256] = {};
  for (unsigned s = 0; s < total; ++s) used[s] = !side;
  if (side) {
    // Every input of sorted 0-1 columns, 64 at a time, one bit per input on each wire.
    unsigned inputs = 1;
    for (unsigned i = 0; i < side; ++i) inputs *= side + 1;
    for (unsigned base = 0; base < inputs; base += 64) {
      std::uint64_t wire[32] = {};
      for (unsigned bit = 0; bit < 64 && base + bit < inputs; ++bit)
        for (unsigned i = 0, t = base + bit; i < side; ++i, t /= side + 1)
          for (unsigned j = t % (side + 1); j < side; ++j) wire[i * side + j] |= std::uint64_t{1} << bit;
      for (unsigned s = 0; s < total; ++s) {
        const std::uint64_t a = wire[all[s].a], b = wire[all[s].b];
        if (a & ~b) used[s] = true;
        wire[all[s].a] = a & b;
        wire[all[s].b] = a | b;
      }
    }
  }
  Network network{};
  if (rank >= n) {
    for (unsigned s = 0; s < total; ++s)
      if (used[s]) network.steps[network.count++] = all[s];
    return network;
  }
  bool live[32] = {};
  live[rank] = true;
  NetworkStep reversed[256] = {};
  unsigned kept = 0;
  for (unsigned s = total; s-- > 0;) {
    NetworkStep step = all[s];
    if (!used[s] || (!live[step.a] && !live[step.b])) continue;
    step.kind = live[step.a] && live[step.b] ? 0 : live[step.a] ? 1 : 2;
    live[step.a] = live[step.b] = true;
    reversed[kept++] = step;
  }
  for (unsigned s = 0; s < kept; ++s) network.steps[s] = reversed[kept - 1 - s];
  network.count = kept;
  return network;
}

constexpr Network sort3 = make_network(3, 0, 3), sort5 = make_network(5, 0, 5);
constexpr Network median9 = make_network(9, 3, 4), median25 = make_network(25, 5, 12);

template <const Network &network, std::size_t... I> inline void run_network(v4 *v, std::index_sequence<I...>) {
  const auto step = [v](const NetworkStep &s) __attribute__((always_inline)) {
    const v4 a = v[s.a], b = v[s.b];
    if (s.kind != 2) v[s.a] = lower_of(a, b);
    if (s.kind != 1) v[s.b] = upper_of(a, b);
  };
  (step(network.steps[I]), ...);
}

template <unsigned N> constexpr const Network &column_sort() {
  if constexpr (N == 3) return sort3;
  else return sort5;
}
template <unsigned N> constexpr const Network &median_network() {
  if constexpr (N == 3) return median9;
  else return median25;
}

// Median of the N x N edge-repeated neighbourhood (N = 3 or 5) of every pixel of a 2D image:
// the N values of each column are sorted once per row, then the selection network on the N
// sorted columns around each pixel gives the median, four pixels at a time.
template <unsigned N> void median_square(const Ravo<float> &img, Ravo<float> &result) {
  constexpr unsigned r = N / 2;
  const unsigned W = img.width, H = img.height;
  const std::uint64_t rows = (std::uint64_t)H * img.depth * img.spectrum;
  // Each padded row repeats its end values r times, plus room for the last groups of four.
  const std::size_t padded_width = (std::size_t)W + 2 * r + 8;
  ravo::parallel_chunks_if(img.size() >= parallel_values, rows, [&](std::uint64_t first, std::uint64_t last) {
    const std::unique_ptr<float[]> scratch(new float[2 * N * padded_width]);
    float *const padded = scratch.get(), *const sorted = padded + N * padded_width;
    for (std::uint64_t row = first; row < last; ++row) {
      const unsigned y = (unsigned)(row % H);
      const float *const plane = img.buffer + (row / H) * H * W;
      for (unsigned j = 0; j < N; ++j) {
        const float *const src = plane + (std::uint64_t)clamp_index((std::int64_t)y - r + j, H) * W;
        float *const line = padded + j * padded_width;
        std::fill(line, line + r, src[0]);
        std::copy(src, src + W, line + r);
        std::fill(line + r + W, line + padded_width, src[W - 1]);
      }
      // Every column that a group of four reads, the lanes past the row end included.
      for (std::size_t t = 0; t < (std::size_t)W + 2 * r + 3; t += 4) {
        v4 column[N];
        for (unsigned j = 0; j < N; ++j) column[j] = load4(padded + j * padded_width + t);
        run_network<column_sort<N>()>(column, std::make_index_sequence<column_sort<N>().count>());
        for (unsigned j = 0; j < N; ++j) __builtin_memcpy(sorted + j * padded_width + t, &column[j], sizeof(v4));
      }
      float *const out = result.buffer + row * W;
      for (unsigned x0 = 0; x0 < W; x0 += 4) {
        v4 v[N * N];
        for (unsigned j = 0; j < N; ++j)
          for (unsigned i = 0; i < N; ++i) v[i * N + j] = load4(sorted + j * padded_width + x0 + i);
        run_network<median_network<N>()>(v, std::make_index_sequence<median_network<N>().count>());
        const v4 median = v[N * N / 2];
        if (x0 + 4 <= W) __builtin_memcpy(out + x0, &median, sizeof median);
        else
          for (unsigned k = 0; x0 + k < W; ++k) out[x0 + k] = median[k];
      }
    }
  });
}

// Median of three by comparisons alone.
float median3(float a, float b, float d) {
  if (a < b) return d > b ? b : a < d ? d : a;
  return a < d ? a : d > b ? d : b;
}

// The general and selective cases: the median of the clipped window of every value (only of the
// values within `threshold` of the centre value when threshold > 0).  Dimensionality 1, 2 or 3.
void median_window(const Ravo<float> &img, Ravo<float> &result, unsigned n, float threshold, unsigned dims) {
  const unsigned W = img.width, H = img.height, D = img.depth;
  const std::int64_t before = n / 2, after = (std::int64_t)(n / 2 + n % 2) - 1;
  const std::uint64_t plane = (std::uint64_t)W * H;
  const std::int64_t rows = (std::int64_t)H * D * img.spectrum;
  // A clipped window holds at most min(n, size) positions along each filtered axis.
  const std::uint64_t scratch_count = (std::uint64_t)std::min(n, W) * (dims >= 2 ? std::min(n, H) : 1) *
                                      (dims >= 3 ? std::min(n, D) : 1);
  const bool selective = threshold > 0;
  ravo::parallel_chunks_if(img.size() >= parallel_values / 8, (std::uint64_t)rows, [&](std::uint64_t first,
                                                                                      std::uint64_t last) {
    const std::unique_ptr<float[]> scratch(new float[scratch_count]);
    float *const v = scratch.get();
    for (std::uint64_t row = first; row < last; ++row) {
      const unsigned y = (unsigned)(row % H), z = (unsigned)((row / H) % D);
      const float *const channel = img.buffer + (row / ((std::uint64_t)H * D)) * plane * D;
      float *const out = result.buffer + row * W;
      const unsigned y0 = dims >= 2 ? clamp_index((std::int64_t)y - before, H) : y,
                     y1 = dims >= 2 ? clamp_index((std::int64_t)y + after, H) : y,
                     z0 = dims >= 3 ? clamp_index((std::int64_t)z - before, D) : z,
                     z1 = dims >= 3 ? clamp_index((std::int64_t)z + after, D) : z;
      for (unsigned x = 0; x < W; ++x) {
        const unsigned x0 = clamp_index((std::int64_t)x - before, W), x1 = clamp_index((std::int64_t)x + after, W);
        const float centre = channel[(std::uint64_t)z * plane + (std::uint64_t)y * W + x];
        std::uint64_t k = 0;
        for (unsigned zz = z0; zz <= z1; ++zz)
          for (unsigned yy = y0; yy <= y1; ++yy) {
            const float *const src = channel + (std::uint64_t)zz * plane + (std::uint64_t)yy * W;
            if (selective) {
              for (unsigned xx = x0; xx <= x1; ++xx)
                if (threshold >= std::abs(src[xx] - centre)) v[k++] = src[xx];
            } else {
              for (unsigned xx = x0; xx <= x1; ++xx) v[k++] = src[xx];
            }
          }
        // A NaN centre selects nothing: it is kept.
        out[x] = k ? median_of(v, k) : centre;
      }
    }
  });
}

// The fast rows of the plain one-dimensional filter: n = 2 pairs each value with its successor,
// n = 3 takes the median of the value and its two neighbours (the end values repeated).
void median_row_small(const Ravo<float> &img, Ravo<float> &result, unsigned n) {
  const unsigned W = img.width;
  const std::int64_t rows = (std::int64_t)img.spectrum;
  ravo::parallel_for_if(rows >= 2 && img.size() >= parallel_values, (std::uint64_t)rows, [&](std::uint64_t c) {
    const float *const I = img.buffer + (std::uint64_t)c * W;
    float *const out = result.buffer + (std::uint64_t)c * W;
    for (unsigned x = 0; x < W; ++x) {
      const unsigned xm = x ? x - 1 : 0, xp = x + 1 < W ? x + 1 : W - 1;
      out[x] = n == 2 ? (I[x] + I[xp]) * 0.5f : median3(I[xm], I[x], I[xp]);
    }
  });
}

} // namespace

template <typename T> Ravo<T> Ravo<T>::get_median_filter(std::uint32_t n, float threshold) const {
  static_assert(std::is_same_v<T, float>, "the median filter works on float images");
  if (has_no_pixels() || n <= 1) return Ravo<float>(*this);
  Ravo<float> result(width, height, depth, spectrum);
  const unsigned dims = depth > 1 ? 3 : height > 1 ? 2 : 1;
  if (threshold > 0) median_window(*this, result, n, threshold, dims);
  else if (dims == 1 && n <= 3) median_row_small(*this, result, n);
  else if (dims == 2 && n == 3) median_square<3>(*this, result);
  else if (dims == 2 && n == 5) median_square<5>(*this, result);
  else median_window(*this, result, n, 0, dims);
  return result;
}

template <typename T> Ravo<T> &Ravo<T>::median_filter(std::uint32_t n, float threshold) {
  if (!n || has_no_pixels() || n <= 1) return *this;
  return get_median_filter(n, threshold).transfer_to(*this);
}

template Ravo<float> Ravo<float>::get_median_filter(std::uint32_t, float) const;
template Ravo<float> &Ravo<float>::median_filter(std::uint32_t, float);
