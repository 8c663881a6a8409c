// Row traversal shared by the difference filters: every row (y, z, c) of an image, with the rows
// around it clamped to the image, split over threads when the image is large.
#pragma once
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"

#include <cstdint>

namespace ravo::filtering {

// Images with fewer values than this are filtered on one thread.
inline constexpr std::uint64_t parallel_values = 32768;

// The nine rows around row (y, z) of one channel: at[dz + 1][dy + 1] is row y + dy of slice
// z + dz, each coordinate clamped to the image.  For the two-dimensional forms the slices above
// and below are the slice itself.
struct NeighbourRows {
  const float *at[3][3];
};

inline unsigned clamp_index(std::int64_t i, unsigned size) {
  return i < 0 ? 0U : i >= (std::int64_t)size ? size - 1 : (unsigned)i;
}

// Calls row(rows, offset) for every row of `img`, offset being the buffer offset of its first
// value (the same offset addresses the row in any image of img's sizes).  Rows are independent,
// so the split over threads gives the serial result.
template <typename RowFunction>
void for_each_row(const Ravo<float> &img, bool three_d, const RowFunction &row) {
  const unsigned W = img.width, H = img.height, D = img.depth;
  const std::int64_t rows = (std::int64_t)H * D * img.spectrum;
  const std::uint64_t plane = (std::uint64_t)W * H;
  const float *const data = img.buffer;
  ravo::parallel_for_if(img.size() >= parallel_values, (std::uint64_t)rows, [&](std::uint64_t n) {
    const unsigned y = (unsigned)(n % H), z = (unsigned)((n / H) % D), c = (unsigned)(n / ((std::int64_t)H * D));
    NeighbourRows r;
    const float *const channel = data + (std::uint64_t)c * plane * D;
    for (int dz = -1; dz <= 1; ++dz) {
      const unsigned zz = three_d ? clamp_index((std::int64_t)z + dz, D) : z;
      for (int dy = -1; dy <= 1; ++dy)
        r.at[dz + 1][dy + 1] = channel + (std::uint64_t)zz * plane + (std::uint64_t)clamp_index((std::int64_t)y + dy, H) * W;
    }
    row(r, n * W);
  });
}

// Calls cell(x, x - 1, x + 1) for x = 0 .. W-1, with the neighbours clamped to the row.  The
// interior loop has constant offsets, so it vectorises.
template <typename Cell> inline void for_each_column(unsigned W, const Cell &cell) {
  if (W == 1) return cell(0U, 0U, 0U);
  cell(0U, 0U, 1U);
#pragma omp simd
  for (unsigned x = 1; x < W - 1; ++x) cell(x, x - 1, x + 1);
  cell(W - 1, W - 2, W - 1);
}

} // namespace ravo::filtering
