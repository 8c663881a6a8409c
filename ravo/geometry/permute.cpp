// Reordering the four axes of an image, and matrix transposition.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/geometry/detail.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Source axis (0 x, 1 y, 2 z, 3 c) of each result axis, or false when the first four characters
// of the order are not a permutation of x, y, z, c.
bool parse_order(const char *order, int perm[4]) {
  bool seen[4] = {false, false, false, false};
  for (int k = 0; k < 4; ++k) {
    const char l = ravo::geometry::fold_axis(order[k]);
    const int a = l == 'x' ? 0 : l == 'y' ? 1 : l == 'z' ? 2 : l == 'c' ? 3 : -1;
    if (a < 0 || seen[a]) return false;
    seen[a] = true;
    perm[k] = a;
  }
  return true;
}

} // namespace

template <typename T> Ravo<T> Ravo<T>::get_permute_axes(const char *order) const {
  if (has_no_pixels() || !order) return Ravo<T>(*this, false);
  int perm[4];
  if (!parse_order(order, perm))
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "permute_axes(): Invalid specified permutation '%s'.",
                                RAVO_IMAGE_ARGS(*this), order);
  if (perm[0] == 0 && perm[1] == 1 && perm[2] == 2 && perm[3] == 3) return Ravo<T>(*this, false);
  const std::uint32_t src_sizes[4] = {width, height, depth, spectrum};
  Ravo<T> res(src_sizes[perm[0]], src_sizes[perm[1]], src_sizes[perm[2]], src_sizes[perm[3]]);
  const std::uint64_t n = size();
  const T *src = buffer;
  T *const dst = res.buffer;

  // Planar <-> interleaved conversions of 1 to 4 values per group run as one linear pass.
  const bool yzcx = perm[0] == 1 && perm[1] == 2 && perm[2] == 3 && perm[3] == 0;
  const bool cxyz = perm[0] == 3 && perm[1] == 0 && perm[2] == 1 && perm[3] == 2;
  if ((yzcx && width <= 4) || (cxyz && spectrum <= 4)) {
    const std::uint32_t group = yzcx ? width : spectrum;
    const std::uint64_t plane = n / group;
    if (group == 1) std::memcpy((void *)dst, (const void *)src, n * sizeof(T));
    else if (yzcx)
      for (std::uint64_t j = 0; j < plane; ++j)
        for (std::uint32_t k = 0; k < group; ++k) dst[j + k * plane] = *(src++);
    else
      for (std::uint64_t j = 0; j < plane; ++j)
        for (std::uint32_t k = 0; k < group; ++k) dst[j * group + k] = src[j + k * plane];
    return res;
  }

  // General walk of the source in buffer order: each source axis advances the result by the
  // result's stride of the axis it becomes.
  const std::uint64_t dst_strides[4] = {1, (std::uint64_t)res.width, (std::uint64_t)res.width * res.height,
                                        (std::uint64_t)res.width * res.height * res.depth};
  std::uint64_t step[4];
  for (int k = 0; k < 4; ++k) step[perm[k]] = dst_strides[k];
  const std::uint64_t sx = step[0];
  for (std::uint32_t c = 0; c < spectrum; ++c)
    for (std::uint32_t z = 0; z < depth; ++z)
      for (std::uint32_t y = 0; y < height; ++y) {
        T *out = dst + y * step[1] + z * step[2] + c * step[3];
        if (sx == 1) {
          std::memcpy((void *)out, (const void *)src, width * sizeof(T));
          src += width;
        } else
          for (std::uint32_t x = 0; x < width; ++x, out += sx) *out = *(src++);
      }
  return res;
}

template <typename T> Ravo<T> &Ravo<T>::permute_axes(const char *order) {
  int perm[4];
  // The identity order leaves the image as it is (no copy of its values).
  if (!has_no_pixels() && order && parse_order(order, perm) && perm[0] == 0 && perm[1] == 1 && perm[2] == 2 &&
      perm[3] == 3)
    return *this;
  return *this = get_permute_axes(order);
}

template <typename T> Ravo<T> &Ravo<T>::transpose() {
  if (width == 1) {
    width = height;
    height = 1;
    return *this;
  }
  if (height == 1) {
    height = width;
    width = 1;
    return *this;
  }
  if (width != height) return get_permute_axes("yxzc").transfer_to(*this);
  const std::uint64_t w = width, wh = w * height, n = size();
  for (T *plane = buffer; plane < buffer + n; plane += wh)
    for (std::uint64_t k = 0; k < w; ++k)
      for (std::uint64_t l = k + 1; l < w; ++l) std::swap(plane[k * w + l], plane[l * w + k]);
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> Ravo<T>::get_permute_axes(const char *) const;                                   \
  template Ravo<T> &Ravo<T>::permute_axes(const char *);                                            \
  template Ravo<T> &Ravo<T>::transpose();
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
