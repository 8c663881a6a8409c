// The clipping of a blit along each axis, shared by the blits of every pixel type and mask.
#pragma once
#include <cstdint>

namespace ravo::detail {

// Clipped run along one axis: drawn length, start in the target and in the sprite.
struct AxisRun {
  long long length, target_start, sprite_start;
};
inline AxisRun clip_axis(int offset, std::uint32_t sprite_size, std::uint32_t target_size) {
  const long long o = offset, s = sprite_size, n = target_size;
  const long long length = s + (o < 0 ? o : 0) - (o + s - n > 0 ? o + s - n : 0);
  return {length, o > 0 ? o : 0, o < 0 ? -o : 0};
}

// The runs of a blit of `sprite` at (x0, y0, z0, c0) into `target` along the four axes.
struct BlitRuns {
  AxisRun x, y, z, c;
  bool empty() const { return x.length <= 0 || y.length <= 0 || z.length <= 0 || c.length <= 0; }
};
template <typename Target, typename Sprite>
BlitRuns clip_blit(const Target &target, const Sprite &sprite, int x0, int y0, int z0, int c0) {
  return {clip_axis(x0, sprite.width, target.width), clip_axis(y0, sprite.height, target.height),
          clip_axis(z0, sprite.depth, target.depth), clip_axis(c0, sprite.spectrum, target.spectrum)};
}

// Whether the blit is an opaque copy of a sprite of the target's own sizes at the origin, that
// can replace a target that owns its buffer.
template <typename Target, typename Sprite>
bool replaces_whole(const Target &target, const Sprite &sprite, int x0, int y0, int z0, int c0, float opacity) {
  return !x0 && !y0 && !z0 && !c0 && sprite.width == target.width && sprite.height == target.height &&
         sprite.depth == target.depth && sprite.spectrum == target.spectrum && !target.is_shared && opacity >= 1;
}

} // namespace ravo::detail
