// Patch-based (non-local means) denoising: each value is a mean of its lookup window, weighted by
// how much the patches around the window positions resemble the patch around it.
#include "ravo/core/parallel.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/filtering/smoothing_detail.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

inline std::int64_t clamp_index(std::int64_t i, std::int64_t n) { return i < 0 ? 0 : i >= n ? n - 1 : i; }

struct DenoiseSetup {
  const float *I, *G;          // averaged values, and the guide the patches are read from
  float *R;                    // result
  std::int64_t W, H, D, S;
  std::int64_t p0, p1, L0, L1; // patch offsets -p0..p1, window offsets -L0..L1
  bool is_3d;
  float s2, norm, cut;
};

// Per-thread work rows of one image row of centres: the distances for one window offset, the
// weight sums, the largest weights and the weighted channel sums.
template <typename Acc> struct RowBuffers {
  std::unique_ptr<Acc[]> dist;
  std::unique_ptr<float[]> sum, largest, acc;
  explicit RowBuffers(const DenoiseSetup &s)
      : dist(new Acc[(std::size_t)s.W]), sum(new float[(std::size_t)s.W]), largest(new float[(std::size_t)s.W]),
        acc(new float[(std::size_t)(s.W * s.S)]) {}
};

// dist[x] for the centres x0..x1 of row (y, z) and their candidates at (x + ox, yq, zq): the sum
// of the squared differences of the two patches, element by element in the patch order (channel,
// z, y, x).  The centres of the row advance together, each in its own accumulator, so every sum
// is formed in the order of a lone comparison.
template <typename Acc>
void patch_distances(const DenoiseSetup &s, std::int64_t y, std::int64_t z, std::int64_t yq, std::int64_t zq,
                     std::int64_t ox, std::int64_t x0, std::int64_t x1, Acc *__restrict dist) {
  for (std::int64_t x = x0; x <= x1; ++x) dist[x] = 0;
  const std::int64_t dz0 = s.is_3d ? -s.p0 : 0, dz1 = s.is_3d ? s.p1 : 0, last = s.W - 1;
  for (std::int64_t c = 0; c < s.S; ++c)
    for (std::int64_t dz = dz0; dz <= dz1; ++dz) {
      const std::int64_t zc = clamp_index(z + dz, s.D), zk = clamp_index(zq + dz, s.D);
      for (std::int64_t dy = -s.p0; dy <= s.p1; ++dy) {
        const float *const centre_row = s.G + s.W * (clamp_index(y + dy, s.H) + s.H * (zc + s.D * c));
        const float *const row = s.G + s.W * (clamp_index(yq + dy, s.H) + s.H * (zk + s.D * c));
        for (std::int64_t dx = -s.p0; dx <= s.p1; ++dx) {
          // Centres whose two columns x + dx and x + ox + dx both lie inside read them directly.
          std::int64_t i0 = x0, i1 = x1;
          if (i0 < -dx) i0 = -dx;
          if (i0 < -ox - dx) i0 = -ox - dx;
          if (i1 > last - dx) i1 = last - dx;
          if (i1 > last - ox - dx) i1 = last - ox - dx;
          if (i1 < i0) i0 = x1 + 1, i1 = x1;
          const auto edge = [&](std::int64_t x) {
            const float d = centre_row[clamp_index(x + dx, s.W)] - row[clamp_index(x + ox + dx, s.W)];
            const float sq = d * d;
            dist[x] += (Acc)sq;
          };
          for (std::int64_t x = x0; x < i0 && x <= x1; ++x) edge(x);
          const float *__restrict const a = centre_row + dx;
          const float *__restrict const b = row + ox + dx;
          // Each centre has its own accumulator: the lanes are independent, the order per centre
          // unchanged.
#pragma omp simd
          for (std::int64_t x = i0; x <= i1; ++x) {
            const float d = a[x] - b[x];
            const float sq = d * d;
            dist[x] += (Acc)sq;
          }
          for (std::int64_t x = i1 + 1 > i0 ? i1 + 1 : i0; x <= x1; ++x) edge(x);
        }
      }
    }
}

// The weight exponent: in single precision for the fixed-size patches, with the distance term in
// double precision for the others.
inline float exponent(float dist, float spatial, const DenoiseSetup &s) { return dist / s.norm + spatial / s.s2; }
inline float exponent(double dist, float spatial, const DenoiseSetup &s) {
  return (float)(dist / (double)s.norm + (double)(spatial / s.s2));
}

// Denoises one row (y, z) of centres.  The window offsets are visited in increasing order (z, y,
// then x), which is the order in which every centre meets its own window positions.
template <typename Acc, bool fast> void denoise_row(const DenoiseSetup &s, std::int64_t line, RowBuffers<Acc> &b) {
  const std::int64_t y = line % s.H, z = line / s.H, W = s.W;
  const std::int64_t plane = s.W * s.H * s.D, row_start = W * (y + s.H * z);
  Acc *const dist = b.dist.get();
  float *const sum = b.sum.get(), *const largest = b.largest.get(), *const acc = b.acc.get();
  for (std::int64_t x = 0; x < W; ++x) sum[x] = largest[x] = 0;
  for (std::int64_t k = 0; k < W * s.S; ++k) acc[k] = 0;
  const float *const g0 = s.G + row_start;
  const std::int64_t ya = y - s.L0 > 0 ? y - s.L0 : 0, yb = y + s.L1 < s.H - 1 ? y + s.L1 : s.H - 1;
  const std::int64_t za = z - s.L0 > 0 ? z - s.L0 : 0, zb = z + s.L1 < s.D - 1 ? z + s.L1 : s.D - 1;
  for (std::int64_t zq = za; zq <= zb; ++zq)
    for (std::int64_t yq = ya; yq <= yb; ++yq) {
      const std::int64_t candidate_row = W * (yq + s.H * zq);
      const float *const gq = s.G + candidate_row;
      const float fy = (float)yq - (float)y, fz = (float)zq - (float)z;
      const std::int64_t ox0 = -s.L0 > -(W - 1) ? -s.L0 : -(W - 1), ox1 = s.L1 < W - 1 ? s.L1 : W - 1;
      for (std::int64_t ox = ox0; ox <= ox1; ++ox) {
        if (!fast && ox == 0 && yq == y && zq == z) continue; // the centre itself
        const std::int64_t x0 = ox < 0 ? -ox : 0, x1 = ox > 0 ? W - 1 - ox : W - 1;
        if constexpr (fast) {
          bool any = false;
          for (std::int64_t x = x0; x <= x1 && !any; ++x) any = std::fabs(g0[x] - gq[x + ox]) < s.cut;
          if (!any) continue;
        }
        patch_distances<Acc>(s, y, z, yq, zq, ox, x0, x1, dist);
        for (std::int64_t x = x0; x <= x1; ++x) {
          const float fx = (float)(x + ox) - (float)x;
          const float spatial = s.is_3d ? fx * fx + fy * fy + fz * fz : fx * fx + fy * fy;
          float w;
          if constexpr (fast) {
            if (!(std::fabs(g0[x] - gq[x + ox]) < s.cut)) continue;
            w = exponent(dist[x], spatial, s) > 3 ? 0.f : 1.f;
          } else {
            w = (float)std::exp((double)-exponent(dist[x], spatial, s));
            if (w > largest[x]) largest[x] = w;
          }
          sum[x] += w;
          for (std::int64_t c = 0; c < s.S; ++c) acc[c * W + x] += w * s.I[candidate_row + x + ox + c * plane];
        }
      }
    }
  for (std::int64_t x = 0; x < W; ++x) {
    float total = sum[x];
    if constexpr (!fast) {
      total += largest[x];
      for (std::int64_t c = 0; c < s.S; ++c) acc[c * W + x] += largest[x] * s.I[row_start + x + c * plane];
    }
    for (std::int64_t c = 0; c < s.S; ++c) {
      const std::int64_t at = row_start + x + c * plane;
      s.R[at] = total > 0 ? acc[c * W + x] / total : s.I[at];
    }
  }
}

template <typename Acc, bool fast> void denoise_all(const DenoiseSetup &s, bool parallel) {
  ravo::parallel_chunks_if(parallel, (std::uint64_t)(s.H * s.D), [&](std::uint64_t first, std::uint64_t last) {
    RowBuffers<Acc> buffers(s); // once per thread
    for (std::uint64_t line = first; line < last; ++line) denoise_row<Acc, fast>(s, (std::int64_t)line, buffers);
  });
}

} // namespace

template <typename T>
Ravo<T> Ravo<T>::get_denoise_patch(float sigma_s, float sigma_p, std::uint32_t patch_size, std::uint32_t lookup_size,
                                   float smoothness, bool is_fast_approx) const {
  static_assert(std::is_same_v<T, float>, "the patch-based denoising works on float images");
  if (has_no_pixels() || !patch_size || !lookup_size) return Ravo<T>(*this, false);
  const bool is_3d = depth > 1;
  const std::uint64_t p = patch_size;
  const unsigned __int128 patch_values = (unsigned __int128)p * p * (is_3d ? p : 1) * spectrum;
  if (patch_values > 0xFFFFFFFFU)
    ravo::detail::throw_allocation_failure("Ravo", "float", sizeof(float), patch_size, patch_size,
                                           is_3d ? patch_size : 1, spectrum);
  Ravo<T> result(width, height, depth, spectrum);
  Ravo<T> blurred;
  if (smoothness > 0) blurred = get_blur(smoothness, true, false);
  sigma_s = ravo::filtering::percent_of_longest(sigma_s, *this);

  DenoiseSetup s;
  s.I = buffer;
  s.G = smoothness > 0 ? blurred.buffer : buffer;
  s.R = result.buffer;
  s.W = width;
  s.H = height;
  s.D = depth;
  s.S = spectrum;
  s.p1 = (std::int64_t)(p / 2);
  s.p0 = (std::int64_t)p - s.p1 - 1;
  // Window offsets past the longest side reach no further position.
  const std::int64_t longest = ravo::filtering::longest_side(*this);
  const std::int64_t L1 = lookup_size / 2, L0 = (std::int64_t)lookup_size - L1 - 1;
  s.L1 = L1 < longest ? L1 : longest;
  s.L0 = L0 < longest ? L0 : longest;
  s.is_3d = is_3d;
  s.s2 = sigma_s * sigma_s;
  s.cut = 3 * sigma_p;
  s.norm = sigma_p * sigma_p * (float)(p * p * spectrum);

  const bool fixed_size = is_3d ? patch_size == 2 || patch_size == 3 : patch_size >= 2 && patch_size <= 9;
  const bool parallel = width >= 32 && (std::uint32_t)(height * depth) >= 4;
  if (fixed_size) {
    if (is_fast_approx) denoise_all<float, true>(s, parallel);
    else denoise_all<float, false>(s, parallel);
  } else {
    if (is_fast_approx) denoise_all<double, true>(s, parallel);
    else denoise_all<double, false>(s, parallel);
  }
  return result;
}

template <typename T>
Ravo<T> &Ravo<T>::denoise_patch(float sigma_s, float sigma_p, std::uint32_t patch_size, std::uint32_t lookup_size,
                                float smoothness, bool is_fast_approx) {
  if (has_no_pixels() || !patch_size || !lookup_size) return *this;
  return get_denoise_patch(sigma_s, sigma_p, patch_size, lookup_size, smoothness, is_fast_approx).transfer_to(*this);
}

template Ravo<float> Ravo<float>::get_denoise_patch(float, float, std::uint32_t, std::uint32_t, float, bool) const;
template Ravo<float> &Ravo<float>::denoise_patch(float, float, std::uint32_t, std::uint32_t, float, bool);
