// Sorting of an image's values: all at once, with a permutation, or whole units by one axis.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/matrix/quicksort.h"

#include <utility>

// Sorts pixel values in place through the shared quicksort, optionally recording where each value
// came from. The full sorts fill a permutation with 0, 1, 2 and so on and let the quicksort swap
// it along with the values. Sorting by axis builds on that: it sorts a copy of one line of keys,
// keeps only the permutation, and uses it to rearrange whole columns, rows, slices or channels.
// The range versions pass their bounds straight on, so those must be inclusive with lo below hi.
template <typename T>
Ravo<T> &Ravo<T>::quicksort_range(std::int64_t lo, std::int64_t hi, Ravo<unsigned int> &permutations, bool is_increasing,
                                  bool is_permutations) {
  ravo::quicksort_values(buffer, is_permutations ? permutations.buffer : (unsigned int *)nullptr, lo, hi, is_increasing);
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::quicksort_range(std::int64_t lo, std::int64_t hi, Ravo<int> &permutations, bool is_increasing,
                                  bool is_permutations) {
  // The cast gives the null pointer a type from which the template can deduce its permutation
  // type. The permutation is not read when the flag is off.
  ravo::quicksort_values(buffer, is_permutations ? permutations.buffer : (int *)nullptr, lo, hi, is_increasing);
  return *this;
}

namespace {

// Afterwards perm[i] is the original offset of the value now at i: 30, 10, 20 sorted upwards gives
// 10, 20, 30 with permutation 1, 2, 0. An earlier content of permutations is discarded, even for
// an empty image.
template <typename T, typename P> Ravo<T> &sort_with_permutations(Ravo<T> &img, Ravo<P> &permutations, bool is_increasing) {
  permutations.assign(img.width, img.height, img.depth, img.spectrum);
  if (img.has_no_pixels()) return img;
  const std::uint64_t n = img.size();
  P *const perm = permutations.buffer;
  for (std::uint64_t i = 0; i < n; ++i) perm[i] = (P)i;
  // The quicksort needs at least two values, so a single one keeps its permutation of 0.
  if (n >= 2) ravo::quicksort_values(img.buffer, perm, 0, (std::int64_t)n - 1, is_increasing);
  return img;
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::sort(Ravo<unsigned int> &permutations, bool is_increasing) {
  return sort_with_permutations(*this, permutations, is_increasing);
}

template <typename T> Ravo<T> &Ravo<T>::sort(Ravo<int> &permutations, bool is_increasing) {
  return sort_with_permutations(*this, permutations, is_increasing);
}

// With axis 0 all values are sorted as one sequence, whatever the image shape. Otherwise units
// move as a whole: rows (3, 1, 2) and (6, 4, 5) sorted upwards along x have keys 3, 1, 2 and
// permutation 1, 2, 0, and become (1, 2, 3) and (4, 5, 6).
template <typename T> Ravo<T> &Ravo<T>::sort(bool is_increasing, char axis) {
  if (has_no_pixels()) return *this;
  const char lower = axis >= 'A' && axis <= 'Z' ? (char)(axis - 'A' + 'a') : axis;
  if (!lower) {
    const std::uint64_t n = size();
    if (n >= 2) ravo::quicksort_values(buffer, (unsigned int *)nullptr, 0, (std::int64_t)n - 1, is_increasing);
    return *this;
  }
  if (lower != 'x' && lower != 'y' && lower != 'z' && lower != 'c')
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "sort(): Invalid specified axis '%c' (should be { x | y | z | c }).",
                                RAVO_IMAGE_ARGS(*this), axis);

  // Keys: the values along the axis at the origin of the other three.
  const std::uint64_t w = width, wh = w * height, whd = wh * depth;
  const std::uint32_t count = lower == 'x' ? width : lower == 'y' ? height : lower == 'z' ? depth : spectrum;
  // Distance in the buffer between neighbours along the axis, so the keys are read from offset 0
  // in steps of it.
  const std::uint64_t stride = lower == 'x' ? 1 : lower == 'y' ? w : lower == 'z' ? wh : whd;
  Ravo<T> keys(count, 1, 1, 1);
  for (std::uint32_t i = 0; i < count; ++i) keys.buffer[i] = buffer[i * stride];
  Ravo<unsigned int> perm;
  // The sorted keys themselves are dropped; only the permutation is used below.
  keys.sort(perm, is_increasing);
  // Moving units within one buffer would read some that were already overwritten, so the source is
  // a separate copy.
  const Ravo<T> copy(*this, false);

  // Every unit along the axis takes the values of the unit it came from.
  const T *const src = copy.buffer;
  T *const dst = buffer;
  const unsigned int *const from = perm.buffer;
  for (std::uint32_t c = 0; c < spectrum; ++c)
    for (std::uint32_t z = 0; z < depth; ++z)
      for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint64_t row = w * (y + (std::uint64_t)height * (z + (std::uint64_t)depth * c));
        T *const out = dst + row;
        switch (lower) {
        case 'x': {
          const T *const in = src + row;
          // Along x the permutation acts inside each row; for the other axes it selects which
          // source row is copied whole.
          for (std::uint32_t x = 0; x < width; ++x) out[x] = in[from[x]];
        } break;
        case 'y': {
          const T *const in = src + w * (from[y] + (std::uint64_t)height * (z + (std::uint64_t)depth * c));
          for (std::uint32_t x = 0; x < width; ++x) out[x] = in[x];
        } break;
        case 'z': {
          const T *const in = src + w * (y + (std::uint64_t)height * (from[z] + (std::uint64_t)depth * c));
          for (std::uint32_t x = 0; x < width; ++x) out[x] = in[x];
        } break;
        // Only 'c' gets here, since other letters were rejected above.
        default: {
          const T *const in = src + w * (y + (std::uint64_t)height * (z + (std::uint64_t)depth * from[c]));
          for (std::uint32_t x = 0; x < width; ++x) out[x] = in[x];
        }
        }
      }
  return *this;
}

// The templates are defined in this source file, so each pixel type needs its instances generated
// here for other files to link to.
#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> &Ravo<T>::quicksort_range(std::int64_t, std::int64_t,                            \
      Ravo<unsigned int> &, bool, bool);                                                            \
  template Ravo<T> &Ravo<T>::quicksort_range(std::int64_t, std::int64_t, Ravo<int> &, bool,         \
      bool);                                                                                        \
  template Ravo<T> &Ravo<T>::sort(Ravo<unsigned int> &, bool);                                      \
  template Ravo<T> &Ravo<T>::sort(Ravo<int> &, bool);                                               \
  template Ravo<T> &Ravo<T>::sort(bool, char);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
