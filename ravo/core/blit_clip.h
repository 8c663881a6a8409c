// The clipping of a blit along one axis, shared by the blits of every pixel type and mask.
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

} // namespace ravo::detail
