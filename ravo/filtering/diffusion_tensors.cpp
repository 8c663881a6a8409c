// Anisotropic smoothing along diffusion tensors built from the image's own smoothed structure.
#include "ravo/core/parallel.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/filtering/smoothing_detail.h"

#include <cmath>
#include <cstdint>

namespace {

// Turns the structure tensor field T (3 or 6 channels) into diffusion tensors in place.
// Diffusion is strong (c1) along the directions of least variation and weak (c2) along the
// gradient: in 2D along e2 and across e1; in 3D within the plane of e2 and e3 and across e1, so
// that surfaces, the edges of a volume, are smoothed along and not across.
void diffusion_from_structure(Ravo<float> &T, float p1, float p2) {
  const bool is_3d = T.spectrum == 6;
  const std::uint32_t n = is_3d ? 3 : 2;
  const std::uint64_t volume = (std::uint64_t)T.width * T.height * T.depth;
  float *const t = T.buffer;
  ravo::parallel_chunks_if(volume >= ravo::filtering::parallel_pixels, volume, [&](std::uint64_t first,
                                                                                   std::uint64_t last) {
    // The matrix, eigenvalues and eigenvectors of one thread.
    Ravo<float> tensor(n, n, 1, 1), val, vec(n, n, 1, 1);
    for (std::uint64_t k = first; k < last; ++k) {
      float *const m = tensor.buffer;
      if (is_3d) {
        m[0] = t[k];
        m[1] = m[3] = t[k + volume];
        m[2] = m[6] = t[k + 2 * volume];
        m[4] = t[k + 3 * volume];
        m[5] = m[7] = t[k + 4 * volume];
        m[8] = t[k + 5 * volume];
      } else {
        m[0] = t[k];
        m[1] = m[2] = t[k + volume];
        m[3] = t[k + 2 * volume];
      }
      tensor.eigen_symmetric(val, vec);
      const float *const l = val.buffer, *const e = vec.buffer; // e[i + n * r]: component r of e_i
      float S = 1 + (l[0] > 0 ? l[0] : 0) + (l[1] > 0 ? l[1] : 0);
      if (is_3d) S = S + (l[2] > 0 ? l[2] : 0);
      const float c1 = (float)std::pow((double)S, (double)-p1), c2 = (float)std::pow((double)S, (double)-p2);
      if (is_3d) {
        const auto component = [&](unsigned r, unsigned q) {
          return c1 * (e[1 + 3 * r] * e[1 + 3 * q] + e[2 + 3 * r] * e[2 + 3 * q]) + c2 * e[3 * r] * e[3 * q];
        };
        t[k] = component(0, 0);
        t[k + volume] = component(0, 1);
        t[k + 2 * volume] = component(0, 2);
        t[k + 3 * volume] = component(1, 1);
        t[k + 4 * volume] = component(1, 2);
        t[k + 5 * volume] = component(2, 2);
      } else {
        const float e1x = e[0], e1y = e[2], e2x = e[1], e2y = e[3];
        t[k] = c1 * e2x * e2x + c2 * e1x * e1x;
        t[k + volume] = c1 * e2x * e2y + c2 * e1x * e1y;
        t[k + 2 * volume] = c1 * e2y * e2y + c2 * e1y * e1y;
      }
    }
  });
}

} // namespace

template <typename T>
Ravo<T> &Ravo<T>::blur_anisotropic(float amplitude, float sharpness, float anisotropy, float alpha, float sigma,
                                   float dl, float da, float precision, unsigned interpolation,
                                   bool fast_approximation) {
  static_assert(std::is_same_v<T, float>, "the anisotropic smoothing works on float images");
  const float p1 = 0.5f * (sharpness > 1e-5f ? sharpness : 1e-5f), p2 = p1 / (1.0000001f - anisotropy);
  Ravo<T> B(*this, false);
  alpha = ravo::filtering::percent_of_longest(alpha, *this);
  B.blur(alpha, alpha, alpha, true);
  B.normalize(0, 255);
  Ravo<T> field = B.get_structuretensors(2);
  B.assign();
  sigma = ravo::filtering::percent_of_longest(sigma, field);
  field.blur(sigma, sigma, sigma, true);
  if (!field.has_no_pixels()) diffusion_from_structure(field, p1, p2);
  return blur_anisotropic(field, amplitude, dl, da, precision, interpolation, fast_approximation);
}

template <typename T>
Ravo<T> Ravo<T>::get_blur_anisotropic(float amplitude, float sharpness, float anisotropy, float alpha, float sigma,
                                      float dl, float da, float precision, unsigned interpolation,
                                      bool fast_approximation) const {
  Ravo<T> copy(*this, false);
  copy.blur_anisotropic(amplitude, sharpness, anisotropy, alpha, sigma, dl, da, precision, interpolation,
                        fast_approximation);
  return copy;
}

template Ravo<float> &Ravo<float>::blur_anisotropic(float, float, float, float, float, float, float, float, unsigned,
                                                    bool);
template Ravo<float> Ravo<float>::get_blur_anisotropic(float, float, float, float, float, float, float, float,
                                                       unsigned, bool) const;
