// Clamping, thresholds, rounding to a step, normalisation, uniform random values and noise.
#include "ravo/core/prefix.h"
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"
#include "ravo/pointwise/forms.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Limits, rounds, rescales and randomises the values of a float image in place. The get_ forms
// copy the instance and run the in-place method on the copy. Clamping, thresholds, rounding and
// rescaling hand a lambda to apply_values, and normalize first finds the range with extrema, which
// may run on several threads. rand and noise loop serially, because the order of the draws decides
// which random number each value receives.
constexpr float noise_bound = 3.4e38f;
// Turns infinities into the nearest finite bound. NaN fails both comparisons and passes through.
inline float clamp_noise(float v) { return v < -noise_bound ? -noise_bound : v > noise_bound ? noise_bound : v; }
inline double draw() { return (double)ravo::rand() / 32767; }

// The smallest and largest value by the rule of max_min (only a strictly smaller or greater value
// replaces the current one), on the thread team: every part starts from the image's first value,
// so the parts combine to the serial result, a leading NaN included.
void extrema(const float *values, std::int64_t n, float &smallest, float &largest) {
  // Reads the first value at once, so n must be at least 1.
  float lo = values[0], hi = values[0];
  std::mutex combine;
  // The values after the first, in blocks of four lanes (and a tail of single values).
  const std::int64_t blocks = (n - 1) / 4;
  // The one extra work item stands for the tail, so exactly one chunk handles it. With n = 11
  // there are two blocks, covering values 1 to 8, and the tail holds 9 and 10. With n = 1 the tail
  // item is the only one and has nothing to do.
  ravo::parallel_chunks((std::uint64_t)blocks + 1, 16384, [&](std::uint64_t first, std::uint64_t last) {
    float part_lo = values[0], part_hi = values[0];
    // Cuts the extra item off the block range; a chunk made up of that item alone gets an empty
    // loop.
    const std::int64_t b0 = (std::int64_t)first, b1 = std::min((std::int64_t)last, blocks);
#ifdef __SSE2__
    // MAXPS(v, h) is exactly "v > h ? v : h" (MINPS likewise), NaN included.
    __m128 lanes_hi = _mm_set1_ps(values[0]), lanes_lo = lanes_hi;
    for (std::int64_t b = b0; b < b1; ++b) {
      // Blocks start at index 1, so the load cannot assume 16-byte alignment.
      const __m128 v = _mm_loadu_ps(values + 1 + 4 * b);
      lanes_hi = _mm_max_ps(v, lanes_hi);
      lanes_lo = _mm_min_ps(v, lanes_lo);
    }
    alignas(16) float hi4[4], lo4[4];
    _mm_store_ps(hi4, lanes_hi);
    _mm_store_ps(lo4, lanes_lo);
    // Folds the four lanes into one value with the same strict comparisons, so a NaN from
    // values[0] stays in place.
    for (int k = 0; k < 4; ++k) {
      part_hi = hi4[k] > part_hi ? hi4[k] : part_hi;
      part_lo = lo4[k] < part_lo ? lo4[k] : part_lo;
    }
#else
    for (std::int64_t i = 1 + 4 * b0; i < 1 + 4 * b1; ++i) {
      const float v = values[i];
      part_hi = v > part_hi ? v : part_hi;
      part_lo = v < part_lo ? v : part_lo;
    }
#endif
    if ((std::int64_t)last == blocks + 1) // the chunk of the tail
      for (std::int64_t i = 1 + 4 * blocks; i < n; ++i) {
        const float v = values[i];
        part_hi = v > part_hi ? v : part_hi;
        part_lo = v < part_lo ? v : part_lo;
      }
    // Each chunk takes the lock once, after its own scan, to merge its result into the shared
    // pair.
    const std::lock_guard<std::mutex> lock(combine);
    if (part_hi > hi) hi = part_hi;
    if (part_lo < lo) lo = part_lo;
  });
  smallest = lo;
  largest = hi;
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::cut(float value0, float value1) RAVO_FLOAT_ONLY {
  // The bounds may come in either order: cut(10, 0) equals cut(0, 10). NaN pixels stay NaN, since
  // neither comparison holds.
  const float lo = value1 > value0 ? value0 : value1, hi = value1 > value0 ? value1 : value0;
  ravo::pointwise::apply_values(*this, 32768, [lo, hi](float v) { return v < lo ? lo : v > hi ? hi : v; });
  return *this;
}
template <typename T> Ravo<T> Ravo<T>::get_cut(float value0, float value1) const RAVO_FLOAT_ONLY {
  Ravo<T> res(*this, false);
  res.cut(value0, value1);
  return res;
}

template <typename T> Ravo<T> &Ravo<T>::threshold(float value, bool is_soft, bool is_strict) RAVO_FLOAT_ONLY {
  const float t = value;
  // Soft mode pulls values towards zero by t: with t = 2, 5 becomes 3, -5 becomes -3 and 1 becomes
  // 0. Hard mode gives 1 or 0, and there is_strict decides whether a value equal to t counts. NaN
  // becomes 0 in all four cases.
  if (is_soft) {
    if (is_strict)
      ravo::pointwise::apply_values(*this, 32768, [t](float v) { return v > t ? v - t : v < -t ? v + t : 0.f; });
    else
      ravo::pointwise::apply_values(*this, 32768, [t](float v) { return v >= t ? v - t : v <= -t ? v + t : 0.f; });
  } else if (is_strict)
    ravo::pointwise::apply_values(*this, 65536, [t](float v) { return v > t ? 1.f : 0.f; });
  else
    ravo::pointwise::apply_values(*this, 65536, [t](float v) { return v >= t ? 1.f : 0.f; });
  return *this;
}
template <typename T>
Ravo<T> Ravo<T>::get_threshold(float value, bool is_soft, bool is_strict) const RAVO_FLOAT_ONLY {
  Ravo<T> res(*this, false);
  res.threshold(value, is_soft, is_strict);
  return res;
}

template <typename T> Ravo<T> &Ravo<T>::round(double rounding_value, int rounding_type) RAVO_FLOAT_ONLY {
  // Written as a negation so that a NaN step is caught along with zero and negative ones; the
  // image then stays unchanged.
  if (!(rounding_value > 0)) return *this;
  const double step = rounding_value;
  ravo::pointwise::apply_values(*this, 8192, [step, rounding_type](float v) {
    const double x = (double)v / step, f = std::floor(x);
    // With a step of 5, 7 gives 5 when rounding down or to nearest and 10 when rounding up. In
    // nearest mode halves go upwards, so with a step of 1, 2.5 becomes 3 and -2.5 becomes -2.
    const double k = rounding_type < 0 ? f : rounding_type > 0 ? std::ceil(x) : (x - f < 0.5 ? f : std::ceil(x));
    return (float)(k * step);
  });
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::normalize(float value0, float value1) RAVO_FLOAT_ONLY {
  // Must come before extrema, which needs at least one value.
  if (has_no_pixels()) return *this;
  const float lo = value1 > value0 ? value0 : value1, hi = value1 > value0 ? value1 : value0;
  float m, M;
  extrema(buffer, (std::int64_t)size(), m, M);
  // A constant image has no span to divide by. It takes value0 as passed, not the smaller bound,
  // so normalize(255, 0) fills it with 255.
  if (m == M) return fill(value0);
  if (m != lo || M != hi) {
    const float span = M - m, target = hi - lo;
    // Maps m to lo and M to hi in a straight line: from 10..30 to 0..255, a value of 20 gives 10 /
    // 20 * 255 = 127.5.
    ravo::pointwise::apply_values(*this, 65536, [m, span, target, lo](float v) { return (v - m) / span * target + lo; });
  }
  return *this;
}
template <typename T> Ravo<T> Ravo<T>::get_normalize(float value0, float value1) const RAVO_FLOAT_ONLY {
  Ravo<T> res(*this, false);
  res.normalize(value0, value1);
  return res;
}

template <typename T> Ravo<T> &Ravo<T>::rand(float value0, float value1) RAVO_FLOAT_ONLY {
  if (has_no_pixels()) return *this;
  // The difference may be negative, so the two bounds can be given in either order.
  const float d = value1 - value0;
  float *const values = buffer;
  const std::uint64_t n = size();
  for (std::uint64_t i = 0; i < n; ++i) values[i] = (float)((double)value0 + draw() * (double)d);
  return *this;
}
template <typename T> Ravo<T> Ravo<T>::get_rand(float value0, float value1) const RAVO_FLOAT_ONLY {
  Ravo<T> res(*this, false);
  res.rand(value0, value1);
  return res;
}

template <typename T> Ravo<T> &Ravo<T>::noise(double std_variation, unsigned int noise_type) RAVO_FLOAT_ONLY {
  if (has_no_pixels()) return *this;
  float s = (float)std_variation;
  // Type 3 is exempt because it takes its spread from the pixel values and never uses s.
  if (s == 0 && noise_type != 3) return *this;
  float m = 0, M = 0;
  if (s < 0 || noise_type == 2) M = max_min(m);
  // A negative amount is a percentage of the image's range: -10 on values from 0 to 255 gives
  // 25.5.
  if (s < 0) s = -s * (M - m) / 100;
  if (noise_type > 4)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "noise(): Invalid specified noise type %d (should be { 0=gaussian | "
                                                  "1=uniform | 2=salt&Pepper | 3=poisson }).",
                                RAVO_IMAGE_ARGS(*this), (int)noise_type);
  float *const values = buffer;
  const std::uint64_t n = size();
  switch (noise_type) {
  case 0:
    for (std::uint64_t i = n; i-- > 0;)
      values[i] = clamp_noise((float)((double)values[i] + (double)s * ravo::gaussian_random()));
    break;
  case 1:
    // Maps a draw between 0 and 1 to a shift between s and -s.
    for (std::uint64_t i = n; i-- > 0;)
      values[i] = clamp_noise((float)((double)values[i] + (double)s * (1 - 2 * draw())));
    break;
  case 2: {
    s = std::fabs(s);
    // A constant image offers no distinct extremes, so 0 and 1 serve as the two replacement
    // values.
    if (M == m) {
      m = 0;
      M = 1;
    }
    // Here s is the percentage of values to replace: 5 hits about one in twenty. Only a hit makes
    // the second draw, which picks the largest or smallest value.
    for (std::uint64_t i = n; i-- > 0;)
      if (draw() * 100 < (double)s) values[i] = draw() < 0.5 ? M : m;
  } break;
  case 3:
    // Each value is the mean of its own Poisson draw. Above 100 a normal distribution with
    // variance v stands in, because the exact method needs about v + 1 draws.
    for (std::uint64_t i = n; i-- > 0;) {
      const float v = values[i];
      if (v <= 1e-10f) values[i] = 0;
      else if (v > 100)
        values[i] = (float)ravo::truncate_to_uint32(std::sqrt((double)v) * ravo::gaussian_random() + (double)v);
      else {
        // Multiplies draws until the product falls below exp(-v); the number of draws less one is
        // the result. For v = 1 the limit is about 0.368, so draws of 0.9, 0.6 and 0.5 give
        // products 0.9, 0.54 and 0.27, and the value becomes 2.
        const double y = std::exp(-(double)v);
        unsigned int k = 0;
        double p = 1;
        do {
          ++k;
          p *= draw();
        } while (!(p < y));
        values[i] = (float)(k - 1);
      }
    }
    break;
  default:
    // Only type 4 arrives here, as larger ones were refused above. The value is split into two
    // equal parts, each gets its own Gaussian noise, and their magnitude is the result. Dividing
    // by the square root of 2 makes the magnitude |v| when the noise is tiny, so negative values
    // turn positive.
    for (std::uint64_t i = n; i-- > 0;) {
      const float a = values[i] / 1.4142135f;
      const float re = (float)((double)a + (double)s * ravo::gaussian_random());
      const float im = (float)((double)a + (double)s * ravo::gaussian_random());
      values[i] = clamp_noise(std::sqrt(re * re + im * im));
    }
  }
  return *this;
}

template Ravo<float> &Ravo<float>::cut(float, float);
template Ravo<float> Ravo<float>::get_cut(float, float) const;
template Ravo<float> &Ravo<float>::threshold(float, bool, bool);
template Ravo<float> Ravo<float>::get_threshold(float, bool, bool) const;
template Ravo<float> &Ravo<float>::round(double, int);
template Ravo<float> &Ravo<float>::normalize(float, float);
template Ravo<float> Ravo<float>::get_normalize(float, float) const;
template Ravo<float> &Ravo<float>::rand(float, float);
template Ravo<float> Ravo<float>::get_rand(float, float) const;
template Ravo<float> &Ravo<float>::noise(double, unsigned int);
