// Pointwise mathematical functions of the values, and the per-pixel norm over the channels.
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"
#include "ravo/pointwise/forms.h"

#include <cmath>

// Each function exists in place and as a copy, both through the same loop and threshold, for float.
#define RAVO_UNARY_(NAME, THRESHOLD, EXPR)                                                         \
  template <typename T> Ravo<T> &Ravo<T>::NAME() RAVO_FLOAT_ONLY {                                 \
    ravo::pointwise::apply_values(*this, THRESHOLD, [](float v) { return EXPR; });                 \
    return *this;                                                                                  \
  }                                                                                                \
  template <typename T> Ravo<T> Ravo<T>::get_##NAME() const RAVO_FLOAT_ONLY {                      \
    Ravo<T> res(*this, false);                                                                     \
    res.NAME();                                                                                    \
    return res;                                                                                    \
  }                                                                                                \
  template Ravo<float> &Ravo<float>::NAME();                                                       \
  template Ravo<float> Ravo<float>::get_##NAME() const;

// Computes elementwise functions of float images and reduces the channels of each pixel to one
// norm value. The macro turns each line into an in-place method, which runs the expression through
// apply_values, and a get_ method, which copies the instance and calls the in-place one on the
// copy, so both give the same values. It also instantiates the pair for float. The transcendental
// functions and sqrt work in double and narrow the result. get_norm walks the planar channels
// itself unless there is only one.
RAVO_UNARY_(cos, 8192, (float)std::cos((double)v))
RAVO_UNARY_(sin, 8192, (float)std::sin((double)v))
RAVO_UNARY_(tan, 2048, (float)std::tan((double)v))
RAVO_UNARY_(acos, 8192, (float)std::acos((double)v))
RAVO_UNARY_(asin, 8192, (float)std::asin((double)v))
RAVO_UNARY_(atan, 8192, (float)std::atan((double)v))
RAVO_UNARY_(cosh, 2048, (float)std::cosh((double)v))
RAVO_UNARY_(sinh, 2048, (float)std::sinh((double)v))
RAVO_UNARY_(tanh, 2048, (float)std::tanh((double)v))
RAVO_UNARY_(sinc, 2048, v == 0 ? 1.f : (float)(std::sin((double)v) / (double)v))
RAVO_UNARY_(exp, 4096, (float)std::exp((double)v))
RAVO_UNARY_(log, 262144, (float)std::log((double)v))
RAVO_UNARY_(log2, 4096, (float)(std::log((double)v) / 0.6931471805599453))
RAVO_UNARY_(log10, 4096, (float)std::log10((double)v))
RAVO_UNARY_(sqrt, 8192, (float)std::sqrt((double)v))
RAVO_UNARY_(sqr, 524288, v * v)
RAVO_UNARY_(abs, 524288, std::fabs(v))
RAVO_UNARY_(sign, 32768, v < 0 ? -1.f : v == 0 ? 0.f : 1.f)

template <typename T> Ravo<T> Ravo<T>::get_norm(int norm_type) const RAVO_FLOAT_ONLY {
  if (has_no_pixels()) return Ravo<T>();
  // With a single channel every norm equals |v|, and taking the absolute value directly avoids
  // squaring, which would overflow float above about 1.8e19.
  if (spectrum == 1) return get_abs();
  Ravo<T> res(width, height, depth, 1);
  // Channels are stored one whole plane after another, so this is the distance between two
  // channels of a pixel. The cast comes first so that the product is formed in 64 bits.
  const std::uint64_t plane = (std::uint64_t)width * height * depth;
  const std::int64_t rows = (std::int64_t)height * depth;
  const std::uint32_t w = width, channels = spectrum;
  const float *const src = buffer;
  float *const dst = res.buffer;
  // Rows are counted over all slices, and each row writes only its own stretch of the result, so
  // the rows need no locking.
  ravo::parallel_for_if(w >= 512 && rows >= 16, (std::uint64_t)rows, [&](std::int64_t row) {
    const float *const in = src + (std::uint64_t)row * w;
    float *const out = dst + (std::uint64_t)row * w;
    for (std::uint32_t x = 0; x < w; ++x) {
      float n = 0;
      for (std::uint32_t c = 0; c < channels; ++c) {
        const float v = in[x + c * plane];
        // Channels 3 and -4 give 4 for type -1 (largest), 7 for type 1 (sum) and 5 for any other
        // type (Euclidean). A NaN channel loses the comparison and is skipped for type -1, but
        // makes both sums NaN.
        if (norm_type == -1) {
          const float a = std::fabs(v);
          if (a > n) n = a;
        } else if (norm_type == 1)
          n += std::fabs(v);
        else
          n += v * v;
      }
      out[x] = norm_type == -1 || norm_type == 1 ? n : std::sqrt(n);
    }
  });
  return res;
}

template Ravo<float> Ravo<float>::get_norm(int) const;
