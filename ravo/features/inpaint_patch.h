// Shared pieces of the patch-based inpainting: the windows it reads, the placed patches and the
// blending of their seams.
#pragma once
#include "ravo/core/ravo.h"

#include <cstdint>
#include <vector>

namespace ravo::features {

// The working box of the filling (image coordinates of its origin, and its size).
struct PatchBox {
  int ox, oy, dx, dy;
};

// One placed patch: its source and target centres, in image coordinates.
struct PlacedPatch {
  int xs, ys, xd, yd;
};

// Side s of the patches: a patch centred at (x, y) covers x-p1 .. x+p2 (p2 = s/2, p1 = s-p2-1).
struct PatchGeometry {
  int size, p1, p2;
  explicit PatchGeometry(std::uint32_t s) : size((int)s), p1((int)(s - s / 2 - 1)), p2((int)(s / 2)) {}
};

// Window (x0, y0) .. (x0 + window.width - 1, y0 + window.height - 1) of slice 0 of img, every
// channel, into `window` (already of those sizes and img's spectrum); `outside` beyond the image.
template <typename T> void read_window(const Ravo<T> &img, int x0, int y0, Ravo<T> &window, const T &outside) {
  const int W = (int)img.width, H = (int)img.height, w = (int)window.width, h = (int)window.height;
  const std::uint64_t plane = (std::uint64_t)img.width * img.height * img.depth, wplane = (std::uint64_t)w * h;
  for (std::uint32_t c = 0; c < window.spectrum; ++c)
    for (int j = 0; j < h; ++j) {
      T *const out = window.buffer + wplane * c + (std::uint64_t)w * j;
      const int y = y0 + j;
      if (y < 0 || y >= H) {
        for (int i = 0; i < w; ++i) out[i] = outside;
        continue;
      }
      const T *const row = img.buffer + plane * c + (std::uint64_t)W * y;
      for (int i = 0; i < w; ++i) {
        const int x = x0 + i;
        out[i] = x >= 0 && x < W ? row[x] : outside;
      }
    }
}

// Multi-scale blending of the seams between the patches placed in the box.
void blend_inpainted_patches(Ravo<float> &img, const Ravo<float> &mask, const PatchBox &box,
                             const std::vector<PlacedPatch> &patches, const PatchGeometry &patch,
                             std::uint32_t blend_size, float blend_threshold, float blend_decay,
                             std::uint32_t blend_scales, bool is_blend_outer);

} // namespace ravo::features
