// Discarding values: neighbouring duplicates, or occurrences of a value sequence, along an axis
// (whole slices, compared by their first value) or through the whole buffer.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/geometry/detail.h"

#include <cstring>
#include <vector>

namespace {

// Runs of kept slices (first, count), in order.
struct Run {
  std::uint64_t first, count;
};

struct AxisView {
  int a;                           // 0 x, 1 y, 2 z, 3 c, or -1 for the whole buffer
  std::uint64_t inner, length, outer;
};

template <typename T> AxisView view_of(const Ravo<T> &img, char axis) {
  const char l = ravo::geometry::fold_axis(axis);
  const int a = l == 'x' ? 0 : l == 'y' ? 1 : l == 'z' ? 2 : l == 'c' ? 3 : -1;
  if (a < 0) return {-1, 1, img.size(), 1};
  const std::uint64_t sizes[4] = {img.width, img.height, img.depth, img.spectrum};
  AxisView v{a, 1, sizes[a], 1};
  for (int k = 0; k < a; ++k) v.inner *= sizes[k];
  for (int k = a + 1; k < 4; ++k) v.outer *= sizes[k];
  return v;
}

// The key of slice j: its first value (every value is its own slice in the flat form).
template <typename T> inline T key(const Ravo<T> &img, const AxisView &v, std::uint64_t j) {
  return img.buffer[j * v.inner];
}

// Builds the result from the kept runs: a column in the flat form, else the image cut to the
// kept slices along the axis.
template <typename T> Ravo<T> gather(const Ravo<T> &img, const AxisView &v, const std::vector<Run> &runs) {
  std::uint64_t k = 0;
  for (const Run &r : runs) k += r.count;
  if (!k) return Ravo<T>();
  if (v.a < 0) {
    Ravo<T> res(1, (std::uint32_t)k, 1, 1);
    T *out = res.buffer;
    for (const Run &r : runs) {
      std::memcpy((void *)out, (const void *)(img.buffer + r.first), r.count * sizeof(T));
      out += r.count;
    }
    return res;
  }
  std::uint32_t sizes[4] = {img.width, img.height, img.depth, img.spectrum};
  sizes[v.a] = (std::uint32_t)k;
  Ravo<T> res(sizes[0], sizes[1], sizes[2], sizes[3]);
  for (std::uint64_t o = 0; o < v.outer; ++o) {
    const T *const line = img.buffer + o * v.length * v.inner;
    T *out = res.buffer + o * k * v.inner;
    for (const Run &r : runs) {
      std::memcpy((void *)out, (const void *)(line + r.first * v.inner), r.count * v.inner * sizeof(T));
      out += r.count * v.inner;
    }
  }
  return res;
}

void keep(std::vector<Run> &runs, std::uint64_t first, std::uint64_t count) {
  if (!count) return;
  if (!runs.empty() && runs.back().first + runs.back().count == first) runs.back().count += count;
  else runs.push_back({first, count});
}

} // namespace

template <typename T> Ravo<T> Ravo<T>::get_discard(char axis) const {
  if (has_no_pixels()) return Ravo<T>();
  const AxisView v = view_of(*this, axis);
  std::vector<Run> runs;
  // The first slice is always kept: the previous key starts as a value that differs from it.
  T prev = buffer[0] == (T)0 ? (T)1 : (T)0;
  for (std::uint64_t j = 0; j < v.length; ++j) {
    const T kj = key(*this, v, j);
    if (kj == prev) continue;
    keep(runs, j, 1);
    prev = kj;
  }
  return gather(*this, v, runs);
}

template <typename T> Ravo<T> Ravo<T>::get_discard(const Ravo &values, char axis) const {
  if (!values.buffer) return Ravo<T>(*this, false);
  if (has_no_pixels()) return Ravo<T>();
  const AxisView v = view_of(*this, axis);
  const Ravo<T> copy(values, false); // values may be this image
  const T *const seq = copy.buffer;
  const std::uint64_t nv = copy.size(), n = v.length;
  std::vector<Run> runs;
  std::uint64_t i = 0, d = 0, s = 0;
  while (i < n) {
    if (!(key(*this, v, i) == seq[d])) {
      if (d > 0) { // an abandoned partial match is kept, and slice i examined again
        keep(runs, s, i - s);
        s = i;
        d = 0;
      } else {
        keep(runs, i, 1);
        ++i;
        s = i;
      }
    } else {
      ++d;
      ++i;
      if (d == nv) {
        s = i;
        d = 0;
      }
    }
  }
  if (s < n) keep(runs, s, n - s);
  return gather(*this, v, runs);
}

template <typename T> Ravo<T> Ravo<T>::get_discard(const char *axes) const {
  Ravo<T> res(*this, false);
  if (axes)
    for (const char *s = axes; *s; ++s) res = res.get_discard(*s);
  return res;
}

template <typename T> Ravo<T> Ravo<T>::get_discard(const Ravo &values, const char *axes) const {
  Ravo<T> res(*this, false);
  if (res.has_no_pixels() || !values.buffer || !axes) return res;
  const Ravo<T> seq(values, false); // values may be this image
  for (const char *s = axes; *s; ++s)
    if (!res.has_no_pixels()) res = res.get_discard(seq, *s);
  return res;
}

template <typename T> Ravo<T> &Ravo<T>::discard(char axis) { return get_discard(axis).transfer_to(*this); }

template <typename T> Ravo<T> &Ravo<T>::discard(const Ravo &values, char axis) {
  if (has_no_pixels() || !values.buffer) return *this;
  return get_discard(values, axis).transfer_to(*this);
}

template <typename T> Ravo<T> &Ravo<T>::discard(const Ravo &values, const char *axes) {
  if (has_no_pixels() || !values.buffer || !axes || !*axes) return *this;
  return get_discard(values, axes).transfer_to(*this);
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> Ravo<T>::get_discard(char) const;                                                \
  template Ravo<T> Ravo<T>::get_discard(const Ravo &, char) const;                                  \
  template Ravo<T> Ravo<T>::get_discard(const char *) const;                                        \
  template Ravo<T> Ravo<T>::get_discard(const Ravo &, const char *) const;                          \
  template Ravo<T> &Ravo<T>::discard(char);                                                         \
  template Ravo<T> &Ravo<T>::discard(const Ravo &, char);                                           \
  template Ravo<T> &Ravo<T>::discard(const Ravo &, const char *);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
