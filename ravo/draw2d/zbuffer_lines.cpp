// Depth-buffered and textured lines: 1/z and texture coordinates carried along the clipped line.
#include "ravo/draw2d/detail.h"

using namespace ravo::draw2d;

namespace {

// Both depth-buffered overloads call this when width or height differ. Depth and spectrum are
// printed for information and play no part in the test.
[[noreturn, gnu::cold]] void throw_zbuffer_size(const Ravo<float> &img, const Ravo<float> &zbuffer) {
  throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_line(): Instance and specified Z-buffer (%u,%u,%u,%u,%p) have "
                                                "different dimensions.",
                              RAVO_IMAGE_ARGS(img), zbuffer.width, zbuffer.height, zbuffer.depth, zbuffer.spectrum,
                              (void *)zbuffer.buffer);
}
// A texture has to be a single slice with at least as many channels as the image, because
// paint_texel reads one texture plane per image channel. A 3-channel image therefore refuses a
// 1-channel texture, while surplus texture channels are ignored.
template <typename tc> void check_texture(const Ravo<float> &img, const Ravo<tc> &texture) {
  if (texture.depth > 1 || texture.spectrum < img.spectrum)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_line(): Invalid specified texture (%u,%u,%u,%u,%p).",
                                RAVO_IMAGE_ARGS(img), texture.width, texture.height, texture.depth,
                                texture.spectrum, (void *)texture.buffer);
}

// Walks the clipped line, stepping the pattern after every pixel; `pixel(k, m, off)` draws the
// pixels that the pattern lets through (and may still refuse them by their depth).
template <typename Carry, typename Pixel>
void walk_line(const Ravo<float> &img, LineEnds ends, Carry &carry, std::uint32_t &state, unsigned pattern,
               Pixel &&pixel) {
  // The carry goes in by reference and the callers' lambdas read that same object, so they see the
  // end values as the clip leaves them. If the clip reports nothing to draw, the pattern state is
  // not stepped.
  if (!clip_line(ends, (int)img.width, (int)img.height, carry)) return;
  const LineWalk walk(ends, (int)img.width);
  // m divides in every interpolation, so it is held at 1 or more; a line of a single pixel would
  // otherwise divide by 0.
  const int m = walk.major > 1 ? walk.major : 1;
  // A solid line skips the bit test and leaves the state untouched.
  if (pattern == ~0U) walk.run([&](int k, long long off) { pixel(k, m, off); });
  else
    walk.run([&](int k, long long off) {
      // The state is stepped for gaps and for pixels refused by their depth too, so the dashes
      // depend on the position along the line and not on what is visible.
      if (pattern & state) pixel(k, m, off);
      advance_pattern(state);
    });
}

// Value carried to pixel k of m: (k*(c1 - c0))/m + c0 in single precision.
inline float carried(const float c0, const float c1, int k, int m) {
  // With c0 = 0.5, c1 = 0.25 and m = 4, pixel 2 gets 2 * -0.25 / 4 + 0.5 = 0.375. Reordering the
  // arithmetic may change the rounding, and with it which pixels pass a depth test at equal depth.
  return ((float)k * (c1 - c0)) / (float)m + c0;
}

// Texel column or row clamped to the texture.
inline long long clamp_texel(long long t, unsigned size) {
  // For size 8, -3 becomes 0 and 8 becomes 7. The size is widened to signed first, since a
  // comparison with an unsigned one could turn a negative t into a huge value.
  return t < 0 ? 0 : t >= (long long)size ? (long long)size - 1 : t;
}

// Draws the texel (tx, ty) of every channel into the pixel at ptr.
template <typename tc>
inline void paint_texel(float *ptr, std::uint64_t whd, unsigned S, const Ravo<tc> &texture, long long tx,
                        long long ty, const Blend &blend) {
  const tc *src = texture.buffer + clamp_texel(tx, texture.width) +
                  (std::uint64_t)texture.width * (std::uint64_t)clamp_texel(ty, texture.height);
  // Distance between two channels of the texture; it can leave out the depth because check_texture
  // has refused anything deeper than one slice.
  const std::uint64_t twh = (std::uint64_t)texture.width * texture.height;
  for (unsigned c = 0; c < S; ++c, ptr += whd, src += twh) *ptr = blend.mix(*ptr, (float)*src);
}

} // namespace

// Flat-coloured line with a depth test. The buffer holds 1/z, so a larger value is nearer, and
// color must supply one value for each channel of the image.
template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_line(Ravo<float> &zbuffer, int x0, int y0, float z0, int x1, int y1, float z1,
                            const tc *color, float opacity, unsigned pattern, bool restart_pattern) {
  // This comes before the argument checks, so an empty image or a depth that is not positive
  // returns quietly even with a null color.
  if (has_no_pixels() || z0 <= 0 || z1 <= 0) return *this;
  if (!color) throw_null_color(*this, "draw_line");
  if (zbuffer.width != width || zbuffer.height != height) throw_zbuffer_size(*this, zbuffer);
  std::uint32_t &state = pattern_state<ZbufferLineFamily<tc>>(restart_pattern);
  // 1/z, unlike z, varies linearly across the screen. Between z = 1 and z = 4 the midpoint carries
  // 0.625, which is z = 1.6 and not 2.5.
  FloatCarry<1> w{{1 / z0}, {1 / z1}};
  const Blend blend(opacity);
  const std::uint64_t whd = (std::uint64_t)width * height * depth;
  const unsigned S = spectrum;
  float *const zb = zbuffer.buffer;
  walk_line(*this, {x0, y0, x1, y1}, w, state, pattern, [&](int k, int m, long long off) {
    const float wk = carried(w.c0[0], w.c1[0], k, m);
    // Equal depth passes, so the later line wins. The negated form also refuses a NaN on either
    // side.
    if (!(wk >= zb[off])) return;
    // The depth is stored whatever the opacity, so a translucent line still hides farther ones
    // drawn after it.
    zb[off] = wk;
    float *ptr = buffer + off;
    for (unsigned c = 0; c < S; ++c, ptr += whd) *ptr = blend.mix(*ptr, (float)color[c]);
  });
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_line(int x0, int y0, int x1, int y1, const Ravo<tc> &texture, int tx0, int ty0, int tx1,
                            int ty1, float opacity, unsigned pattern, bool restart_pattern) {
  if (has_no_pixels()) return *this;
  check_texture(*this, texture);
  // Painting would otherwise change texels still to be read. The recursion relies on the temporary
  // not sharing this image's memory; the temporary lives until the call returns, and the result
  // refers to this image.
  if (texture.shares_memory_with(*this))
    return draw_line(x0, y0, x1, y1, Ravo<tc>(texture, false), tx0, ty0, tx1, ty1, opacity, pattern,
                     restart_pattern);
  std::uint32_t &state = pattern_state<TexturedLineFamily<tc>>(restart_pattern);
  IntCarry<2> t{{tx0, ty0}, {tx1, ty1}};
  const Blend blend(opacity);
  const std::uint64_t whd = (std::uint64_t)width * height * depth;
  const unsigned S = spectrum;
  walk_line(*this, {x0, y0, x1, y1}, t, state, pattern, [&](int k, int m, long long off) {
    // Widening before the subtraction avoids int overflow, and multiplying before dividing keeps
    // the fraction until the end: from 0 to 10 with m = 4, pixel 3 gives 30 / 4 = 7.
    const long long tx = t.c0[0] + (long long)k * ((long long)t.c1[0] - t.c0[0]) / m,
                    ty = t.c0[1] + (long long)k * ((long long)t.c1[1] - t.c0[1]) / m;
    paint_texel(buffer + off, whd, S, texture, tx, ty, blend);
  });
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_line(int x0, int y0, float z0, int x1, int y1, float z1, const Ravo<tc> &texture, int tx0,
                            int ty0, int tx1, int ty1, float opacity, unsigned pattern, bool restart_pattern) {
  if (has_no_pixels() || z0 <= 0 || z1 <= 0) return *this;
  check_texture(*this, texture);
  if (texture.shares_memory_with(*this))
    return draw_line(x0, y0, z0, x1, y1, z1, Ravo<tc>(texture, false), tx0, ty0, tx1, ty1, opacity, pattern,
                     restart_pattern);
  std::uint32_t &state = pattern_state<PerspectiveLineFamily<tc>>(restart_pattern);
  // Texture coordinates are divided by z because those quotients are linear on screen; index 2
  // holds the 1/z that undoes the division. For tx 0 to 100 and z 1 to 4, the midpoint has 12.5 /
  // 0.625 = 20, where plain interpolation would give 50.
  FloatCarry<3> uvw{{(float)tx0 / z0, (float)ty0 / z0, 1 / z0}, {(float)tx1 / z1, (float)ty1 / z1, 1 / z1}};
  const Blend blend(opacity);
  const std::uint64_t whd = (std::uint64_t)width * height * depth;
  const unsigned S = spectrum;
  walk_line(*this, {x0, y0, x1, y1}, uvw, state, pattern, [&](int k, int m, long long off) {
    const float u = carried(uvw.c0[0], uvw.c1[0], k, m), v = carried(uvw.c0[1], uvw.c1[1], k, m),
                w = carried(uvw.c0[2], uvw.c1[2], k, m);
    paint_texel(buffer + off, whd, S, texture, trunc_wide(u / w), trunc_wide(v / w), blend);
  });
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_line(Ravo<float> &zbuffer, int x0, int y0, float z0, int x1, int y1, float z1,
                            const Ravo<tc> &texture, int tx0, int ty0, int tx1, int ty1, float opacity,
                            unsigned pattern, bool restart_pattern) {
  if (has_no_pixels() || z0 <= 0 || z1 <= 0) return *this;
  if (zbuffer.width != width || zbuffer.height != height) throw_zbuffer_size(*this, zbuffer);
  check_texture(*this, texture);
  if (texture.shares_memory_with(*this))
    return draw_line(zbuffer, x0, y0, z0, x1, y1, z1, Ravo<tc>(texture, false), tx0, ty0, tx1, ty1, opacity,
                     pattern, restart_pattern);
  std::uint32_t &state = pattern_state<ZbufferTexturedLineFamily<tc>>(restart_pattern);
  FloatCarry<3> uvw{{(float)tx0 / z0, (float)ty0 / z0, 1 / z0}, {(float)tx1 / z1, (float)ty1 / z1, 1 / z1}};
  const Blend blend(opacity);
  const std::uint64_t whd = (std::uint64_t)width * height * depth;
  const unsigned S = spectrum;
  float *const zb = zbuffer.buffer;
  walk_line(*this, {x0, y0, x1, y1}, uvw, state, pattern, [&](int k, int m, long long off) {
    const float w = carried(uvw.c0[2], uvw.c1[2], k, m);
    // The test precedes the texture work, so hidden pixels cost one interpolation instead of
    // three.
    if (!(w >= zb[off])) return;
    zb[off] = w;
    const float u = carried(uvw.c0[0], uvw.c1[0], k, m), v = carried(uvw.c0[1], uvw.c1[1], k, m);
    paint_texel(buffer + off, whd, S, texture, trunc_wide(u / w), trunc_wide(v / w), blend);
  });
  return *this;
}

// The member templates are defined in this source file, so each colour or texture type used
// elsewhere needs an explicit instantiation here.
#define RAVO_ZBUFFER_LINE_MEMBERS_(tc)                                                                             \
  template Ravo<float> &Ravo<float>::draw_line(Ravo<float> &, int, int, float, int, int, float, const tc *, float, \
                                               unsigned, bool);                                                    \
  template Ravo<float> &Ravo<float>::draw_line(int, int, int, int, const Ravo<tc> &, int, int, int, int, float,    \
                                               unsigned, bool);                                                    \
  template Ravo<float> &Ravo<float>::draw_line(int, int, float, int, int, float, const Ravo<tc> &, int, int, int,  \
                                               int, float, unsigned, bool);                                        \
  template Ravo<float> &Ravo<float>::draw_line(Ravo<float> &, int, int, float, int, int, float, const Ravo<tc> &,  \
                                               int, int, int, int, float, unsigned, bool);
RAVO_ZBUFFER_LINE_MEMBERS_(float)
RAVO_ZBUFFER_LINE_MEMBERS_(unsigned char)
