// Extrema, mean, k-th smallest value and median of an image's values, in buffer order.
#include "ravo/core/parallel.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/matrix/select.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace {

// Queries here reject an image without pixels first, so the scans may read the first value
// unconditionally. The extrema scans return offsets rather than values, which lets the members
// hand out references into the image's own buffer; max() and min() walk it serially, while
// max_min() and min_max() share a scan that splits into parts for large images. kth_smallest() and
// median() select on a scratch copy, so the image keeps its order. The macros at the end
// instantiate the templates for the pixel types.
template <typename T> [[noreturn]] void throw_empty(const Ravo<T> &img, const char *operation) {
  throw RavoInstanceException(RAVO_IMAGE_PREFIX "%s(): Empty instance.", RAVO_IMAGE_ARGS(img), operation);
}

// Offset of the first extreme value: only a value that beats the current one (`beats(v, best)`,
// strictly greater or smaller) replaces it, so ties stay with the first and NaN never wins.
template <typename T, typename Beats> std::uint64_t first_extreme(const T *values, std::uint64_t n, Beats beats) {
  // The first value is the starting best, so n must be at least 1. For 3, 7, 7, 2 with "greater"
  // the result is 1. If the first value is NaN, no comparison succeeds and offset 0 is returned.
  T best = values[0];
  std::uint64_t at = 0;
  for (std::uint64_t i = 1; i < n; ++i)
    if (beats(values[i], best)) { best = values[i]; at = i; }
  return at;
}

// Offsets of the first largest and the first smallest value; only a strictly greater (smaller)
// value replaces the current one, so ties stay with the first and NaN never wins.  Large images
// are scanned in parts on several threads, each part from the first value on, and the parts'
// extremes are taken in order under the same rule, which gives the offsets of one pass.
constexpr std::uint64_t parallel_extrema = 1 << 20, extrema_parts = 64;
template <typename T>
void scan_extrema_from(const T *values, std::uint64_t begin, std::uint64_t end, std::uint64_t &max_at,
                       std::uint64_t &min_at) {
  T vmax = values[max_at], vmin = values[min_at];
  std::uint64_t imax = max_at, imin = min_at;
  for (std::uint64_t i = begin; i < end; ++i) {
    const T v = values[i];
    if (v > vmax) { vmax = v; imax = i; }
    if (v < vmin) { vmin = v; imin = i; }
  }
  max_at = imax;
  min_at = imin;
}
template <typename T> void scan_extrema(const T *values, std::uint64_t n, std::uint64_t &max_at, std::uint64_t &min_at) {
  max_at = min_at = 0;
  if (n < parallel_extrema) return scan_extrema_from(values, 1, n, max_at, min_at);
  // Zeroed offsets make value 0 the seed of each part. A part that finds nothing better reports 0,
  // which cannot beat the running result in the merge.
  std::uint64_t part_max[extrema_parts] = {}, part_min[extrema_parts] = {};
  ravo::parallel_for_if(true, extrema_parts, [&](std::uint64_t p) {
    // Neighbouring parts share the bound p * n / 64, so they leave no gap or overlap when n is no
    // multiple of 64: n = 1048577 gives part 63 the offsets 1032192 to 1048576. Part 0 begins at 1
    // because offset 0 is the seed.
    scan_extrema_from(values, std::max<std::uint64_t>(1, p * n / extrema_parts), (p + 1) * n / extrema_parts,
                      part_max[p], part_min[p]);
  });
  // Going in part order with strict comparisons keeps the earliest of equal values. With n = 2^20
  // and the maximum at both 20000 and 40000, part 1 sets 20000 and part 2 then fails the
  // comparison.
  for (std::uint64_t p = 0; p < extrema_parts; ++p) {
    if (values[part_max[p]] > values[max_at]) max_at = part_max[p];
    if (values[part_min[p]] < values[min_at]) min_at = part_min[p];
  }
}

} // namespace

template <typename T> const T &Ravo<T>::max() const {
  if (has_no_pixels()) throw_empty(*this, "max");
  return buffer[first_extreme(buffer, size(), [](T v, T best) { return v > best; })];
}

// The cast to const selects the const overload; without it the call would recurse into itself.
// Removing const from the result is valid because this object is not const here.
template <typename T> T &Ravo<T>::max() { return const_cast<T &>(static_cast<const Ravo &>(*this).max()); }

template <typename T> const T &Ravo<T>::min() const {
  if (has_no_pixels()) throw_empty(*this, "min");
  return buffer[first_extreme(buffer, size(), [](T v, T best) { return v < best; })];
}

template <typename T> T &Ravo<T>::min() { return const_cast<T &>(static_cast<const Ravo &>(*this).min()); }

template <typename T> template <typename t> const T &Ravo<T>::max_min(t &min_value) const {
  if (has_no_pixels()) throw_empty(*this, "max_min");
  std::uint64_t imax, imin;
  scan_extrema(buffer, size(), imax, imin);
  // Conversion to t may lose information: a minimum of -2.7 stored in an int becomes -2, while the
  // returned maximum refers to the unconverted pixel.
  min_value = (t)buffer[imin];
  return buffer[imax];
}

template <typename T> template <typename t> T &Ravo<T>::max_min(t &min_value) {
  return const_cast<T &>(static_cast<const Ravo &>(*this).max_min(min_value));
}

template <typename T> template <typename t> const T &Ravo<T>::min_max(t &max_value) const {
  if (has_no_pixels()) throw_empty(*this, "min_max");
  std::uint64_t imax, imin;
  scan_extrema(buffer, size(), imax, imin);
  max_value = (t)buffer[imax];
  return buffer[imin];
}

template <typename T> template <typename t> T &Ravo<T>::min_max(t &max_value) {
  return const_cast<T &>(static_cast<const Ravo &>(*this).min_max(max_value));
}

template <typename T> double Ravo<T>::mean() const {
  if (has_no_pixels()) throw_empty(*this, "mean");
  const T *const values = buffer;
  const std::uint64_t n = size();
  double sum = 0;
  // Summing in double keeps narrow pixel types from wrapping: 200 and 100 as unsigned char give
  // 300 / 2 = 150. A single NaN makes the result NaN.
  for (std::uint64_t i = 0; i < n; ++i) sum += (double)values[i];
  return sum / (double)n;
}

namespace {

// Scratch copy of an image's values for a selection: on the stack for the small windows that
// filters pass once per pixel, on the heap otherwise.
template <typename T> class SelectionScratch {
public:
  static constexpr std::uint64_t local_count = 512;
  explicit SelectionScratch(const Ravo<T> &img) : n_(img.size()) {
    // A 22 x 22 window has 484 values and stays local; 23 x 23 has 529 and goes to the heap.
    if (n_ <= local_count) values_ = local_;
    else {
      heap_.reset(new (std::nothrow) T[n_]);
      if (!heap_)
        throw RavoInstanceException(RAVO_IMAGE_PREFIX "Ravo(): Failed to allocate memory (%s) for image (%u,%u,%u,%u).",
                                    RAVO_IMAGE_ARGS(Ravo<T>::empty_instance()), ravo::byte_size_text(n_ * sizeof(T)),
                                    img.width, img.height, img.depth, img.spectrum);
      values_ = heap_.get();
    }
  }
  T *fill_from(const T *source) {
    for (std::uint64_t i = 0; i < n_; ++i) values_[i] = source[i];
    return values_;
  }

private:
  std::uint64_t n_;
  T local_[local_count];
  std::unique_ptr<T[]> heap_;
  // For small images this points into the object itself, so an instance must stay where it was
  // built: a moved one would still point at the old local array.
  T *values_ = nullptr;
};

} // namespace

template <typename T> T Ravo<T>::kth_smallest(std::uint32_t k) const {
  if (has_no_pixels()) throw_empty(*this, "kth_smallest");
  const std::uint64_t n = size();
  SelectionScratch<T> scratch(*this);
  T *const values = scratch.fill_from(buffer);
  // No caller asks for a rank past the last value; such a request gets the largest.
  return ravo::select_kth_in_place(values, n, k < n ? k : n - 1);
}

template <typename T> T Ravo<T>::median() const {
  if (has_no_pixels()) throw_empty(*this, "median");
  const std::uint64_t n = size();
  SelectionScratch<T> scratch(*this);
  // For n = 5, rank 2 is the middle value; for n = 4, the values of ranks 2 and 1 are averaged.
  const T upper = ravo::select_kth_in_place(scratch.fill_from(buffer), n, n / 2);
  if (n % 2) return upper;
  const T lower = ravo::select_kth_in_place(scratch.fill_from(buffer), n, n / 2 - 1);
  // Floating types average in T. The others average in double, so 200 and 251 as unsigned char do
  // not wrap, and the cast back drops the fraction: 225.5 becomes 225.
  if constexpr (ravo::is_floating_v<T>) return (lower + upper) * (T)0.5;
  else return (T)(((double)lower + (double)upper) * 0.5);
}

#define RAVO_MATRIX_EXTREMA_OUT_(T, t)                                                             \
  template T &Ravo<T>::max_min<t>(t &);                                                            \
  template const T &Ravo<T>::max_min<t>(t &) const;                                                \
  template T &Ravo<T>::min_max<t>(t &);                                                            \
  template const T &Ravo<T>::min_max<t>(t &) const;
// Callers of max_min() and min_max() in other translation units can link against these output
// types; a further type needs its own line here.
#define RAVO_MATRIX_EXTREMA_(T)                                                                    \
  RAVO_MATRIX_EXTREMA_OUT_(T, bool)                                                                \
  RAVO_MATRIX_EXTREMA_OUT_(T, char)                                                                \
  RAVO_MATRIX_EXTREMA_OUT_(T, unsigned char)                                                       \
  RAVO_MATRIX_EXTREMA_OUT_(T, short)                                                               \
  RAVO_MATRIX_EXTREMA_OUT_(T, unsigned short)                                                      \
  RAVO_MATRIX_EXTREMA_OUT_(T, int)                                                                 \
  RAVO_MATRIX_EXTREMA_OUT_(T, unsigned int)                                                        \
  RAVO_MATRIX_EXTREMA_OUT_(T, ravo::long32)                                                        \
  RAVO_MATRIX_EXTREMA_OUT_(T, ravo::ulong32)                                                       \
  RAVO_MATRIX_EXTREMA_OUT_(T, float)                                                               \
  RAVO_MATRIX_EXTREMA_OUT_(T, double)
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_MATRIX_EXTREMA_)

#define RAVO_INSTANTIATE_(T)                                                                       \
  template const T &Ravo<T>::max() const;                                                           \
  template T &Ravo<T>::max();                                                                       \
  template const T &Ravo<T>::min() const;                                                           \
  template T &Ravo<T>::min();                                                                       \
  template double Ravo<T>::mean() const;                                                            \
  template T Ravo<T>::kth_smallest(std::uint32_t) const;                                            \
  template T Ravo<T>::median() const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
