// Guided filter: a locally linear model of a guide image fitted in boxes, from running box sums.
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"
#include "ravo/filtering/smoothing_detail.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace {

constexpr unsigned block_lines = 16;

// Box sums along one axis of `length` samples, `inner` adjacent lines apart, `outer` groups of
// lines.  Running sums are taken in Acc (float, or 32-bit integers for the unsigned counts), and
// each value becomes C[min(i + p1, length - 1)] - C[i - p2] (C[k] = 0 for k < 0), formed in float.
template <typename T, typename Acc>
void box_sum_axis(T *data, std::uint64_t length, std::uint64_t inner, std::uint64_t outer, std::uint64_t p1,
                  std::uint64_t p2) {
  const std::uint64_t blocks_per_group = (inner + block_lines - 1) / block_lines;
  const std::uint64_t blocks = outer * blocks_per_group;
  const bool parallel = length * inner * outer >= ravo::filtering::parallel_pixels;
  ravo::parallel_chunks_if(parallel, blocks, [&](std::uint64_t first, std::uint64_t last) {
    // One scratch block of running sums per thread.
    const std::unique_ptr<Acc[]> C(new Acc[length * block_lines]);
    for (std::uint64_t b = first; b < last; ++b) {
      const std::uint64_t o = (std::uint64_t)b / blocks_per_group, m0 = ((std::uint64_t)b % blocks_per_group) * block_lines;
      const unsigned L = (unsigned)(inner - m0 < block_lines ? inner - m0 : block_lines);
      T *const first = data + o * length * inner + m0;
      Acc acc[block_lines] = {};
      for (std::uint64_t n = 0; n < length; ++n) {
        const T *const line = first + n * inner;
        Acc *const out = C.get() + n * L;
#pragma omp simd
        for (unsigned l = 0; l < L; ++l) {
          if constexpr (std::is_same_v<Acc, float>) acc[l] += line[l];
          else acc[l] = (Acc)((std::uint32_t)acc[l] + (std::uint32_t)line[l]);
          out[l] = acc[l];
        }
      }
      for (std::uint64_t i = 0; i < length; ++i) {
        const std::uint64_t hi = i + p1 < length - 1 ? i + p1 : length - 1;
        const Acc *const upper = C.get() + hi * L;
        const Acc *const lower = i >= p2 ? C.get() + (i - p2) * L : nullptr;
        T *const line = first + i * inner;
#pragma omp simd
        for (unsigned l = 0; l < L; ++l) {
          const float v = (float)upper[l] - (lower ? (float)lower[l] : 0.f);
          if constexpr (std::is_same_v<T, float>) line[l] = v;
          else line[l] = ravo::truncate_to_uint32(v);
        }
      }
    }
  });
}

template <typename T> void box_sum(Ravo<T> &img, int side) {
  if (img.has_no_pixels() || side < 1) return;
  const std::uint64_t p1 = (std::uint64_t)side / 2, p2 = (std::uint64_t)side - p1;
  const std::uint64_t w = img.width, h = img.height, d = img.depth, s = img.spectrum;
  using Acc = std::conditional_t<std::is_same_v<T, float>, float, std::int32_t>;
  if (d != 1) box_sum_axis<T, Acc>(img.buffer, d, w * h, s, p1, p2);
  if (h != 1) box_sum_axis<T, Acc>(img.buffer, h, w, d * s, p1, p2);
  if (w != 1) box_sum_axis<T, Acc>(img.buffer, w, 1, h * d * s, p1, p2);
}

// Runs f(k) for every value index of a plane, on all threads for large planes.
// The values are independent, so each thread's range also runs in vector lanes.
template <typename F> void for_each_value(std::uint64_t n, F &&f) {
  ravo::parallel_chunks(n, ravo::filtering::parallel_pixels, [&f](std::uint64_t first, std::uint64_t last) {
#pragma omp simd
    for (std::uint64_t k = first; k < last; ++k) f(k);
  });
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::_box_sum(int side) {
  box_sum(*this, side);
  return *this;
}

template <typename T>
Ravo<T> Ravo<T>::get_blur_guided(const Ravo<T> &guide, float radius, float regularization) const {
  static_assert(std::is_same_v<T, float>, "the guided filter works on float images");
  ravo::filtering::check_guide(*this, guide, "blur_guided");
  if (has_no_pixels() || radius == 0 || std::isnan(radius)) return Ravo<T>(*this, false);
  radius = ravo::filtering::percent_of_longest(radius, *this);
  // Past the longest side a box covers every line it meets whatever its size.
  const std::uint32_t longest = ravo::filtering::longest_side(*this);
  const std::uint32_t half = radius < (float)longest ? (std::uint32_t)radius : longest;
  const int side = (int)(2 * half + 1);

  const std::uint64_t n = (std::uint64_t)width * height * depth;
  const std::uint32_t guide_channels = guide.spectrum < spectrum ? guide.spectrum : spectrum;
  Ravo<unsigned int> count(width, height, depth, 1);
  for_each_value(n, [&](std::uint64_t k) { count.buffer[k] = 1; });
  box_sum(count, side);
  const unsigned int *const N = count.buffer;

  // Means and variances of the guide channels that guide some channel of this image.
  Ravo<float> mean_I(width, height, depth, guide_channels), var_I(width, height, depth, guide_channels);
  for (std::uint32_t g = 0; g < guide_channels; ++g) {
    const float *const I = guide.buffer + g * n;
    float *const mI = mean_I.buffer + g * n, *const vI = var_I.buffer + g * n;
    for_each_value(n, [&](std::uint64_t k) {
      mI[k] = I[k];
      vI[k] = I[k] * I[k];
    });
  }
  box_sum(mean_I, side);
  box_sum(var_I, side);
  for (std::uint32_t g = 0; g < guide_channels; ++g) {
    float *const mI = mean_I.buffer + g * n, *const vI = var_I.buffer + g * n;
    for_each_value(n, [&](std::uint64_t k) {
      mI[k] = mI[k] / (float)N[k];
      vI[k] = vI[k] / (float)N[k] - mI[k] * mI[k];
    });
  }

  Ravo<T> result(width, height, depth, spectrum);
  Ravo<float> mean_p(width, height, depth, 1), cov(width, height, depth, 1);
  float *const mp = mean_p.buffer, *const cv = cov.buffer;
  for (std::uint32_t c = 0; c < spectrum; ++c) {
    const std::uint32_t g = c % guide.spectrum;
    const float *const p = buffer + c * n, *const I = guide.buffer + g * n;
    const float *const mI = mean_I.buffer + (g % guide_channels) * n, *const vI = var_I.buffer + (g % guide_channels) * n;
    for_each_value(n, [&](std::uint64_t k) {
      mp[k] = p[k];
      cv[k] = p[k] * I[k];
    });
    box_sum(mean_p, side);
    box_sum(cov, side);
    // a goes to cov and b to mean_p, then both are box-averaged and combined with the guide.
    for_each_value(n, [&](std::uint64_t k) {
      const float m = mp[k] / (float)N[k];
      const float covariance = cv[k] / (float)N[k] - m * mI[k];
      const float a = covariance / (vI[k] + regularization);
      cv[k] = a;
      mp[k] = m - a * mI[k];
    });
    box_sum(cov, side);
    box_sum(mean_p, side);
    float *const out = result.buffer + c * n;
    for_each_value(n, [&](std::uint64_t k) { out[k] = cv[k] / (float)N[k] * I[k] + mp[k] / (float)N[k]; });
  }
  return result;
}

template <typename T> Ravo<T> &Ravo<T>::blur_guided(const Ravo<T> &guide, float radius, float regularization) {
  Ravo<T> result = get_blur_guided(guide, radius, regularization);
  return result.transfer_to(*this);
}

template Ravo<float> Ravo<float>::get_blur_guided(const Ravo<float> &, float, float) const;
template Ravo<float> &Ravo<float>::blur_guided(const Ravo<float> &, float, float);
template Ravo<float> &Ravo<float>::_box_sum(int);
template Ravo<unsigned int> &Ravo<unsigned int>::_box_sum(int);
