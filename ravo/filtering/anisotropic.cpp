// Anisotropic smoothing along a field of diffusion tensors: averages along streamlines of sampled
// directions (line-integral convolution), or explicit iterations of the tensor-driven diffusion.
#include "ravo/core/parallel.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/filtering/smoothing_detail.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace {


struct Direction {
  float x, y, z;
};

// Degrees to float radians, then the float cosine and sine.
inline float cos_degrees(float angle) { return (float)std::cos((double)(float)(angle * M_PI / 180)); }
inline float sin_degrees(float angle) { return (float)std::sin((double)(float)(angle * M_PI / 180)); }

// Half the remainder of `turn` by the integer part of the angle step: the first angle, which
// centres the sampled angles in the turn (0 when the step is below one degree).
inline float first_angle(unsigned turn, float da) {
  const double whole = std::floor((double)da);
  if (whole < 1) return 0;
  const unsigned step = whole > turn ? turn + 1 : (unsigned)whole;
  return (float)(turn % step) / 2;
}

// The sampled directions: a circle of steps of da degrees in 2D; in 3D, latitudes from -90 to 90
// degrees in steps of da, each with longitudes da / cos(latitude) degrees apart (at least one
// degree), so the whole sphere is covered evenly.  An angle that stops advancing ends a loop.
std::vector<Direction> sampled_directions(float da, bool is_3d) {
  std::vector<Direction> directions;
  if (!is_3d) {
    for (float theta = first_angle(360, da); theta < 360; theta += da) {
      directions.push_back({cos_degrees(theta), sin_degrees(theta), 0});
      if (theta + da == theta) break;
    }
    return directions;
  }
  for (float phi = first_angle(180, da) - 90; phi <= 90; phi += da) {
    const float cphi = cos_degrees(phi), sphi = sin_degrees(phi);
    float delta = da / cphi;
    if (!(delta >= 1)) delta = 360;
    for (float theta = 0; theta < 360; theta += delta)
      directions.push_back({cos_degrees(theta) * cphi, sin_degrees(theta) * cphi, sphi});
    if (phi + da == phi) break;
  }
  return directions;
}

struct StreamlineSetup {
  const float *I, *W; // image, direction field (step vector, then its norm n)
  float *R;           // accumulated means
  std::uint32_t w, h, d, s;
  bool is_3d;
  float dl, s2a, precision;
  unsigned interpolation;
  bool fast;
};

// Follows the streamline from every pixel of one row and adds its weighted mean to R.
void integrate_row(const StreamlineSetup &st, std::uint32_t y, std::uint32_t z, float *acc) {
  const std::uint64_t plane = (std::uint64_t)st.w * st.h, volume = plane * st.d;
  const unsigned dims = st.is_3d ? 3 : 2;
  // 2D fields are followed slice by slice: the slice's own plane of I and of W.
  const std::uint64_t slice = st.is_3d ? 0 : (std::uint64_t)z * plane;
  const float *const Wn = st.W + dims * volume;
  const float last_x = (float)(st.w - 1), last_y = (float)(st.h - 1), last_z = (float)(st.d - 1);
  for (std::uint32_t x = 0; x < st.w; ++x) {
    const std::uint64_t at = x + (std::uint64_t)st.w * (y + (std::uint64_t)st.h * z);
    for (std::uint32_t c = 0; c < st.s; ++c) acc[c] = 0;
    float S = 0;
    const float sigma = Wn[at] * st.s2a, length = st.precision * sigma, denominator = 2 * sigma * sigma;
    if (length > 0) {
      float qx = (float)x, qy = (float)y, qz = (float)z, l = 0;
      for (;;) {
        float step[3] = {0, 0, 0};
        const float weight = st.fast ? 1.f : (float)std::exp((double)(-l * l / denominator));
        if (st.interpolation == 0) {
          const std::uint64_t nearest = (std::uint64_t)std::floor(qx + 0.5f) +
                                        (std::uint64_t)st.w * ((std::uint64_t)std::floor(qy + 0.5f) +
                                                               (st.is_3d ? (std::uint64_t)st.h * (std::uint64_t)std::floor(qz + 0.5f)
                                                                         : (std::uint64_t)st.h * z));
          for (unsigned k = 0; k < dims; ++k) step[k] = st.W[nearest + k * volume];
          for (std::uint32_t c = 0; c < st.s; ++c) acc[c] += weight * st.I[nearest + c * volume];
        } else if (!st.is_3d) {
          const ravo::filtering::ClampedTaps2 taps(qx, qy, st.w, st.h);
          const float *const Wx = st.W + slice, *const Wy = st.W + volume + slice;
          step[0] = taps.at(Wx);
          step[1] = taps.at(Wy);
          if (st.interpolation == 2) {
            const ravo::filtering::ClampedTaps2 mid(qx + step[0] / 2, qy + step[1] / 2, st.w, st.h);
            step[0] = mid.at(Wx);
            step[1] = mid.at(Wy);
          }
          for (std::uint32_t c = 0; c < st.s; ++c) acc[c] += weight * taps.at(st.I + c * volume + slice);
        } else {
          const ravo::filtering::ClampedTaps3 taps(qx, qy, qz, st.w, st.h, st.d);
          for (unsigned k = 0; k < 3; ++k) step[k] = taps.at(st.W + k * volume);
          if (st.interpolation == 2) {
            const ravo::filtering::ClampedTaps3 mid(qx + step[0] / 2, qy + step[1] / 2, qz + step[2] / 2, st.w, st.h,
                                                    st.d);
            for (unsigned k = 0; k < 3; ++k) step[k] = mid.at(st.W + k * volume);
          }
          for (std::uint32_t c = 0; c < st.s; ++c) acc[c] += weight * taps.at(st.I + c * volume);
        }
        S += weight;
        const float next_l = l + st.dl, nx = qx + step[0], ny = qy + step[1], nz = qz + step[2];
        // A streamline that no longer advances (zero step, or an arc length too large to grow)
        // would only repeat its last sample.
        if (next_l == l || (nx == qx && ny == qy && nz == qz)) break;
        l = next_l;
        qx = nx;
        qy = ny;
        qz = nz;
        if (l >= length || !(qx >= 0 && qx <= last_x && qy >= 0 && qy <= last_y)) break;
        if (st.is_3d && !(qz >= 0 && qz <= last_z)) break;
      }
    }
    for (std::uint32_t c = 0; c < st.s; ++c)
      st.R[at + c * volume] += S > 0 ? acc[c] / S : st.I[at + c * volume];
  }
}

void smooth_streamlines(Ravo<float> &img, const Ravo<float> &G, float amplitude, float dl, float da, float precision,
                        unsigned interpolation, bool fast, float m0, float M0) {
  const bool is_3d = G.spectrum == 6;
  const std::uint32_t w = img.width, h = img.height, d = img.depth, s = img.spectrum;
  const std::uint64_t volume = (std::uint64_t)w * h * d;
  const unsigned dims = is_3d ? 3 : 2;
  Ravo<float> R(w, h, d, s), W(w, h, d, dims + 1);
  const bool parallel_values = volume >= ravo::filtering::parallel_pixels;
  ravo::parallel_for_if(parallel_values, volume * s, [&](std::uint64_t k) { R.buffer[k] = 0; });

  StreamlineSetup st{img.buffer, W.buffer, R.buffer, w, h, d, s, is_3d, dl, std::sqrt(2 * amplitude), precision,
                     interpolation > 2 ? 2 : interpolation, fast};
  const std::vector<Direction> directions = sampled_directions(da, is_3d);
  const float *const g = G.buffer;
  const std::uint64_t lines = (std::uint64_t)h * d;
  // Each pixel follows tens of steps per direction: rows of wide images, or enough pixels, are worth
  // the threads.
  const bool parallel_lines = (w >= 256 && lines >= 2) || volume >= 16384;
  for (const Direction &v : directions) {
    // The step vector of every pixel for this direction: the tensor times v, scaled to length dl.
    ravo::parallel_chunks_if(parallel_values, volume, [&](std::uint64_t first, std::uint64_t last) {
#pragma omp simd
      for (std::uint64_t k = first; k < last; ++k) {
        float u[3];
        if (is_3d) {
          u[0] = g[k] * v.x + g[k + volume] * v.y + g[k + 2 * volume] * v.z;
          u[1] = g[k + volume] * v.x + g[k + 3 * volume] * v.y + g[k + 4 * volume] * v.z;
          u[2] = g[k + 2 * volume] * v.x + g[k + 4 * volume] * v.y + g[k + 5 * volume] * v.z;
        } else {
          u[0] = g[k] * v.x + g[k + volume] * v.y;
          u[1] = g[k + volume] * v.x + g[k + 2 * volume] * v.y;
        }
        const float squared = is_3d ? u[0] * u[0] + u[1] * u[1] + u[2] * u[2] : u[0] * u[0] + u[1] * u[1];
        const float n = (float)std::sqrt((double)squared + 1e-5);
        for (unsigned c = 0; c < dims; ++c) W.buffer[k + c * volume] = (dl / n) * u[c];
        W.buffer[k + dims * volume] = n;
      }
    });
    ravo::parallel_chunks_if(parallel_lines, lines, [&](std::uint64_t first, std::uint64_t last) {
      const std::unique_ptr<float[]> acc(new float[s]); // the channel sums, once per thread
      for (std::uint64_t line = first; line < last; ++line)
        integrate_row(st, (std::uint32_t)(line % h), (std::uint32_t)(line / h), acc.get());
    });
  }
  const float N = (float)directions.size();
  float *const out = img.buffer;
  ravo::parallel_for_if(parallel_values, volume * s, [&](std::uint64_t k) {
    const float value = R.buffer[k] / N;
    out[k] = value < m0 ? m0 : value > M0 ? M0 : value;
  });
}

// Clamped neighbour offsets along one axis of length n at position i, scaled by the axis stride.
struct Neighbours {
  std::uint64_t before, after;
  Neighbours(std::uint32_t i, std::uint32_t n, std::uint64_t stride)
      : before(i ? stride : 0), after(i + 1 < n ? stride : 0) {}
};

void smooth_pde(Ravo<float> &img, const Ravo<float> &G, float amplitude, float dl) {
  const bool is_3d = G.spectrum == 6;
  const std::uint32_t w = img.width, h = img.height, d = img.depth, s = img.spectrum;
  const std::uint64_t plane = (std::uint64_t)w * h, volume = plane * d;
  Ravo<float> V(w, h, d, s);
  const int iterations = amplitude >= 2147483647.f ? 2147483647 : (int)amplitude;
  const std::uint64_t lines = (std::uint64_t)h * d * s;
  const bool parallel = volume * s >= ravo::filtering::parallel_pixels;
  const float *const g = G.buffer;
  for (int iteration = 0; iteration < iterations; ++iteration) {
    float vmax = 0;
    const float *const I = img.buffer;
    std::mutex largest;
    ravo::parallel_chunks_if(parallel, lines, [&](std::uint64_t first, std::uint64_t last) {
      // The largest magnitude does not depend on the order in which the rows are met.
      float local_max = 0;
      for (std::uint64_t line = first; line < last; ++line) {
        const std::uint32_t y = (std::uint32_t)(line % h), z = (std::uint32_t)((line / h) % d);
        const std::uint64_t row = (std::uint64_t)line * w;
        const Neighbours ny(y, h, w), nz(z, d, plane);
        const std::uint64_t pixel_row = (std::uint64_t)w * (y + (std::uint64_t)h * z);
        for (std::uint32_t x = 0; x < w; ++x) {
          const Neighbours nx(x, w, 1);
          const float *const p = I + row + x;
          const float Icc = p[0];
          const float Ixx = p[nx.after] + p[-(std::int64_t)nx.before] - 2 * Icc;
          const float Iyy = p[ny.after] + p[-(std::int64_t)ny.before] - 2 * Icc;
          const float Ixy = (p[nx.after + ny.after] + p[-(std::int64_t)(nx.before + ny.before)] -
                             p[(std::int64_t)nx.after - (std::int64_t)ny.before] -
                             p[(std::int64_t)ny.after - (std::int64_t)nx.before]) /
                            4;
          float velocity;
          if (is_3d) {
            const std::uint64_t t = pixel_row + x;
            const float Izz = p[nz.after] + p[-(std::int64_t)nz.before] - 2 * Icc;
            const float Ixz = (p[nx.after + nz.after] + p[-(std::int64_t)(nx.before + nz.before)] -
                               p[(std::int64_t)nx.after - (std::int64_t)nz.before] -
                               p[(std::int64_t)nz.after - (std::int64_t)nx.before]) /
                              4;
            const float Iyz = (p[ny.after + nz.after] + p[-(std::int64_t)(ny.before + nz.before)] -
                               p[(std::int64_t)ny.after - (std::int64_t)nz.before] -
                               p[(std::int64_t)nz.after - (std::int64_t)ny.before]) /
                              4;
            velocity = g[t] * Ixx + 2 * g[t + volume] * Ixy + 2 * g[t + 2 * volume] * Ixz + g[t + 3 * volume] * Iyy +
                       2 * g[t + 4 * volume] * Iyz + g[t + 5 * volume] * Izz;
          } else {
            // The tensors of slice 0 drive every slice.
            const std::uint64_t t = x + (std::uint64_t)w * y;
            velocity = g[t] * Ixx + 2 * g[t + volume] * Ixy + g[t + 2 * volume] * Iyy;
          }
          V.buffer[row + x] = velocity;
          const float magnitude = std::fabs(velocity);
          if (magnitude > local_max) local_max = magnitude;
        }
      }
      const std::lock_guard<std::mutex> lock(largest);
      if (local_max > vmax) vmax = local_max;
    });
    if (!(vmax > 0)) continue;
    const float factor = dl / vmax;
    float *const out = img.buffer;
    ravo::parallel_for_if(parallel, volume * s, [&](std::uint64_t k) { out[k] += V.buffer[k] * factor; });
  }
}

} // namespace

template <typename T>
Ravo<T> &Ravo<T>::blur_anisotropic(const Ravo<T> &G, float amplitude, float dl, float da, float precision,
                                   unsigned interpolation, bool fast_approximation) {
  static_assert(std::is_same_v<T, float>, "the anisotropic smoothing works on float images");
  if (G.width != width || G.height != height || G.depth != depth || (G.spectrum != 3 && G.spectrum != 6) ||
      !G.buffer)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "blur_anisotropic(): Invalid specified diffusion tensor field "
                                                  "(%u,%u,%u,%u,%p).",
                                RAVO_IMAGE_ARGS(*this), G.width, G.height, G.depth, G.spectrum, (void *)G.buffer);
  if (has_no_pixels() || !(amplitude > 0) || dl < 0) return *this;
  float m0 = 0;
  const float M0 = max_min(m0);
  if (da > 0) {
    // Streamlines that never advance would never end.
    if (!(dl > 0)) return *this;
    smooth_streamlines(*this, G, amplitude, dl, da, precision, interpolation, fast_approximation, m0, M0);
  } else smooth_pde(*this, G, amplitude, dl);
  return *this;
}

template Ravo<float> &Ravo<float>::blur_anisotropic(const Ravo<float> &, float, float, float, float, unsigned, bool);
