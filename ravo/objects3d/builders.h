// Shared steps of the object builders: grid counts and sample coordinates, and the final vertex
// image and primitive list built from flat arrays (filled in parallel, in order).
#pragma once
#include "ravo/core/ravo.h"

#include <omp.h>

#include <cstdint>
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

// Runs a builder, turning a failed allocation of its working arrays into the library's error.
template <typename F> auto with_allocation_errors(const char *method, F &&f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    ravo::detail::throw_allocation_failure(method, "float", sizeof(float), 0, 0, 0, 0);
  }
}

} // namespace ravo::objects3d_detail
