// Flood fill: the connected pixels within a tolerance of the seed, painted by runs from a queue.
#include "ravo/draw2d/detail.h"

#include <cmath>
#include <vector>

using namespace ravo::draw2d;

namespace {

// The pending positions, first in first out; served rows are dropped every 512 positions so
// that the queue follows the frontier, not the painted area.
struct FillQueue {
  // Three values per position, with room for 512 positions at first. read and write count
  // positions, not values, and read never passes write.
  std::vector<unsigned> rows = std::vector<unsigned>(3 * 512, 0U);
  std::size_t read = 0, write = 0;
  void push(unsigned x, unsigned y, unsigned z) {
    if (write * 3 == rows.size()) rows.resize(rows.size() * 2, 0U);
    // Taken after the resize, which may move the storage.
    unsigned *const r = &rows[3 * write++];
    r[0] = x;
    r[1] = y;
    r[2] = z;
  }
  bool pop(unsigned &x, unsigned &y, unsigned &z) {
    if (read >= write) return false;
    const unsigned *const r = &rows[3 * read++];
    x = r[0];
    y = r[1];
    z = r[2];
    // x, y and z are already copied out, so the storage may shift. With read = 512 and write =
    // 700, the 188 waiting positions move to the front, write becomes 188 and read 0. The target
    // lies before the source, as std::copy requires for overlapping ranges.
    if (read > 511) {
      std::copy(rows.begin() + (long)(3 * read), rows.begin() + (long)(3 * write), rows.begin());
      std::fill(rows.begin() + (long)(3 * (write - read)), rows.begin() + (long)(3 * write), 0U);
      write -= read;
      read = 0;
    }
    return true;
  }
};

} // namespace

// Paints the connected pixels that match the seed and leaves them marked in region. A position is
// marked before it is painted, and only unmarked positions are tested, so the test never sees a
// painted value and each pixel is blended once. Whoever marks a position must either queue it or
// paint it at once.
template <typename T>
Ravo<T> &Ravo<T>::draw_fill(int x0, int y0, int z0, const float *color, float opacity, Ravo<bool> &region,
                            float tolerance, bool is_high_connectivity) {
  if (!color) throw_null_color(*this, "draw_fill");
  // Reset before the seed is checked, so a seed outside the image returns a region of the right
  // size with nothing marked.
  region.assign(width, height, depth, 1, false);
  if (has_no_pixels() || x0 < 0 || y0 < 0 || z0 < 0 || (unsigned)x0 >= width || (unsigned)y0 >= height ||
      (unsigned)z0 >= depth)
    return *this;
  const Blend blend(opacity);
  const std::uint64_t W = width, wh = W * height, whd = wh * depth;
  const unsigned S = spectrum;
  // The seed's values are copied because the seed itself is soon painted. The tolerance is
  // measured from this copy, not from pixel to pixel, so a slow gradient cannot carry the fill
  // away.
  std::vector<float> ref(S);
  for (unsigned c = 0; c < S; ++c) ref[c] = buffer[offset((unsigned)x0, (unsigned)y0, (unsigned)z0) + whd * c];
  bool *const reg = region.buffer;
  T *const img = buffer;
  // Channels from the last to the first, stopping at the first one outside the tolerance.
  const auto matches = [&](std::uint64_t off) {
    for (unsigned c = S; c-- > 0;) {
      const float d = img[off + whd * c] - ref[c];
      // The negated comparison makes a NaN difference count as no match.
      if (!((float)std::fabs((double)d) <= tolerance)) return false;
    }
    return true;
  };
  const auto paint = [&](std::uint64_t off) {
    for (unsigned c = 0; c < S; ++c) img[off + whd * c] = blend.mix(img[off + whd * c], color[c]);
  };
  FillQueue queue;
  const auto examine = [&](long long x, long long y, long long z) {
    // Coordinates arrive signed and 64 bits wide, so a neighbour at -1 is caught here instead of
    // wrapping to a large index.
    if (x < 0 || y < 0 || z < 0 || x >= (long long)width || y >= (long long)height || z >= (long long)depth) return;
    const std::uint64_t off = (std::uint64_t)x + W * (std::uint64_t)y + wh * (std::uint64_t)z;
    if (reg[off]) return;
    if ((reg[off] = matches(off))) queue.push((unsigned)x, (unsigned)y, (unsigned)z);
  };
  // Tests a position along a run: false stops the run.
  const auto take = [&](std::uint64_t off) {
    if (reg[off]) return false;
    return (reg[off] = matches(off));
  };
  queue.push((unsigned)x0, (unsigned)y0, (unsigned)z0);
  // The seed is marked and queued without a test, so it is painted even if it holds NaN or the
  // tolerance is negative.
  reg[offset((unsigned)x0, (unsigned)y0, (unsigned)z0)] = true;
  // A single slice uses 4 neighbours, or 8 with is_high_connectivity; a volume uses 6 and ignores
  // that flag.
  const bool planar = depth == 1;
  unsigned px, py, pz;
  while (queue.pop(px, py, pz)) {
    const long long x = px, y = py, z = pz;
    const std::uint64_t base = W * (std::uint64_t)y + wh * (std::uint64_t)z;
    // Neighbours across a run along x.
    const auto across_x = [&](long long G) {
      if (planar) {
        examine(G, y - 1, z);
        examine(G, y + 1, z);
        if (is_high_connectivity) {
          examine(G - 1, y - 1, z);
          examine(G + 1, y - 1, z);
          examine(G - 1, y + 1, z);
          examine(G + 1, y + 1, z);
        }
      } else {
        examine(G, y - 1, z);
        examine(G, y + 1, z);
        examine(G, y, z - 1);
        examine(G, y, z + 1);
      }
    };
    // Left run: the taken position itself is painted without a test.
    for (long long G = x;; --G) {
      paint(base + (std::uint64_t)G);
      across_x(G);
      // The test for G == 0 must come first, since the position before it would belong to another
      // row.
      if (G == 0 || reg[base + (std::uint64_t)G - 1]) break;
      if (!(reg[base + (std::uint64_t)G - 1] = matches(base + (std::uint64_t)G - 1))) break;
    }
    // Starts at x + 1 because the left run has painted x.
    for (long long G = x + 1; G < (long long)width && take(base + (std::uint64_t)G); ++G) {
      paint(base + (std::uint64_t)G);
      across_x(G);
    }
    // Runs along y (and, for volumes, along z) from the taken position.
    const auto along = [&](long long J, long long K) {
      const std::uint64_t off = (std::uint64_t)x + W * (std::uint64_t)J + wh * (std::uint64_t)K;
      if (!take(off)) return false;
      paint(off);
      if (planar) {
        examine(x - 1, J, K);
        examine(x + 1, J, K);
        if (is_high_connectivity) {
          examine(x - 1, J - 1, K);
          examine(x + 1, J - 1, K);
          examine(x - 1, J + 1, K);
          examine(x + 1, J + 1, K);
        }
      } else if (K == z) {
        examine(x - 1, J, K);
        examine(x + 1, J, K);
        examine(x, J, K - 1);
        examine(x, J, K + 1);
      } else {
        examine(x - 1, J, K);
        examine(x + 1, J, K);
        examine(x, J - 1, K);
        examine(x, J + 1, K);
      }
      return true;
    };
    // The body is empty because along marks, paints and examines; its false result ends the run.
    for (long long J = y - 1; J >= 0 && along(J, z); --J) {}
    for (long long J = y + 1; J < (long long)height && along(J, z); ++J) {}
    if (!planar) {
      for (long long K = z - 1; K >= 0 && along(y, K); --K) {}
      for (long long K = z + 1; K < (long long)depth && along(y, K); ++K) {}
    }
  }
  return *this;
}

template Ravo<float> &Ravo<float>::draw_fill(int, int, int, const float *, float, Ravo<bool> &, float, bool);
