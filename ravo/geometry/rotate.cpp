// Rotation in the x-y plane: on an enlarged canvas (with exact quarter turns) or about a centre
// with a zoom, by backward mapping with nearest, linear or cubic sampling.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/geometry/detail.h"
#include "ravo/core/sampling.h"

#include <cmath>
#include <vector>

namespace rg = ravo::geometry;
namespace rs = ravo::sampling;
using rg::work_t;

namespace {

// Rotates by walking the result rather than the source: each result pixel is mapped back to a
// source position and sampled there, so no pixel is left unwritten. Both get_rotate overloads
// build a Mapping and pass it to run_rotate, which turns the runtime codes into template arguments
// once, so that rotate_kernel and sample branch on neither per pixel. The canvas overload copies
// exact quarter turns directly, except with boundary 1. Depth and spectrum are carried over
// unchanged. From this many result values on, rows are spread over threads.
constexpr std::uint64_t rotate_threshold = 2048;

// Source position of a result pixel: X = (u * ca + X0) + v * sa, Y = (Y0 - u * sa) + v * ca,
// with u = x - Cx and v = y - Cy.
struct Mapping {
  // A centre maps to itself: at x = Cx and y = Cy both u and v are 0, which leaves exactly (X0,
  // Y0). Because the mapping runs from result to source, ca and sa carry the inverse of the zoom.
  float ca, sa, Cx, Cy, X0, Y0;
};

// Reads the source plane at (X, Y) by interpolation and boundary code.
template <int interpolation, int boundary, typename T>
[[gnu::always_inline]] inline work_t<T> sample(const T *plane, std::int64_t w, std::int64_t h, float X, float Y) {
  using W = work_t<T>;
  if constexpr (interpolation == 0) {
    std::int64_t i = rs::trunc_coord(X), j = rs::trunc_coord(Y);
    if constexpr (boundary == 0) {
      // Boundary 0 tests the indices before the read, and positions outside the plane give 0.
      return i >= 0 && i < w && j >= 0 && j < h ? (W)plane[i + j * w] : (W)0;
    } else if constexpr (boundary == 1) {
      i = i < 0 ? 0 : i >= w ? w - 1 : i;
      j = j < 0 ? 0 : j >= h ? h - 1 : j;
      return (W)plane[i + j * w];
    } else {
      return (W)plane[rs::wrap_index(i, w) + rs::wrap_index(j, h) * w];
    }
  } else {
    // A periodic position is wrapped first and then goes through the same clamped sampler as
    // boundary 1.
    if constexpr (boundary == 2) {
      X = rs::wrap_coord(X, w);
      Y = rs::wrap_coord(Y, h);
    }
    if constexpr (interpolation == 1) {
      return boundary == 0 ? rs::linear_free_2d<W>(plane, w, h, (W)X, (W)Y)
                           : rs::linear_clamped_2d<W>(plane, w, h, (W)X, (W)Y);
    } else {
      const W v = boundary == 0 ? rs::cubic_free_2d<W>(plane, w, h, (W)X, (W)Y)
                                : rs::cubic_clamped_2d<W>(plane, w, h, (W)X, (W)Y);
      // Cubic weights can overshoot the samples, so the value is held within the finite float
      // range before to_pixel converts it. A NaN fails both comparisons and passes through.
      const W lo = (W)-3.4e38f, hi = (W)3.4e38f;
      return v < lo ? lo : v > hi ? hi : v;
    }
  }
}

// The result must have its own buffer, since a row may read any source row, and must have the
// source's depth and spectrum, since zc indexes planes of both.
template <int interpolation, int boundary, typename T>
void rotate_kernel(const Ravo<T> &src, Ravo<T> &res, const Mapping &m) {
  const std::int64_t w = src.width, h = src.height, W = res.width, H = res.height;
  const std::uint64_t rows = (std::uint64_t)res.height * res.depth * res.spectrum;
  const std::uint64_t plane_size = (std::uint64_t)w * h;
  // The terms of a column and of a row are the same on every row and column: computed once
  // (the same products and sums, in the same order, as the position formula).
  std::vector<float> column_x((std::size_t)W), column_y((std::size_t)W);
  for (std::int64_t x = 0; x < W; ++x) {
    const float u = (float)x - m.Cx;
    column_x[(std::size_t)x] = u * m.ca + m.X0;
    column_y[(std::size_t)x] = m.Y0 - u * m.sa;
  }
  const float *const cx = column_x.data(), *const cy = column_y.data();
  ravo::parallel_for_if(res.size() >= rotate_threshold, rows, [&](std::uint64_t r) {
    // Rows are numbered through all planes: with H = 4, r = 9 is row 1 of plane 2. Each r writes
    // only its own W values, so rows can run in any order.
    const std::int64_t y = (std::int64_t)(r % H);
    const std::uint64_t zc = r / H; // slice and channel are those of the source
    const T *const plane = src.buffer + zc * plane_size;
    T *const out = res.buffer + r * W;
    const float v = (float)y - m.Cy, vs = v * m.sa, vc = v * m.ca;
    for (std::int64_t x = 0; x < W; ++x)
      out[x] = rg::to_pixel<T>(sample<interpolation, boundary>(plane, w, h, cx[x] + vs, cy[x] + vc));
  });
}

template <typename T> void run_rotate(const Ravo<T> &src, Ravo<T> &res, const Mapping &m, int interpolation, int boundary) {
  // Three boundary codes per interpolation: linear with periodic is 1 * 3 + 2 = 5. Interpolations
  // other than 1 and 2 fall back to nearest. The boundary must already be checked as 0 to 2, or it
  // would spill into the next group: nearest with 3 would select linear with 0.
  const int code = (interpolation == 1 ? 1 : interpolation == 2 ? 2 : 0) * 3 + boundary;
  switch (code) {
  case 0: rotate_kernel<0, 0>(src, res, m); break;
  case 1: rotate_kernel<0, 1>(src, res, m); break;
  case 2: rotate_kernel<0, 2>(src, res, m); break;
  case 3: rotate_kernel<1, 0>(src, res, m); break;
  case 4: rotate_kernel<1, 1>(src, res, m); break;
  case 5: rotate_kernel<1, 2>(src, res, m); break;
  case 6: rotate_kernel<2, 0>(src, res, m); break;
  case 7: rotate_kernel<2, 1>(src, res, m); break;
  default: rotate_kernel<2, 2>(src, res, m); break;
  }
}

template <typename T> [[noreturn]] void invalid_boundary(const Ravo<T> &img, int boundary) {
  throw RavoArgumentException(RAVO_IMAGE_PREFIX "rotate(): Invalid specified border conditions %d (should be { 0=dirichlet | 1=neumann | 2=periodic }).",
                              RAVO_IMAGE_ARGS(img), boundary);
}

constexpr double pi = 3.141592653589793;

} // namespace

template <typename T> Ravo<T> Ravo<T>::get_rotate(float angle, int interpolation, int boundary) const {
  if (has_no_pixels()) return Ravo<T>(*this, false);
  if (!std::isfinite(angle))
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "rotate(): Invalid specified angle %g.", RAVO_IMAGE_ARGS(*this), angle);
  // Brings the angle into one turn: -90 becomes 270 and 450 becomes 90. Rounding to float can
  // still give 360 itself, for a tiny negative angle.
  const float nangle = (float)((double)angle - 360.0 * std::floor((double)angle / 360.0));
  const std::uint32_t w = width, h = height, d = depth, s = spectrum;
  if (boundary != 1 && (float)((double)nangle - 90.0 * std::floor((double)nangle / 90.0)) == 0) {
    // Exact quarter turns move values without interpolation.
    const int q = (int)nangle / 90;
    // q is 0 for no turn and 4 when the angle rounded up to 360; both are plain copies.
    if (q != 1 && q != 2 && q != 3) return Ravo<T>(*this, false);
    Ravo<T> res(q == 2 ? w : h, q == 2 ? h : w, d, s);
    const std::uint64_t plane = (std::uint64_t)w * h;
    for (std::uint64_t zc = 0; zc < (std::uint64_t)d * s; ++zc) {
      const T *const src = buffer + zc * plane;
      T *out = res.buffer + zc * plane;
      // x and y run over the result, whose sides are swapped. For a 3x2 source the first row reads
      // indices 3 and 0: the left column, bottom to top.
      if (q == 1) {
        for (std::uint64_t y = 0; y < w; ++y)
          for (std::uint64_t x = 0; x < h; ++x) *(out++) = src[y + (h - 1 - x) * w];
      } else if (q == 2) {
        for (std::uint64_t y = 0; y < h; ++y)
          for (std::uint64_t x = 0; x < w; ++x) *(out++) = src[(w - 1 - x) + (h - 1 - y) * w];
      } else {
        // The opposite turn: for a 3x2 source the first row reads indices 2 and 5, the right
        // column from top to bottom.
        for (std::uint64_t y = 0; y < w; ++y)
          for (std::uint64_t x = 0; x < h; ++x) *(out++) = src[(w - 1 - y) + x * w];
      }
    }
    return res;
  }
  const float theta = (float)((double)nangle * pi / 180.0);
  const float C = (float)std::cos((double)theta), S = (float)std::sin((double)theta);
  // Bounding box of the turned rectangle: 100x100 at 45 degrees gives about 141.4 each way, cut to
  // 141 pixels.
  const float Wf = std::fabs((float)w * C) + std::fabs((float)h * S), Hf = std::fabs((float)h * C) + std::fabs((float)w * S);
  // Tested before the casts below, because converting a float beyond the 32-bit range is
  // undefined.
  if (Wf >= 4294967296.f || Hf >= 4294967296.f)
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "rotate(): Failed to allocate memory for a canvas of %gx%g.",
                                RAVO_IMAGE_ARGS(*this), Wf, Hf);
  Ravo<T> res((std::uint32_t)Wf, (std::uint32_t)Hf, d, s);
  if (boundary < 0 || boundary > 2) invalid_boundary(*this, boundary);
  if (res.has_no_pixels()) return res;
  // The canvas centre maps to the source centre, using the sizes before truncation.
  const Mapping m{C, S, 0.5f * Wf, 0.5f * Hf, 0.5f * (float)w, 0.5f * (float)h};
  run_rotate(*this, res, m, interpolation, boundary);
  return res;
}

template <typename T>
Ravo<T> Ravo<T>::get_rotate(float angle, float cx, float cy, float zoom, int interpolation, int boundary) const {
  // The unsigned cast rejects negative codes with the same test.
  if ((unsigned)interpolation > 2)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "rotate(): Invalid specified interpolation type %d (should be { 0=none | 1=linear | 2=cubic }).",
                                RAVO_IMAGE_ARGS(*this), interpolation);
  if (has_no_pixels()) return Ravo<T>(*this, false);
  Ravo<T> res(width, height, depth, spectrum);
  const float theta = (float)((double)angle * pi / 180.0);
  // Dividing by the zoom shortens the source step: at zoom 2 neighbouring result pixels lie half a
  // source pixel apart, which doubles the picture.
  const float ca = (float)std::cos((double)theta) / zoom, sa = (float)std::sin((double)theta) / zoom;
  if (boundary < 0 || boundary > 2) invalid_boundary(*this, boundary);
  const Mapping m{ca, sa, cx, cy, cx, cy};
  run_rotate(*this, res, m, interpolation, boundary);
  return res;
}

template <typename T>
Ravo<T> &Ravo<T>::rotate(float angle, float cx, float cy, float zoom, int interpolation, int boundary) {
  // Built apart and then handed over, as the kernel cannot write over the source it is still
  // reading.
  return get_rotate(angle, cx, cy, zoom, interpolation, boundary).transfer_to(*this);
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> Ravo<T>::get_rotate(float, int, int) const;                                      \
  template Ravo<T> Ravo<T>::get_rotate(float, float, float, float, int, int) const;                 \
  template Ravo<T> &Ravo<T>::rotate(float, float, float, float, int, int);
// The member templates are defined in this source file, so other units can link only to the
// instantiations listed here.
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
