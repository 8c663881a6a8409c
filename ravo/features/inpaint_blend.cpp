// Multi-scale blending of inpainted patches: each filled pixel gets a level from how strongly the
// copied sources jump near it, and is replaced by a weighted mean of the continuations of the
// patches placed around it, over a window that grows with its level.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/features/detail.h"
#include "ravo/features/inpaint_patch.h"

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

using namespace ravo::features;

namespace {

inline int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The map quantised to `levels` values: v becomes min(levels-1, (v - m) levels / (M - m)).
void quantize_levels(Ravo<float> &map, std::uint32_t levels) {
  if (!levels)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "quantize(): Invalid quantization request with 0 values.",
                                RAVO_IMAGE_ARGS(map));
  float m = 0;
  const float M = map.max_min(m), range = M - m;
  if (!(range > 0)) return;
  const std::int64_t n = (std::int64_t)map.size();
  float *const v = map.buffer;
#pragma omp parallel for schedule(static) if (n >= 32768)
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint32_t level = ravo::truncate_to_uint32((v[i] - m) * (float)levels / range);
    v[i] = (float)(level < levels - 1 ? level : levels - 1);
  }
}

} // namespace

namespace ravo::features {

void blend_inpainted_patches(Ravo<float> &img, const Ravo<float> &mask, const PatchBox &box,
                             const std::vector<PlacedPatch> &patches, const PatchGeometry &patch,
                             std::uint32_t blend_size, float blend_threshold, float blend_decay,
                             std::uint32_t blend_scales, bool is_blend_outer) {
  const int W = (int)img.width, H = (int)img.height, S = (int)img.spectrum;
  const std::uint64_t plane = (std::uint64_t)W * H;
  const float t0 = blend_threshold >= 1 ? 1 : blend_threshold <= 0 ? 0 : blend_threshold;
  // The blending box: the working box, widened by the blending window when known pixels blend too.
  int ox = box.ox, oy = box.oy, dx = box.dx, dy = box.dy;
  if (is_blend_outer) {
    const int b1 = (int)(blend_size - blend_size / 2 - 1);
    ox = box.ox - b1 > 0 ? box.ox - b1 : 0;
    oy = box.oy - b1 > 0 ? box.oy - b1 : 0;
    const std::int64_t right = std::min<std::int64_t>(W - 1, (std::int64_t)ox + box.dx + blend_size - 1);
    const std::int64_t bottom = std::min<std::int64_t>(H - 1, (std::int64_t)oy + box.dy + blend_size - 1);
    dx = (int)(right - ox + 1);
    dy = (int)(bottom - oy + 1);
  }
  const auto masked = [&](int x, int y) { return mask.buffer[x + (std::uint64_t)W * y] != 0; };

  // Source of every box pixel: the patch that filled it (the first placed one wins), its own
  // position where it was known (or never filled).
  Ravo<std::uint32_t> offsets((std::uint32_t)dx, (std::uint32_t)dy, 1, 2);
  for (int y = 0; y < dy; ++y)
    for (int x = 0; x < dx; ++x) {
      offsets(x, y, 0, 0) = (std::uint32_t)(x + ox);
      offsets(x, y, 0, 1) = (std::uint32_t)(y + oy);
    }
  for (auto it = patches.rbegin(); it != patches.rend(); ++it)
    for (int l = -patch.p1; l <= patch.p2; ++l)
      for (int k = -patch.p1; k <= patch.p2; ++k) {
        const int X = it->xd + k, Y = it->yd + l;
        if (X < 0 || Y < 0 || X >= W || Y >= H || !masked(X, Y)) continue;
        const int u = X - ox, v = Y - oy;
        if (u < 0 || v < 0 || u >= dx || v >= dy) continue;
        offsets(u, v, 0, 0) = (std::uint32_t)(it->xs + k);
        offsets(u, v, 0, 1) = (std::uint32_t)(it->ys + l);
      }

  // Blend amplitude: the jump of the sources times the mean log-variation of the image.
  Ravo<float> blend((std::uint32_t)dx, (std::uint32_t)dy, 1, 1, 0.f);
  for (int y = 0; y < dy; ++y)
    for (int x = 0; x < dx; ++x) {
      if (!masked(x + ox, y + oy)) continue;
      const int px = clamp(x - 1, 0, dx - 1), nx = clamp(x + 1, 0, dx - 1);
      const int py = clamp(y - 1, 0, dy - 1), ny = clamp(y + 1, 0, dy - 1);
      const auto O = [&](int u, int v, int c) { return (float)offsets(u, v, 0, c); };
      const float iox = std::max(O(x, y, 0) - O(px, y, 0), O(nx, y, 0) - O(x, y, 0));
      const float ioy = std::max(O(x, y, 1) - O(x, py, 1), O(x, ny, 1) - O(x, y, 1));
      const float ion = std::sqrt(iox * iox + ioy * ioy);
      float variation = 0;
      for (int c = 0; c < S; ++c) {
        const float *const I = img.buffer + plane * c;
        const auto at = [&](int u, int v) { return I[(u + ox) + (std::uint64_t)W * (v + oy)]; };
        const float iix = std::max(at(x, y) - at(px, y), at(nx, y) - at(x, y));
        const float iiy = std::max(at(x, y) - at(x, py), at(x, ny) - at(x, y));
        variation += std::log(iix * iix + 1 + iiy * iiy);
      }
      blend(x, y) = ion * (variation / S);
    }

  // Levels: distance to the strongest seams, decayed, quantised to blend_scales + 1 values.
  const float t = t0 * blend.max();
  blend.threshold(t);
  blend.distance(1, 2);
  const std::int64_t count = (std::int64_t)blend.size();
  for (std::int64_t i = 0; i < count; ++i) blend[i] = 1 / (blend_decay * blend[i] + 1);
  quantize_levels(blend, blend_scales + 1);
  float lowest = 0;
  if (blend.max_min(lowest) == lowest) blend.fill((float)blend_scales);

  Ravo<float> result = img.get_crop(ox, oy, 0, 0, ox + dx - 1, oy + dy - 1, 0, S - 1);
  // Levels touch disjoint pixels: only the levels that some pixel has are computed.
  std::set<std::uint32_t> present;
  for (const float level : blend)
    if (level >= 1) present.insert((std::uint32_t)level);
  Ravo<float> accumulated((std::uint32_t)dx, (std::uint32_t)dy, 1, (std::uint32_t)S);
  Ravo<float> weight_sum((std::uint32_t)dx, (std::uint32_t)dy, 1, 1);
  const std::uint64_t box_plane = (std::uint64_t)dx * dy;
  for (const std::uint32_t k : present) {
    std::uint32_t w = (std::uint32_t)(((std::uint64_t)blend_size * k) / blend_scales);
    if (!w) continue;
    w |= 1;
    const int c = (int)(w / 2);
    Ravo<float> weights(w, w, 1, 1, 0.f);
    const float one = 1;
    weights.draw_gaussian((float)c, (float)c, w * 0.25f, &one);
    // Known pixels start with their own value and weight 1.
    for (int y = 0; y < dy; ++y)
      for (int x = 0; x < dx; ++x) {
        const bool known = !masked(x + ox, y + oy);
        weight_sum(x, y) = known;
        for (int ch = 0; ch < S; ++ch)
          accumulated(x, y, 0, ch) = img.buffer[plane * ch + (x + ox) + (std::uint64_t)W * (y + oy)] * (float)known;
      }
    // Each patch adds its source neighbourhood, weighted, around its target.
    for (const PlacedPatch &p : patches) {
      const int x0 = std::max(0, p.xs - c), x1 = std::min(W - 1, p.xs + c);
      const int y0 = std::max(0, p.ys - c), y1 = std::min(H - 1, p.ys + c);
      for (int Y = y0; Y <= y1; ++Y) {
        const int v = p.yd + Y - p.ys - oy;
        if (v < 0 || v >= dy) continue;
        for (int X = x0; X <= x1; ++X) {
          const int u = p.xd + X - p.xs - ox;
          if (u < 0 || u >= dx) continue;
          const float g = weights(X - p.xs + c, Y - p.ys + c);
          const std::uint64_t at = u + (std::uint64_t)dx * v, from = X + (std::uint64_t)W * Y;
          for (int ch = 0; ch < S; ++ch) accumulated.buffer[at + box_plane * ch] += g * img.buffer[from + plane * ch];
          weight_sum.buffer[at] += g;
        }
      }
    }
    for (int y = 0; y < dy; ++y)
      for (int x = 0; x < dx; ++x) {
        if (blend(x, y) != (float)k || !(weight_sum(x, y) > 0) || (!is_blend_outer && !masked(x + ox, y + oy)))
          continue;
        for (int ch = 0; ch < S; ++ch) result(x, y, 0, ch) = accumulated(x, y, 0, ch) / weight_sum(x, y);
      }
  }
  if (is_blend_outer) {
    img.draw_image(ox, oy, 0, 0, result);
    return;
  }
  for (int y = 0; y < dy; ++y)
    for (int x = 0; x < dx; ++x)
      if (masked(x + ox, y + oy))
        for (int ch = 0; ch < S; ++ch)
          img.buffer[plane * ch + (x + ox) + (std::uint64_t)W * (y + oy)] = result(x, y, 0, ch);
}

} // namespace ravo::features
