// Phong triangles: the brightness of every pixel looked up in a light texture at light
// coordinates interpolated from the vertices, with and without a depth buffer.
#include "ravo/render3d/rasteriser.h"

using namespace ravo::render3d;
using ravo::draw2d::Blend;

namespace {

// Fills a triangle whose colour is modulated, pixel by pixel and channel by channel, by a texel of
// a light texture. The public overloads reject unusable input and then share this fill; the one
// without a depth buffer passes a null pointer and depths of 1. The walker interpolates the light
// coordinates as integers and hands them to a callback that finds the texel and blends the result
// into the target.
template <typename tc>
void phong(Ravo<float> &img, float *zbuffer, int x0, int y0, float z0, int x1, int y1, float z1, int x2, int y2,
           float z2, const tc *color, const Ravo<float> &given_light, int lx0, int ly0, int lx1, int ly1, int lx2,
           int ly2, float opacity) {
  // A light texture sharing the target's memory is read from a private copy.
  Ravo<float> copy;
  // The copy is declared outside this call because light may refer to it until the last pixel is
  // drawn. Without it, pixels already drawn would be read back as light.
  const Ravo<float> &light = unaliased(img, given_light, copy);
  const Blend blend(opacity);
  // The target and the light texture have their own channel strides, since their sizes differ.
  const std::uint64_t whd = (std::uint64_t)img.width * img.height * img.depth,
                      lplane = (std::uint64_t)light.width * light.height;
  const long long LW = light.width, LH = light.height;
  const unsigned S = img.spectrum;
  float *const buf = img.buffer;
  const float *const lbuf = light.buffer;
  const Corner<2> a{x0, y0, {lx0, ly0}, {1 / z0}}, b{x1, y1, {lx1, ly1}, {1 / z1}}, c{x2, y2, {lx2, ly2}, {1 / z2}};
  raster_triangle<2, 1>((int)img.width, (int)img.height, a, b, c, zbuffer,
                     [&](std::uint64_t off, const long long *q, const float *) {
                       // Coordinates outside the texture read its border: with LW = 4 and LH = 3,
                       // (5, 1) becomes column 3 of row 1, offset 3 + 4 * 1 = 7. They are used as
                       // interpolated, without a division by 1 / z.
                       const float *l =
                           lbuf + (std::uint64_t)(clamp_coordinate(q[0], LW) + LW * clamp_coordinate(q[1], LH));
                       float *p = buf + off;
                       // Both pointers move one channel per step, so the light texture must supply
                       // a channel for each one of the target.
                       for (unsigned k = 0; k < S; ++k, p += whd, l += lplane) {
                         const float value = light_value(*l, color[k]);
                         *p = blend.opaque ? value : *p * blend.q + value * blend.p;
                       }
                     });
}

} // namespace

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_triangle(int x0, int y0, int x1, int y1, int x2, int y2, const tc *color,
                                const Ravo<float> &light, int lx0, int ly0, int lx1, int ly1, int lx2, int ly2,
                                float opacity) {
  if (has_no_pixels()) return *this;
  if (!color) ravo::draw2d::throw_null_color(*this, "draw_triangle");
  check_light(*this, light);
  phong(*this, nullptr, x0, y0, 1.f, x1, y1, 1.f, x2, y2, 1.f, color, light, lx0, ly0, lx1, ly1, lx2, ly2, opacity);
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_triangle(Ravo<float> &zbuffer, int x0, int y0, float z0, int x1, int y1, float z1, int x2,
                                int y2, float z2, const tc *color, const Ravo<float> &light, int lx0, int ly0,
                                int lx1, int ly1, int lx2, int ly2, float opacity) {
  if (has_no_pixels()) return *this;
  // Also true for NaN depths; the call then does nothing, before the colour, light texture or
  // depth buffer is looked at.
  if (!(z0 > 0 && z1 > 0 && z2 > 0)) return *this;
  if (!color) ravo::draw2d::throw_null_color(*this, "draw_triangle");
  check_light(*this, light);
  check_zbuffer(*this, zbuffer);
  phong(*this, zbuffer.buffer, x0, y0, z0, x1, y1, z1, x2, y2, z2, color, light, lx0, ly0, lx1, ly1, lx2, ly2,
        opacity);
  return *this;
}

// Both overloads are instantiated here because their bodies are visible only in this source file;
// another colour type needs a further use of the macro.
#define RAVO_PHONG_MEMBERS_(tc)                                                                                    \
  template Ravo<float> &Ravo<float>::draw_triangle(int, int, int, int, int, int, const tc *, const Ravo<float> &,  \
                                                   int, int, int, int, int, int, float);                           \
  template Ravo<float> &Ravo<float>::draw_triangle(Ravo<float> &, int, int, float, int, int, float, int, int, float, \
                                                   const tc *, const Ravo<float> &, int, int, int, int, int, int,   \
                                                   float);
RAVO_PHONG_MEMBERS_(float)
RAVO_PHONG_MEMBERS_(unsigned char)
