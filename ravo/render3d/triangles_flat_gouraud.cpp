// Flat and Gouraud triangles, with and without a depth buffer.
#include "ravo/render3d/rasteriser.h"

using namespace ravo::render3d;
using ravo::draw2d::Blend;

namespace {



// Gouraud fill through the walker: quantity 0 is the brightness level.
template <typename tc>
void gouraud(Ravo<float> &img, float *zbuffer, int x0, int y0, float z0, int x1, int y1, float z1, int x2, int y2,
             float z2, const tc *color, float b0, float b1, float b2, float opacity) {
  const Blend blend(opacity);
  // Elements per channel. Channels are stored one after another, so adding whd to a pixel pointer
  // reaches the same pixel in the next one; the cast makes the product 64-bit.
  const std::uint64_t whd = (std::uint64_t)img.width * img.height * img.depth;
  const unsigned S = img.spectrum;
  float *const buf = img.buffer;
  // The corners carry 1 / z rather than z because 1 / z is what varies linearly across the image
  // under perspective. The depths must therefore not be 0, which the callers ensure.
  const Corner<1> a{x0, y0, {brightness_level(b0)}, {1 / z0}}, b{x1, y1, {brightness_level(b1)}, {1 / z1}},
      c{x2, y2, {brightness_level(b2)}, {1 / z2}};
  raster_triangle<1, 1>((int)img.width, (int)img.height, a, b, c, zbuffer,
                     [&](std::uint64_t off, const long long *q, const float *) {
                       float *p = buf + off;
                       // An opaque fill overwrites the pixel without reading its old value. Either
                       // way color must hold S entries, one per channel.
                       if (blend.opaque)
                         for (unsigned k = 0; k < S; ++k, p += whd) *p = level_value(color[k], q[0]);
                       else
                         for (unsigned k = 0; k < S; ++k, p += whd)
                           *p = *p * blend.q + level_value(color[k], q[0]) * blend.p;
                     });
}

} // namespace

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_triangle(int x0, int y0, int x1, int y1, int x2, int y2, const tc *color, float brightness0,
                                float brightness1, float brightness2, float opacity) {
  // Comes before the colour check, so an empty image accepts a null colour without an error.
  if (has_no_pixels()) return *this;
  if (!color) ravo::draw2d::throw_null_color(*this, "draw_triangle");
  // Without a depth buffer the three depths are all 1, which keeps 1 / z constant over the
  // triangle.
  gouraud(*this, nullptr, x0, y0, 1.f, x1, y1, 1.f, x2, y2, 1.f, color, brightness0, brightness1, brightness2,
          opacity);
  return *this;
}

// Here opacity comes before the single brightness, while the overloads with three brightness
// values take opacity last.
template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_triangle(Ravo<float> &zbuffer, int x0, int y0, float z0, int x1, int y1, float z1, int x2,
                                int y2, float z2, const tc *color, float opacity, float brightness) {
  if (has_no_pixels()) return *this;
  // The negated form also rejects NaN depths. It returns before the colour and depth buffer are
  // checked.
  if (!(z0 > 0 && z1 > 0 && z2 > 0)) return *this;
  if (!color) ravo::draw2d::throw_null_color(*this, "draw_triangle");
  check_zbuffer(*this, zbuffer);
  // Clamped once here, as the whole triangle shares one brightness.
  const float b = clamp_brightness(brightness);
  const Blend blend(opacity);
  const std::uint64_t whd = (std::uint64_t)width * height * depth;
  const unsigned S = spectrum;
  T *const buf = buffer;
  // No quantity is interpolated, so the quantity value is a plain 0 and only 1 / z varies.
  const Corner<0> a{x0, y0, {0}, {1 / z0}}, bb{x1, y1, {0}, {1 / z1}}, c{x2, y2, {0}, {1 / z2}};
  raster_triangle<0, 1>((int)width, (int)height, a, bb, c, zbuffer.buffer,
                        [&](std::uint64_t off, const long long *, const float *) {
                          T *p = buf + off;
                          if (blend.opaque)
                            for (unsigned k = 0; k < S; ++k, p += whd) *p = flat_value(color[k], b);
                          else
                            for (unsigned k = 0; k < S; ++k, p += whd)
                              *p = *p * blend.q + flat_value(color[k], b) * blend.p;
                        });
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_triangle(Ravo<float> &zbuffer, int x0, int y0, float z0, int x1, int y1, float z1, int x2,
                                int y2, float z2, const tc *color, float brightness0, float brightness1,
                                float brightness2, float opacity) {
  if (has_no_pixels()) return *this;
  if (!(z0 > 0 && z1 > 0 && z2 > 0)) return *this;
  if (!color) ravo::draw2d::throw_null_color(*this, "draw_triangle");
  check_zbuffer(*this, zbuffer);
  // Same fill as without a depth buffer, but with the real depths and the buffer to test them
  // against.
  gouraud(*this, zbuffer.buffer, x0, y0, z0, x1, y1, z1, x2, y2, z2, color, brightness0, brightness1, brightness2,
          opacity);
  return *this;
}

// The member templates are defined in this source file, so other sources can link only to the
// instantiations listed here. A new overload needs an entry in this macro.
#define RAVO_FLAT_GOURAUD_MEMBERS_(tc)                                                                          \
  template Ravo<float> &Ravo<float>::draw_triangle(int, int, int, int, int, int, const tc *, float, float, float, \
                                                   float);                                                      \
  template Ravo<float> &Ravo<float>::draw_triangle(Ravo<float> &, int, int, float, int, int, float, int, int,     \
                                                   float, const tc *, float, float);                            \
  template Ravo<float> &Ravo<float>::draw_triangle(Ravo<float> &, int, int, float, int, int, float, int, int,     \
                                                   float, const tc *, float, float, float, float);
// A further colour type needs its own line here. The target is float in each case.
RAVO_FLAT_GOURAUD_MEMBERS_(float)
RAVO_FLAT_GOURAUD_MEMBERS_(unsigned char)
