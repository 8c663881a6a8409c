// Spans and flat triangles: the horizontal run filler and the integer-stepped flat triangle.
#include "ravo/draw2d/detail.h"

#include <algorithm>

using namespace ravo::draw2d;

namespace {

// The largest value of a colour type, reached at brightness 2.
template <typename tc> constexpr float colour_max() {
  if constexpr (std::is_same_v<tc, unsigned char>) return 255.f;
  else return value_max;
}

// The value written for a colour component at a brightness already clamped to [0, 2].
template <typename tc> inline float bright_value(tc component, float brightness) {
  // At brightness 0.5 a component of 100 becomes 50. At 1.5 an unsigned char component of 100 lies
  // halfway to 255, which gives 177.5.
  const float c = (float)component;
  if (brightness == 1) return c;
  if (brightness < 1) return c * brightness;
  return colour_max<tc>() * (brightness - 1) + c * (2 - brightness);
}

// The integer edge walk of one triangle edge, one row per step.
struct EdgeStepper {
  // The error stays in [0, dy) between steps for an edge with dy above zero; falling below zero
  // means one extra pixel is due.
  long long quotient = 0, remainder = 0, sign = 1, error = 0, dy = 0;
  EdgeStepper() = default;
  // Expects ya <= yb. From (0, 0) to (7, 3) the quotient is 2, the remainder 1 and the first error
  // 1, so the rows get x = 0, 2, 5 and 7.
  EdgeStepper(long long xa, long long ya, long long xb, long long yb) {
    dy = yb - ya;
    const long long d = xb - xa, ad = d < 0 ? -d : d;
    // A level edge has dy = 0 and must not reach the division.
    quotient = dy ? d / dy : 0;
    remainder = dy ? ad % dy : ad;
    sign = xa < xb ? 1 : -1;
    error = dy / 2;
  }
  void step(long long &x) {
    error -= remainder;
    x += quotient;
    if (error < 0) {
      x += sign;
      error += dy;
    }
  }
};

} // namespace

// The full form, to which the two shorter overloads forward. Only x is clipped here, so the caller
// must pass a row inside the image and x0 <= x1 for anything to be drawn.
template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::_draw_span(int x0, int x1, int y, const tc *color, float opacity, float brightness, float p,
                             float q, std::uint64_t whd) {
  // On a width of 10, a span from -3 to 4 becomes 0 to 4, five pixels.
  const int xa = std::max(x0, 0), xb = std::min(x1, (int)width - 1);
  if (xb < xa) return *this;
  const std::size_t n = (std::size_t)(xb - xa) + 1;
  T *ptr = buffer + (std::uint64_t)y * width + (unsigned)xa;
  for (unsigned c = 0; c < spectrum; ++c, ptr += whd) {
    const float k = bright_value(color[c], brightness);
    // An opaque span never reads the old pixels, nor p and q.
    if (opacity >= 1) std::fill_n(ptr, n, store<T>(k));
    else {
      const float kp = k * p;
      for (std::size_t i = 0; i < n; ++i) ptr[i] = store<T>((float)ptr[i] * q + kp);
    }
  }
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::_draw_span(int x0, int x1, int y, const tc *color, float opacity, float p, float q,
                             std::uint64_t whd) {
  return _draw_span(x0, x1, y, color, opacity, 1.f, p, q, whd);
}

// The opaque form: opacity 1 selects the plain fill and brightness 1 leaves the colour unchanged.
template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::_draw_span(int x0, int x1, int y, const tc *color, std::uint64_t whd) {
  return _draw_span(x0, x1, y, color, 1.f, 1.f, 1.f, 0.f, whd);
}

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, const tc *color,
                                      float opacity, float brightness) {
  // Beyond 2 the weight 2 - brightness in bright_value would turn negative.
  const float b = brightness < 0 ? 0.f : brightness > 2 ? 2.f : brightness;
  const Blend blend(opacity);
  // Vertices by row with three strict compare-and-swap steps.
  long long X0 = x0, Y0 = y0, X1 = x1, Y1 = y1, X2 = x2, Y2 = y2;
  if (Y0 > Y1) std::swap(X0, X1), std::swap(Y0, Y1);
  if (Y0 > Y2) std::swap(X0, X2), std::swap(Y0, Y2);
  if (Y1 > Y2) std::swap(X1, X2), std::swap(Y1, Y2);
  const long long H = height;
  // Past this test a negative Y0 implies Y2 >= 0, so the intercept divisions below never meet a
  // zero divisor.
  if (Y0 >= H || Y2 < 0) return *this;
  // Products in 128 bits: the orientation and the intercepts stay exact for any coordinates.
  using wide = __int128;
  // The sign tells on which side the middle vertex lies. For (5, 0), (0, 5), (5, 10) it is -50, so
  // the two short edges form the left border.
  const wide s = (wide)(X1 - X0) * (Y2 - Y0) - (wide)(X2 - X0) * (Y1 - Y0);
  const long long ys = std::max(Y0, 0LL), ye = std::min(Y2, H - 1);
  // Where the long edge meets row 0 when it starts above the image: from (0, -2) to (10, 8) that
  // is x = 2.
  long long xl = Y0 >= 0 ? X0 : X0 + (long long)((wide)(X2 - X0) * Y0 / (Y0 - Y2));
  long long xs = Y0 >= 0 ? (Y0 != Y1 ? X0 : X1)
                 : Y1 >= 0 ? X0 + (long long)((wide)(X1 - X0) * Y0 / (Y0 - Y1))
                           : X1 + (long long)((wide)(X2 - X1) * Y1 / (Y1 - Y2));
  EdgeStepper long_edge(X0, Y0, X2, Y2);
  // With a level top, or the middle vertex at or above row 0, the walk begins directly on the
  // lower short edge.
  EdgeStepper short_edge = (Y0 == Y1 || Y1 <= 0) ? EdgeStepper(X1, Y1, X2, Y2) : EdgeStepper(X0, Y0, X1, Y1);
  const std::uint64_t whd = (std::uint64_t)width * height * depth;
  for (long long y = ys; y <= ye; ++y) {
    const long long left = s < 0 ? xs : xl, right = s < 0 ? xl : xs;
    // One span per row covers each pixel once, so a translucent triangle blends evenly.
    _draw_span(clamp_int(left), clamp_int(right), (int)y, color, opacity, b, blend.p, blend.q, whd);
    long_edge.step(xl);
    // The next row holds the middle vertex: xs is set to it exactly, dropping any drift of the
    // upper edge, and the lower edge takes over.
    if (y + 1 == Y1) {
      xs = X1;
      short_edge = EdgeStepper(X1, Y1, X2, Y2);
    } else short_edge.step(xs);
  }
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_triangle(int x0, int y0, int x1, int y1, int x2, int y2, const tc *color, float opacity) {
  if (has_no_pixels()) return *this;
  if (!color) throw_null_color(*this, "draw_triangle");
  return _draw_flat_triangle(x0, y0, x1, y1, x2, y2, color, opacity, 1.f);
}

// The span overloads are instantiated as well because draw_polygon calls them from another source
// file.
#define RAVO_TRIANGLE_MEMBERS_(T, tc)                                                                             \
  template Ravo<T> &Ravo<T>::_draw_span(int, int, int, const tc *, float, float, float, float, std::uint64_t);     \
  template Ravo<T> &Ravo<T>::_draw_span(int, int, int, const tc *, float, float, float, std::uint64_t);            \
  template Ravo<T> &Ravo<T>::_draw_span(int, int, int, const tc *, std::uint64_t);                                 \
  template Ravo<T> &Ravo<T>::_draw_flat_triangle(int, int, int, int, int, int, const tc *, float, float);          \
  template Ravo<T> &Ravo<T>::draw_triangle(int, int, int, int, int, int, const tc *, float);
RAVO_TRIANGLE_MEMBERS_(float, float)
RAVO_TRIANGLE_MEMBERS_(float, unsigned char)
RAVO_TRIANGLE_MEMBERS_(unsigned char, unsigned char)
