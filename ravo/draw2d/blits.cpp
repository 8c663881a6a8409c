// Image blits of another pixel type and through a mask; the same-type unmasked blit is the core's.
#include "ravo/core/blit_clip.h"
#include "ravo/draw2d/detail.h"

using namespace ravo::draw2d;
using ravo::detail::AxisRun;
using ravo::detail::BlitRuns;
using ravo::detail::clip_blit;
using ravo::detail::replaces_whole;

// Draws a sprite of another pixel type, clipped to this image. Parts outside are skipped, and an
// empty image or sprite leaves the target as it is. A negative opacity adds the sprite at that
// strength without fading the target: at -0.5, 100 and 200 give 200.
template <typename T>
template <typename ts>
  requires(!std::is_same_v<ts, T>)
Ravo<T> &Ravo<T>::draw_image(int x0, int y0, int z0, int c0, const Ravo<ts> &sprite, float opacity) {
  if (has_no_pixels() || !sprite.buffer) return *this;
  // Writing rows would change sprite pixels not yet read, so a separate copy is drawn when the
  // memory is shared.
  if (shares_memory_with(sprite)) return draw_image(x0, y0, z0, c0, Ravo<ts>(sprite, false), opacity);
  // A sprite that replaces the whole image needs no clipping or blending, so it is assigned
  // directly.
  if (replaces_whole(*this, sprite, x0, y0, z0, c0, opacity)) return assign(sprite);
  // Gives, per axis, where to start in the target, where to start in the sprite, and how many
  // pixels overlap.
  const BlitRuns runs = clip_blit(*this, sprite, x0, y0, z0, c0);
  if (runs.empty()) return *this;
  const AxisRun &rx = runs.x, &ry = runs.y, &rz = runs.z, &rc = runs.c;
  const Blend blend(opacity);
  const std::size_t run = (std::size_t)rx.length;
  for (long long c = 0; c < rc.length; ++c)
    for (long long z = 0; z < rz.length; ++z)
      for (long long y = 0; y < ry.length; ++y) {
        // Only the start of each row is computed; the x loop then runs over consecutive pixels of
        // both images.
        T *const dst = buffer + offset((unsigned)rx.target_start, (unsigned)(ry.target_start + y),
                                       (unsigned)(rz.target_start + z), (unsigned)(rc.target_start + c));
        const ts *const src =
            sprite.buffer + sprite.offset((unsigned)rx.sprite_start, (unsigned)(ry.sprite_start + y),
                                          (unsigned)(rz.sprite_start + z), (unsigned)(rc.sprite_start + c));
        // The opacity test stays outside the pixel loop. The opaque branch converts the sprite
        // value directly, without a detour through float that could round large integers. The
        // other branch mixes: at opacity 0.25, 100 and 200 give 75 + 50 = 125.
        if (blend.opaque)
          for (std::size_t x = 0; x < run; ++x) dst[x] = ravo::cast_value<T>(src[x]);
        else
          for (std::size_t x = 0; x < run; ++x)
            dst[x] = store<T>((float)dst[x] * blend.q + (float)src[x] * blend.p);
      }
  return *this;
}

// Draws the sprite with an opacity per pixel taken from the mask, scaled by opacity and measured
// against max_opacity_mask, which must not be zero because it divides the result. Use 1 for masks
// from 0 to 1, or 255 for byte masks.
template <typename T>
template <typename ts, typename tm>
Ravo<T> &Ravo<T>::draw_image(int x0, int y0, int z0, int c0, const Ravo<ts> &sprite, const Ravo<tm> &mask,
                             float opacity, float max_opacity_mask) {
  if (has_no_pixels() || !sprite.buffer || !mask.buffer) return *this;
  // Sprite and mask are checked separately, and the call repeats with a copy of whichever shares
  // memory with the target, so neither changes while being read.
  if (shares_memory_with(sprite))
    return draw_image(x0, y0, z0, c0, Ravo<ts>(sprite, false), mask, opacity, max_opacity_mask);
  if (shares_memory_with(mask))
    return draw_image(x0, y0, z0, c0, sprite, Ravo<tm>(mask, false), opacity, max_opacity_mask);
  // The mask is read at the sprite's coordinates, so width, height and depth must agree. The
  // channel count may differ, since mask channels are reused in turn.
  if (sprite.width != mask.width || sprite.height != mask.height || sprite.depth != mask.depth)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_image(): Sprite (%u,%u,%u,%u,%p) and mask (%u,%u,%u,%u,%p) "
                                                  "have incompatible dimensions.",
                                RAVO_IMAGE_ARGS(*this), sprite.width, sprite.height, sprite.depth, sprite.spectrum,
                                (void *)sprite.buffer, mask.width, mask.height, mask.depth, mask.spectrum,
                                (void *)mask.buffer);
  const BlitRuns runs = clip_blit(*this, sprite, x0, y0, z0, c0);
  // A mask without channels must stop here, before the remainder by its channel count.
  if (runs.empty() || !mask.spectrum) return *this;
  const AxisRun &rx = runs.x, &ry = runs.y, &rz = runs.z, &rc = runs.c;
  const float M = max_opacity_mask;
  const std::size_t run = (std::size_t)rx.length;
  for (long long c = 0; c < rc.length; ++c) {
    // The mask channel is found once per channel.
    const unsigned mc = (unsigned)((rc.sprite_start + c) % mask.spectrum);
    for (long long z = 0; z < rz.length; ++z)
      for (long long y = 0; y < ry.length; ++y) {
        // These positions index both sprite and mask, so clipping the sprite clips the mask in the
        // same way.
        const unsigned sx = (unsigned)rx.sprite_start, sy = (unsigned)(ry.sprite_start + y),
                       sz = (unsigned)(rz.sprite_start + z);
        T *const dst = buffer + offset((unsigned)rx.target_start, (unsigned)(ry.target_start + y),
                                       (unsigned)(rz.target_start + z), (unsigned)(rc.target_start + c));
        const ts *const src = sprite.buffer + sprite.offset(sx, sy, sz, (unsigned)(rc.sprite_start + c));
        const tm *const msk = mask.buffer + mask.offset(sx, sy, sz, mc);
        for (std::size_t x = 0; x < run; ++x) {
          const float w = (float)msk[x] * opacity;
          // With M = 255, a mask value of 51 and opacity 1, a target of 100 and a sprite of 200
          // give (100 * 204 + 51 * 200) / 255 = 120. At opacity -1 the target keeps its full
          // weight and the result is 140.
          dst[x] = store<T>(((float)dst[x] * (M - (w > 0 ? w : 0)) + (w < 0 ? -w : w) * (float)src[x]) / M);
        }
      }
  }
  return *this;
}

// The definitions live in this source file, so another combination of pixel types needs its own
// instantiation line here.
template Ravo<float> &Ravo<float>::draw_image(int, int, int, int, const Ravo<unsigned char> &, float);
template Ravo<float> &Ravo<float>::draw_image(int, int, int, int, const Ravo<float> &, const Ravo<float> &, float,
                                              float);
template Ravo<float> &Ravo<float>::draw_image(int, int, int, int, const Ravo<float> &, const Ravo<unsigned char> &,
                                              float, float);
template Ravo<float> &Ravo<float>::draw_image(int, int, int, int, const Ravo<unsigned char> &, const Ravo<float> &,
                                              float, float);
template Ravo<unsigned char> &Ravo<unsigned char>::draw_image(int, int, int, int, const Ravo<unsigned char> &,
                                                              const Ravo<unsigned char> &, float, float);
