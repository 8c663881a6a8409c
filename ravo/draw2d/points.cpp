// Points: one pixel of every channel set to a colour under the opacity blend.
#include "ravo/draw2d/detail.h"

using namespace ravo::draw2d;

// Blends one colour into every channel of a single pixel, stepping whd values from one channel
// plane to the next. The two-dimensional form passes z = 0 to the three-dimensional one, and
// get_draw_point runs that same method on a copy, so its checks serve all three.
template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_point(int x0, int y0, int z0, const tc *color, float opacity) {
  // An empty image returns before the colour test, so a null colour goes unnoticed there.
  if (has_no_pixels()) return *this;
  if (!color) throw_null_color(*this, "draw_point");
  // A coordinate equal to the size is already outside: width 10 accepts x from 0 to 9.
  if (x0 < 0 || y0 < 0 || z0 < 0 || (unsigned)x0 >= width || (unsigned)y0 >= height || (unsigned)z0 >= depth)
    return *this;
  const Blend blend(opacity);
  const std::uint64_t whd = (std::uint64_t)width * height * depth;
  T *ptr = buffer + offset((unsigned)x0, (unsigned)y0, (unsigned)z0);
  for (unsigned c = 0; c < spectrum; ++c, ptr += whd) *ptr = store<T>(blend.mix((float)*ptr, (float)color[c]));
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_point(int x0, int y0, const tc *color, float opacity) {
  return draw_point(x0, y0, 0, color, opacity);
}

template <typename T>
template <typename tc>
Ravo<T> Ravo<T>::get_draw_point(int x0, int y0, int z0, const tc *color, float opacity) const {
  Ravo<T> copy(*this, false);
  copy.draw_point(x0, y0, z0, color, opacity);
  return copy;
}

// The template bodies live in this source file, so a T and tc pair used elsewhere must be listed
// here to link.
#define RAVO_POINT_MEMBERS_(T, tc)                                                                 \
  template Ravo<T> &Ravo<T>::draw_point(int, int, int, const tc *, float);                         \
  template Ravo<T> &Ravo<T>::draw_point(int, int, const tc *, float);                              \
  template Ravo<T> Ravo<T>::get_draw_point(int, int, int, const tc *, float) const;
RAVO_POINT_MEMBERS_(float, float)
RAVO_POINT_MEMBERS_(float, unsigned char)
RAVO_POINT_MEMBERS_(unsigned char, unsigned char)
