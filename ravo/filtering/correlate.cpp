// Correlation and convolution of an image by a mask image, plain or normalised.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/filtering/window_pass.h"

#include <cmath>
#include <memory>
#include <vector>

using ravo::filtering::window_pass;

namespace {

// Works on a whole row of W outputs at once: begin clears the row, and add scales the image values
// v by a single mask value m. The scratch row goes unused here and is accepted so that both
// accumulators can be called the same way.
struct WeightedSum {
  void begin(float *out, float *, unsigned W, unsigned) const { std::fill(out, out + W, 0.f); }
  void add(float *out, float *, const float *v, float m, unsigned W) const {
#pragma omp simd
    for (unsigned x = 0; x < W; ++x) out[x] += m * v[x];
  }
  void end(float *, float *, unsigned) const {}
};

// Normalised cross-correlation: the weighted sum over the norm of the mask channel times the norm
// of the values under the window (summed in the scratch row).
struct NormalizedSum {
  // Borrowed from the vector norms2 in get_correlate, which stays alive until window_pass has
  // returned.
  const float *mask_norms2; // squared norm of each mask channel, rounded to float first
  float norm2 = 0;
  // Besides clearing both rows, this stores the norm that end will need, so it must run first and
  // with the right mask channel. That stored state is why it is not const.
  void begin(float *out, float *energy, unsigned W, unsigned mask_channel) {
    std::fill(out, out + W, 0.f);
    std::fill(energy, energy + W, 0.f);
    norm2 = mask_norms2[mask_channel];
  }
  void add(float *out, float *energy, const float *v, float m, unsigned W) const {
#pragma omp simd
    for (unsigned x = 0; x < W; ++x) {
      out[x] += m * v[x];
      energy[x] += v[x] * v[x];
    }
  }
  // With mask values 3 and 4 over image values 3 and 4, out is 25, energy is 25 and norm2 is 25,
  // so d2 is 625 and the result is 25 / 25 = 1.
  void end(float *out, float *energy, unsigned W) const {
#pragma omp simd
    for (unsigned x = 0; x < W; ++x) {
      const float d2 = energy[x] * norm2;
      out[x] = d2 != 0 ? out[x] / std::sqrt(d2) : 0.f; // a NaN d2 counts as not 0
    }
  }
};

Ravo<float> channel_view(const Ravo<float> &img, unsigned c) { return img.get_shared_channels(c, c); }

} // namespace

template <typename T> double Ravo<T>::magnitude() const {
  if (has_no_pixels())
    ravo::detail::throw_empty_instance("magnitude", width, height, depth, spectrum, buffer, is_shared,
                                       ravo::type_name<T>());
  const std::uint64_t n = size();
  double sum = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    // The square is rounded to float while the sum stays in double; changing either type shifts
    // the low digits of the normalised correlation.
    const float square = (float)buffer[i] * (float)buffer[i];
    sum += square;
  }
  return std::sqrt(sum);
}

template <typename T>
Ravo<T> Ravo<T>::get_correlate(const Ravo<float> &mask, bool boundary_conditions, bool is_normalized) const {
  static_assert(std::is_same_v<T, float>, "correlation works on float images");
  if (has_no_pixels() || !mask.buffer) return Ravo<float>(*this);
  // The side with fewer channels is reused cyclically. An image of 3 channels with a mask of 1
  // gives 3 channels, since c % 1 is 0 for each of them.
  const unsigned channels = spectrum > mask.spectrum ? spectrum : mask.spectrum;
  Ravo<float> result(width, height, depth, channels);
  if (boundary_conditions && mask.width == 1 && mask.height == 1 && mask.depth == 1) {
    // The 1x1 mask with clamped borders: a scaled copy, or all ones when normalised.
    if (is_normalized) return result.fill(1.f), result;
    for (unsigned c = 0; c < channels; ++c) {
      // A shared view of channel c, so the copy and the scaling below are written into result
      // itself.
      Ravo<float> target = result.get_shared_channels(c, c);
      target.assign(channel_view(*this, c % spectrum));
      target *= mask.buffer[c % mask.spectrum];
    }
    return result;
  }
  if (is_normalized) {
    std::vector<float> norms2(mask.spectrum);
    for (unsigned c = 0; c < mask.spectrum; ++c) {
      const float norm = (float)channel_view(mask, c).magnitude();
      norms2[c] = norm * norm;
    }
    window_pass(*this, mask, boundary_conditions, result, NormalizedSum{norms2.data()});
  } else {
    window_pass(*this, mask, boundary_conditions, result, WeightedSum());
  }
  return result;
}

template <typename T> Ravo<T> &Ravo<T>::correlate(const Ravo<float> &mask, bool boundary_conditions, bool is_normalized) {
  if (has_no_pixels() || !mask.buffer) return *this;
  // The result is built in a separate image, because each output still needs the unmodified
  // neighbours of its position.
  return get_correlate(mask, boundary_conditions, is_normalized).transfer_to(*this);
}

namespace {
// The mask with all its values in reverse order (channels reversed too), same sizes.
Ravo<float> reversed_mask(const Ravo<float> &mask) {
  // Treating the mask as one long row lets a single mirror reverse all axes and channels together:
  // 1 2 3 4 becomes 4 3 2 1. The sizes restored below have the same product, so they still fit the
  // buffer.
  Ravo<float> reversed(mask.buffer, (std::uint32_t)mask.size(), 1, 1, 1);
  reversed.mirror('x');
  reversed.width = mask.width;
  reversed.height = mask.height;
  reversed.depth = mask.depth;
  reversed.spectrum = mask.spectrum;
  return reversed;
}
} // namespace

template <typename T>
Ravo<T> Ravo<T>::get_convolve(const Ravo<float> &mask, bool boundary_conditions, bool is_normalized) const {
  if (has_no_pixels() || !mask.buffer) return Ravo<float>(*this);
  // Convolution is correlation with the reversed mask. The temporary mask lives until the call has
  // finished.
  return get_correlate(reversed_mask(mask), boundary_conditions, is_normalized);
}

template <typename T> Ravo<T> &Ravo<T>::convolve(const Ravo<float> &mask, bool boundary_conditions, bool is_normalized) {
  if (has_no_pixels() || !mask.buffer) return *this;
  return get_convolve(mask, boundary_conditions, is_normalized).transfer_to(*this);
}

// The templates are defined in this source file, so other sources can link only to the float
// versions instantiated here.
template double Ravo<float>::magnitude() const;
template Ravo<float> Ravo<float>::get_correlate(const Ravo<float> &, bool, bool) const;
template Ravo<float> &Ravo<float>::correlate(const Ravo<float> &, bool, bool);
template Ravo<float> Ravo<float>::get_convolve(const Ravo<float> &, bool, bool) const;
template Ravo<float> &Ravo<float>::convolve(const Ravo<float> &, bool, bool);
