// Splitting an image along an axis (by count, by length, at value changes or at value sequences),
// and unrolling all values onto one axis.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/geometry/detail.h"

using ravo::geometry::fold_axis;

namespace {

// Expects a letter already passed through fold_axis. Both get_split overloads use the result to
// choose between slabs along an axis and the flat sequence of values.
bool is_axis(char a) { return a == 'x' || a == 'y' || a == 'z' || a == 'c'; }

// Distance in values between neighbouring slices along a (folded) axis.
template <typename T> std::uint64_t axis_stride(const Ravo<T> &img, char a) {
  // In a 4 x 3 x 2 image the strides are 1 for x, 4 for y, 12 for z and 24 for channels.
  return a == 'x' ? 1 : a == 'y' ? (std::uint64_t)img.width
         : a == 'z'  ? (std::uint64_t)img.width * img.height
                     : (std::uint64_t)img.width * img.height * img.depth;
}

// The slab of slices lo..hi along a (folded) axis, whole along the other three.
template <typename T> Ravo<T> slab(const Ravo<T> &img, char a, std::uint32_t lo, std::uint32_t hi) {
  // The bounds are inclusive, so the full range on the other axes ends at size - 1, and callers
  // pass the last slice wanted as `hi`, not one past it.
  const int w = (int)img.width - 1, h = (int)img.height - 1, d = (int)img.depth - 1, s = (int)img.spectrum - 1;
  switch (a) {
  case 'x': return img.get_crop((int)lo, 0, 0, 0, (int)hi, h, d, s, false);
  case 'y': return img.get_crop(0, (int)lo, 0, 0, w, (int)hi, d, s, false);
  case 'z': return img.get_crop(0, 0, (int)lo, 0, w, h, (int)hi, s, false);
  default: return img.get_crop(0, 0, 0, (int)lo, w, h, d, (int)hi, false);
  }
}

template <typename T> void push_back(RavoList<T> &list, Ravo<T> &&img) {
  // An empty image is inserted first, then the piece is handed over to it, which is why `img` must
  // be a temporary or no longer needed.
  list.insert(Ravo<T>());
  img.transfer_to(list.back());
}

// A column image (1 x n x 1 x 1) holding a copy of n consecutive values.
template <typename T> Ravo<T> column(const T *values, std::uint64_t n) {
  return Ravo<T>(values, 1, (std::uint32_t)n, 1, 1, false);
}

} // namespace

// The sign of nb selects the rule: negative gives pieces of -nb slices, positive gives exactly nb
// pieces, and zero cuts at value changes. With a letter that is no axis, a negative nb returns an
// empty list, a positive one throws, and zero compares all values in memory order.
template <typename T> RavoList<T> Ravo<T>::get_split(char axis, int nb) const {
  RavoList<T> res;
  if (has_no_pixels()) return res;
  const char a = fold_axis(axis);
  const std::uint32_t size = ravo::geometry::axis_size(*this, a);

  if (nb < 0) {
    if (!is_axis(a)) return res;
    // Widening before the negation keeps the most negative int from overflowing.
    const std::uint32_t dp = (std::uint32_t)(-(std::int64_t)nb);
    if (dp >= size) {
      res.assign(1);
      res[0].assign(*this, false);
      return res;
    }
    // Rounded up so that a remainder gets its own piece: 10 slices with nb = -4 give 3 pieces,
    // 0..3, 4..7 and 8..9.
    const std::uint32_t n = size / dp + (size % dp ? 1 : 0);
    res.assign(n);
    const std::uint32_t others = (std::uint32_t)(this->size() / size);
    // The list already has its final length, so each iteration fills only its own entry. The last
    // piece stays out of the loop because it may be shorter.
    ravo::parallel_for_if(n > 127 && others > 127, (std::uint64_t)n - 1, [&](std::uint64_t i) {
      const std::uint32_t p = (std::uint32_t)i * dp;
      slab(*this, a, p, p + dp - 1).transfer_to(res[(std::uint32_t)i]);
    });
    slab(*this, a, (n - 1) * dp, size - 1).transfer_to(res[n - 1]);
    return res;
  }

  if (nb > 0) {
    // With at least nb slices no piece can be empty, and the accumulator below crosses zero at
    // most once per slice.
    if (!is_axis(a) || size < (std::uint32_t)nb)
      throw RavoArgumentException(RAVO_IMAGE_PREFIX "get_split(): Instance cannot be split along %c-axis into %u blocs.",
                                  RAVO_IMAGE_ARGS(*this), axis, (unsigned)nb);
    res.assign((std::uint32_t)nb);
    if (nb == 1) {
      res[0].assign(*this, false);
      return res;
    }
    // Error accumulator: piece k ends just before ceil(k * size / nb).
    std::int64_t e = size;
    std::uint32_t start = 0, k = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
      // For size 10 and nb 3, e runs 7, 4, 1, -2 and closes piece 0..3, restarts from 8 and closes
      // 4..6, then from 9 and closes 7..9.
      e -= nb;
      if (e <= 0) {
        slab(*this, a, start, i).transfer_to(res[k++]);
        start = i + 1;
        e += size;
      }
    }
    return res;
  }

  // nb = 0: a new piece where the value changes (a NaN differs from everything).
  if (is_axis(a)) {
    const std::uint64_t stride = axis_stride(*this, a);
    std::uint32_t start = 0;
    T ref = buffer[0];
    for (std::uint32_t i = 1; i < size; ++i) {
      // Only the first value of each slice is compared, the one at coordinate 0 on the other three
      // axes; changes elsewhere in a slice start no piece.
      const T v = buffer[i * stride];
      if (!(v == ref)) {
        push_back(res, slab(*this, a, start, i - 1));
        start = i;
        ref = v;
      }
    }
    push_back(res, slab(*this, a, start, size - 1));
    return res;
  }
  const std::uint64_t n = this->size();
  std::uint64_t start = 0;
  for (std::uint64_t i = 1; i < n; ++i)
    if (!(buffer[i] == buffer[start])) {
      push_back(res, column(buffer + start, i - start));
      start = i;
    }
  push_back(res, column(buffer + start, n - start));
  return res;
}

template <typename T> RavoList<T> Ravo<T>::get_split(const Ravo &values, char axis, bool keep_values) const {
  RavoList<T> res;
  if (has_no_pixels()) return res;
  // An empty sequence matches nowhere, so the result is one copy of the whole image.
  const std::uint64_t L = values.buffer ? values.size() : 0;
  if (!L) {
    res.assign(1);
    res[0].assign(*this, false);
    return res;
  }
  const char a = fold_axis(axis);
  const bool along = is_axis(a);
  const std::uint64_t stride = along ? axis_stride(*this, a) : 1;
  const std::uint64_t N = along ? ravo::geometry::axis_size(*this, a) : this->size();
  const T *const S = values.buffer;
  const auto piece = [&](std::uint64_t lo, std::uint64_t hi) {
    push_back(res, along ? slab(*this, a, (std::uint32_t)lo, (std::uint32_t)hi) : column(buffer + lo, hi - lo + 1));
  };

  // i is the position tested and p the start of the stretch not yet emitted; everything before p
  // has been emitted or dropped as a match.
  std::uint64_t i = 0, p = 0;
  while (i < N) {
    std::uint64_t k = 0;
    while (i + k < N && buffer[(i + k) * stride] == S[k % L]) ++k;
    // Only whole repeats count, and adjacent ones form a single match. Splitting 5 0 1 0 1 0 7 at
    // 0 1 gives k = 5 and m = 4 at index 1, hence the pieces 5, then 0 1 0 1 if kept, then 0 7.
    const std::uint64_t m = k - k % L;
    if (m) {
      if (i > p) piece(p, i - 1);
      if (keep_values) piece(i, i + m - 1);
      i += m;
      p = i;
    } else
      ++i;
  }
  // If the matches reach the end nothing is left over, so an image made only of repeats gives an
  // empty list unless the values are kept.
  if (p < N) piece(p, N - 1);
  return res;
}

// Only the four sizes change; the buffer stays as it is, so the values keep their memory order of
// x, y, z, then channel. Letters other than x, y and z unroll along the channels.
template <typename T> Ravo<T> &Ravo<T>::unroll(char axis) {
  const std::uint64_t n = size();
  if (!n) return *this;
  const std::uint32_t N = (std::uint32_t)n;
  switch (fold_axis(axis)) {
  case 'x': width = N; height = depth = spectrum = 1; break;
  case 'y': height = N; width = depth = spectrum = 1; break;
  case 'z': depth = N; width = height = spectrum = 1; break;
  default: spectrum = N; width = height = depth = 1; break;
  }
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template RavoList<T> Ravo<T>::get_split(char, int) const;                                         \
  template RavoList<T> Ravo<T>::get_split(const Ravo &, char, bool) const;                          \
  template Ravo<T> &Ravo<T>::unroll(char);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
