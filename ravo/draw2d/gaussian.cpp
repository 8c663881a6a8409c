// Gaussian spots: slice 0 replaced by a colour times an isotropic two-dimensional Gaussian.
#include "ravo/draw2d/detail.h"

#include <cmath>

using namespace ravo::draw2d;

// Overwrites slice 0 of every channel with the colour times exp of a quadratic form in the offset
// from (xc, yc); deeper slices keep their values. The form's matrix comes from inverting a 2x2
// tensor and squaring it, and the result is not normalised, so a pixel exactly at the centre
// receives the colour itself.
template <typename T> Ravo<T> &Ravo<T>::draw_gaussian(float xc, float yc, float sigma, const float *color) {
  // The spot's tensor sigma*I gives the exponent's matrix -(T^-1 T^-1)/2.
  Ravo<float> tensor(2, 2, 1, 1, 0.f);
  tensor[0] = tensor[3] = sigma;
  if (has_no_pixels()) return *this;
  if (!color) throw_null_color(*this, "draw_gaussian");
  Ravo<float> inverse(tensor, false);
  inverse.invert(true);
  const Ravo<float> product = inverse * inverse;
  float m[4];
  // With sigma 2 the product's diagonal is 0.25 and m00 = m11 = -0.125, so 2 pixels away g is
  // exp(-0.5).
  for (unsigned i = 0; i < 4; ++i) m[i] = (float)((double)product[i] / -2.0);
  const float m00 = m[0], m10 = m[1], m11 = m[3];
  const std::uint64_t wh = (std::uint64_t)width * height, whd = wh * depth;
  T *row = buffer;
  for (unsigned y = 0; y < height; ++y, row += width) {
    const float dy = (float)y - yc;
    for (unsigned x = 0; x < width; ++x) {
      const float dx = (float)x - xc;
      const float E = (2 * m10 * dx) * dy + (m00 * dx) * dx + (m11 * dy) * dy;
      const float g = (float)std::exp((double)E);
      T *ptr = row + x;
      for (unsigned c = 0; c < spectrum; ++c, ptr += whd) *ptr = color[c] * g;
    }
  }
  return *this;
}

template Ravo<float> &Ravo<float>::draw_gaussian(float, float, float, const float *);
