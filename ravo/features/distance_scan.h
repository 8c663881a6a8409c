// The lower-envelope scan of one line shared by the separable distance transforms, and the
// separation and line-distance functions of the chebyshev, manhattan and squared-euclidean metrics.
#pragma once
#include <cstdint>

namespace ravo::features {

// Each metric gives f(x, i), the distance from position x to the value g[i] at position i, and
// sep(i, u), the last position where i's function is not above u's.  I is the integer type of
// the arithmetic: 32 bits for the usual lines, 64 bits where the squares would overflow.
struct ChebyshevMetric {
  template <typename I> static I line_distance(I x, I i, const I *g) {
    const I d = x > i ? x - i : i - x;
    return d > g[i] ? d : g[i];
  }
  template <typename I> static I separation(I i, I u, const I *g) {
    const I half = (i + u) / 2;
    if (g[i] <= g[u]) {
      const I a = i + g[u];
      return a > half ? a : half;
    }
    const I b = u - g[i];
    return b < half ? b : half;
  }
};

struct ManhattanMetric {
  template <typename I> static I line_distance(I x, I i, const I *g) { return (x > i ? x - i : i - x) + g[i]; }
  template <typename I> static I separation(I i, I u, const I *g) {
    if (u - i > g[u] - g[i]) return (g[u] - g[i] + u + i) / 2;
    return 999999999;
  }
};

struct SquaredEuclideanMetric {
  template <typename I> static I line_distance(I x, I i, const I *g) { return (x - i) * (x - i) + g[i]; }
  template <typename I> static I separation(I i, I u, const I *g) {
    return (u * u - i * i + g[u] - g[i]) / (2 * (u - i));
  }
};

// Metric functions given at run time, on 32-bit integers.
struct PassedMetric {
  using function = std::int32_t (*)(std::int32_t, std::int32_t, const std::int32_t *);
  function separation_function, line_distance_function;
  std::int32_t line_distance(std::int32_t x, std::int32_t i, const std::int32_t *g) const {
    return line_distance_function(x, i, g);
  }
  std::int32_t separation(std::int32_t i, std::int32_t u, const std::int32_t *g) const {
    return separation_function(i, u, g);
  }
};

// Scan of one line of length n: dt[x] = min over i of f(x, i), through the lower envelope of
// the functions x -> f(x, i); s and t (n values each) hold the envelope's sites and the first
// position of each site's segment.  Linear time: every site enters and leaves once.
template <typename I, typename M>
void separable_distance_scan(std::int64_t n, const I *g, const M &metric, I *s, I *t, I *dt) {
  std::int64_t q = 0;
  s[0] = 0;
  t[0] = 0;
  for (I u = 1; u < (I)n; ++u) {
    while (q >= 0 && metric.line_distance(t[q], s[q], g) > metric.line_distance(t[q], u, g)) --q;
    if (q < 0) {
      q = 0;
      s[0] = u;
    } else {
      const I w = 1 + metric.separation(s[q], u, g);
      if (w < (I)n) {
        ++q;
        s[q] = u;
        t[q] = w;
      }
    }
  }
  for (I u = (I)n - 1; u >= 0; --u) {
    dt[u] = metric.line_distance(u, s[q], g);
    if (u == t[q]) --q;
  }
}

} // namespace ravo::features
