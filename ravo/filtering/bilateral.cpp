// Bilateral filter computed on a bilateral grid: splat into coarse space x range cells, blur, slice.
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"
#include "ravo/filtering/smoothing_detail.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// floor(t) when the fraction is below one half, ceil(t) otherwise.
inline float round_half_up(float t) {
  const float f = std::floor(t);
  return t - f < 0.5f ? f : std::ceil(t);
}

// Grid margin int(2 * grid_sigma) + 1 and extent int(cells + 1 + 2 * margin), saturated so that an
// absurd sampling ends in the allocation error instead of an overflowing conversion.
struct GridAxis {
  std::uint32_t margin, extent;
};
GridAxis grid_axis(float span, float sampling, float grid_sigma) {
  const float twice = 2 * grid_sigma;
  const float margin = twice < 1e9f ? (float)(int)twice + 1 : 1e9f;
  const float extent = span / sampling + 1 + 2 * margin;
  return {(std::uint32_t)margin, extent < 4294967295.f ? (std::uint32_t)extent : 0xFFFFFFFFU};
}

// Pixel rows (or slices) mapped to the same grid row (slice) index, as [begin, end) ranges.
struct IndexGroups {
  std::vector<std::uint32_t> begin, end, cell;
  IndexGroups(std::uint32_t n, float sampling, std::uint32_t margin) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t c = (std::uint32_t)round_half_up(i / sampling) + margin;
      if (cell.empty() || cell.back() != c) {
        if (!cell.empty()) end.push_back(i);
        begin.push_back(i);
        cell.push_back(c);
      }
    }
    end.push_back(n);
  }
  std::size_t size() const { return cell.size(); }
};

} // namespace

template <typename T>
Ravo<T> &Ravo<T>::blur_bilateral(const Ravo<T> &guide, float sigma_x, float sigma_y, float sigma_z, float sigma_r,
                                 float sampling_x, float sampling_y, float sampling_z, float sampling_r) {
  static_assert(std::is_same_v<T, float>, "the bilateral filter works on float images");
  ravo::filtering::check_guide(*this, guide, "blur_bilateral");
  if (has_no_pixels()) return *this;
  float m = 0;
  const float M = guide.max_min(m);
  if (m == M || sigma_r == 0) return *this;
  // A deviation that is not a number leaves nothing sensible to filter with.
  if (std::isnan(sigma_x) || std::isnan(sigma_y) || std::isnan(sigma_z) || std::isnan(sigma_r)) return *this;
  if (sigma_x < 0) sigma_x = -sigma_x * width / 100;
  if (sigma_y < 0) sigma_y = -sigma_y * height / 100;
  if (sigma_z < 0) sigma_z = -sigma_z * depth / 100;
  const float range = M - m;
  if (sigma_r < 0) sigma_r = -sigma_r * range / 100;
  // 0 (or a meaningless negative value) lets the grid follow the deviations.
  if (!(sampling_x > 0)) sampling_x = sigma_x > 1 ? sigma_x : 1;
  if (!(sampling_y > 0)) sampling_y = sigma_y > 1 ? sigma_y : 1;
  if (!(sampling_z > 0)) sampling_z = sigma_z > 1 ? sigma_z : 1;
  if (!(sampling_r > 0)) sampling_r = sigma_r > range / 256 ? sigma_r : range / 256;

  const float gx = sigma_x / sampling_x, gy = sigma_y / sampling_y, gz = sigma_z / sampling_z,
              gr = sigma_r / sampling_r;
  const GridAxis ax = grid_axis((float)(width - 1), sampling_x, gx), ay = grid_axis((float)(height - 1), sampling_y, gy),
                 az = grid_axis((float)(depth - 1), sampling_z, gz), ar = grid_axis(range, sampling_r, gr);
  const std::uint32_t bx = ax.extent, by = ay.extent, bz = az.extent, br = ar.extent;
  const bool is_3d = depth > 1;
  // Depth 1: one grid (bx, by, br, 2) of sums and counts; else V and W of (bx, by, bz, br).
  Ravo<float> grid, V, W;
  if (is_3d) {
    V.assign(bx, by, bz, br);
    W.assign(bx, by, bz, br);
  } else grid.assign(bx, by, br, 2);
  float *const sums = is_3d ? V.buffer : grid.buffer;
  float *const counts = is_3d ? W.buffer : grid.buffer + (std::size_t)bx * by * br;
  const std::uint64_t cells = (std::uint64_t)bx * by * (is_3d ? (std::uint64_t)bz * br : br);
  const std::uint64_t grid_row = bx, grid_slice = (std::uint64_t)bx * by,
                      grid_range = is_3d ? (std::uint64_t)bx * by * bz : (std::uint64_t)bx * by;

  const IndexGroups rows(height, sampling_y, ay.margin), slices(depth, sampling_z, az.margin);
  std::vector<std::uint32_t> column_cell(width);
  for (std::uint32_t x = 0; x < width; ++x) column_cell[x] = (std::uint32_t)round_half_up(x / sampling_x) + ax.margin;
  const std::uint64_t plane = (std::uint64_t)width * height, volume = plane * depth;
  const std::uint64_t groups = rows.size() * slices.size();
  const bool parallel = volume >= ravo::filtering::parallel_pixels;
  const std::uint32_t guide_channels = guide.spectrum;

  for (std::uint32_t c = 0; c < spectrum; ++c) {
    float *const values = buffer + c * volume;
    const float *const G = guide.buffer + (c % guide_channels) * volume;
    ravo::parallel_for(cells, ravo::filtering::parallel_pixels, [&](std::uint64_t k) { sums[k] = counts[k] = 0; });

    // Splat.  Every cell receives the pixels of one group of rows and slices, and each group is
    // visited in scan order by one thread: the sums are those of the serial scan.
    ravo::parallel_for_if(parallel, groups, [&](std::uint64_t g) {
      const std::size_t gz_index = (std::size_t)g / rows.size(), gy_index = (std::size_t)g % rows.size();
      const std::uint64_t Z = is_3d ? slices.cell[gz_index] : 0, Y = rows.cell[gy_index];
      for (std::uint32_t z = slices.begin[gz_index]; z < slices.end[gz_index]; ++z)
        for (std::uint32_t y = rows.begin[gy_index]; y < rows.end[gy_index]; ++y) {
          const std::uint64_t row = (std::uint64_t)width * (y + (std::uint64_t)height * z);
          const float *const in = values + row, *const guide_row = G + row;
          for (std::uint32_t x = 0; x < width; ++x) {
            const float t = round_half_up((guide_row[x] - m) / sampling_r);
            if (!(t >= 0)) continue; // a guide value that is not a number has no cell
            std::uint64_t R = (std::uint64_t)t + ar.margin;
            if (R >= br) R = br - 1;
            const std::uint64_t at = column_cell[x] + grid_row * Y + grid_slice * Z + grid_range * R;
            sums[at] += in[x];
            counts[at] += 1;
          }
        }
    });

    if (is_3d) {
      V.blur(gx, gy, gz, true).deriche(gr, 0, 'c', false);
      W.blur(gx, gy, gz, true).deriche(gr, 0, 'c', false);
    } else {
      grid.deriche(gx, 0, 'x', true).deriche(gy, 0, 'y', true).deriche(gr, 0, 'z', false);
    }

    // Slice: each pixel reads its guide value, then takes the interpolated mean at its cell.
    const std::uint64_t lines = (std::uint64_t)height * depth;
    ravo::parallel_for_if(parallel, lines, [&](std::uint64_t line) {
      const std::uint32_t y = (std::uint32_t)(line % height), z = (std::uint32_t)(line / height);
      float *const out = values + (std::uint64_t)line * width;
      const float *const guide_row = G + (std::uint64_t)line * width;
      const float Yf = y / sampling_y + ay.margin, Zf = z / sampling_z + az.margin;
      for (std::uint32_t x = 0; x < width; ++x) {
        const float Xf = x / sampling_x + ax.margin, Rf = (guide_row[x] - m) / sampling_r + ar.margin;
        if (is_3d) {
          const ravo::filtering::ClampedTaps4 taps(Xf, Yf, Zf, Rf, bx, by, bz, br);
          out[x] = taps.at(sums) / taps.at(counts);
        } else {
          const ravo::filtering::ClampedTaps3 taps(Xf, Yf, Rf, bx, by, br);
          out[x] = taps.at(sums) / taps.at(counts);
        }
      }
    });
  }
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::blur_bilateral(const Ravo<T> &guide, float sigma_s, float sigma_r, float sampling_s,
                                 float sampling_r) {
  const float s = ravo::filtering::percent_of_longest(sigma_s, *this);
  return blur_bilateral(guide, s, s, s, sigma_r, sampling_s, sampling_s, sampling_s, sampling_r);
}

template <typename T>
Ravo<T> Ravo<T>::get_blur_bilateral(const Ravo<T> &guide, float sigma_s, float sigma_r, float sampling_s,
                                    float sampling_r) const {
  Ravo<T> copy(*this, false);
  copy.blur_bilateral(guide, sigma_s, sigma_r, sampling_s, sampling_r);
  return copy;
}

template Ravo<float> &Ravo<float>::blur_bilateral(const Ravo<float> &, float, float, float, float, float, float, float,
                                                  float);
template Ravo<float> &Ravo<float>::blur_bilateral(const Ravo<float> &, float, float, float, float);
template Ravo<float> Ravo<float>::get_blur_bilateral(const Ravo<float> &, float, float, float, float) const;
