// Warping by a displacement field of 1, 2 or 3 channels: backward (absolute or relative) with
// nearest, linear or cubic sampling, and forward by nearest placement or linear spreading.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/geometry/detail.h"
#include "ravo/geometry/warp_kernels.h"

#include <cstring>

namespace {

using namespace ravo::geometry::warping;

// Backward nearest neighbour: each field value truncated toward zero; serial.
template <typename T> void backward_nearest(const WarpData<T> &g, unsigned mode, int boundary) {
  const Ravo<T> &res = g.res;
  const std::int64_t RW = res.width, RH = res.height, RD = res.depth;
  const std::int64_t n[3] = {g.w, g.h, g.d};
  T *out = g.res.buffer;
  // `out` simply advances through the result, so the loops must keep the memory order c, z, y, x.
  for (std::uint64_t c = 0; c < res.spectrum; ++c) {
    const T *const channel = g.src.buffer + c * g.src_volume;
    for (std::int64_t z = 0; z < RD; ++z)
      for (std::int64_t y = 0; y < RH; ++y) {
        // The row of the first field channel for this y and z; channel k lies k * field_volume
        // values further on.
        const float *const f = g.field.buffer + (std::uint64_t)(y + RH * z) * RW;
        for (std::int64_t x = 0; x < RW; ++x, ++out) {
          const std::int64_t own[3] = {x, y, z};
          std::int64_t p[3];
          bool inside = true;
          for (int k = 0; k < 3; ++k) {
            // Axes the field does not cover are read at 0 in absolute mode and at the result's own
            // coordinate in relative mode.
            if (k < g.dim) {
              // The displacement is truncated before the subtraction: at x = 5 a value of 1.7
              // reads index 4, although 5 - 1.7 is 3.3.
              const std::int64_t t = rs::trunc_coord(f[x + k * g.field_volume]);
              p[k] = mode == 0 ? t : own[k] - t;
            } else
              p[k] = mode == 0 ? 0 : own[k];
            // Boundaries 1 and 2 bring the index into range, so `inside` stays true; with 0 it is
            // the guard that prevents the read and yields zero.
            if (boundary == 1) p[k] = p[k] < 0 ? 0 : p[k] >= n[k] ? n[k] - 1 : p[k];
            else if (boundary == 2) p[k] = rs::wrap_index(p[k], n[k]);
            else inside = inside && p[k] >= 0 && p[k] < n[k];
          }
          *out = inside ? channel[p[0] + g.w * (p[1] + g.h * p[2])] : (T)0;
        }
      }
  }
}

// Forward nearest: each source value stored at its truncated target; the last one wins; serial.
template <typename T> void forward_nearest(const WarpData<T> &g, unsigned mode) {
  const std::int64_t n[3] = {g.w, g.h, g.d};
  // `in` walks the source in memory order, which decides which value remains when several share a
  // target.
  const T *in = g.src.buffer;
  for (std::uint64_t c = 0; c < g.src.spectrum; ++c) {
    T *const channel = g.res.buffer + c * g.src_volume;
    for (std::int64_t z = 0; z < g.d; ++z)
      for (std::int64_t y = 0; y < g.h; ++y) {
        const float *const f = g.field.buffer + (std::uint64_t)(y + g.h * z) * g.w;
        for (std::int64_t x = 0; x < g.w; ++x, ++in) {
          // Starting from the own position leaves uncovered axes unmoved in both forward modes,
          // unlike the absolute backward mode, which reads them at 0.
          std::int64_t p[3] = {x, y, z};
          bool inside = true;
          for (int k = 0; k < g.dim; ++k) {
            const std::int64_t t = rs::trunc_coord(f[x + k * g.field_volume]);
            p[k] = mode == 2 ? t : p[k] + t;
            // Targets outside the image are dropped. Testing against the source sizes is enough
            // because get_warp makes the result equally large in these modes.
            inside = inside && p[k] >= 0 && p[k] < n[k];
          }
          if (inside) channel[p[0] + g.w * (p[1] + g.h * p[2])] = *in;
        }
      }
  }
}

} // namespace

template <typename T>
Ravo<T> Ravo<T>::get_warp(const Ravo<float> &field, unsigned int mode, int interpolation, int boundary) const {
  if (has_no_pixels() || !field.buffer) return Ravo<T>(*this, false);
  // Mode 0 may change the image size, since the result takes its XYZ sizes from the field. The
  // other modes pair each displacement with a pixel of the image and need equal sizes.
  if (mode && (field.width != width || field.height != height || field.depth != depth))
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "warp(): Instance and specified relative warping field (%u,%u,%u,%u,%p) have different XYZ dimensions.",
                                RAVO_IMAGE_ARGS(*this), field.width, field.height, field.depth, field.spectrum,
                                (void *)field.buffer);
  if (mode > 3) mode = 3;
  Ravo<T> res(field.width, field.height, field.depth, spectrum);
  // Forward loops write only where something lands, and linear spreading also reads the old
  // result, so both need a zeroed start. Backward loops assign every value.
  if (mode >= 2) std::memset((void *)res.buffer, 0, res.size() * sizeof(T));
  // A field of more than three channels warps by its first three.
  const int dim = field.spectrum >= 3 ? 3 : (int)field.spectrum;
  const int bound = boundary == 1 || boundary == 2 ? boundary : 0;
  // Holds references only, so it must not outlive this call's image, field and result.
  const WarpData<T> g{*this, field, res, dim, width, height, depth, (std::uint64_t)width * height * depth,
                      (std::uint64_t)field.width * field.height * field.depth};
  // Unknown interpolation values fall to nearest when going backward, but to linear spreading when
  // going forward, where only 0 means nearest. The linear and cubic loops are chosen by `dim`,
  // because each dimension is instantiated in its own source file.
  if (mode < 2 && interpolation != 1 && interpolation != 2) backward_nearest(g, mode, bound);
  else if (mode >= 2 && interpolation == 0) forward_nearest(g, mode);
  else if (dim == 1) run_1d(g, mode, interpolation, bound);
  else if (dim == 2) run_2d(g, mode, interpolation, bound);
  else run_3d(g, mode, interpolation, bound);
  return res;
}

template <typename T>
Ravo<T> &Ravo<T>::warp(const Ravo<float> &field, unsigned int mode, int interpolation, int boundary) {
  // The result is built completely before the assignment, as the loops still read source values
  // after writing others.
  return *this = get_warp(field, mode, interpolation, boundary);
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> Ravo<T>::get_warp(const Ravo<float> &, unsigned int, int, int) const;            \
  template Ravo<T> &Ravo<T>::warp(const Ravo<float> &, unsigned int, int, int);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
