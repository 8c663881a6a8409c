// Shared steps of the object builders: grid counts and sample coordinates, the final vertex
// image and primitive list built from flat arrays (filled in parallel, in order), and the walk of
// a grid in ranges on the thread team, joined in order.
#pragma once
#include "ravo/core/ravo.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <vector>

namespace ravo::objects3d_detail {

// Grid count along one axis: the size itself, or for -p, p percent of the extent plus one point
// (single precision, rounded halves up).  A reversed range gives 0.
inline std::uint32_t grid_count(int size, float v0, float v1) {
  if (size >= 0) return (std::uint32_t)size;
  const float count = (float)-size * (v1 - v0) / 100 + 1;
  const float rounded = ravo::round_value(count, 0);
  if (!(rounded >= 1)) return 0;
  return rounded >= 2147483647.0f ? 2147483647U : (std::uint32_t)rounded;
}

// Sample coordinates v0, v0 + d, v0 + 2d, ... by repeated addition of the step.
inline std::vector<float> grid_coordinates(std::uint32_t n, float v0, float v1) {
  std::vector<float> values(n);
  const float step = (v1 - v0) / (float)(n - 1);
  float v = v0;
  for (std::uint32_t i = 0; i < n; ++i, v += step) values[i] = v;
  return values;
}

// The (N,3) vertex image of N xyz triples.
inline Ravo<float> vertex_image(const std::vector<float> &xyz) {
  const std::uint64_t N = xyz.size() / 3;
  if (!N) return Ravo<float>();
  Ravo<float> vertices((std::uint32_t)N, 3, 1, 1);
  float *const x = vertices.buffer, *const y = x + N, *const z = y + N;
#pragma omp parallel for schedule(static) if (N >= 65536)
  for (std::int64_t k = 0; k < (std::int64_t)N; ++k) {
    x[k] = xyz[3 * k];
    y[k] = xyz[3 * k + 1];
    z[k] = xyz[3 * k + 2];
  }
  return vertices;
}

// A primitive list of n-index primitives (images (1,n)) from a flat index array.
inline void fill_primitives(RavoList<unsigned int> &primitives, const std::vector<std::uint32_t> &indices,
                            unsigned n) {
  const std::uint32_t P = (std::uint32_t)(indices.size() / n);
  primitives.assign(P);
  bool failed = false;
#pragma omp parallel for schedule(static) if (P >= 16384)
  for (std::int64_t k = 0; k < (std::int64_t)P; ++k) {
    Ravo<unsigned int> &primitive = primitives[(std::uint32_t)k];
    unsigned *const values = new (std::nothrow) unsigned[n];
    if (!values) {
#pragma omp atomic write
      failed = true;
      continue;
    }
    for (unsigned j = 0; j < n; ++j) values[j] = indices[n * k + j];
    primitive.width = 1;
    primitive.height = n;
    primitive.depth = primitive.spectrum = 1;
    primitive.is_shared = false;
    primitive.buffer = values;
  }
  if (failed) {
    primitives.assign();
    ravo::detail::throw_allocation_failure("Ravo", "unsigned int", sizeof(unsigned), 1, n, 1, 1);
  }
}

// Runs body(t, begin, end) on a team of `threads` over static contiguous ranges of [0, count):
// the first (count mod n) ranges take one more.  The first exception is rethrown after the team.
template <typename Body> void for_each_range(int threads, std::uint32_t count, const Body &body) {
  std::exception_ptr error;
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num(), n = omp_get_num_threads();
    try {
      const std::uint32_t base = count / n, extra = count % n;
      const std::uint32_t b0 = t * base + std::min<std::uint32_t>(t, extra), b1 = b0 + base + (t < (int)extra);
      body(t, b0, b1);
    } catch (...) {
#pragma omp critical(objects3d_ranges)
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

// What one range of a grid walk builds: its vertices (numbered from 0), its primitives' indices
// (local ones, or foreign codes -2 - k naming entry k of the range before's `last`), and the
// indices of its last row or slice, which the range after refers to.
struct RangeBuild {
  std::vector<float> xyz;
  std::vector<int> indices;
  std::vector<int> last;
};

// Joins the ranges of a walk into one object of n-index primitives: vertices in order, foreign
// codes resolved through the range before.
inline Ravo<float> join_ranges(const std::vector<RangeBuild> &ranges, RavoList<unsigned int> &primitives,
                               unsigned n) {
  std::vector<std::uint32_t> offset(ranges.size() + 1, 0);
  std::vector<std::uint64_t> index_at(ranges.size() + 1, 0), value_at(ranges.size() + 1, 0);
  for (std::size_t r = 0; r < ranges.size(); ++r) {
    offset[r + 1] = offset[r] + (std::uint32_t)(ranges[r].xyz.size() / 3);
    index_at[r + 1] = index_at[r] + ranges[r].indices.size();
    value_at[r + 1] = value_at[r] + ranges[r].xyz.size();
  }
  std::vector<std::uint32_t> indices(index_at.back());
  std::vector<float> xyz(value_at.back());
#pragma omp parallel for schedule(static) if (ranges.size() > 1)
  for (std::int64_t r = 0; r < (std::int64_t)ranges.size(); ++r) {
    const RangeBuild &range = ranges[r];
    std::uint32_t *const out = indices.data() + index_at[r];
    for (std::size_t k = 0; k < range.indices.size(); ++k) {
      const int v = range.indices[k];
      out[k] = v >= 0 ? offset[r] + (std::uint32_t)v : offset[r - 1] + (std::uint32_t)ranges[r - 1].last[-2 - v];
    }
    std::copy(range.xyz.begin(), range.xyz.end(), xyz.begin() + value_at[r]);
  }
  fill_primitives(primitives, indices, n);
  return vertex_image(xyz);
}

// Runs a builder, turning a failed allocation of its working arrays into the library's error.
template <typename F> auto with_allocation_errors(const char *method, F &&f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    ravo::detail::throw_allocation_failure(method, "float", sizeof(float), 0, 0, 0, 0);
  }
}

} // namespace ravo::objects3d_detail
