// Structure tensor field: per pixel, the products of the first differences summed over the channels.
#include "ravo/core/parallel.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/filtering/smoothing_detail.h"

#include <cstdint>

namespace {

// First differences at one position from the clamped neighbours before (b), at (c), after (a).
struct Differences {
  float forward, backward, centred;
  Differences(float b, float c, float a) : forward(a - c), backward(c - b), centred((a - b) * 0.5f) {}
};

// The contributions of one channel to the diagonal and to the off-diagonal tensor components.
inline float diagonal(const Differences &d, unsigned scheme) {
  switch (scheme) {
  case 0: return d.centred * d.centred;
  case 1: return (d.forward * d.forward + 2 * d.forward * d.backward + d.backward * d.backward) * 0.25f;
  default: return (d.forward * d.forward + d.backward * d.backward) * 0.5f;
  }
}
inline float off_diagonal(const Differences &u, const Differences &v, unsigned scheme) {
  if (scheme == 0) return u.centred * v.centred;
  return (u.forward * v.forward + u.forward * v.backward + u.backward * v.forward + u.backward * v.backward) * 0.25f;
}

// Adds the contributions of every channel to one row (y, z) of the field, channel by channel.
void tensor_row(const Ravo<float> &img, Ravo<float> &field, std::uint32_t y, std::uint32_t z, unsigned scheme) {
  const std::uint32_t w = img.width, h = img.height, d = img.depth;
  const std::uint64_t plane = (std::uint64_t)w * h, volume = plane * d;
  const bool is_3d = d > 1;
  const std::uint32_t yb = y ? y - 1 : 0, ya = y + 1 < h ? y + 1 : y;
  const std::uint32_t zb = z ? z - 1 : 0, za = z + 1 < d ? z + 1 : z;
  const std::uint64_t row = (std::uint64_t)w * (y + (std::uint64_t)h * z);
  float *const out = field.buffer + row;
  const unsigned components = is_3d ? 6 : 3;
  for (unsigned k = 0; k < components; ++k)
    for (std::uint32_t x = 0; x < w; ++x) out[x + k * volume] = 0;
  for (std::uint32_t c = 0; c < img.spectrum; ++c) {
    const float *const channel = img.buffer + c * volume;
    const float *const centre = channel + row;
    const float *const before_y = channel + (std::uint64_t)w * (yb + (std::uint64_t)h * z);
    const float *const after_y = channel + (std::uint64_t)w * (ya + (std::uint64_t)h * z);
    const float *const before_z = channel + (std::uint64_t)w * (y + (std::uint64_t)h * zb);
    const float *const after_z = channel + (std::uint64_t)w * (y + (std::uint64_t)h * za);
    // Every position reads its own clamped neighbours, so the positions of a row are independent
    // and run in vector lanes.
    const auto at = [&](std::uint32_t x, float left, float middle, float right) {
      const Differences dx(left, middle, right), dy(before_y[x], middle, after_y[x]);
      if (is_3d) {
        const Differences dz(before_z[x], middle, after_z[x]);
        out[x] += diagonal(dx, scheme);
        out[x + volume] += off_diagonal(dx, dy, scheme);
        out[x + 2 * volume] += off_diagonal(dx, dz, scheme);
        out[x + 3 * volume] += diagonal(dy, scheme);
        out[x + 4 * volume] += off_diagonal(dy, dz, scheme);
        out[x + 5 * volume] += diagonal(dz, scheme);
      } else {
        out[x] += diagonal(dx, scheme);
        out[x + volume] += off_diagonal(dx, dy, scheme);
        out[x + 2 * volume] += diagonal(dy, scheme);
      }
    };
    if (w == 1) {
      at(0, centre[0], centre[0], centre[0]);
      continue;
    }
    at(0, centre[0], centre[0], centre[1]);
#pragma omp simd
    for (std::uint32_t x = 1; x < w - 1; ++x) at(x, centre[x - 1], centre[x], centre[x + 1]);
    at(w - 1, centre[w - 2], centre[w - 1], centre[w - 1]);
  }
}

} // namespace

template <typename T> Ravo<T> Ravo<T>::get_structuretensors(unsigned scheme) const {
  static_assert(std::is_same_v<T, float>, "the structure tensors work on float images");
  if (has_no_pixels()) return Ravo<T>();
  const unsigned folded = scheme > 2 ? 2 : scheme;
  Ravo<T> field;
  field.assign(width, height, depth, depth > 1 ? 6 : 3);
  // Each row of the field is written by one thread, channel after channel, as on one thread.
  ravo::parallel_for_if(size() >= ravo::filtering::parallel_pixels, (std::uint64_t)height * depth,
                        [&](std::uint64_t line) {
                          tensor_row(*this, field, (std::uint32_t)(line % height), (std::uint32_t)(line / height),
                                     folded);
                        });
  return field;
}

template <typename T> Ravo<T> &Ravo<T>::structuretensors(unsigned scheme) {
  if (has_no_pixels()) return *this;
  Ravo<T> field = get_structuretensors(scheme);
  field.transfer_to(*this);
  return *this;
}

template Ravo<float> Ravo<float>::get_structuretensors(unsigned) const;
template Ravo<float> &Ravo<float>::structuretensors(unsigned);
