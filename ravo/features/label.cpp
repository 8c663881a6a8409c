// Connected-component labels: union-find over the result buffer (every root is the smallest offset
// of its component), then components numbered in scan order of their first pixel.
#include "ravo/core/ravo.h"
#include "ravo/features/detail.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace ravo::features;

namespace {

struct Offset {
  int dx, dy, dz;
};
// Half neighbourhoods: one offset of each opposite pair, in the order the pairs are joined.
constexpr Offset low_2d[] = {{1, 0, 0}, {0, 1, 0}};
constexpr Offset low_3d[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
constexpr Offset high_2d[] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, -1, 0}};
constexpr Offset high_3d[] = {{1, 0, 0},  {0, 1, 0},   {1, 1, 0},  {1, -1, 0}, {0, 0, 1},
                              {1, 1, -1}, {1, 0, -1},  {1, -1, -1}, {0, 1, -1}, {0, 1, 1},
                              {1, -1, 1}, {1, 0, 1},   {1, 1, 1}};

// Joins the components of offsets p and q; parents never point to a larger offset.
inline void join(std::uint32_t *parent, std::uint32_t p, std::uint32_t q) {
  std::uint32_t b = p < q ? p : q, a = p < q ? q : p, meeting = a;
  if (a != b) {
    for (;;) {
      const std::uint32_t r = parent[a];
      if (r == a) {
        parent[a] = b;
        meeting = b;
        break;
      }
      if (r == b) {
        meeting = b;
        break;
      }
      if (r > b) a = r;
      else {
        a = b;
        b = r;
      }
    }
  }
  for (std::uint32_t e = p; e != meeting;) {
    const std::uint32_t next = parent[e];
    parent[e] = meeting;
    e = next;
  }
  for (std::uint32_t e = q; e != meeting;) {
    const std::uint32_t next = parent[e];
    parent[e] = meeting;
    e = next;
  }
}

// The joins of one table offset for the pixels p whose line (row in 2D, slice in 3D) lies in
// [first, last) and whose partner q lies inside the image and in the same range of lines.
void join_range(const float *values, std::uint32_t *parent, int W, int H, int D, const Offset &o, float tolerance,
                bool lines_are_slices, int first, int last) {
  const int z0 = std::max(0, -o.dz), z1 = D - std::max(0, o.dz);
  const int y0 = std::max(0, -o.dy), y1 = H - std::max(0, o.dy);
  const int x0 = std::max(0, -o.dx), x1 = W - std::max(0, o.dx);
  const std::int64_t step = o.dx + (std::int64_t)W * (o.dy + (std::int64_t)H * o.dz);
  for (int z = z0; z < z1; ++z) {
    if (lines_are_slices && (z < first || z >= last || z + o.dz < first || z + o.dz >= last)) continue;
    for (int y = y0; y < y1; ++y) {
      if (!lines_are_slices && (y < first || y >= last || y + o.dy < first || y + o.dy >= last)) continue;
      const std::uint64_t row = (std::uint64_t)W * (y + (std::uint64_t)H * z);
      for (int x = x0; x < x1; ++x) {
        const std::uint64_t p = row + x, q = p + step;
        if (tolerance >= std::fabs(values[p] - values[q])) join(parent, (std::uint32_t)p, (std::uint32_t)q);
      }
    }
  }
}

// The joins of one table offset whose two pixels lie on both sides of the line `boundary`.
void join_across(const float *values, std::uint32_t *parent, int W, int H, int D, const Offset &o, float tolerance,
                 bool lines_are_slices, int boundary) {
  const int d = lines_are_slices ? o.dz : o.dy;
  if (d == 0) return;
  const int line = d > 0 ? boundary - 1 : boundary;  // the line of p
  const std::int64_t step = o.dx + (std::int64_t)W * (o.dy + (std::int64_t)H * o.dz);
  const int z0 = lines_are_slices ? line : std::max(0, -o.dz), z1 = lines_are_slices ? line + 1 : D - std::max(0, o.dz);
  const int y0 = lines_are_slices ? std::max(0, -o.dy) : line, y1 = lines_are_slices ? H - std::max(0, o.dy) : line + 1;
  const int x0 = std::max(0, -o.dx), x1 = W - std::max(0, o.dx);
  for (int z = z0; z < z1; ++z)
    for (int y = y0; y < y1; ++y) {
      const std::uint64_t row = (std::uint64_t)W * (y + (std::uint64_t)H * z);
      for (int x = x0; x < x1; ++x) {
        const std::uint64_t p = row + x, q = p + step;
        if (tolerance >= std::fabs(values[p] - values[q])) join(parent, (std::uint32_t)p, (std::uint32_t)q);
      }
    }
}

// Numbers the components of a parent table whose strips of lines ([first_line[k], first_line[k+1])
// lines of line_size entries) are handled by thread k, with the same result as one pass in
// offset order.  Entries of other strips are read while their owner rewrites them, through
// relaxed atomic accesses: a rewritten entry still names an ancestor (first pass) or holds the
// flagged label of a root (second pass).
void number_components(std::uint32_t *parent, std::uint64_t line_size, const std::vector<int> &first_line) {
  const int threads = (int)first_line.size() - 1;
  constexpr std::uint32_t root_flag = 0x80000000U;
  const auto load = [parent](std::uint64_t i) {
    return std::atomic_ref<std::uint32_t>(parent[i]).load(std::memory_order_relaxed);
  };
  const auto store = [parent](std::uint64_t i, std::uint32_t v) {
    std::atomic_ref<std::uint32_t>(parent[i]).store(v, std::memory_order_relaxed);
  };
  std::vector<std::uint32_t> roots(threads + 1, 0);
#pragma omp parallel num_threads(threads)
  {
    const int k = omp_get_thread_num();
    const std::uint64_t from = first_line[k] * line_size, to = first_line[k + 1] * line_size;
    // Every entry names its root (roots never change); count the strip's roots.
    std::uint32_t count = 0;
    for (std::uint64_t i = from; i < to; ++i) {
      std::uint32_t r = load(i);
      if (r == i) {
        ++count;
        continue;
      }
      for (std::uint32_t up = load(r); up != r; up = load(r)) r = up;
      store(i, r);
    }
    roots[k + 1] = count;
#pragma omp barrier
#pragma omp single
    for (int j = 1; j <= threads; ++j) roots[j] += roots[j - 1];
    // Roots take their flagged labels, then every entry the label of its root.
    std::uint32_t label = roots[k];
    for (std::uint64_t i = from; i < to; ++i)
      if (load(i) == i) store(i, label++ | root_flag);
#pragma omp barrier
    for (std::uint64_t i = from; i < to; ++i) {
      const std::uint32_t v = load(i);
      store(i, (v & root_flag ? v : load(v)) & ~root_flag);
    }
  }
}

// Labels of one channel, written over its parent table.
void label_channel(const float *values, std::uint32_t *parent, int W, int H, int D, const Offset *table,
                   unsigned table_size, float tolerance) {
  const std::uint64_t n = (std::uint64_t)W * H * D;
  const bool lines_are_slices = D > 1;
  const int lines = lines_are_slices ? D : H;
  const int threads = n >= parallel_threshold ? std::max(1, std::min(omp_get_max_threads(), lines)) : 1;
  // Strips of whole lines are joined in parallel (their parent links stay inside the strip),
  // then the pairs across strip boundaries; the numbering does not depend on the join order.
  std::vector<int> first_line(threads + 1);
  for (int k = 0; k <= threads; ++k) first_line[k] = (int)((std::int64_t)lines * k / threads);
#pragma omp parallel num_threads(threads)
  {
    const int k = omp_get_thread_num();
    const std::uint64_t line_size = n / lines;
    const std::uint64_t from = first_line[k] * line_size, to = first_line[k + 1] * line_size;
    for (std::uint64_t i = from; i < to; ++i) parent[i] = (std::uint32_t)i;
    for (unsigned t = 0; t < table_size; ++t)
      join_range(values, parent, W, H, D, table[t], tolerance, lines_are_slices, first_line[k], first_line[k + 1]);
  }
  for (int k = 1; k < threads; ++k)
    for (unsigned t = 0; t < table_size; ++t)
      join_across(values, parent, W, H, D, table[t], tolerance, lines_are_slices, first_line[k]);
  if (threads == 1 || n > 0x80000000ULL) {
    std::uint32_t counter = 0;
    for (std::uint64_t i = 0; i < n; ++i) parent[i] = parent[i] == i ? counter++ : parent[parent[i]];
    return;
  }
  number_components(parent, n / lines, first_line);
}

} // namespace

template <typename T>
Ravo<ravo::ulong32> Ravo<T>::get_label(bool is_high_connectivity, float tolerance) const RAVO_FLOAT_ONLY {
  if (has_no_pixels()) return Ravo<ravo::ulong32>();
  Ravo<ravo::ulong32> labels(width, height, depth, spectrum);
  const bool volume = depth >= 2;
  const Offset *const table = is_high_connectivity ? (volume ? high_3d : high_2d) : (volume ? low_3d : low_2d);
  const unsigned table_size = is_high_connectivity ? (volume ? 13 : 4) : (volume ? 3 : 2);
  const std::uint64_t n = channel_size(*this);
  static_assert(sizeof(ravo::ulong32) == sizeof(std::uint32_t));
  for (std::uint32_t c = 0; c < spectrum; ++c)
    label_channel(buffer + n * c, reinterpret_cast<std::uint32_t *>(labels.buffer + n * c), (int)width, (int)height,
                  (int)depth, table, table_size, tolerance);
  return labels;
}

template <typename T> Ravo<T> &Ravo<T>::label(bool is_high_connectivity, float tolerance) RAVO_FLOAT_ONLY {
  if (has_no_pixels()) return *this;
  const Ravo<ravo::ulong32> labels = get_label(is_high_connectivity, tolerance);
  const std::uint64_t n = size();
#pragma omp parallel for schedule(static) if (n >= parallel_threshold)
  for (std::int64_t i = 0; i < (std::int64_t)n; ++i) buffer[i] = (T)labels.buffer[i];
  return *this;
}

template Ravo<ravo::ulong32> Ravo<float>::get_label(bool, float) const;
template Ravo<float> &Ravo<float>::label(bool, float);
