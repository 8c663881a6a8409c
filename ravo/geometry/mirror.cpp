// Mirroring an image in place along one axis.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/geometry/detail.h"

#include <algorithm>

template <typename T> Ravo<T> &Ravo<T>::mirror(char axis) {
  if (has_no_pixels()) return *this;
  const std::uint64_t w = width, wh = w * height, whd = wh * depth, n = size();
  // Units (values, rows, slices or channels) are exchanged pairwise in place, so no scratch
  // memory is needed and nothing can fail once the axis is accepted.
  switch (ravo::geometry::fold_axis(axis)) {
  case 'x':
    for (T *row = buffer; row < buffer + n; row += w) std::reverse(row, row + w);
    break;
  case 'y':
    for (T *plane = buffer; plane < buffer + n; plane += wh)
      for (std::uint64_t y = 0; y < height / 2; ++y)
        std::swap_ranges(plane + y * w, plane + (y + 1) * w, plane + (height - 1 - y) * w);
    break;
  case 'z':
    for (T *volume = buffer; volume < buffer + n; volume += whd)
      for (std::uint64_t z = 0; z < depth / 2; ++z)
        std::swap_ranges(volume + z * wh, volume + (z + 1) * wh, volume + (depth - 1 - z) * wh);
    break;
  case 'c':
    for (std::uint64_t c = 0; c < spectrum / 2; ++c)
      std::swap_ranges(buffer + c * whd, buffer + (c + 1) * whd, buffer + (spectrum - 1 - c) * whd);
    break;
  default:
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "mirror(): Invalid specified axis '%c'.", RAVO_IMAGE_ARGS(*this),
                                axis);
  }
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> &Ravo<T>::mirror(char);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
