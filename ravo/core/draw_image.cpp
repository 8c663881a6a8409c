// Blitting: pastes one image into another of the same type, clipped, copied or blended.
#include "ravo/core/blit_clip.h"
#include "ravo/core/ravo.h"

#include <cstring>

namespace {

using ravo::detail::AxisRun;
using ravo::detail::BlitRuns;
using ravo::detail::clip_blit;
using ravo::detail::replaces_whole;

// Weighs the target value v by a and the sprite value p by b. Integer types truncate the mix: 100
// and 201 at half opacity give 150.5, stored as 150. A sum out of range wraps as cast_value does.
template <typename T> T blend_value(T v, T p, float a, float b) {
  const float mixed = (float)v * a + (float)p * b;
  if constexpr (std::is_floating_point_v<T>) return (T)mixed;
  else return ravo::cast_value<T>((double)mixed);
}

} // namespace

// The early exits run from cheapest to most specific, and the pixel loops are reached only with a
// non-empty clipped area and separate memory.
template <typename T>
Ravo<T> &Ravo<T>::draw_image(int x0, int y0, int z0, int c0, const Ravo &sprite, float opacity)
  requires(!std::is_same_v<T, bool>)
{
  if (has_no_pixels() || !sprite.buffer) return *this;
  // The loops below read the sprite while writing the target, and memcpy forbids overlap. The call
  // is therefore repeated with a duplicate of the sprite, and it ends there because the duplicate
  // has its own memory.
  if (shares_memory_with(sprite)) return draw_image(x0, y0, z0, c0, Ravo(sprite, false), opacity);
  if (replaces_whole(*this, sprite, x0, y0, z0, c0, opacity)) return assign(sprite);
  const BlitRuns runs = clip_blit(*this, sprite, x0, y0, z0, c0);
  if (runs.empty()) return *this;
  const AxisRun &rx = runs.x, &ry = runs.y, &rz = runs.z, &rc = runs.c;
  // An opacity of 0.3 keeps 0.7 of the target and adds 0.3 of the sprite. A negative one keeps the
  // whole target and adds: -0.5 gives a = 1 and b = 0.5. From 1 upward the weights are unused,
  // since the rows are copied.
  const float b = opacity < 0 ? -opacity : opacity, a = opacity >= 0 ? 1 - opacity : 1;
  // Rows that follow each other in both images are one block: merge them (and then slices,
  // then channels) so that large copies are single calls.
  long long rows = ry.length, slices = rz.length, channels = rc.length;
  std::size_t run = (std::size_t)rx.length;
  // Each merge needs the axis to be covered fully in both images, otherwise there is a gap between
  // consecutive runs. The tests are nested because slices can only touch when their rows already
  // do. A 100x50x1x3 sprite at the origin of a 100x50x1x4 image grows the run from 100 to 5000 and
  // then 15000 values, moved in one pass.
  if (rx.length == (long long)width && rx.length == (long long)sprite.width) {
    run *= (std::size_t)rows;
    rows = 1;
    if (ry.length == (long long)height && ry.length == (long long)sprite.height) {
      run *= (std::size_t)slices;
      slices = 1;
      if (rz.length == (long long)depth && rz.length == (long long)sprite.depth) {
        run *= (std::size_t)channels;
        channels = 1;
      }
    }
  }
  for (long long c = 0; c < channels; ++c)
    for (long long z = 0; z < slices; ++z)
      for (long long y = 0; y < rows; ++y) {
        // A merged axis loops once, so its start offsets still give the first pixel of the block.
        T *const dst = buffer + offset((std::uint32_t)rx.target_start, (std::uint32_t)(ry.target_start + y),
                                       (std::uint32_t)(rz.target_start + z), (std::uint32_t)(rc.target_start + c));
        const T *const src =
            sprite.buffer + sprite.offset((std::uint32_t)rx.sprite_start, (std::uint32_t)(ry.sprite_start + y),
                                          (std::uint32_t)(rz.sprite_start + z), (std::uint32_t)(rc.sprite_start + c));
        if (opacity >= 1) std::memcpy((void *)dst, (const void *)src, run * sizeof(T));
        else
          for (std::size_t x = 0; x < run; ++x) dst[x] = blend_value(dst[x], src[x], a, b);
      }
  return *this;
}

// One instantiation for each pixel type except bool, which the requires clause excludes.
template Ravo<char> &Ravo<char>::draw_image(int, int, int, int, const Ravo &, float);
template Ravo<unsigned char> &Ravo<unsigned char>::draw_image(int, int, int, int, const Ravo &, float);
template Ravo<short> &Ravo<short>::draw_image(int, int, int, int, const Ravo &, float);
template Ravo<unsigned short> &Ravo<unsigned short>::draw_image(int, int, int, int, const Ravo &, float);
template Ravo<int> &Ravo<int>::draw_image(int, int, int, int, const Ravo &, float);
template Ravo<unsigned int> &Ravo<unsigned int>::draw_image(int, int, int, int, const Ravo &, float);
template Ravo<ravo::long32> &Ravo<ravo::long32>::draw_image(int, int, int, int, const Ravo &, float);
template Ravo<ravo::ulong32> &Ravo<ravo::ulong32>::draw_image(int, int, int, int, const Ravo &, float);
template Ravo<float> &Ravo<float>::draw_image(int, int, int, int, const Ravo &, float);
template Ravo<double> &Ravo<double>::draw_image(int, int, int, int, const Ravo &, float);
