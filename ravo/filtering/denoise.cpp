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

// Adds to dist[j] the squared differences between the patch at (x, y, z) and the patches at
// (xa + j, yq, zq) for j < nx, element by element in the patch order (channel, z, y, x), each
// candidate's sum kept in its own accumulator so the candidates of a row advance together.
template <typename Acc>
void patch_distances(const DenoiseSetup &s, std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t xa,
                     std::int64_t nx, std::int64_t yq, std::int64_t zq, Acc *__restrict dist) {
  for (std::int64_t j = 0; j < nx; ++j) dist[j] = 0;
  const std::int64_t dz0 = s.is_3d ? -s.p0 : 0, dz1 = s.is_3d ? s.p1 : 0;
  for (std::int64_t c = 0; c < s.S; ++c)
    for (std::int64_t dz = dz0; dz <= dz1; ++dz) {
      const std::int64_t zc = clamp_index(z + dz, s.D), zk = clamp_index(zq + dz, s.D);
      for (std::int64_t dy = -s.p0; dy <= s.p1; ++dy) {
        const float *const centre_row = s.G + s.W * (clamp_index(y + dy, s.H) + s.H * (zc + s.D * c));
        const float *__restrict const row = s.G + s.W * (clamp_index(yq + dy, s.H) + s.H * (zk + s.D * c));
        for (std::int64_t dx = -s.p0; dx <= s.p1; ++dx) {
          const float pv = centre_row[clamp_index(x + dx, s.W)];
          // Candidate j reads column xa + j + dx, clamped: [0, j0) at column 0, [j0, j1) inside,
          // [j1, nx) at column W - 1.
          const std::int64_t lo = xa + dx;
          std::int64_t j0 = lo < 0 ? -lo : 0, j1 = s.W - lo;
          if (j0 > nx) j0 = nx;
          if (j1 > nx) j1 = nx;
          if (j1 < j0) j1 = j0;
          {
            const float d = pv - row[0];
            const float sq = d * d;
            for (std::int64_t j = 0; j < j0; ++j) dist[j] += (Acc)sq;
          }
          const float *__restrict const q = row + lo;
          for (std::int64_t j = j0; j < j1; ++j) {
            const float d = pv - q[j];
            const float sq = d * d;
            dist[j] += (Acc)sq;
          }
          {
            const float d = pv - row[s.W - 1];
            const float sq = d * d;
            for (std::int64_t j = j1; j < nx; ++j) dist[j] += (Acc)sq;
          }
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

// Denoises the rows [line, line + 1) of (slice, row) pairs; dist has room for a window row and
// acc for the channels.
template <typename Acc, bool fast>
void denoise_line(const DenoiseSetup &s, std::int64_t line, Acc *dist, float *acc) {
  const std::int64_t y = line % s.H, z = line / s.H;
  const std::int64_t plane = s.W * s.H * s.D;
  const std::int64_t ya = y - s.L0 > 0 ? y - s.L0 : 0, yb = y + s.L1 < s.H - 1 ? y + s.L1 : s.H - 1;
  const std::int64_t za = z - s.L0 > 0 ? z - s.L0 : 0, zb = z + s.L1 < s.D - 1 ? z + s.L1 : s.D - 1;
  for (std::int64_t x = 0; x < s.W; ++x) {
    const std::int64_t xa = x - s.L0 > 0 ? x - s.L0 : 0, xb = x + s.L1 < s.W - 1 ? x + s.L1 : s.W - 1;
    const std::int64_t nx = xb - xa + 1;
    const std::int64_t centre = x + s.W * (y + s.H * z);
    const float g0 = s.G[centre];
    for (std::int64_t c = 0; c < s.S; ++c) acc[c] = 0;
    float sum = 0, largest = 0;
    for (std::int64_t zq = za; zq <= zb; ++zq)
      for (std::int64_t yq = ya; yq <= yb; ++yq) {
        const std::int64_t row_start = s.W * (yq + s.H * zq);
        if constexpr (fast) {
          bool any = false;
          for (std::int64_t j = 0; j < nx && !any; ++j) any = std::fabs(g0 - s.G[row_start + xa + j]) < s.cut;
          if (!any) continue;
        }
        patch_distances<Acc>(s, x, y, z, xa, nx, yq, zq, dist);
        const float fy = (float)yq - (float)y, fz = (float)zq - (float)z;
        for (std::int64_t j = 0; j < nx; ++j) {
          const std::int64_t xq = xa + j, at = row_start + xq;
          const float fx = (float)xq - (float)x;
          const float spatial = s.is_3d ? fx * fx + fy * fy + fz * fz : fx * fx + fy * fy;
          float w;
          if constexpr (fast) {
            if (!(std::fabs(g0 - s.G[at]) < s.cut)) continue;
            w = exponent(dist[j], spatial, s) > 3 ? 0.f : 1.f;
          } else {
            if (at == centre) continue;
            w = (float)std::exp((double)-exponent(dist[j], spatial, s));
            if (w > largest) largest = w;
          }
          sum += w;
          for (std::int64_t c = 0; c < s.S; ++c) acc[c] += w * s.I[at + c * plane];
        }
      }
    if constexpr (!fast) {
      sum += largest;
      for (std::int64_t c = 0; c < s.S; ++c) acc[c] += largest * s.I[centre + c * plane];
    }
    for (std::int64_t c = 0; c < s.S; ++c)
      s.R[centre + c * plane] = sum > 0 ? acc[c] / sum : s.I[centre + c * plane];
  }
}

template <typename Acc, bool fast> void denoise_all(const DenoiseSetup &s, bool parallel) {
  ravo::parallel_chunks_if(parallel, (std::uint64_t)(s.H * s.D), [&](std::uint64_t first, std::uint64_t last) {
    // Distances of one window row and the channel sums, once per thread.
    const std::unique_ptr<Acc[]> dist(new Acc[(std::size_t)s.W]);
    const std::unique_ptr<float[]> acc(new float[(std::size_t)s.S]);
    for (std::uint64_t line = first; line < last; ++line) denoise_line<Acc, fast>(s, (std::int64_t)line, dist.get(), acc.get());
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
