// Helpers shared by the edge-preserving smoothers: percentages of the longest side, the size
// from which their per-pixel loops go parallel, and the check of a guide image.
#pragma once
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/core/sampling.h"

#include <cstdint>

namespace ravo::filtering {

inline std::uint32_t longest_side(const Ravo<float> &img) {
  const std::uint32_t wh = img.width > img.height ? img.width : img.height;
  return wh > img.depth ? wh : img.depth;
}

// A negative value is a percentage of the longest side.
inline float percent_of_longest(float value, const Ravo<float> &img) {
  return value < 0 ? -value * longest_side(img) / 100 : value;
}

// Refuses a guide whose width, height or depth differ from the image's (its channels are free).
inline void check_guide(const Ravo<float> &img, const Ravo<float> &guide, const char *method) {
  if (guide.width != img.width || guide.height != img.height || guide.depth != img.depth)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "%s(): Invalid size for specified guide image (%u,%u,%u,%u,%p).",
                                RAVO_IMAGE_ARGS(img), method, guide.width, guide.height, guide.depth, guide.spectrum,
                                (void *)guide.buffer);
}

// Per-pixel loops whose values do not depend on the order of the pixels run on all threads from
// this many pixels on (below it the threads would cost more than they save).
inline constexpr std::uint64_t parallel_pixels = 65536;

// The clamped linear interpolation of the library's sampler at one position, with the corners and
// fractions found once and applied to any number of planes, volumes or blocks of the same sizes
// (several channels, or sums and counts): at(values) equals the sampler's value for `values`.
struct ClampedTaps2 {
  std::int64_t c00, c10, c01, c11;
  float dx, dy;
  ClampedTaps2(float fx, float fy, std::int64_t w, std::int64_t h) {
    std::int64_t i, j;
    ravo::sampling::clamped_axis(fx, w, i, dx);
    ravo::sampling::clamped_axis(fy, h, j, dy);
    const std::int64_t ni = dx > 0 ? i + 1 : i, nj = dy > 0 ? j + 1 : j;
    c00 = j * w + i;
    c10 = j * w + ni;
    c01 = nj * w + i;
    c11 = nj * w + ni;
  }
  float at(const float *plane) const {
    return ravo::sampling::bilinear(plane[c00], plane[c10], plane[c01], plane[c11], dx, dy);
  }
};

struct ClampedTaps3 {
  std::int64_t corners[8];
  float dx, dy, dz;
  ClampedTaps3(float fx, float fy, float fz, std::int64_t w, std::int64_t h, std::int64_t d) {
    std::int64_t i, j, k;
    ravo::sampling::clamped_axis(fx, w, i, dx);
    ravo::sampling::clamped_axis(fy, h, j, dy);
    ravo::sampling::clamped_axis(fz, d, k, dz);
    const std::int64_t xs[2] = {i, dx > 0 ? i + 1 : i}, ys[2] = {j, dy > 0 ? j + 1 : j}, zs[2] = {k, dz > 0 ? k + 1 : k};
    for (unsigned n = 0; n < 8; ++n) corners[n] = xs[n & 1] + w * (ys[(n >> 1) & 1] + h * zs[(n >> 2) & 1]);
  }
  float at(const float *volume) const {
    float v[8];
    for (unsigned n = 0; n < 8; ++n) v[n] = volume[corners[n]];
    return ravo::sampling::trilinear(v, dx, dy, dz);
  }
};

struct ClampedTaps4 {
  std::int64_t corners[16];
  float dx, dy, dz, dc;
  ClampedTaps4(float fx, float fy, float fz, float fc, std::int64_t w, std::int64_t h, std::int64_t d,
               std::int64_t s) {
    std::int64_t i, j, k, l;
    ravo::sampling::clamped_axis(fx, w, i, dx);
    ravo::sampling::clamped_axis(fy, h, j, dy);
    ravo::sampling::clamped_axis(fz, d, k, dz);
    ravo::sampling::clamped_axis(fc, s, l, dc);
    const std::int64_t xs[2] = {i, dx > 0 ? i + 1 : i}, ys[2] = {j, dy > 0 ? j + 1 : j},
                       zs[2] = {k, dz > 0 ? k + 1 : k}, cs[2] = {l, dc > 0 ? l + 1 : l};
    for (unsigned n = 0; n < 16; ++n)
      corners[n] = xs[n & 1] + w * (ys[(n >> 1) & 1] + h * (zs[(n >> 2) & 1] + d * cs[(n >> 3) & 1]));
  }
  float at(const float *block) const {
    float v[16];
    for (unsigned n = 0; n < 16; ++n) v[n] = block[corners[n]];
    return ravo::sampling::quadrilinear(v, dx, dy, dz, dc);
  }
};

} // namespace ravo::filtering
