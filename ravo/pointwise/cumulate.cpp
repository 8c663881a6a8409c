// Running sums along an axis or the whole buffer, histograms, and histogram equalisation.
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Running sums of V values along every line of an axis ('x', 'y', 'z', 'c'; anything else is
// the whole buffer as one line); Acc is the accumulator, stored as each partial sum is formed.
template <typename V, typename Add> void cumulate_lines(V *values, std::uint32_t w, std::uint32_t h, std::uint32_t d,
                                                        std::uint32_t s, char axis, Add add) {
  const char a = axis >= 'A' && axis <= 'Z' ? (char)(axis - 'A' + 'a') : axis;
  std::uint64_t length, stride, lines;
  bool parallel;
  switch (a) {
  case 'x':
    length = w, stride = 1, lines = (std::uint64_t)h * d * s;
    parallel = w >= 512 && (std::uint32_t)(h * d * s) >= 16;
    break;
  case 'y':
    length = h, stride = w, lines = (std::uint64_t)w * d * s;
    parallel = h >= 512 && (std::uint32_t)(w * d * s) >= 16;
    break;
  case 'z':
    length = d, stride = (std::uint64_t)w * h, lines = (std::uint64_t)w * h * s;
    parallel = d >= 512 && (std::uint32_t)(w * h * s) >= 16;
    break;
  case 'c':
    length = s, stride = (std::uint64_t)w * h * d, lines = (std::uint64_t)w * h * d;
    parallel = s >= 512 && (std::uint32_t)(w * h * d) >= 16;
    break;
  default:
    length = (std::uint64_t)w * h * d * s, stride = 1, lines = 1;
    parallel = false;
  }
  // Line l starts at the offset of its coordinates with the axis one left out.
  const std::uint64_t below = stride, above = stride * length;
  ravo::parallel_for_if(parallel, (std::int64_t)lines, [&](std::int64_t l) {
    V *p = values + ((std::uint64_t)l % below) + ((std::uint64_t)l / below) * above;
    V sum = 0;
    for (std::uint64_t k = 0; k < length; ++k, p += stride) *p = sum = add(sum, *p);
  });
}

// The bin of value v among nb_levels bins over [vmin, vmax], or -1 when it is not counted.
inline std::int64_t bin_of(double v, std::uint32_t nb_levels, double vmin, double vmax) {
  if (!(v >= vmin && v <= vmax)) return -1;
  if (v == vmax) return nb_levels - 1;
  const double q = (v - vmin) * nb_levels / (vmax - vmin);
  // A value a hair below vmax can round up to nb_levels: it belongs to the last bin.  An
  // infinite bound gives no index at all (NaN or infinite): such a value is not counted.
  if (!(q >= 0 && q <= nb_levels)) return -1;
  return q < nb_levels ? (std::int64_t)q : (std::int64_t)nb_levels - 1;
}

template <typename T> Ravo<ravo::ulong32> histogram_counts(const Ravo<T> &img, std::uint32_t nb_levels, double vmin,
                                                           double vmax) {
  Ravo<ravo::ulong32> counts(nb_levels, 1, 1, 1, (ravo::ulong32)0);
  ravo::ulong32 *const bins = counts.buffer;
  const float *const values = img.buffer;
  const std::uint64_t n = img.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::int64_t bin = bin_of(values[i], nb_levels, vmin, vmax);
    if (bin >= 0) ++bins[bin];
  }
  return counts;
}

// The bins of the counted values, sorted: the cumulated histogram at bin b is the number of
// them up to b, read without a table of every level.
template <typename T>
std::vector<std::uint32_t> sorted_bins(const Ravo<T> &img, std::uint32_t nb_levels, double vmin, double vmax) {
  std::vector<std::uint32_t> bins;
  bins.reserve(img.size());
  for (const float v : img) {
    const std::int64_t bin = bin_of(v, nb_levels, vmin, vmax);
    if (bin >= 0) bins.push_back((std::uint32_t)bin);
  }
  std::sort(bins.begin(), bins.end());
  return bins;
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::cumulate(char axis) RAVO_FLOAT_ONLY {
  if (has_no_pixels()) return *this;
  cumulate_lines(buffer, width, height, depth, spectrum, axis, [](float a, float b) { return a + b; });
  return *this;
}

template <typename T>
Ravo<std::conditional_t<std::is_same_v<T, unsigned int>, ravo::long32, T>> Ravo<T>::get_cumulate(char axis) const
  requires(std::is_same_v<T, float> || std::is_same_v<T, unsigned int>)
{
  if constexpr (std::is_same_v<T, float>) {
    Ravo<T> res(*this, false);
    res.cumulate(axis);
    return res;
  } else {
    // The bits of each value read as signed 32-bit integers, summed with wrap-around.
    Ravo<ravo::long32> res;
    if (has_no_pixels()) return res;
    res.assign(width, height, depth, spectrum);
    const std::uint64_t n = size();
    for (std::uint64_t i = 0; i < n; ++i) res.buffer[i] = (ravo::long32)(std::int32_t)buffer[i];
    cumulate_lines(res.buffer, width, height, depth, spectrum, axis, [](ravo::long32 a, ravo::long32 b) {
      return (ravo::long32)(std::int32_t)((std::uint32_t)a + (std::uint32_t)b);
    });
    return res;
  }
}

template <typename T> Ravo<T> Ravo<T>::get_cumulate(const char *axes) const RAVO_FLOAT_ONLY {
  Ravo<T> res(*this, false);
  if (axes)
    for (const char *a = axes; *a; ++a) res.cumulate(*a);
  return res;
}

template <typename T>
Ravo<ravo::ulong32> Ravo<T>::get_histogram(std::uint32_t nb_levels, float min_value, float max_value) const
  RAVO_FLOAT_ONLY
{
  if (!nb_levels || has_no_pixels()) return Ravo<ravo::ulong32>();
  const double vmin = min_value < max_value ? min_value : max_value, vmax = min_value < max_value ? max_value : min_value;
  return histogram_counts(*this, nb_levels, vmin, vmax);
}

template <typename T>
Ravo<T> &Ravo<T>::histogram(std::uint32_t nb_levels, float min_value, float max_value) RAVO_FLOAT_ONLY {
  if (!nb_levels || has_no_pixels()) return assign();
  const Ravo<ravo::ulong32> counts = get_histogram(nb_levels, min_value, max_value);
  assign(nb_levels, 1, 1, 1);
  for (std::uint32_t b = 0; b < nb_levels; ++b) buffer[b] = (float)counts.buffer[b];
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::equalize(std::uint32_t nb_levels, float min_value, float max_value) RAVO_FLOAT_ONLY {
  if (!nb_levels || has_no_pixels()) return *this;
  const float vmin = min_value < max_value ? min_value : max_value, vmax = min_value < max_value ? max_value : min_value;
  // With far more levels than values, the table of every level (up to 16 GiB for a tiny image)
  // gives way to the sorted bins of the values: the same counts, in memory that follows the image.
  const bool sparse = nb_levels / 4 > size();
  Ravo<ravo::ulong32> cumulated;
  std::vector<std::uint32_t> bins;
  if (sparse) {
    bins = sorted_bins(*this, nb_levels, (double)vmin, (double)vmax);
  } else {
    cumulated = histogram_counts(*this, nb_levels, (double)vmin, (double)vmax);
    for (std::uint32_t b = 1; b < nb_levels; ++b) cumulated.buffer[b] += cumulated.buffer[b - 1];
  }
  const ravo::ulong32 *const C = cumulated.buffer;
  const auto cumulated_at = [&](std::int64_t pos) -> ravo::ulong32 {
    if (!sparse) return C[pos];
    return (ravo::ulong32)(std::upper_bound(bins.begin(), bins.end(), (std::uint32_t)pos) - bins.begin());
  };
  const ravo::ulong32 counted = cumulated_at((std::int64_t)nb_levels - 1);
  const float total = (float)(counted ? counted : 1);
  const float range = vmax - vmin;
  const double levels = (double)nb_levels - 1;
  float *const values = buffer;
  const std::int64_t n = (std::int64_t)size();
  ravo::parallel_for_if(n >= 1048576, (std::uint64_t)n, [&](std::int64_t i) {
    const float v = values[i];
    const double q = (double)(v - vmin) * levels / (double)range;
    if (!(q > -2147483649.0 && q < 2147483648.0)) return;
    const std::int64_t pos = (std::int64_t)q;
    if (pos >= 0 && pos < (std::int64_t)nb_levels) values[i] = (float)cumulated_at(pos) * range / total + vmin;
  });
  return *this;
}

template <typename T>
Ravo<T> Ravo<T>::get_equalize(std::uint32_t nb_levels, float min_value, float max_value) const
  RAVO_FLOAT_ONLY
{
  Ravo<T> res(*this, false);
  res.equalize(nb_levels, min_value, max_value);
  return res;
}

template Ravo<float> &Ravo<float>::cumulate(char);
template Ravo<std::conditional_t<std::is_same_v<unsigned int, unsigned int>, ravo::long32,
    unsigned int>> Ravo<unsigned int>::get_cumulate(char) const;
template Ravo<std::conditional_t<std::is_same_v<float, unsigned int>, ravo::long32,
    float>> Ravo<float>::get_cumulate(char) const;
template Ravo<float> Ravo<float>::get_cumulate(const char *) const;
template Ravo<ravo::ulong32> Ravo<float>::get_histogram(std::uint32_t, float, float) const;
template Ravo<float> &Ravo<float>::histogram(std::uint32_t, float, float);
template Ravo<float> &Ravo<float>::equalize(std::uint32_t, float, float);
template Ravo<float> Ravo<float>::get_equalize(std::uint32_t, float, float) const;
