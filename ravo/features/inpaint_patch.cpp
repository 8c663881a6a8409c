// Patch-based inpainting: patches copied one at a time onto the edge of the unfilled region, in
// order of a priority (reliable surroundings, strong structure running into the hole), each from
// the best match by sum of squared differences over the target's known pixels.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/features/detail.h"
#include "ravo/features/inpaint_patch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace ravo::features;

namespace {

inline int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The priority terms of the border point (x, y) of the box: the confidence of the known pixels
// around it and the strength of the structure that runs into the hole.
struct PriorityTerms {
  // These members refer to maps owned by the caller, so each call sees the fill state of that
  // moment. The two windows are overwritten by data_term(), so one instance cannot serve several
  // threads at once.
  const Ravo<float> &img;
  const PatchBox &box;
  const PatchGeometry &patch;
  const Ravo<unsigned char> &known;
  const Ravo<float> &confidence;
  const Ravo<float> &weights;
  Ravo<float> &image_window;   // patch-size windows reused from point to point
  Ravo<float> &known_window;

  // Positions beyond the box read the nearest box pixel. For the border test, a neighbour outside
  // the box is therefore the unfilled pixel itself and does not count as known.
  unsigned char known_at(int x, int y) const {
    return known(clamp(x, 0, box.dx - 1), clamp(y, 0, box.dy - 1));
  }
  // The known map smoothed by the 3x3 binomial kernel at (u, v), reads clamped to the box.
  float smoothed_known(int u, int v) const {
    // The kernel entries add up to 16, hence the division below; the result lies between 0
    // (nothing known) and 1 (all known).
    static constexpr float kernel[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    float sum = 0;
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) sum += kernel[j + 1][i + 1] * known_at(u + i, v + j);
    return sum / 16;
  }

  // Mean over the patch of the confidences of its known pixels. With a 3x3 patch, three known
  // pixels of confidence 1 and six unfilled ones give 3/9, about 0.33.
  float confidence_term(int x, int y) const {
    const int ps2 = patch.size * patch.size;
    float sum = 0;
    for (int j = -patch.p1; j <= patch.p2; ++j)
      for (int i = -patch.p1; i <= patch.p2; ++i) {
        const int u = x + i, v = y + j;
        const bool inside = u >= 0 && v >= 0 && u < box.dx && v < box.dy;
        // A position outside the box counts as fully reliable, whether it falls on the unmasked
        // part of the image or beyond its edge.
        sum += inside ? (float)known(u, v) * confidence(u, v) : 1.f;
      }
    return sum / (float)ps2;
  }

  // Takes the normal (nx, ny) of the border from central differences of the smoothed known map,
  // sums a weighted structure tensor of the image over the patch, and returns the length of that
  // tensor applied to the border direction (-ny, nx). For a vertical border with normal (1, 0)
  // this is the length of (Sxy, Syy): variation along the border counts, as left by edges that run
  // into the hole.
  float data_term(int x, int y) const {
    float nx = 0.5f * (smoothed_known(x + 1, y) - smoothed_known(x - 1, y));
    float ny = 0.5f * (smoothed_known(x, y + 1) - smoothed_known(x, y - 1));
    // The small constant keeps the division defined when the known map is symmetric around the
    // point, as for a lone unfilled pixel. The normal is then 0 and so is the data term.
    const float norm = std::sqrt(1e-8f + nx * nx + ny * ny);
    nx /= norm;
    ny /= norm;
    // Image window with the nearest values outside; known window with 1 outside the box.
    const int s = patch.size, W = (int)img.width, H = (int)img.height;
    const std::uint64_t plane = (std::uint64_t)img.width * img.height;
    for (std::uint32_t c = 0; c < img.spectrum; ++c)
      for (int j = 0; j < s; ++j)
        for (int i = 0; i < s; ++i)
          image_window(i, j, 0, c) = img.buffer[plane * c + clamp(box.ox + x - patch.p1 + i, 0, W - 1) +
                                                (std::uint64_t)W * clamp(box.oy + y - patch.p1 + j, 0, H - 1)];
    for (int j = 0; j < s; ++j)
      for (int i = 0; i < s; ++i) {
        const int u = x - patch.p1 + i, v = y - patch.p1 + j;
        known_window(i, j) = u >= 0 && v >= 0 && u < box.dx && v < box.dy ? known(u, v) : 1.f;
      }
    const Ravo<float> &M = known_window, &I = image_window;
    float Sxx = 0, Sxy = 0, Syy = 0;
    for (std::uint32_t c = 0; c < img.spectrum; ++c)
      for (int q = 0; q < s; ++q)
        for (int p = 0; p < s; ++p) {
          // Neighbour indices stop at the window edge, where a pixel becomes its own neighbour and
          // the difference on that side is 0.
          const int pn = p + 1 < s ? p + 1 : p, pp = p > 0 ? p - 1 : 0, qn = q + 1 < s ? q + 1 : q,
                    qp = q > 0 ? q - 1 : 0;
          const float m = M(p, q), v = I(p, q, 0, c);
          // Each difference is multiplied by the known flags of both its pixels, so the stale
          // values still stored in unfilled pixels add no gradient. The forward or backward
          // difference of larger magnitude is kept, with its sign.
          const float ixf = M(pn, q) * m * (I(pn, q, 0, c) - v), ixb = m * M(pp, q) * (v - I(pp, q, 0, c));
          const float iyf = M(p, qn) * m * (I(p, qn, 0, c) - v), iyb = m * M(p, qp) * (v - I(p, qp, 0, c));
          const float ix = std::fabs(ixf) > std::fabs(ixb) ? ixf : ixb;
          const float iy = std::fabs(iyf) > std::fabs(iyb) ? iyf : iyb;
          const float w = weights(p, q);
          Sxx += w * ix * ix;
          Sxy += w * ix * iy;
          Syy += w * iy * iy;
        }
    const float ux = Sxx * (-ny) + Sxy * nx, uy = Sxy * (-ny) + Syy * nx;
    return std::sqrt(ux * ux + uy * uy);
  }
};

// Unfilled pixels left in the box.
std::uint32_t unfilled_count(const Ravo<unsigned char> &known) {
  std::uint32_t n = 0;
  for (const unsigned char k : known) n += !k;
  return n;
}

} // namespace

// The corners may come in either order and both are included: x0 = 5 and x1 = 2 give columns 2 to
// 5, a width of 4. Positions beyond the image take the value `outside`.
template <typename T>
Ravo<T> Ravo<T>::get_patch_crop(int x0, int y0, int x1, int y1, const T &outside) const {
  const int left = x0 < x1 ? x0 : x1, right = x0 < x1 ? x1 : x0, top = y0 < y1 ? y0 : y1, bottom = y0 < y1 ? y1 : y0;
  Ravo<T> window((std::uint32_t)(right - left + 1), (std::uint32_t)(bottom - top + 1), 1, spectrum);
  read_window(*this, left, top, window, outside);
  return window;
}

// Works in place. Each turn of the main loop picks a border point, searches for a source patch and
// copies it, or lowers the point's priority if there is none. Seams are blended only when the loop
// ends because no border is left; the two exits with a warning return the image as filled so far,
// unblended.
template <typename T>
Ravo<T> &Ravo<T>::inpaint_patch(const Ravo<T> &mask, std::uint32_t patch_size, std::uint32_t lookup_size,
                                float lookup_factor, int lookup_increment, std::uint32_t blend_size,
                                float blend_threshold, float blend_decay, std::uint32_t blend_scales,
                                bool is_blend_outer) RAVO_FLOAT_ONLY {
  if (depth > 1)
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "inpaint_patch(): Instance image is volumetric (should be 2d).",
                                RAVO_IMAGE_ARGS(*this));
  if (mask.width != width || mask.height != height || mask.depth != depth)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "inpaint_patch() : Sizes of instance image and specified mask "
                                                  "(%u,%u,%u,%u) do not match.",
                                RAVO_IMAGE_ARGS(*this), mask.width, mask.height, mask.depth, mask.spectrum);
  if (!patch_size)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "inpaint_patch() : Specified patch size is 0, must be strictly "
                                                  "positive.",
                                RAVO_IMAGE_ARGS(*this));
  if (!lookup_size)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "inpaint_patch() : Specified lookup size is 0, must be strictly "
                                                  "positive.",
                                RAVO_IMAGE_ARGS(*this));
  if (lookup_factor < 0)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "inpaint_patch() : Specified lookup factor %g is negative, must be "
                                                  "positive.",
                                RAVO_IMAGE_ARGS(*this), lookup_factor);
  // Only 0 is refused, since the scan would never advance. A negative increment has its own
  // meaning, settled where `step` is computed.
  if (!lookup_increment)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "inpaint_patch() : Specified lookup increment is 0, must be "
                                                  "strictly positive.",
                                RAVO_IMAGE_ARGS(*this));
  if (blend_decay < 0)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "inpaint_patch() : Specified blend decay %g is negative, must be "
                                                  "positive.",
                                RAVO_IMAGE_ARGS(*this), blend_decay);
  // Empty input returns only after the argument checks, so invalid arguments throw even then.
  if (!mask.height || has_no_pixels() || mask.has_no_pixels()) return *this;
  const int W = (int)width, H = (int)height;
  // Bounding box of the masked pixels, widened by 2 and kept inside the image.
  int xmin = W, ymin = H, xmax = -1, ymax = -1;
  // Only the first channel of the mask decides what gets filled; the other channels matter only in
  // the table of blocked sources below.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (mask.buffer[x + (std::uint64_t)W * y] != 0) {
        if (x < xmin) xmin = x;
        if (x > xmax) xmax = x;
        if (y < ymin) ymin = y;
        if (y > ymax) ymax = y;
      }
  if (xmax < 0) return *this;
  PatchBox box;
  // The margin of 2 matches the farthest read of the border normal: one pixel for the central
  // difference plus one for the 3x3 kernel. Masked columns 10 to 12 in a wide image give ox = 8
  // and dx = 14 - 8 + 1 = 7.
  box.ox = xmin - 2 > 0 ? xmin - 2 : 0;
  box.oy = ymin - 2 > 0 ? ymin - 2 : 0;
  box.dx = (xmax + 2 < W - 1 ? xmax + 2 : W - 1) - box.ox + 1;
  box.dy = (ymax + 2 < H - 1 ? ymax + 2 : H - 1) - box.oy + 1;
  const PatchGeometry patch(patch_size);
  // The target sits at (p1, p1) in each window. An odd side is symmetric (7 gives p1 = p2 = 3), an
  // even one reaches one pixel further right and down (8 gives p1 = 3, p2 = 4).
  const int s = patch.size, p1 = patch.p1, p2 = patch.p2, ps2 = s * s;

  Ravo<unsigned char> known((std::uint32_t)box.dx, (std::uint32_t)box.dy, 1, 1);
  Ravo<float> confidence((std::uint32_t)box.dx, (std::uint32_t)box.dy, 1, 1);
  for (int y = 0; y < box.dy; ++y)
    for (int x = 0; x < box.dx; ++x) {
      const bool is_known = mask.buffer[box.ox + x + (std::uint64_t)W * (box.oy + y)] == 0;
      known(x, y) = is_known;
      confidence(x, y) = is_known;
    }
  // Priority cache: confidence term (-1: to compute) and data term of each border point.
  Ravo<float> cache((std::uint32_t)box.dx, (std::uint32_t)box.dy, 1, 2, -1.f);
  // Holds the number of the last target for which a position was examined, so overlapping search
  // windows test it once and the map needs no clearing between targets. Target numbers start at 1,
  // which leaves 0 for never examined.
  Ravo<std::uint32_t> visited(width, height, 1, 1, 0U);
  // The Gaussian is centred on the target pixel, so gradients close to it dominate the data term.
  Ravo<float> weights(patch_size, patch_size, 1, 1, 0.f);
  const float one = 1;
  weights.draw_gaussian((float)p1, (float)p1, (float)patch_size / 15, &one);
  weights /= (float)ps2;
  // Sources of the strict search: windows without any pixel whose mask value, as a byte, is set
  // (a summed-area table of those pixels).
  Ravo<std::uint32_t> blocked_sum(width + 1, height + 1, 1, 1, 0U);
  const std::uint64_t mask_plane = (std::uint64_t)W * H;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      std::uint32_t blocked = 0;
      for (std::uint32_t c = 0; c < mask.spectrum && !blocked; ++c)
        blocked = ravo::cast_value<unsigned char>(mask.buffer[x + (std::uint64_t)W * y + mask_plane * c]) != 0;
      // Entry (x + 1, y + 1) counts the blocked pixels of columns 0 to x and rows 0 to y. The
      // extra zero row and column spare any test at the image edge.
      blocked_sum(x + 1, y + 1) = blocked + blocked_sum(x, y + 1) + blocked_sum(x + 1, y) - blocked_sum(x, y);
    }
  // Number of blocked pixels under the patch centred at (x, y). The patch must lie wholly inside
  // the image, which the limits of the source scan ensure. For a 3x3 patch at x = 5 the corners
  // are x0 = 4 and x1 = 7, covering columns 4 to 6.
  const auto blocked_in = [&](int x, int y) {
    const int x0 = x - p1, y0 = y - p1, x1 = x + p2 + 1, y1 = y + p2 + 1;
    return blocked_sum(x1, y1) - blocked_sum(x0, y1) - blocked_sum(x1, y0) + blocked_sum(x0, y0);
  };

  Ravo<float> image_window(patch_size, patch_size, 1, spectrum), known_window(patch_size, patch_size, 1, 1);
  Ravo<float> target_window(patch_size, patch_size, 1, spectrum), source_window(patch_size, patch_size, 1, spectrum);
  Ravo<unsigned char> target_known(patch_size, patch_size, 1, 1), fill_mask(patch_size, patch_size, 1, 1);
  Ravo<float> filled_confidence(patch_size, patch_size, 1, 1);
  const PriorityTerms terms{*this, box, patch, known, confidence, weights, image_window, known_window};

  // Kept in order of placement, because the blending lets the first patch placed win where several
  // cover a pixel.
  std::vector<PlacedPatch> patches;
  std::vector<int> centres;
  std::uint32_t working_lookup = lookup_size, failures = 0, enlargements = 0, target_number = 0;
  bool strict = true;
  const std::uint64_t plane = (std::uint64_t)W * H;
  for (;;) {
    // Border scan: the point of highest priority (the first of equal ones) becomes the target.
    float best_priority = -1, target_confidence = 0;
    int tx = -1, ty = -1;
    bool any_border = false;
    for (int y = 0; y < box.dy; ++y)
      for (int x = 0; x < box.dx; ++x) {
        if (known(x, y)) continue;
        if (!terms.known_at(x - 1, y) && !terms.known_at(x + 1, y) && !terms.known_at(x, y - 1) &&
            !terms.known_at(x, y + 1))
          continue;
        any_border = true;
        // Cached terms are reused until a nearby copy resets them. A point lowered after a failed
        // search stays non-negative, so it keeps its reduced priority here.
        if (cache(x, y, 0, 0) < 0) {
          cache(x, y, 0, 0) = terms.confidence_term(x, y);
          cache(x, y, 0, 1) = terms.data_term(x, y);
        }
        const float priority = cache(x, y, 0, 0) * cache(x, y, 0, 1);
        // Starting from -1 lets a priority of 0 still be chosen. A NaN fails the comparison, which
        // is how tx can stay -1 although a border exists.
        if (priority > best_priority) {
          best_priority = priority;
          tx = box.ox + x;
          ty = box.oy + y;
          target_confidence = cache(x, y, 0, 0);
        }
      }
    // An entirely masked image has no border either, so it leaves the loop at once with no patch
    // placed.
    if (!any_border) break;
    if (tx < 0) {
      // Every border point has a priority that is not a number: the filling cannot go on.
      const std::uint32_t left = unfilled_count(known);
      ravo::print_warning(RAVO_IMAGE_PREFIX "inpaint_patch(): Priorities are not numbers, %u pixel%s not inpainted.",
                          RAVO_IMAGE_ARGS(*this), left, left == 1 ? "" : "s");
      return *this;
    }
    // Search centres: the continuations of the sources of nearby patches, then the target.
    centres.clear();
    // A patch placed within s of the target on both axes suggests that its source goes on in the
    // same direction. If source (40, 20) was copied to (100, 50), target (103, 50) gets the centre
    // (43, 20).
    for (const PlacedPatch &placed : patches)
      if (placed.xd >= tx - s && placed.xd <= tx + s && placed.yd >= ty - s && placed.yd <= ty + s) {
        centres.push_back(placed.xs + tx - placed.xd);
        centres.push_back(placed.ys + ty - placed.yd);
      }
    centres.push_back(tx);
    centres.push_back(ty);
    const std::size_t n = centres.size() / 2;
    // With several centres, each window shrinks by the lookup factor and the square root of their
    // number: size 22, factor 0.5 and 4 centres give ceil(5.5) = 6, made odd as 7. The odd size
    // also keeps at least the centre itself when the factor is 0, and the cap avoids converting a
    // float too large for 32 bits.
    std::uint32_t L = working_lookup;
    if (n > 1) {
      const float scaled = std::ceil((float)working_lookup * lookup_factor / std::sqrt((float)n));
      L = (scaled < 4294967040.f ? (std::uint32_t)scaled : 0xFFFFFFFFU) | 1U;
    }
    const std::int64_t l2 = L / 2, l1 = L - L / 2 - 1;
    read_window(*this, tx - p1, ty - p1, target_window, 0.f);
    // Pixels outside the box are marked unknown, so they take no part in the comparison even where
    // the image has values.
    read_window(known, tx - box.ox - p1, ty - box.oy - p1, target_known, (unsigned char)0);
    ++target_number;
    // A positive increment applies to every search. A negative one applies only when the target is
    // the sole centre: -3 scans every third position then, and every position once nearby patches
    // supply centres.
    const std::int64_t step = lookup_increment > 0 ? lookup_increment : n > 1 ? 1 : -(std::int64_t)lookup_increment;
    float best_sum = unreached;
    int bx = -1, by = -1;
    for (std::size_t k = 0; k < n; ++k) {
      const std::int64_t xc = centres[2 * k], yc = centres[2 * k + 1];
      // The limits keep the whole source patch inside the image; if the patch is larger than the
      // image, the ranges are empty and no source is found. 64-bit arithmetic leaves room for very
      // large windows.
      const std::int64_t y0 = std::max<std::int64_t>(yc - l1, p1), y1 = std::min<std::int64_t>(yc + l2, H - 1 - p2);
      const std::int64_t x0 = std::max<std::int64_t>(xc - l1, p1), x1 = std::min<std::int64_t>(xc + l2, W - 1 - p2);
      for (std::int64_t yy = y0; yy <= y1; yy += step)
        for (std::int64_t xx = x0; xx <= x1; xx += step) {
          const int x = (int)xx, y = (int)yy;
          std::uint32_t &visit = visited(x, y);
          if (visit == target_number) continue;
          visit = target_number;
          if (strict) {
            if (blocked_in(x, y)) continue;
          } else {
            // The relaxed search accepts pixels filled earlier in this call, but requires the
            // whole patch to lie within the box, where `known` is defined.
            bool all_known = true;
            for (int j = -p1; j <= p2 && all_known; ++j)
              for (int i = -p1; i <= p2 && all_known; ++i) {
                const int u = x + i - box.ox, v = y + j - box.oy;
                all_known = u >= 0 && v >= 0 && u < box.dx && v < box.dy && known(u, v);
              }
            if (!all_known) continue;
          }
          // The sum is abandoned as soon as it reaches the best one, so the earliest of equal
          // candidates wins. With a patch of side 1 nothing is compared: the sum is 0 and the
          // first admissible candidate is taken.
          float sum = 0;
          bool beaten = false;
          for (int j = 0; j < s && !beaten; ++j)
            for (int i = 0; i < s && !beaten; ++i) {
              if (!target_known(i, j)) continue;
              const std::uint64_t o = (std::uint64_t)(x - p1 + i) + (std::uint64_t)W * (y - p1 + j);
              for (std::uint32_t c = 0; c < spectrum; ++c) {
                const float d = buffer[o + plane * c] - target_window(i, j, 0, c);
                sum += d * d;
              }
              beaten = best_sum <= sum;
            }
          if (!beaten && sum < best_sum) {
            best_sum = sum;
            bx = x;
            by = y;
          }
        }
    }
    const int kx = tx - box.ox, ky = ty - box.oy;
    if (bx >= 0) {
      // Exactly the unfilled pixels of the target patch take the source values and the target's
      // confidence.
      read_window(*this, bx - p1, by - p1, source_window, 0.f);
      // This must be read before `known` is updated below. Outside the box reads as 1, so after
      // the inversion the copy leaves those pixels alone.
      read_window(known, kx - p1, ky - p1, fill_mask, (unsigned char)1);
      for (unsigned char &m : fill_mask) m = (unsigned char)(1 - m);
      draw_image(tx - p1, ty - p1, 0, 0, source_window, fill_mask, 1, 1);
      filled_confidence.fill(target_confidence);
      confidence.draw_image(kx - p1, ky - p1, 0, 0, filled_confidence, fill_mask, 1, 1);
      for (int v = ky - p1 > 0 ? ky - p1 : 0; v <= ky + p2 && v < box.dy; ++v)
        for (int u = kx - p1 > 0 ? kx - p1 : 0; u <= kx + p2 && u < box.dx; ++u) known(u, v) = 1;
      const int reach = (3 * p2) / 2;
      // A confidence slot of -1 makes the next scan recompute both terms, and also drops any
      // reductions those points had gathered from failed searches.
      for (int v = ky - s > 0 ? ky - s : 0; v <= ky + reach && v < box.dy; ++v)
        for (int u = kx - s > 0 ? kx - s : 0; u <= kx + reach && u < box.dx; ++u) cache(u, v, 0, 0) = -1;
      patches.push_back(PlacedPatch{bx, by, tx, ty});
      // A success restores the window size and the counters, but not `strict`: once relaxed, the
      // search stays so for the rest of the call.
      working_lookup = lookup_size;
      failures = enlargements = 0;
      continue;
    }
    // No source: the point's priority falls to a tenth; repeated failures widen the search, then
    // allow sources filled by this call, and finally give up.
    cache(kx, ky, 0, 0) /= 10;
    // Every fourth failure in a row widens the window by half (22, 33, 49). The twelfth turns on
    // the relaxed search at the original size, and twelve more end the call. Lowering the priority
    // first gives other border points a turn.
    if (++failures <= 3) continue;
    working_lookup += working_lookup / 2;
    if (++enlargements <= 2) {
      failures = 0;
    } else if (strict) {
      strict = false;
      failures = enlargements = 0;
      working_lookup = lookup_size;
    } else {
      const std::uint32_t left = unfilled_count(known);
      ravo::print_warning(RAVO_IMAGE_PREFIX "inpaint_patch(): No source patch found, %u pixel%s not inpainted.",
                          RAVO_IMAGE_ARGS(*this), left, left == 1 ? "" : "s");
      return *this;
    }
  }
  // A zero in either parameter turns blending off. The test on blend_scales is also needed because
  // the blending divides by it.
  if (blend_size && blend_scales)
    blend_inpainted_patches(*this, mask, box, patches, patch, blend_size, blend_threshold, blend_decay, blend_scales,
                            is_blend_outer);
  return *this;
}

// The definitions live in this source file, so other files can link only against the pixel types
// instantiated here.
template Ravo<float> Ravo<float>::get_patch_crop(int, int, int, int, const float &) const;
template Ravo<unsigned char> Ravo<unsigned char>::get_patch_crop(int, int, int, int, const unsigned char &) const;
template Ravo<float> &Ravo<float>::inpaint_patch(const Ravo<float> &, std::uint32_t, std::uint32_t, float, int,
                                                 std::uint32_t, float, float, std::uint32_t, bool);
