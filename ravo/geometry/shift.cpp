// Shifting an image in place by whole pixels, with zeros, edge values or wrapped values.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <algorithm>
#include <cstring>

// Moves the values within the existing buffer, one axis after another from x to channels, and
// returns the image itself. On each axis the buffer is seen as `outer` lines of n blocks, so one
// loop serves rows, slices and channels alike. A positive offset moves values toward higher
// indices. Boundary 0 fills the gap with zeros, 1 repeats the edge block, and other values rotate
// the line.
template <typename T> Ravo<T> &Ravo<T>::shift(int dx, int dy, int dz, int dc, int boundary) {
  if (has_no_pixels()) return *this;
  const int offsets[4] = {dx, dy, dz, dc};
  const std::uint64_t sizes[4] = {width, height, depth, spectrum};
  std::uint64_t inner = 1;
  // The loop step grows `inner` even after a `continue`, so a skipped axis still counts in the
  // block size of the next.
  for (int a = 0; a < 4; inner *= sizes[a], ++a) {
    if (!offsets[a]) continue;
    // Along the axis the elements are blocks of `inner` values (values, rows, slices, channels).
    const std::int64_t n = (std::int64_t)sizes[a];
    const std::uint64_t outer = size() / (inner * n), unit = inner * sizeof(T);
    std::int64_t d = offsets[a];
    if (boundary == 0) {
      // Nothing survives such a shift, and later axes could only move zeros.
      if (d >= n || -d >= n) {
        std::memset((void *)buffer, 0, size() * sizeof(T));
        return *this;
      }
    } else if (boundary == 1) {
      if (d >= n) d = n - 1;
      if (-d >= n) d = -(n - 1);
      if (!d) continue;
    } else {
      // Periodic: a rotation of every line along the axis.
      const std::int64_t m = ((-d) % n + n) % n;
      // With n = 5 and d = 2, m is 3: rotating left by 3 equals shifting right by 2.
      if (!m) continue;
      for (std::uint64_t o = 0; o < outer; ++o) {
        T *const line = buffer + o * n * inner;
        std::rotate(line, line + m * inner, line + n * inner);
      }
      continue;
    }
    const std::uint64_t ad = (std::uint64_t)(d < 0 ? -d : d), keep = (std::uint64_t)n - ad;
    for (std::uint64_t o = 0; o < outer; ++o) {
      T *const line = buffer + o * n * inner;
      if (d > 0) {
        std::memmove((void *)(line + ad * inner), (const void *)line, keep * unit);
        // Since ad is at least 1, the move left block 0 intact, and it is the edge value copied
        // into blocks 1 to ad - 1.
        if (boundary == 0) std::memset((void *)line, 0, ad * unit);
        else
          for (std::uint64_t k = 1; k < ad; ++k) std::memcpy((void *)(line + k * inner), (const void *)line, unit);
      } else {
        std::memmove((void *)line, (const void *)(line + ad * inner), keep * unit);
        if (boundary == 0) std::memset((void *)(line + keep * inner), 0, ad * unit);
        else
          for (std::uint64_t k = keep; k + 1 < (std::uint64_t)n; ++k)
            std::memcpy((void *)(line + k * inner), (const void *)(line + (n - 1) * inner), unit);
      }
    }
  }
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> &Ravo<T>::shift(int, int, int, int, int);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
