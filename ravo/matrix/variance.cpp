// Variance by four estimators, and the twelve-value statistics vector of an image.
#include "ravo/core/parallel.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// The robust estimators work on a copy in single precision (double for double images).
template <typename T> using ScratchValue = std::conditional_t<std::is_same_v<T, double>, double, float>;

// Clamp: a negative rounding residue and a not-a-number result both give 0.
double clamped(double variance) { return variance > 0 ? variance : 0; }

// Values from which the statistics pass runs on the thread team.
constexpr std::uint64_t statistics_threshold = 1 << 20;

double classical_variance(int method, double S1, double S2, std::uint64_t n) {
  const double dn = (double)n;
  if (method == 0) return clamped((S2 - S1 * S1 / dn) / dn);
  return n >= 2 ? clamped((S2 - S1 * S1 / dn) / (dn - 1)) : 0;
}

} // namespace

template <typename T> double Ravo<T>::variance_mean(int variance_method, double &mean_value) const {
  if (has_no_pixels())
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "variance_mean(): Empty instance.", RAVO_IMAGE_ARGS(*this));
  const std::uint64_t n = size();
  const T *const values = buffer;
  double S1 = 0, variance = 0;
  if (variance_method == 0 || variance_method == 1) {
    double S2 = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      const double v = (double)values[i];
      S1 += v;
      S2 += v * v;
    }
    variance = classical_variance(variance_method, S1, S2, n);
  } else {
    using F = ScratchValue<T>;
    Ravo<F> scratch(width, height, depth, spectrum);
    F *const s = scratch.buffer;
    if (variance_method == 2) {
      for (std::uint64_t i = 0; i < n; ++i) s[i] = (F)values[i];
      scratch.sort(true, 0);
      const double med = (double)s[n / 2];
      for (std::uint64_t i = 0; i < n; ++i) {
        S1 += (double)s[i];
        s[i] = (F)std::fabs((double)s[i] - med);
      }
      scratch.sort(true, 0);
      const double mad = (double)s[n / 2];
      variance = (1.4828 * mad) * (1.4828 * mad);
    } else {
      for (std::uint64_t i = 0; i < n; ++i) {
        const F v = (F)values[i];
        S1 += (double)v;
        s[i] = (F)((double)v * (double)v);
      }
      scratch.sort(true, 0);
      const std::uint64_t h = n / 2;
      double smallest_half = 0;
      for (std::uint64_t i = 0; i < h; ++i) smallest_half += (double)s[i];
      const double root = 2.6477 * std::sqrt(smallest_half / (double)h);
      variance = root * root;
    }
    variance = clamped(variance);
  }
  mean_value = S1 / (double)n;
  return variance;
}

template <typename T> Ravo<double> Ravo<T>::get_statistics(int variance_method) const {
  if (has_no_pixels()) return Ravo<double>();
  const std::uint64_t n = size();
  const T *const values = buffer;
  // One pass over the values in parts, on the thread team for large images.  Each part starts
  // from the first value, as the serial walk does, and the parts combine in order with the same
  // strict comparisons, so the extrema and their first positions are those of the serial walk.
  // The sums are those of the serial walk when every value is a whole number and no sum exceeds
  // 2^52: then every partial sum is exact, in any order; otherwise they are summed again in order.
  struct Part {
    std::uint64_t first;
    T vmin, vmax;
    std::uint64_t imin, imax;
    double S1, S2, A1;
    bool whole;
  };
  std::vector<Part> parts;
  std::mutex parts_lock;
  ravo::parallel_chunks(n, statistics_threshold, [&](std::uint64_t first, std::uint64_t last) {
    Part p{first, values[0], values[0], 0, 0, 0, 0, 0, true};
    for (std::uint64_t i = first; i < last; ++i) {
      const T v = values[i];
      if (v < p.vmin) { p.vmin = v; p.imin = i; }
      if (v > p.vmax) { p.vmax = v; p.imax = i; }
      const double d = (double)v;
      p.S1 += d;
      p.S2 += d * d;
      p.A1 += std::fabs(d);
      p.whole = p.whole && d == std::trunc(d);
    }
    const std::lock_guard<std::mutex> lock(parts_lock);
    parts.push_back(p);
  });
  std::sort(parts.begin(), parts.end(), [](const Part &a, const Part &b) { return a.first < b.first; });
  T vmin = values[0], vmax = values[0];
  std::uint64_t imin = 0, imax = 0;
  double S1 = 0, S2 = 0, A1 = 0;
  bool exact = true;
  for (const Part &p : parts) {
    if (p.vmin < vmin) { vmin = p.vmin; imin = p.imin; }
    if (p.vmax > vmax) { vmax = p.vmax; imax = p.imax; }
    S1 += p.S1, S2 += p.S2, A1 += p.A1;
    exact = exact && p.whole;
  }
  if (parts.size() > 1 && !(exact && A1 <= 0x1p52 && S2 <= 0x1p52)) {
    S1 = S2 = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      const double d = (double)values[i];
      S1 += d;
      S2 += d * d;
    }
  }
  double variance;
  if (variance_method == 0 || variance_method == 1) variance = classical_variance(variance_method, S1, S2, n);
  else {
    double unused_mean;
    variance = clamped(variance_mean(variance_method, unused_mean));
  }

  Ravo<double> res(1, 12, 1, 1);
  double *const out = res.buffer;
  out[0] = (double)vmin;
  out[1] = (double)vmax;
  out[2] = S1 / (double)n;
  out[3] = variance;
  const std::uint64_t wh = (std::uint64_t)width * height, whd = wh * depth;
  const std::uint64_t offsets[2] = {imin, imax};
  for (int e = 0; e < 2; ++e) {
    const std::uint64_t o = offsets[e], r = o % whd;
    out[4 + 4 * e] = (double)((r % wh) % width);
    out[5 + 4 * e] = (double)((r % wh) / width);
    out[6 + 4 * e] = (double)(r / wh);
    out[7 + 4 * e] = (double)(o / whd);
  }
  return res;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template double Ravo<T>::variance_mean(int, double &) const;                                      \
  template Ravo<double> Ravo<T>::get_statistics(int) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
