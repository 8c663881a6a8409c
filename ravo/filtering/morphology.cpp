// Grey-level erosion and dilation, by a mask image (flat or real-valued) or by a box.
#include "ravo/core/ravo.h"
#include "ravo/filtering/line_passes.h"
#include "ravo/filtering/window_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using ravo::filtering::for_each_line_block;
using ravo::filtering::window_pass;

namespace {

// The start value of the minimum and the maximum: the float nearest to 3.4e38.
constexpr float erosion_start = 3.4e38f;

// Fold of one mask element into the running minimum (Erode) or maximum of each result value.
// Only positions whose mask value is not 0 take part (NaN counts as not 0); a NaN candidate is
// never taken.
template <bool Erode, bool RealValued> struct Extremum {
  void begin(float *out, float *, unsigned W, unsigned) const {
    std::fill(out, out + W, Erode ? erosion_start : -erosion_start);
  }
  void add(float *out, float *, const float *v, float m, unsigned W) const {
    if (m == 0) return;
#pragma omp simd
    for (unsigned x = 0; x < W; ++x) {
      const float candidate = RealValued ? (Erode ? v[x] + m : v[x] - m) : v[x];
      if (Erode ? candidate < out[x] : candidate > out[x]) out[x] = candidate;
    }
  }
  void end(float *, float *, unsigned) const {}
};

template <bool Erode>
Ravo<float> by_mask(const Ravo<float> &img, const Ravo<float> &mask, bool neumann, bool real_valued) {
  const unsigned channels = Erode && mask.spectrum > img.spectrum ? mask.spectrum : img.spectrum;
  Ravo<float> result(img.width, img.height, img.depth, channels);
  if (real_valued) window_pass(img, mask, neumann, result, Extremum<Erode, true>());
  else window_pass(img, mask, neumann, result, Extremum<Erode, false>());
  return result;
}

// Running minimum (Erode) or maximum over a window of `size` samples of each line.  The window of
// sample x is x - before .. x - before + size - 1, cut to the line: the line is copied with the
// neutral value (an infinity) beyond its ends, then small windows take the extreme of their
// samples directly (vectorised across x along rows, across the block's adjacent lines otherwise)
// and large ones use the van Herk / Gil-Werman block-wise prefix and suffix extrema, three
// comparisons per sample whatever the size.
template <bool Erode> struct BoxExtremum {
  static constexpr unsigned direct_limit = 16;
  int N;
  unsigned size, before;
  std::unique_ptr<float[]> scratch;

  BoxExtremum(int length, unsigned box, unsigned back) : N(length), size(box), before(back) {}
  BoxExtremum(const BoxExtremum &other) : N(other.N), size(other.size), before(other.before) {}

  static float better(float a, float b) { return Erode ? (b < a ? b : a) : (b > a ? b : a); }

  template <unsigned L> void run(float *p, unsigned stride) {
    constexpr float neutral =
        Erode ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    // Padded to whole blocks of `size` for the block-wise extrema.
    const std::size_t length = ((std::size_t)N + size - 1 + size - 1) / size * size;
    if (!scratch) scratch.reset(new float[2 * length * ravo::filtering::line_block]);
    float *const P = scratch.get(), *const Q = P + length * L;
    std::fill(P, P + before * (std::size_t)L, neutral);
    for (int x = 0; x < N; ++x)
      for (unsigned l = 0; l < L; ++l) P[((std::size_t)x + before) * L + l] = p[(std::size_t)x * stride + l];
    std::fill(P + ((std::size_t)N + before) * L, P + length * L, neutral);
    if (size <= direct_limit) {
      if (L == 1 && stride == 1) {
        // Along a row: one vectorised pass per window offset.
        for (int x = 0; x < N; ++x) p[x] = P[x];
        for (unsigned i = 1; i < size; ++i) {
          const float *const shifted = P + i;
#pragma omp simd
          for (int x = 0; x < N; ++x) p[x] = better(p[x], shifted[x]);
        }
        return;
      }
      for (int x = 0; x < N; ++x) {
        float extreme[L];
        for (unsigned l = 0; l < L; ++l) extreme[l] = P[(std::size_t)x * L + l];
        for (unsigned i = 1; i < size; ++i) {
          const float *const sample = P + ((std::size_t)x + i) * L;
          for (unsigned l = 0; l < L; ++l) extreme[l] = better(extreme[l], sample[l]);
        }
        for (unsigned l = 0; l < L; ++l) p[(std::size_t)x * stride + l] = extreme[l];
      }
      return;
    }
    // Q holds the suffix extrema of each block; P becomes the prefix extrema in place.
    for (std::size_t t = length; t-- > 0;)
      for (unsigned l = 0; l < L; ++l)
        Q[t * L + l] = (t + 1) % size ? better(Q[(t + 1) * L + l], P[t * L + l]) : P[t * L + l];
    for (std::size_t t = 1; t < length; ++t)
      if (t % size)
        for (unsigned l = 0; l < L; ++l) P[t * L + l] = better(P[(t - 1) * L + l], P[t * L + l]);
    for (int x = 0; x < N; ++x)
      for (unsigned l = 0; l < L; ++l)
        p[(std::size_t)x * stride + l] = better(Q[(std::size_t)x * L + l], P[((std::size_t)x + size - 1) * L + l]);
  }
};

template <bool Erode> void by_box(Ravo<float> &img, std::uint32_t sx, std::uint32_t sy, std::uint32_t sz) {
  if (img.has_no_pixels()) return;
  const char axes[3] = {'x', 'y', 'z'};
  const std::uint32_t sizes[3] = {sx, sy, sz}, extents[3] = {img.width, img.height, img.depth};
  for (int a = 0; a < 3; ++a) {
    if (sizes[a] <= 1 || extents[a] <= 1) continue;
    // From 2L + 2 on, every window covers the whole line, whatever its parity: larger boxes act
    // like that one (and their padded lines stay small).
    const std::uint32_t s = (std::uint32_t)std::min<std::uint64_t>(sizes[a], 2 * (std::uint64_t)extents[a] + 3);
    // Erosion reaches s/2 samples back, dilation s/2 samples forward.
    const unsigned before = Erode ? s / 2 : s - (s / 2 + 1);
    for_each_line_block(img, axes[a], BoxExtremum<Erode>((int)extents[a], s, before));
  }
}

} // namespace

template <typename T>
Ravo<T> Ravo<T>::get_erode(const Ravo<float> &mask, bool boundary_conditions, bool is_normalized) const {
  static_assert(std::is_same_v<T, float>, "the morphology works on float images");
  if (has_no_pixels() || !mask.buffer) return Ravo<float>(*this);
  return by_mask<true>(*this, mask, boundary_conditions, is_normalized);
}

template <typename T> Ravo<T> &Ravo<T>::erode(const Ravo<float> &mask, bool boundary_conditions, bool is_normalized) {
  if (has_no_pixels() || !mask.buffer) return *this;
  return by_mask<true>(*this, mask, boundary_conditions, is_normalized).transfer_to(*this);
}

template <typename T>
Ravo<T> Ravo<T>::get_dilate(const Ravo<float> &mask, bool boundary_conditions, bool is_normalized) const {
  static_assert(std::is_same_v<T, float>, "the morphology works on float images");
  if (has_no_pixels() || !mask.buffer) return Ravo<float>(*this);
  return by_mask<false>(*this, mask, boundary_conditions, is_normalized);
}

template <typename T> Ravo<T> &Ravo<T>::dilate(const Ravo<float> &mask, bool boundary_conditions, bool is_normalized) {
  if (has_no_pixels() || !mask.buffer) return *this;
  return by_mask<false>(*this, mask, boundary_conditions, is_normalized).transfer_to(*this);
}

template <typename T> Ravo<T> &Ravo<T>::erode(std::uint32_t size_x, std::uint32_t size_y, std::uint32_t size_z) {
  static_assert(std::is_same_v<T, float>, "the morphology works on float images");
  by_box<true>(*this, size_x, size_y, size_z);
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::erode(std::uint32_t size) { return erode(size, size, size); }

template <typename T> Ravo<T> &Ravo<T>::dilate(std::uint32_t size_x, std::uint32_t size_y, std::uint32_t size_z) {
  static_assert(std::is_same_v<T, float>, "the morphology works on float images");
  by_box<false>(*this, size_x, size_y, size_z);
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::dilate(std::uint32_t size) { return dilate(size, size, size); }

template Ravo<float> Ravo<float>::get_erode(const Ravo<float> &, bool, bool) const;
template Ravo<float> &Ravo<float>::erode(const Ravo<float> &, bool, bool);
template Ravo<float> Ravo<float>::get_dilate(const Ravo<float> &, bool, bool) const;
template Ravo<float> &Ravo<float>::dilate(const Ravo<float> &, bool, bool);
template Ravo<float> &Ravo<float>::erode(std::uint32_t, std::uint32_t, std::uint32_t);
template Ravo<float> &Ravo<float>::erode(std::uint32_t);
template Ravo<float> &Ravo<float>::dilate(std::uint32_t, std::uint32_t, std::uint32_t);
template Ravo<float> &Ravo<float>::dilate(std::uint32_t);
