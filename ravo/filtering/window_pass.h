// The sliding-window pass shared by correlation and the mask morphology: for every row of the
// result, each mask row is laid over a padded copy of the image row under it (clamped or zero
// outside the image), and the operation folds in the mask elements one after another along the
// whole row, in the window order z (outer), y, x (inner).  Each result value thus receives
// exactly the sequence of operations of a per-pixel loop over its window, and rows are
// independent, so any split over threads gives the serial values.
#pragma once
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"
#include "ravo/filtering/rows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace ravo::filtering {

// Back extent of a mask of size e along one axis (the forward extent is e / 2).
inline int back_extent(unsigned e) { return (int)(e / 2 + e % 2) - 1; }

// Op: copyable, with
//   void begin(float *out, float *work, unsigned W, unsigned mask_channel)  // start a row
//   void add(float *out, float *work, const float *padded, float m, unsigned W)  // one element
//   void end(float *out, float *work, unsigned W)                           // finish the row
// `work` is a scratch row of W values that belongs to the thread.
// `padded` points at the image value under the mask element for x = 0; padded[x] is the value
// for result column x.  Result channel c reads image channel c % S and mask channel c % s.
template <typename Op>
void window_pass(const Ravo<float> &img, const Ravo<float> &mask, bool neumann, Ravo<float> &result, const Op &op) {
  const unsigned W = img.width, H = img.height, D = img.depth, S = img.spectrum;
  const unsigned w = mask.width, h = mask.height, d = mask.depth, s = mask.spectrum;
  const int bx = back_extent(w), by = back_extent(h), bz = back_extent(d);
  const std::uint64_t plane = (std::uint64_t)W * H, mask_channel = (std::uint64_t)w * h * d;
  const std::int64_t rows = (std::int64_t)H * D * result.spectrum;
  const std::size_t padded_length = (std::size_t)W + w;
  ravo::parallel_chunks_if(result.size() >= parallel_values, (std::uint64_t)rows, [&](std::uint64_t first,
                                                                                      std::uint64_t last) {
    Op local(op);
    const std::unique_ptr<float[]> scratch(new float[padded_length + W]);
    float *const line = scratch.get(), *const work = line + padded_length;
    for (std::uint64_t n = first; n < last; ++n) {
      const unsigned y = (unsigned)(n % H), z = (unsigned)((n / H) % D), c = (unsigned)(n / ((std::uint64_t)H * D));
      const float *const channel = img.buffer + (std::uint64_t)(c % S) * plane * D;
      const float *const m = mask.buffer + (std::uint64_t)(c % s) * mask_channel;
      float *const out = result.buffer + n * W;
      local.begin(out, work, W, c % s);
      for (unsigned k = 0; k < d; ++k) {
        const std::int64_t zz = (std::int64_t)z - bz + k;
        for (unsigned j = 0; j < h; ++j) {
          const std::int64_t yy = (std::int64_t)y - by + j;
          const bool inside = zz >= 0 && zz < D && yy >= 0 && yy < H;
          if (inside || neumann) {
            const float *const src = channel + (std::uint64_t)clamp_index(zz, D) * plane + clamp_index(yy, H) * W;
            // line[t] is the value at column t - bx.
            const float left = neumann ? src[0] : 0.f, right = neumann ? src[W - 1] : 0.f;
            std::fill(line, line + bx, left);
            std::memcpy(line + bx, src, (std::size_t)W * sizeof(float));
            std::fill(line + bx + W, line + padded_length, right);
          } else {
            std::fill(line, line + padded_length, 0.f);
          }
          const float *const row_mask = m + ((std::uint64_t)k * h + j) * w;
          for (unsigned i = 0; i < w; ++i) local.add(out, work, line + i, row_mask[i], W);
        }
      }
      local.end(out, work, W);
    }
  });
}

} // namespace ravo::filtering
