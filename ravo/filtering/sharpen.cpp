// Sharpening by one explicit step of inverse diffusion or of a shock filter, normalised to the
// given amplitude and clamped to the input's value range.
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"
#include "ravo/filtering/rows.h"
#include "ravo/matrix/symmetric_field.h"

#include <cmath>
#include <cstdint>
#include <vector>

using ravo::filtering::for_each_column;
using ravo::filtering::for_each_row;
using ravo::filtering::NeighbourRows;

namespace {

// Computes one update value per pixel into a separate image U, so the input stays unmodified while
// neighbours are read. The update is either a negative Laplacian or, for the shock filter, a step
// steered by a field G that first holds structure tensors and is then overwritten with directions
// and amplitudes. Both ways also leave each row's largest magnitude in row_max, whose overall
// maximum scales U before the input is added back and the sum is clamped.
float minmod(float forward, float backward) {
  if (forward * backward <= 0) return 0;
  return forward > 0 ? (forward < backward ? forward : backward) : (forward > backward ? forward : backward);
}

// NaN fails both tests and yields 1.
float sign_of(float t) { return t < 0 ? -1.f : t == 0 ? 0.f : 1.f; }

// Largest |U| of each channel from the largest of each row.
void channel_maxima(const std::vector<float> &row_max, unsigned rows_per_channel, Ravo<float> &M) {
  for (unsigned c = 0; c < M.width; ++c) {
    float m = 0;
    for (unsigned k = 0; k < rows_per_channel; ++k) {
      // Rows are stored in the order for_each_row numbers them: with height 4 and depth 2, channel
      // 1 owns entries 8 to 15.
      const float v = row_max[(std::size_t)c * rows_per_channel + k];
      if (v > m) m = v;
    }
    M[c] = m;
  }
}

float row_abs_max(const float *u, unsigned W) {
  float m = 0;
  for (unsigned x = 0; x < W; ++x) {
    const float a = std::abs(u[x]);
    // A NaN fails this comparison, so it never becomes the maximum that later divides the
    // amplitude.
    if (a > m) m = a;
  }
  return m;
}

// The update of inverse diffusion: the negative Laplacian with clamped neighbours.
void inverse_diffusion(const Ravo<float> &I, Ravo<float> &U, std::vector<float> &row_max) {
  const bool three_d = I.depth > 1;
  const unsigned W = I.width;
  float *const u = U.buffer;
  for_each_row(I, three_d, [&](const NeighbourRows &r, std::uint64_t offset) {
    const float *const a = r.at[1][0], *const b = r.at[1][1], *const c = r.at[1][2];
    const float *const before = r.at[0][1], *const after = r.at[2][1];
    float *const out = u + offset;
    if (three_d)
      for_each_column(W, [=](unsigned x, unsigned xm, unsigned xp) {
        // A neighbour clamped at the border equals the centre and cancels one of its six weights.
        // An isolated 10 among zeros gives 60 here and 40 in the 2D form.
        out[x] = 6 * b[x] - b[xm] - b[xp] - a[x] - c[x] - before[x] - after[x];
      });
    else
      for_each_column(W, [=](unsigned x, unsigned xm, unsigned xp) { out[x] = 4 * b[x] - b[xm] - b[xp] - a[x] - c[x]; });
    row_max[offset / W] = row_abs_max(out, W);
  });
}

// Overwrites the tensor field with the direction of its largest eigenvalue and the edge amplitude.
void directions_and_amplitudes(Ravo<float> &G, float edge, bool three_d) {
  const unsigned W = G.width, H = G.height, D = G.depth, order = three_d ? 3 : 2;
  const std::uint64_t plane = (std::uint64_t)W * H * D, rows = (std::uint64_t)H * D;
  const bool parallel = W >= 32 && rows >= 16;
  ravo::parallel_chunks_if(parallel, rows, [&](std::uint64_t first, std::uint64_t last) {
    Ravo<float> tensor(order, order, 1, 1), val, vec;
    float *const t = tensor.buffer;
    for (std::uint64_t row = first; row < last; ++row)
      for (unsigned x = 0; x < W; ++x) {
        float *const g = G.buffer + row * W + x;
        // The tensor is unpacked first because direction and amplitude are written over its
        // components: places 0 to 3 of 6 in 3D, all 3 in 2D.
        ravo::unpack_symmetric(t, g, plane, order);
        tensor.eigen_symmetric(val, vec);
        float sum = 1;
        // Negative eigenvalues count as 0, so sum stays at least 1. Eigenvalues 3 and 0 with edge
        // 1 give the amplitude 1 - 1/sqrt(4) = 0.5; a flat area gives 0.
        for (unsigned k = 0; k < order; ++k) sum += val[k] > 0 ? val[k] : 0.f;
        const float amplitude = (float)(1 - std::pow((double)sum, -(double)edge / 2));
        for (unsigned k = 0; k < order; ++k) g[k * plane] = vec[k * order]; // first column
        g[order * plane] = amplitude;
      }
  });
}

// The update of the shock filter for every channel: values move towards the nearer extreme
// across the edges of the direction field.
void shock_update(const Ravo<float> &I, const Ravo<float> &G, Ravo<float> &U, std::vector<float> &row_max) {
  const bool three_d = I.depth > 1;
  const unsigned W = I.width;
  const std::uint64_t plane = (std::uint64_t)W * I.height * I.depth;
  for_each_row(I, three_d, [&](const NeighbourRows &r, std::uint64_t offset) {
    // All channels share one field: with 4 by 3 pixels, offset 20 (channel 1, row 2) maps to 8.
    const std::uint64_t field = offset % plane; // the same pixel of the direction field
    const float *const gx = G.buffer + field, *const gy = gx + plane, *const gz = gy + plane;
    const float *const ga = three_d ? gz + plane : gz;
    const float *const a = r.at[1][0], *const b = r.at[1][1], *const c = r.at[1][2];
    const float *const zb = r.at[0][1], *const za = r.at[2][1];
    // In these names the first m or p is the z step and the second the y step, m for -1 and p for
    // +1.
    const float *const amm = r.at[0][0], *const app = r.at[2][2], *const apm = r.at[2][0], *const amp = r.at[0][2];
    float *const out = U.buffer + offset;
    for_each_column(W, [&](unsigned x, unsigned xm, unsigned xp) {
      const float ixx = b[xm] + b[xp] - 2 * b[x], iyy = a[x] + c[x] - 2 * b[x];
      const float ixy = (a[xm] + c[xp] - c[xm] - a[xp]) * 0.25f;
      // minmod gives no slope at a local extremum: 1, 3, 2 yields 0, while 1, 3, 8 yields the
      // smaller step, 2.
      const float ix = minmod(b[xp] - b[x], b[x] - b[xm]), iy = minmod(c[x] - b[x], b[x] - a[x]);
      const float ux = gx[x], uy = gy[x], amplitude = ga[x];
      float itt, along;
      if (three_d) {
        const float uz = gz[x];
        const float izz = zb[x] + za[x] - 2 * b[x];
        const float ixz = (zb[xm] + za[xp] - za[xm] - zb[xp]) * 0.25f;
        const float iyz = (amm[x] + app[x] - apm[x] - amp[x]) * 0.25f;
        const float iz = minmod(za[x] - b[x], b[x] - zb[x]);
        itt = ux * ux * ixx + uy * uy * iyy + 2 * ux * uy * ixy + uz * uz * izz + 2 * ux * uz * ixz + 2 * uy * uz * iyz;
        along = ux * ix + uy * iy + uz * iz;
      } else {
        itt = ux * ux * ixx + uy * uy * iyy + 2 * ux * uy * ixy;
        along = ux * ix + uy * iy;
      }
      // A positive second derivative lowers the value and a negative one raises it: 0, 1, 5 along
      // a direction of x with amplitude 0.5 gives -0.5. Flipping the direction's sign changes
      // nothing, since itt is quadratic in it and along enters by magnitude.
      out[x] = -sign_of(itt) * amplitude * std::abs(along);
    });
    row_max[offset / W] = row_abs_max(out, W);
  });
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::sharpen(float amplitude, bool shock, float edge, float alpha, float sigma) {
  static_assert(std::is_same_v<T, float>, "sharpening works on float images");
  if (has_no_pixels()) return *this;
  float m0 = 0;
  const float m1 = max_min(m0);
  Ravo<float> U(width, height, depth, spectrum), M(spectrum, 1, 1, 1, 0.f);
  std::vector<float> row_max((std::size_t)height * depth * spectrum);
  if (shock) {
    // Scheme 2 averages the squared one-sided differences on the diagonal, so a lone spike 0, 4, 0
    // gives 16 where a centred difference gives 0.
    Ravo<float> G = alpha > 0 ? get_blur(alpha, true, false).get_structuretensors(2) : get_structuretensors(2);
    // Smoothing has to act on the tensors, before the next call replaces them with directions.
    if (sigma > 0) G.blur(sigma, true, false);
    directions_and_amplitudes(G, edge, depth > 1);
    shock_update(*this, G, U, row_max);
  } else {
    inverse_diffusion(*this, U, row_max);
  }
  channel_maxima(row_max, height * depth, M);
  const float vmax = M.max();
  // A constant image has vmax 0; it is left as it is, which also avoids dividing by zero.
  if (vmax > 0) {
    U *= amplitude / vmax;
    U += *this;
    U.cut(m0, m1);
    U.transfer_to(*this);
  }
  return *this;
}

template Ravo<float> &Ravo<float>::sharpen(float, bool, float, float, float);
