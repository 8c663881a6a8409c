// The warp loops, shared by the files that instantiate them one field dimension at a time (so
// that the many combinations compile in parallel): backward sampling with linear or cubic
// interpolation, and forward linear spreading.
#pragma once
#include "ravo/core/ravo.h"
#include "ravo/geometry/detail.h"
#include "ravo/core/sampling.h"

namespace ravo::geometry::warping {

namespace rg = ravo::geometry;
namespace rs = ravo::sampling;
using rg::work_t;


// Compared with the number of result values over all channels. A 512 x 512 result with 3 channels
// has 786432, so it runs in parallel for cubic sampling but not for linear.
constexpr std::uint64_t linear_threshold = 1048576, cubic_threshold = 4096, forward_threshold = 4096;

// Geometry shared by the loops: the source sizes, the field's channel planes and the result.
template <typename T> struct WarpData {
  // The struct owns nothing. Because `res` is a reference, the loops can write the result even
  // through a const WarpData.
  const Ravo<T> &src;
  const Ravo<float> &field;
  Ravo<T> &res;
  // Field channels in use, 1 to 3, which can be fewer than the field has.
  int dim;
  std::int64_t w, h, d;          // source sizes
  // Also the channel stride of the result in the forward modes, where both images have equal XYZ
  // sizes.
  std::uint64_t src_volume;      // values of one source channel
  // Distance between the x, y and z displacements of one pixel.
  std::uint64_t field_volume;    // values of one field channel
};

// Backward loop: result(x, y, z, c) reads the source at the position the field gives.
template <int dim, int mode, int interpolation, int boundary, typename T> void backward(const WarpData<T> &g) {
  using W = work_t<T>;
  const Ravo<T> &res = g.res;
  const std::int64_t RW = res.width, RH = res.height, RD = res.depth;
  // One work item is one result row of one channel, so parallel items never write the same value.
  const std::uint64_t rows = (std::uint64_t)RH * RD * res.spectrum;
  const std::uint64_t threshold = interpolation == 1 ? linear_threshold : cubic_threshold;
  ravo::parallel_for_if(res.size() >= threshold, rows, [&](std::uint64_t r) {
    // Undoes r = y + RH * (z + RD * c). With RH = 4 and RD = 3, r = 17 gives y = 1, z = 1 and c =
    // 1.
    const std::int64_t y = (std::int64_t)(r % RH), z = (std::int64_t)((r / RH) % RD);
    const std::uint64_t c = r / ((std::uint64_t)RH * RD);
    const float *const f0 = g.field.buffer + (std::uint64_t)(y + RH * z) * RW;
    const float *const f1 = f0 + g.field_volume, *const f2 = f1 + g.field_volume;
    const T *const channel = g.src.buffer + c * g.src_volume;
    T *const out = g.res.buffer + r * RW;
    for (std::int64_t x = 0; x < RW; ++x) {
      W v;
      if constexpr (dim == 1) {
        // Mode 0 takes the field value as the position itself; mode 1 subtracts it from the
        // pixel's own coordinate, in float, before widening to W.
        W X = mode == 0 ? (W)f0[x] : (W)((float)x - f0[x]);
        // A one-channel field gives no y or z. Absolute mode therefore samples the first row of
        // the channel, while relative mode stays in the row of the result pixel.
        const T *const row = mode == 0 ? channel : channel + (std::uint64_t)(y + g.h * z) * g.w;
        // Wrapping must come before sampling, because boundary 2 then shares the clamped sampler
        // with boundary 1. Only boundary 0 uses the free one.
        if constexpr (boundary == 2) X = rs::wrap_coord(X, g.w);
        if constexpr (interpolation == 1)
          v = boundary == 0 ? rs::linear_free_1d(row, g.w, X) : rs::linear_clamped_1d(row, g.w, X);
        else
          v = boundary == 0 ? rs::cubic_free_1d(row, g.w, X) : rs::cubic_clamped_1d(row, g.w, X);
      } else if constexpr (dim == 2) {
        W X = mode == 0 ? (W)f0[x] : (W)((float)x - f0[x]), Y = mode == 0 ? (W)f1[x] : (W)((float)y - f1[x]);
        // As with rows above: slice 0 in absolute mode, the pixel's own slice in relative mode.
        const T *const plane = mode == 0 ? channel : channel + (std::uint64_t)z * g.w * g.h;
        if constexpr (boundary == 2) {
          X = rs::wrap_coord(X, g.w);
          Y = rs::wrap_coord(Y, g.h);
        }
        if constexpr (interpolation == 1)
          v = boundary == 0 ? rs::linear_free_2d(plane, g.w, g.h, X, Y) : rs::linear_clamped_2d(plane, g.w, g.h, X, Y);
        else
          v = boundary == 0 ? rs::cubic_free_2d(plane, g.w, g.h, X, Y) : rs::cubic_clamped_2d(plane, g.w, g.h, X, Y);
      } else {
        // All three coordinates come from the field, so sampling starts at the channel itself in
        // both modes.
        W X = mode == 0 ? (W)f0[x] : (W)((float)x - f0[x]), Y = mode == 0 ? (W)f1[x] : (W)((float)y - f1[x]),
          Z = mode == 0 ? (W)f2[x] : (W)((float)z - f2[x]);
        if constexpr (boundary == 2) {
          X = rs::wrap_coord(X, g.w);
          Y = rs::wrap_coord(Y, g.h);
          Z = rs::wrap_coord(Z, g.d);
        }
        if constexpr (interpolation == 1)
          v = boundary == 0 ? rs::linear_free_3d(channel, g.w, g.h, g.d, X, Y, Z)
                            : rs::linear_clamped_3d(channel, g.w, g.h, g.d, X, Y, Z);
        else
          v = boundary == 0 ? rs::cubic_free_3d(channel, g.w, g.h, g.d, X, Y, Z)
                            : rs::cubic_clamped_3d(channel, g.w, g.h, g.d, X, Y, Z);
      }
      out[x] = rg::to_pixel<T>(v);
    }
  });
}

// Forward linear spreading: each source value blends into the neighbours of its target,
// r = r * (1 - wt) + val * wt.  Spreads stay inside a row (1-d), a plane (2-d) or a channel
// (3-d), so those units run in parallel, each in the order of the source values.
template <int dim, int mode, typename T> void forward_linear(const WarpData<T> &g) {
  using W = work_t<T>;
  const std::int64_t w = g.w, h = g.h, d = g.d;
  const std::uint64_t S = g.src.spectrum;
  // The unit is the smallest region a spread cannot leave. For h = 4, d = 3 and S = 2 this makes
  // 24 rows, 6 planes or 2 channels, so a single-channel 3-d warp has just one unit.
  const std::uint64_t units = dim == 1 ? (std::uint64_t)h * d * S : dim == 2 ? (std::uint64_t)d * S : S;
  const std::int64_t rows_per_unit = dim == 1 ? 1 : dim == 2 ? h : h * d;
  // Weight 1 replaces the old value and weight 0 keeps it. Blending is order-dependent: from 0, a
  // value of 100 with weight 0.25 gives 25, and a further 100 with weight 0.5 gives 62.5. The
  // result returns to the pixel type after each blend.
  const auto blend = [](T &r, W val, W wt) { r = rg::to_pixel<T>((W)r * (1 - wt) + val * wt); };
  ravo::parallel_for_if(g.res.size() >= forward_threshold, units, [&](std::uint64_t unit) {
    const std::uint64_t first_row = unit * rows_per_unit; // row index y + h * (z + d * c)
    for (std::int64_t rr = 0; rr < rows_per_unit; ++rr) {
      const std::uint64_t row = first_row + rr;
      // Source, field and result rows share this decomposition, which holds only because their XYZ
      // sizes are equal in the forward modes.
      const std::int64_t y = (std::int64_t)(row % h), z = (std::int64_t)((row / h) % d);
      const std::uint64_t c = row / ((std::uint64_t)h * d);
      const T *const in = g.src.buffer + row * w;
      const float *const f0 = g.field.buffer + (std::uint64_t)(y + h * z) * w;
      const float *const f1 = f0 + g.field_volume, *const f2 = f1 + g.field_volume;
      T *const channel = g.res.buffer + c * g.src_volume;
      for (std::int64_t x = 0; x < w; ++x) {
        const W val = (W)in[x];
        // j and k begin at the pixel's own row and slice, so axes without a displacement channel
        // stay unmoved.
        std::int64_t i, j = y, k = z;
        W fx, fy = 0, fz = 0;
        // i is the lower neighbour and fx the share of i + 1. Mode 3 adds the displacement, where
        // the relative backward mode subtracts it: x = 3 with 0.25 aims at 3.25 and gives weights
        // 0.75 and 0.25.
        rs::free_axis(mode == 2 ? (W)f0[x] : (W)((float)x + f0[x]), i, fx);
        if constexpr (dim >= 2) rs::free_axis(mode == 2 ? (W)f1[x] : (W)((float)y + f1[x]), j, fy);
        if constexpr (dim >= 3) rs::free_axis(mode == 2 ? (W)f2[x] : (W)((float)z + f2[x]), k, fz);
        // Each neighbour is tested separately, so a target just outside still leaves its share on
        // the edge: at -0.25 only index 0 is blended, with weight 0.75.
        const bool xi0 = i >= 0 && i < w, xi1 = i + 1 >= 0 && i + 1 < w;
        if constexpr (dim == 1) {
          T *const out = channel + (std::uint64_t)(y + h * z) * w;
          if (xi0) blend(out[i], val, 1 - fx);
          if (xi1) blend(out[i + 1], val, fx);
        } else {
          const bool yj0 = j >= 0 && j < h, yj1 = j + 1 >= 0 && j + 1 < h;
          // The four weights sum to 1: fx = 0.25 and fy = 0.5 give 0.375, 0.125, 0.375 and 0.125.
          const W w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
          // Blends into up to four pixels of one slice. The caller must have checked `slice`, as
          // only rows and columns are tested here; `wz` matters only in 3-d.
          const auto spread = [&](std::int64_t slice, W wz) {
            T *const plane = channel + (std::uint64_t)slice * w * h;
            if (yj0 && xi0) blend(plane[i + j * w], val, dim == 2 ? w00 : w00 * wz);
            if (yj0 && xi1) blend(plane[i + 1 + j * w], val, dim == 2 ? w10 : w10 * wz);
            if (yj1 && xi0) blend(plane[i + (j + 1) * w], val, dim == 2 ? w01 : w01 * wz);
            if (yj1 && xi1) blend(plane[i + 1 + (j + 1) * w], val, dim == 2 ? w11 : w11 * wz);
          };
          if constexpr (dim == 2) spread(z, 1);
          else {
            // The two slices are checked independently, so a target between the last slice and the
            // outside still reaches the inner one.
            if (k >= 0 && k < d) spread(k, 1 - fz);
            if (k + 1 >= 0 && k + 1 < d) spread(k + 1, fz);
          }
        }
      }
    }
  });
}

// Turns the run-time boundary into a template argument, so the pixel loop carries no test for it.
// Values other than 1 and 2 select zero outside.
template <int dim, int mode, int interpolation, typename T> void backward_by_boundary(const WarpData<T> &g, int boundary) {
  if (boundary == 2) backward<dim, mode, interpolation, 2>(g);
  else if (boundary == 1) backward<dim, mode, interpolation, 1>(g);
  else backward<dim, mode, interpolation, 0>(g);
}

// Anything but 1 means cubic here; get_warp has already sent the nearest cases elsewhere.
template <int dim, int mode, typename T> void backward_by_interpolation(const WarpData<T> &g, int interpolation, int boundary) {
  if (interpolation == 1) backward_by_boundary<dim, mode, 1>(g, boundary);
  else backward_by_boundary<dim, mode, 2>(g, boundary);
}

// Entry point for one field dimension. Modes 2 and up spread forward and ignore both interpolation
// and boundary. Every branch is instantiated for each pixel type, so a further mode or boundary
// multiplies the generated loops.
template <int dim, typename T> void run_warp(const WarpData<T> &g, unsigned mode, int interpolation, int boundary) {
  if (mode == 0) backward_by_interpolation<dim, 0>(g, interpolation, boundary);
  else if (mode == 1) backward_by_interpolation<dim, 1>(g, interpolation, boundary);
  else if (mode == 2) forward_linear<dim, 2>(g);
  else forward_linear<dim, 3>(g);
}


// Defined in warp_1d.cpp, warp_2d.cpp and warp_3d.cpp for every pixel type.
template <typename T> void run_1d(const WarpData<T> &g, unsigned mode, int interpolation, int boundary);
// Callers that include this header should use these functions rather than run_warp, which would
// instantiate all the loops again in their own source file.
template <typename T> void run_2d(const WarpData<T> &g, unsigned mode, int interpolation, int boundary);
template <typename T> void run_3d(const WarpData<T> &g, unsigned mode, int interpolation, int boundary);

} // namespace ravo::geometry::warping
