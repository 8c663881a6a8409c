// Isolines of a scalar field over a rectangle, by marching squares: vertices in the plane z = 0
// and segment primitives.  A pure field is walked in bands of rows on the thread team, each
// band range numbering its own vertices; the ranges are joined in order, so that the object is
// the one the serial walk builds.
#include "ravo/core/ravo.h"
#include "ravo/objects3d/builders.h"
#include "ravo/objects3d/fields.h"

#include <omp.h>

#include <algorithm>
#include <vector>

namespace {

using namespace ravo::objects3d_detail;

// Edge pairs to connect, by case (bit k set when the isovalue is above corner k).
const int segment_table[16][4] = {
    {-1, -1, -1, -1}, {0, 3, -1, -1}, {0, 1, -1, -1}, {1, 3, -1, -1}, {1, 2, -1, -1}, {0, 1, 2, 3},
    {0, 2, -1, -1},   {2, 3, -1, -1}, {2, 3, -1, -1}, {0, 2, -1, -1}, {0, 3, 1, 2},   {1, 2, -1, -1},
    {1, 3, -1, -1},   {0, 1, -1, -1}, {0, 3, -1, -1}, {-1, -1, -1, -1}};
constexpr int edge_mask[16] = {0, 9, 3, 10, 6, 15, 5, 12, 12, 5, 15, 6, 10, 3, 9, 0};

// An index slot that refers to a vertex of the band range before: column i of its last row.
constexpr int foreign(std::uint32_t i) { return -2 - (int)i; }

struct Grid {
  std::uint32_t nx, ny;
  std::vector<float> xs, ys;
  float dx, dy, iso;
};

// Walks bands j0 to j1-1.  `upper` holds the field on row j0; sample(j, i, next, F2, F3) gives
// the two lower corners of cell (i, j), storing them in the next row (fresh samples, or values
// sampled for the whole row beforehand by begin_band).
template <typename Source>
void walk_bands(const Grid &g, std::uint32_t j0, std::uint32_t j1, std::vector<float> &upper, Source &source,
                RangeBuild &out) {
  const std::uint32_t nx = g.nx;
  std::vector<float> lower(nx);
  std::vector<int> current(2 * nx), next(2 * nx);
  for (std::uint32_t i = 0; i < nx; ++i) {
    current[2 * i] = j0 ? foreign(i) : -1;
    current[2 * i + 1] = -1;
  }
  const float iso = g.iso, dx = g.dx, dy = g.dy;
  int count = 0;
  for (std::uint32_t j = j0; j < j1; ++j) {
    std::fill(next.begin(), next.end(), -1);
    source.begin_band(j, lower.data());
    const float yj = g.ys[j], yj1 = g.ys[j + 1];
    for (std::uint32_t i = 0; i + 1 < nx; ++i) {
      const float F0 = upper[i], F1 = upper[i + 1];
      float F2, F3;
      source.sample(j, i, lower.data(), F2, F3);
      const int c = (iso > F0 ? 1 : 0) | (iso > F1 ? 2 : 0) | (iso > F2 ? 4 : 0) | (iso > F3 ? 8 : 0);
      if (!c || c == 15) continue;
      const int mask = edge_mask[c];
      int *const slot[4] = {&current[2 * i], &current[2 * (i + 1) + 1], &next[2 * i], &current[2 * i + 1]};
      const float xi = g.xs[i], xi1 = g.xs[i + 1];
      if ((mask & 1) && *slot[0] == -1) {
        *slot[0] = count++;
        out.xyz.insert(out.xyz.end(), {xi + ((iso - F0) * dx) / (F1 - F0), yj, 0.0f});
      }
      if ((mask & 2) && *slot[1] == -1) {
        *slot[1] = count++;
        out.xyz.insert(out.xyz.end(), {xi1, yj + ((iso - F1) * dy) / (F2 - F1), 0.0f});
      }
      if ((mask & 4) && *slot[2] == -1) {
        *slot[2] = count++;
        out.xyz.insert(out.xyz.end(), {xi + ((iso - F3) * dx) / (F2 - F3), yj1, 0.0f});
      }
      if ((mask & 8) && *slot[3] == -1) {
        *slot[3] = count++;
        out.xyz.insert(out.xyz.end(), {xi, yj + ((iso - F0) * dy) / (F3 - F0), 0.0f});
      }
      const int *const row = segment_table[c];
      for (int k = 0; k < 4 && row[k] >= 0; k += 2) out.indices.insert(out.indices.end(), {*slot[row[k]], *slot[row[k + 1]]});
    }
    std::swap(upper, lower);
    std::swap(current, next);
  }
  // Slot 0 of the last row, for the range after.
  out.last.resize(nx);
  for (std::uint32_t i = 0; i < nx; ++i) out.last[i] = current[2 * i];
}

// Lower corners sampled per cell, in the order of the walk (lower right, then lower left).
template <typename Field> struct CellSamples {
  const Grid &g;
  const Field &field;
  void begin_band(std::uint32_t, float *) {}
  void sample(std::uint32_t j, std::uint32_t i, float *lower, float &F2, float &F3) {
    F2 = lower[i + 1] = field(g.xs[i + 1], g.ys[j + 1]);
    F3 = lower[i] = field(g.xs[i], g.ys[j + 1]);
  }
};

// Lower row sampled once per band, for a pure field.
template <typename Field> struct RowSamples {
  const Grid &g;
  const Field &field;
  void begin_band(std::uint32_t j, float *lower) {
    for (std::uint32_t i = 0; i < g.nx; ++i) lower[i] = field(g.xs[i], g.ys[j + 1]);
  }
  void sample(std::uint32_t, std::uint32_t i, const float *lower, float &F2, float &F3) {
    F2 = lower[i + 1];
    F3 = lower[i];
  }
};

} // namespace

template <typename T>
template <typename tfunc>
Ravo<T> Ravo<T>::isoline3d(RavoList<unsigned int> &primitives, const tfunc &field, float isovalue, float x0, float y0,
                           float x1, float y1, int size_x, int size_y) {
  return with_allocation_errors("isoline3d", [&]() -> Ravo<T> {
    Grid g;
    g.nx = grid_count(size_x, x0, x1);
    g.ny = grid_count(size_y, y0, y1);
    primitives.assign();
    if (g.nx < 2 || g.ny < 2) return Ravo<T>();
    // A grid is at most as large as an image can be.
    if ((std::uint64_t)g.nx * g.ny > 0xFFFFFFFFULL)
      ravo::detail::throw_allocation_failure("isoline3d", "float", sizeof(float), g.nx, g.ny, 1, 1);
    g.xs = grid_coordinates(g.nx, x0, x1);
    g.ys = grid_coordinates(g.ny, y0, y1);
    g.dx = (x1 - x0) / (float)(g.nx - 1);
    g.dy = (y1 - y0) / (float)(g.ny - 1);
    g.iso = isovalue;
    const std::uint32_t bands = g.ny - 1;
    const std::uint64_t cells = (std::uint64_t)(g.nx - 1) * bands;
    const int threads = field.pure() && cells >= 65536 ? std::min<int>(omp_get_max_threads(), (int)bands) : 1;
    std::vector<RangeBuild> ranges(threads);
    if (threads <= 1) {
      std::vector<float> upper(g.nx);
      for (std::uint32_t i = 0; i < g.nx; ++i) upper[i] = field(g.xs[i], g.ys[0]);
      CellSamples<tfunc> source{g, field};
      walk_bands(g, 0, bands, upper, source, ranges[0]);
    } else
      for_each_range(threads, bands, [&](int t, std::uint32_t j0, std::uint32_t j1) {
        const auto local = field.thread_copy();
        using Local = std::remove_cvref_t<decltype(local)>;
        std::vector<float> upper(g.nx);
        for (std::uint32_t i = 0; i < g.nx; ++i) upper[i] = local(g.xs[i], g.ys[j0]);
        RowSamples<Local> source{g, local};
        walk_bands(g, j0, j1, upper, source, ranges[t]);
      });
    return join_ranges(ranges, primitives, 2);
  });
}

template <typename T>
Ravo<T> Ravo<T>::isoline3d(RavoList<unsigned int> &primitives, const char *formula, float isovalue, float x0,
                           float y0, float x1, float y1, int size_x, int size_y) {
  const ravo::_isofield2d_formula field(formula);
  return isoline3d(primitives, field, isovalue, x0, y0, x1, y1, size_x, size_y);
}

template <typename T>
Ravo<T> Ravo<T>::get_isoline3d(RavoList<unsigned int> &primitives, float isovalue, int size_x, int size_y) const {
  if (spectrum > 1)
    throw RavoInstanceException(
        "[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::get_isoline3d(): Instance is not a scalar image.", width, height,
        depth, spectrum, (void *)buffer, is_shared ? "" : "non-", "float");
  if (depth > 1)
    throw RavoInstanceException(
        "[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::get_isoline3d(): Instance is not a 2d image.", width, height,
        depth, spectrum, (void *)buffer, is_shared ? "" : "non-", "float");
  primitives.assign();
  if (has_no_pixels()) return Ravo<T>();
  const float x1 = (float)width - 1, y1 = (float)height - 1;
  if ((size_x == -100 && size_y == -100) || (size_x == (int)width && size_y == (int)height))
    return isoline3d(primitives, ravo::_isofield2d_pixel{*this}, isovalue, 0, 0, x1, y1, (int)width, (int)height);
  return isoline3d(primitives, ravo::_isofield2d_linear{*this}, isovalue, 0, 0, x1, y1, size_x, size_y);
}

template Ravo<float> Ravo<float>::get_isoline3d(RavoList<unsigned int> &, float, int, int) const;
template Ravo<float> Ravo<float>::isoline3d(RavoList<unsigned int> &, const char *, float, float, float, float, float,
                                            int, int);
template Ravo<float> Ravo<float>::isoline3d(RavoList<unsigned int> &, const ravo::_isofield2d_pixel &, float, float,
                                            float, float, float, int, int);
template Ravo<float> Ravo<float>::isoline3d(RavoList<unsigned int> &, const ravo::_isofield2d_linear &, float, float,
                                            float, float, float, int, int);
template Ravo<float> Ravo<float>::isoline3d(RavoList<unsigned int> &, const ravo::_isofield2d_formula &, float, float,
                                            float, float, float, int, int);
